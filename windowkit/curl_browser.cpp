#include "windowkit/curl_browser.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <unordered_map>

#include "platform/codepage.h"
#include "platform/com.h"
#include "platform/cookies.h"
#include "platform/message.h"
#include "platform/window.h"
#include "windowkit/attributes.h"

namespace DuiLib {

namespace {

// The owner thread's message-only window receives this when a navigation has a result; wParam
// is the id of the browser's core.
constexpr const wchar_t* kHelperClass = L"QiroBrowserEvents";
constexpr UINT kResultReady = win::WM_USER + 0x0B0;

constexpr const char* kUserAgent = "Mozilla/5.0 (compatible; qiro headless browser)";

// One navigation's result, handed from the worker to the owner thread.
struct Outcome {
  std::uint64_t generation = 0;
  std::wstring url;
  long status = 0;    // the final HTTP status; 0 when the fetch failed
  HRESULT error = 0;  // INET_E_ code of a failed fetch
  std::wstring text;
};

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::wstring DecodeDocument(const std::string& body, const std::string& contentType) {
  const std::string type = Lower(contentType);
  std::string charset;
  const size_t at = type.find("charset=");
  if (at != std::string::npos) {
    charset = type.substr(at + 8);
    charset = charset.substr(0, charset.find_first_of("; \t"));
    charset.erase(std::remove(charset.begin(), charset.end(), '"'), charset.end());
  }
  if (charset == "gbk" || charset == "gb2312" || charset == "gb18030" || charset == "cp936" ||
      charset == "x-gbk") {
    return win::FromCodePage(936, body);
  }
  return win::Utf8ToWide(body);
}

HRESULT FailureOf(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      return INET_E_UNKNOWN_PROTOCOL;
    case CURLE_URL_MALFORMAT:
      return INET_E_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return INET_E_RESOURCE_NOT_FOUND;
    case CURLE_COULDNT_CONNECT:
      return INET_E_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
      return INET_E_CONNECTION_TIMEOUT;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return INET_E_SECURITY_PROBLEM;
    default:
      return INET_E_DOWNLOAD_FAILURE;
  }
}

bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// "Name: value" lines of Navigate's headers, as UTF-8.
std::vector<std::string> HeaderLines(const std::wstring& headers) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < headers.size()) {
    size_t end = headers.find_first_of(L"\r\n", start);
    if (end == std::wstring::npos) end = headers.size();
    const std::wstring line = headers.substr(start, end - start);
    const size_t colon = line.find(L':');
    if (colon != std::wstring::npos && colon > 0) lines.push_back(win::WideToUtf8(line));
    start = end + 1;
  }
  return lines;
}

bool HasHeader(const std::vector<std::string>& lines, const std::string& name) {
  for (const std::string& line : lines) {
    if (Lower(line.substr(0, line.find(':'))) == name) return true;
  }
  return false;
}

}  // namespace

// ---- the document ----

class CCurlBrowser::Document final : public IHTMLDocument2 {
 public:
  Document(std::wstring url, std::wstring text, long status, std::weak_ptr<Core> core)
      : url_(std::move(url)), text_(std::move(text)), status_(status), core_(std::move(core)) {}
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  win::ULONG AddRef() override { return ++refs_; }
  win::ULONG Release() override {
    const win::ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT get_URL(std::wstring* url) override {
    if (!url) return win::E_POINTER;
    *url = url_;
    return win::S_OK;
  }
  HRESULT SetUIHandler(IDocHostUIHandler* handler) override;

  const std::wstring& Text() const { return text_; }
  long Status() const { return status_; }

 private:
  ~Document() = default;
  const std::wstring url_;
  const std::wstring text_;
  const long status_;
  const std::weak_ptr<Core> core_;
  std::atomic<win::ULONG> refs_{1};
};

// ---- state shared by the browser, its worker and the owner thread ----

// A fetch under way: the worker's multi handle, woken when the fetch is abandoned.
struct CCurlBrowser::Transfer {
  std::mutex mutex;
  bool cancelled = false;
  CURLM* multi = nullptr;

  void Cancel() {
    std::lock_guard<std::mutex> lock(mutex);
    cancelled = true;
    if (multi) curl_multi_wakeup(multi);
  }
  bool Cancelled() {
    std::lock_guard<std::mutex> lock(mutex);
    return cancelled;
  }
};

struct CCurlBrowser::Core {
  std::uint64_t id = 0;
  win::HWND helper = nullptr;  // the owner thread's message-only window

  mutable std::mutex mutex;
  bool closed = false;           // the browser is gone: nothing more is reported
  std::uint64_t generation = 0;  // the navigation whose result counts
  bool busy = false;
  std::wstring location;
  Document* document = nullptr;
  IDocHostUIHandler* handler = nullptr;
  std::vector<IWebBrowserEvents*> sinks;
  std::vector<std::wstring> newWindows;
  DWORD timeLimit = kDefaultTimeLimitMs;
  std::deque<Outcome> results;

