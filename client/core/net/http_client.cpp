#include "client/core/net/http_client.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <cwctype>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "client/core/net/curl_debug.h"
#include "client/core/net/login_session.h"
#include "client/core/site_config.h"
#include "client/core/text.h"
#include "platform/cookies.h"
#include "platform/handle.h"

namespace core {
namespace {

constexpr long kDefaultExchangeLimitMs = 120000;
constexpr long kDefaultUiExchangeLimitMs = 15000;
constexpr int kMaxRedirects = 30;
constexpr int kNoHandleCode = 52;
constexpr int kExceptionCode = CURLE_OUT_OF_MEMORY;  // 27: the exchange failed inside the client
constexpr const wchar_t* kUnwritableAddressText = L"请求地址含有GBK无法表示的字符，请求未发送。";
constexpr const wchar_t* kUnwritableFormText = L"请求内容含有GBK无法表示的字符，请求未发送。";

// What the callbacks of one exchange share.
struct Exchange {
  HttpRequest* request;
  bool storeCookies;    // the host of the current hop lies in the site's domain
  bool failed = false;  // a callback threw: the exchange fails as a whole
};

// The callbacks run inside the C library: nothing may be thrown through it.
size_t BodyCallback(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  try {
    exchange->request->body.append(data, size * count);
    return size * count;
  } catch (...) {
    exchange->failed = true;
    return 0;
  }
}

size_t HeaderCallback(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  try {
    const std::string line(data, size * count);
    exchange->request->headers += MbToWideString(line);
    if (exchange->storeCookies) StoreSetCookieHeader(StdToCString(line));
    return size * count;
  } catch (...) {
    exchange->failed = true;
    return 0;
  }
}

// Ends the transfer when a stop was requested for the calling thread.
int ProgressCallback(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return win::detail::CurrentThreadStopRequested() ? 1 : 0;
}

std::string HostOf(const std::string& url) {
  std::string host;
  CURLU* parsed = curl_url();
  if (!parsed) return host;
  char* part = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK && part) {
    host = part;
  }
  curl_free(part);
  curl_url_cleanup(parsed);
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return host;
}

bool HostInDomain(const std::string& host, std::string domain) {
  std::transform(domain.begin(), domain.end(), domain.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  while (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
  if (host.empty() || domain.empty()) return false;
  if (host == domain) return true;
  return host.size() > domain.size() + 1 &&
         host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
         host[host.size() - domain.size() - 1] == '.';
}

bool IsSiteHostBytes(const std::string& url) {
  return HostInDomain(HostOf(url), WideToUtf8(SiteConfig::CookieDomain()));
}

// The cookie text sent with a request: the session text once logged in, else what the store
// holds for the site's home page.
std::string CookieText() {
  std::wstring text = LoginSession::Cookies();
  if (text.empty()) text = GetCookie(SiteConfig::HomePageUrl(), L"");
  return WideToMbString(text);
}

// "A: 1\r\nB: 2\r\n" as its non-empty lines.
std::vector<std::wstring> SplitHeaderLines(const std::wstring& text) {
  std::vector<std::wstring> lines;
  std::wstring line;
  for (wchar_t c : text) {
    if (c == L'\r' || c == L'\n') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

bool IsNetworkFailure(const std::string& text, int code) {
  return text.find("Failed sending data to the peer") != std::string::npos ||
         text.find("Couldn't connect to server") != std::string::npos ||
         text.find("Couldn't resolve host name") != std::string::npos ||
         code == CURLE_OPERATION_TIMEDOUT;
}

// Ends an exchange that was never sent.
int Refuse(HttpRequest& request, int code, const wchar_t* text) {
  request.curlCode = code;
  request.errorText += text;
  return code;
}

}  // namespace

void HttpRequest::Reset() {
  url.clear();
  postData.clear();
  response.clear();
  body.clear();
  headers.clear();
  requestHeaders.clear();
  connectTimeoutMs = 0;
  isPost = 0;
  sendCookie = 1;
  status = 200;
  curlCode = 0;
}

HttpClient::HttpClient() : curl(curl_easy_init()) {}

HttpClient::~HttpClient() { Close(); }

void HttpClient::Close() {
  if (curl) curl_easy_cleanup(curl);
  curl = nullptr;
}

int HttpClient::Perform(HttpRequest& request) {
  if (!curl) return kNoHandleCode;
  try {
    Exchange exchange{&request, false};
    // An address or body that GBK cannot write whole is not sent at all: with a stand-in
    // character it would reach another address or say something else.
    std::string url;
    if (!TryWideToMb(request.url, url)) {
      return Refuse(request, kUnwritableAddressCode, kUnwritableAddressText);
    }
    bool post = request.isPost == 1;
    // The library keeps a pointer to the body: it stays alive until the exchange has ended.
    std::string postFields;
    if (post && !TryWideToMb(request.postData, postFields)) {
      return Refuse(request, kUnwritableFormCode, kUnwritableFormText);
    }
    const std::string cookies = request.sendCookie == 1 ? CookieText() : std::string();
    const long limitMs = request.onUiThread == 1 ? UiExchangeTimeLimitMs() : ExchangeTimeLimitMs();
    // The caller's header lines, one list for every hop; freed when the exchange has ended.
    curl_slist* sendHeaders = nullptr;
    for (const std::wstring& line : SplitHeaderLines(request.requestHeaders)) {
      curl_slist* longer = curl_slist_append(sendHeaders, WideToMbString(line).c_str());
      if (!longer) {
        curl_slist_free_all(sendHeaders);
        throw std::bad_alloc();
      }
      sendHeaders = longer;
    }
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headerList(sendHeaders, curl_slist_free_all);
    const auto start = std::chrono::steady_clock::now();

    CURLcode code = CURLE_OK;
    for (int hop = 0;; ++hop) {
      curl_easy_reset(curl);  // no option of an earlier request or hop survives
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      if (post) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postFields.c_str());
      }
      ConfigureCurlDebug(curl, &exchange.failed);
      curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, HeaderCallback);
      curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, BodyCallback);
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
      curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, ProgressCallback);
      // Redirects are followed here, one hop at a time, so that every hop is checked again
      // before the member's cookies go with it.
      curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
      if (sendHeaders) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, sendHeaders);
      if (request.connectTimeoutMs > 0) {
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
      }
      // A server's Location may name only what libcurl itself would follow: never a local
      // file or another protocol.
      if (hop > 0) curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,ftp,ftps");
      const bool siteHost = IsSiteHostBytes(url);
      exchange.storeCookies = siteHost;
      if (siteHost && !cookies.empty()) curl_easy_setopt(curl, CURLOPT_COOKIE, cookies.c_str());
      const long elapsedMs =
          static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count());
      if (elapsedMs >= limitMs) {
        code = CURLE_OPERATION_TIMEDOUT;
        break;
      }
      curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limitMs - elapsedMs);

      const size_t bodyBefore = request.body.size();
      code = curl_easy_perform(curl);
      if (code != CURLE_OK) break;
      long status = 0;
      char* location = nullptr;
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
      curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
      if (status < 300 || status > 399 || !location) break;
      if (hop == kMaxRedirects) {
        code = CURLE_TOO_MANY_REDIRECTS;
        break;
      }
      request.body.resize(bodyBefore);  // the body of a redirect is not the answer
      url = location;
      // As browsers and libcurl do: 301, 302 and 303 turn a POST into a GET; 307 and 308 keep it.
      if (status == 301 || status == 302 || status == 303) post = false;
    }
    if (exchange.failed) throw std::runtime_error("callback failed");
    request.curlCode = code;
    request.response = Utf8ToWide(std::string(request.body.c_str()));
    if (code != CURLE_OK) {
      const std::string text = curl_easy_strerror(code);
      request.errorText += MbToWideString(text);
      if (IsNetworkFailure(text, code)) networkError = 1;
      return code;
    }
    long status = 0;
    request.curlCode = curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    request.status = static_cast<int>(status);
    return 0;
  } catch (...) {
    request.errorText += L"请求数据时出现异常！";
    networkError = 1;
    return kExceptionCode;
  }
}