  ~Core() {
    if (document) document->Release();
  }

  // The address of the hop under way; false when the navigation no longer counts.
  bool SetHopLocation(std::uint64_t navigation, const std::wstring& url) {
    std::lock_guard<std::mutex> lock(mutex);
    if (closed || navigation != generation) return false;
    location = url;
    return true;
  }

  void Post(Outcome outcome) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (closed || !helper || outcome.generation != generation) return;
      results.push_back(std::move(outcome));
    }
    // Fails only when the owner thread has ended; then nobody is left to tell.
    win::PostMessage(helper, kResultReady, static_cast<WPARAM>(id), 0);
  }

  bool StillAdvised(IWebBrowserEvents* sink) const {
    std::lock_guard<std::mutex> lock(mutex);
    return !closed && std::find(sinks.begin(), sinks.end(), sink) != sinks.end();
  }

  template <typename Call>
  void Fire(const std::vector<IWebBrowserEvents*>& to, Call call) {
    for (IWebBrowserEvents* sink : to) {
      if (StillAdvised(sink)) call(sink);
    }
  }

  // On the owner thread: the results that still count become the document and the events.
  void Deliver(const std::shared_ptr<Core>& self) {
    for (;;) {
      Outcome o;
      std::vector<IWebBrowserEvents*> to;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (results.empty()) return;
        o = std::move(results.front());
        results.pop_front();
        if (closed || o.generation != generation) continue;
        busy = false;
        location = o.url;
        if (document) document->Release();
        document = new Document(o.url, std::move(o.text), o.status, self);
        to = sinks;
      }
      const long failure = o.error ? static_cast<long>(o.error) : (o.status >= 400 ? o.status : 0);
      if (failure) Fire(to, [&](IWebBrowserEvents* s) { s->NavigateError(o.url, failure); });
      Fire(to, [&](IWebBrowserEvents* s) { s->NavigateComplete(o.url); });
      Fire(to, [&](IWebBrowserEvents* s) { s->DocumentComplete(o.url); });
    }
  }
};

HRESULT CCurlBrowser::Document::SetUIHandler(IDocHostUIHandler* handler) {
  if (std::shared_ptr<Core> core = core_.lock()) {
    std::lock_guard<std::mutex> lock(core->mutex);
    core->handler = handler;
  }
  return win::S_OK;
}

namespace {

// The cores by id, for the owner thread's window; never destroyed, so a browser released
// during the process's exit still finds it.
struct CoreRegistry {
  std::mutex mutex;
  std::unordered_map<std::uint64_t, std::weak_ptr<CCurlBrowser::Core>> cores;
  std::uint64_t next = 1;
};

CoreRegistry& Cores() {
  static CoreRegistry* registry = new CoreRegistry;
  return *registry;
}

win::LRESULT HelperProc(win::HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kResultReady) return win::DefWindowProc(hwnd, message, wParam, lParam);
  std::shared_ptr<CCurlBrowser::Core> core;
  {
    std::lock_guard<std::mutex> lock(Cores().mutex);
    auto it = Cores().cores.find(static_cast<std::uint64_t>(wParam));
    if (it != Cores().cores.end()) core = it->second.lock();
  }
  if (core) core->Deliver(core);
  return 0;
}

// The calling thread's message-only window, made on first use; it goes with the thread.
win::HWND ThreadHelper() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    win::WNDCLASSEXW wc;
    wc.lpfnWndProc = HelperProc;
    wc.lpszClassName = kHelperClass;
    win::RegisterClassEx(&wc);
  });
  thread_local win::HWND helper = nullptr;
  if (!helper || !win::IsWindow(helper)) {
    helper = win::CreateWindowEx(0, kHelperClass, L"", 0, 0, 0, 0, 0, win::HWND_MESSAGE, nullptr,
                                 nullptr, nullptr);
  }
  return helper;
}

// ---- the fetch, on the worker thread ----

struct Job {
  std::uint64_t generation = 0;
  std::wstring url;
  std::string postData;
  std::wstring headers;
  DWORD timeLimit = 0;
};

struct Hop {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string location;
  std::string contentType;
  std::string body;
  std::vector<std::string> setCookies;
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  const std::string line(data, size * count);
  if (line.compare(0, 5, "HTTP/") == 0) hop->setCookies.clear();  // a new answer (after a 1xx)
  if (Lower(line.substr(0, 11)) == "set-cookie:") hop->setCookies.push_back(line);
  return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  if (hop->body.size() + size * count > CCurlBrowser::kMaxDocumentBytes) return 0;  // ends it
  hop->body.append(data, size * count);
  return size * count;
}

// One request and its answer, without following a redirect. Every Set-Cookie line of the
// answer is stored for `url`.
Hop PerformHop(CURL* easy, CURLM* multi, CCurlBrowser::Transfer& transfer, const std::string& url,
               const std::string& method, const std::string& body,
               const std::vector<std::string>& extraHeaders, long timeLimitMs) {
  Hop hop;
  const std::wstring wideUrl = win::Utf8ToWide(url);
  curl_easy_reset(easy);  // keeps the open connections
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeLimitMs);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  const std::string cookies = win::WideToUtf8(win::cookies::CookieHeader(wideUrl));
  if (!cookies.empty()) curl_easy_setopt(easy, CURLOPT_COOKIE, cookies.c_str());
  curl_slist* headers = nullptr;
  for (const std::string& line : extraHeaders) headers = curl_slist_append(headers, line.c_str());
  if (method == "POST") {
    if (!HasHeader(extraHeaders, "content-type")) {
      headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
    }
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &hop);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &hop);

  hop.code = CURLE_FAILED_INIT;
  if (curl_multi_add_handle(multi, easy) == CURLM_OK) {
    int running = 1;
    while (!transfer.Cancelled()) {
      if (curl_multi_perform(multi, &running) != CURLM_OK || running == 0) break;
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) hop.code = msg->data.result;
    }
    curl_multi_remove_handle(multi, easy);
  }
  curl_slist_free_all(headers);

  for (const std::string& line : hop.setCookies) {
    win::cookies::StoreSetCookie(wideUrl, win::Utf8ToWide(line));
  }
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &hop.status);
  const char* text = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &text) == CURLE_OK && text) {
    hop.location = text;
  }
  text = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &text) == CURLE_OK && text) {
    hop.contentType = text;
  }
  return hop;
}

void RunFetch(const std::shared_ptr<CCurlBrowser::Core>& core,
              const std::shared_ptr<CCurlBrowser::Transfer>& transfer, const Job& job) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(job.timeLimit);
  CURL* easy = curl_easy_init();
  CURLM* multi = curl_multi_init();
  {
    std::lock_guard<std::mutex> lock(transfer->mutex);
    transfer->multi = multi;
  }
  Outcome out;
  out.generation = job.generation;
  out.url = job.url;
  std::string url = win::WideToUtf8(job.url);
  std::string method = job.postData.empty() ? "GET" : "POST";
  std::string body = job.postData;
  std::vector<std::string> headers = HeaderLines(job.headers);
  bool abandoned = false;
  for (int hop = 0; easy && multi; ++hop) {
    if (hop > 0 && !core->SetHopLocation(job.generation, win::Utf8ToWide(url))) {
      abandoned = true;
      break;
    }
    out.url = win::Utf8ToWide(url);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      out.error = INET_E_CONNECTION_TIMEOUT;
      break;
    }
    Hop answer =
        PerformHop(easy, multi, *transfer, url, method, body, headers, static_cast<long>(left));
    if (transfer->Cancelled()) {
      abandoned = true;
      break;
    }
    if (answer.code != CURLE_OK) {
      out.error = FailureOf(answer.code);  // a page too large ends as a write error
      break;
    }
    if (IsRedirect(answer.status) && !answer.location.empty()) {
      if (hop == CCurlBrowser::kMaxRedirects) {
        out.error = INET_E_REDIRECT_FAILED;
        break;
      }
      // As browsers do: 303, and 301 or 302 after a POST, go on with a GET.
      if (answer.status == 303 ||
          ((answer.status == 301 || answer.status == 302) && method == "POST")) {
        method = "GET";
        body.clear();
      }
      url = answer.location;
      headers.clear();  // the caller's headers go with the first request only
      continue;
    }
    out.status = answer.status;
    out.text = DecodeDocument(answer.body, answer.contentType);
    break;
  }
  if (!easy || !multi) out.error = INET_E_DOWNLOAD_FAILURE;
  {
    std::lock_guard<std::mutex> lock(transfer->mutex);
    transfer->multi = nullptr;
  }
  if (multi) curl_multi_cleanup(multi);
  if (easy) curl_easy_cleanup(easy);
  if (!abandoned && !transfer->Cancelled()) core->Post(std::move(out));
}

}  // namespace

// ---- the browser ----

CCurlBrowser::CCurlBrowser() : core_(std::make_shared<Core>()) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  core_->helper = ThreadHelper();
  std::lock_guard<std::mutex> lock(Cores().mutex);
  core_->id = Cores().next++;
  Cores().cores[core_->id] = core_;
}

CCurlBrowser::~CCurlBrowser() {
  {
    std::lock_guard<std::mutex> lock(workerMutex_);
    AbandonLocked();
  }
  {
    std::lock_guard<std::mutex> lock(core_->mutex);
    core_->closed = true;
    core_->sinks.clear();
    core_->results.clear();
  }
  std::lock_guard<std::mutex> lock(Cores().mutex);
  Cores().cores.erase(core_->id);
}