void StoreSetCookieHeader(const std::wstring& line) {
  // Header names have no case (HTTP/2 sends them in lower case); the name starts the line.
  static const wchar_t kName[] = L"set-cookie:";
  const size_t nameLength = sizeof(kName) / sizeof(kName[0]) - 1;
  if (line.size() < nameLength) return;
  for (size_t i = 0; i < nameLength; ++i) {
    if (static_cast<wchar_t>(towlower(line[i])) != kName[i]) return;
  }
  std::wstring text;
  for (size_t i = nameLength; i < line.size(); ++i) {
    if (line[i] != L'\r' && line[i] != L'\n') text += line[i];
  }
  const size_t start = text.find_first_not_of(L" \t");
  if (start == std::wstring::npos) return;
  win::InternetSetCookieW(SiteConfig::HomePageUrl().c_str(), nullptr, text.c_str() + start);
}

bool IsSiteHost(const std::wstring& url) { return IsSiteHostBytes(WideToMbString(url)); }

namespace {
long PositiveSetting(const wchar_t* key, long fallback) {
  const long long ms = SiteConfig::GetInt(L"http", key, fallback);
  return ms > 0 && ms <= 0x7fffffffLL ? static_cast<long>(ms) : fallback;
}
}  // namespace

long ExchangeTimeLimitMs() {
  return PositiveSetting(L"exchange_timeout_ms", kDefaultExchangeLimitMs);
}

long UiExchangeTimeLimitMs() {
  return PositiveSetting(L"ui_exchange_timeout_ms", kDefaultUiExchangeLimitMs);
}

}  // namespace core