void CCurlBrowser::AbandonLocked() {
  if (transfer_) transfer_->Cancel();
  if (worker_.joinable()) worker_.join();
  transfer_.reset();
}

win::ULONG CCurlBrowser::AddRef() { return ++refs_; }

win::ULONG CCurlBrowser::Release() {
  const win::ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT CCurlBrowser::Navigate(const std::wstring& url, long flags, const std::wstring& targetFrame,
                               const std::string& postData, const std::wstring& headers) {
  if (url.empty()) return win::E_INVALIDARG;
  if ((flags & navOpenInNewWindow) || EqualsNoCase(targetFrame, L"_blank")) {
    std::lock_guard<std::mutex> lock(core_->mutex);
    core_->newWindows.push_back(url);
    return win::S_OK;
  }
  return Start(url, postData, headers);
}

HRESULT CCurlBrowser::Start(const std::wstring& url, const std::string& postData,
                            const std::wstring& headers) {
  std::lock_guard<std::mutex> workerLock(workerMutex_);
  AbandonLocked();
  Job job;
  job.url = url;
  job.postData = postData;
  job.headers = headers;
  {
    std::lock_guard<std::mutex> lock(core_->mutex);
    job.generation = ++core_->generation;
    job.timeLimit = core_->timeLimit;
    core_->busy = true;
    core_->location = url;
  }
  transfer_ = std::make_shared<Transfer>();
  try {
    worker_ =
        std::thread([core = core_, transfer = transfer_, job]() { RunFetch(core, transfer, job); });
  } catch (const std::system_error&) {
    transfer_.reset();
    std::lock_guard<std::mutex> lock(core_->mutex);
    core_->busy = false;
    return win::E_FAIL;
  }
  return win::S_OK;
}

HRESULT CCurlBrowser::get_LocationURL(std::wstring* url) {
  if (!url) return win::E_POINTER;
  std::lock_guard<std::mutex> lock(core_->mutex);
  *url = core_->location;
  return win::S_OK;
}

HRESULT CCurlBrowser::Refresh() {
  std::wstring location;
  {
    std::lock_guard<std::mutex> lock(core_->mutex);
    location = core_->location;
  }
  if (location.empty()) return win::S_FALSE;
  return Start(location, std::string(), std::wstring());
}

HRESULT CCurlBrowser::Stop() {
  std::lock_guard<std::mutex> workerLock(workerMutex_);
  AbandonLocked();
  std::lock_guard<std::mutex> lock(core_->mutex);
  ++core_->generation;
  core_->busy = false;
  core_->results.clear();
  return win::S_OK;
}

HRESULT CCurlBrowser::get_Document(IHTMLDocument2** document) {
  if (!document) return win::E_POINTER;
  std::lock_guard<std::mutex> lock(core_->mutex);
  *document = core_->document;
  if (!core_->document) return win::S_FALSE;
  core_->document->AddRef();
  return win::S_OK;
}

HRESULT CCurlBrowser::Advise(IWebBrowserEvents* sink) {
  if (!sink) return win::E_POINTER;
  std::lock_guard<std::mutex> lock(core_->mutex);
  core_->sinks.push_back(sink);
  return win::S_OK;
}

HRESULT CCurlBrowser::Unadvise(IWebBrowserEvents* sink) {
  std::lock_guard<std::mutex> lock(core_->mutex);
  auto it = std::find(core_->sinks.begin(), core_->sinks.end(), sink);
  if (it == core_->sinks.end()) return win::E_INVALIDARG;
  core_->sinks.erase(it);
  return win::S_OK;
}

void CCurlBrowser::SetTimeLimit(DWORD milliseconds) {
  std::lock_guard<std::mutex> lock(core_->mutex);
  core_->timeLimit = milliseconds ? milliseconds : kDefaultTimeLimitMs;
}

std::wstring CCurlBrowser::DocumentText() const {
  std::lock_guard<std::mutex> lock(core_->mutex);
  return core_->document ? core_->document->Text() : std::wstring();
}

long CCurlBrowser::DocumentStatus() const {
  std::lock_guard<std::mutex> lock(core_->mutex);
  return core_->document ? core_->document->Status() : 0;
}

bool CCurlBrowser::Busy() const {
  std::lock_guard<std::mutex> lock(core_->mutex);
  return core_->busy;
}

std::vector<std::wstring> CCurlBrowser::NewWindowAddresses() const {
  std::lock_guard<std::mutex> lock(core_->mutex);
  return core_->newWindows;
}

IDocHostUIHandler* CCurlBrowser::GetUIHandler() const {
  std::lock_guard<std::mutex> lock(core_->mutex);
  return core_->handler;
}

}  // namespace DuiLib
