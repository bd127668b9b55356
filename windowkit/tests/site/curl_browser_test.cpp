// The headless browser against the site emulator: a login's redirect to another host stores
// every hop's cookies and ends at the last address, posts follow the browsers' method rules,
// events come once per navigation on the thread that owns the browser, failures complete
// with their code and never hang, and a slow page leaves a modal loop running.
#include "windowkit/curl_browser.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devsite/fixture/devsite.h"
#include "platform/codepage.h"
#include "platform/cookies.h"
#include "platform/message.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "windowkit/window_wnd.h"

namespace DuiLib {
namespace {

using devsite::Fault;
using std::chrono::steady_clock;

constexpr UINT kSentinel = win::WM_APP + 1;
constexpr UINT kQuitUi = win::WM_APP + 2;

struct Event {
  std::string kind;  // "error", "navigate", "complete"
  std::wstring url;
  long status = 0;
  DWORD thread = 0;
};

class RecordingSink : public IWebBrowserEvents {
 public:
  void NavigateError(const std::wstring& url, long status) override { Add("error", url, status); }
  void NavigateComplete(const std::wstring& url) override { Add("navigate", url, 0); }
  void DocumentComplete(const std::wstring& url) override { Add("complete", url, 0); }

  std::vector<Event> Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  size_t Count(const std::string& kind) const {
    size_t n = 0;
    for (const Event& e : Events()) n += e.kind == kind;
    return n;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
  }

 private:
  void Add(const char* kind, const std::wstring& url, long status) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(Event{kind, url, status, win::GetCurrentThreadId()});
  }
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

std::vector<std::string> Kinds(const std::vector<Event>& events) {
  std::vector<std::string> kinds;
  for (const Event& e : events) kinds.push_back(e.kind);
  return kinds;
}

// Handles the calling thread's messages until `done` answers true (false after 30 s).
bool PumpUntil(const std::function<bool()>& done) {
  const auto deadline = steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (steady_clock::now() >= deadline) return false;
    win::MSG msg;
    while (win::PeekMessage(&msg, nullptr, 0, 0, win::PM_REMOVE)) {
      win::TranslateMessage(&msg);
      win::DispatchMessage(&msg);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Waits (without handling messages) until `done` answers true; false after 30 s.
bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Handles every message posted to this thread so far: whatever a worker posted before is done.
bool Drain() {
  bool seen = false;
  if (!win::PostThreadMessage(win::GetCurrentThreadId(), kSentinel, 0, 0)) return false;
  const auto deadline = steady_clock::now() + std::chrono::seconds(30);
  win::MSG msg;
  while (!seen && steady_clock::now() < deadline) {
    while (win::PeekMessage(&msg, nullptr, 0, 0, win::PM_REMOVE)) {
      if (msg.message == kSentinel && !msg.hwnd) seen = true;
      win::DispatchMessage(&msg);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return seen;
}

// A loopback port where nothing listens.
int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

const win::cookies::Cookie* FindCookie(const std::vector<win::cookies::Cookie>& all,
                                       const std::wstring& name) {
  for (const auto& c : all) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

class CurlBrowserTest : public devsite::EmulatorTest {
 protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    char pattern[] = "/tmp/qiro-browser-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    store_ = made;
    win::cookies::SetStoreRoot(store_);
    browser_ = new CCurlBrowser();
    browser_->Advise(&sink_);
  }
  void TearDown() override {
    if (browser_) {
      browser_->Unadvise(&sink_);
      browser_->Release();
    }
    win::cookies::SetStoreRoot("");
    std::error_code ec;
    if (!store_.empty()) std::filesystem::remove_all(store_, ec);
  }

  static std::wstring Url(const std::string& role, const std::string& path) {
    return win::Utf8ToWide(Site().HttpUrl(role, path));
  }
  std::wstring Location() const {
    std::wstring url;
    browser_->get_LocationURL(&url);
    return url;
  }
  // Navigates and handles this thread's messages until the page is complete.
  void Load(const std::wstring& url, const std::string& post = std::string(),
            const std::wstring& headers = std::wstring()) {
    const size_t before = sink_.Count("complete");
    ASSERT_EQ(browser_->Navigate(url, 0, L"", post, headers), 0);
    ASSERT_TRUE(PumpUntil([&] { return sink_.Count("complete") > before; }))
        << "no document-complete for " << win::WideToUtf8(url);
  }
  bool Shows(const std::wstring& text) const {
    return browser_->DocumentText().find(text) != std::wstring::npos;
  }

  std::string store_;
  CCurlBrowser* browser_ = nullptr;
  RecordingSink sink_;
};

TEST_F(CurlBrowserTest, LoginRedirectStoresEveryHopsCookiesAndEndsOnTheOtherHost) {
  // The landing host's own cookie is sent to it; the login host's are not.
  ASSERT_TRUE(win::cookies::StoreSetCookie(L"http://localhost/", L"pre=1; path=/"));
  ASSERT_EQ(browser_->Navigate(Url("main", "/browser/login"), 0, L"", "user=alice"), 0);
  EXPECT_TRUE(sink_.Events().empty());  // nothing fires inside Navigate
  ASSERT_TRUE(PumpUntil([&] { return sink_.Count("complete") == 1; }));

  const std::wstring landing =
      L"http://localhost:" + std::to_wstring(Site().Port("member")) + L"/browser/landing";
  EXPECT_EQ(Location(), landing);
  const std::vector<Event> events = sink_.Events();
  EXPECT_EQ(Kinds(events), (std::vector<std::string>{"navigate", "complete"}));
  for (const Event& e : events) {
    EXPECT_EQ(e.url, landing);
    EXPECT_EQ(e.thread, win::GetCurrentThreadId());
  }
  IHTMLDocument2* document = nullptr;
  ASSERT_EQ(browser_->get_Document(&document), 0);
  std::wstring documentUrl;
  document->get_URL(&documentUrl);
  document->Release();
  EXPECT_EQ(documentUrl, landing);
  EXPECT_EQ(browser_->DocumentStatus(), 200);
  EXPECT_TRUE(Shows(L"<p id=\"cookie\">pre=1</p>")) << win::WideToUtf8(browser_->DocumentText());
  EXPECT_TRUE(Shows(L"<p id=\"method\">GET</p>"));  // a 302 after a POST goes on with a GET

  const auto cookies = win::cookies::List();
  const auto* session = FindCookie(cookies, L"bsession");
  const auto* prefs = FindCookie(cookies, L"bprefs");
  const auto* landed = FindCookie(cookies, L"landed");
  ASSERT_TRUE(session && prefs && landed);
  EXPECT_EQ(session->value, L"alice");
  EXPECT_EQ(session->domain, L"127.0.0.1");
  EXPECT_TRUE(session->session);
  EXPECT_TRUE(prefs->httpOnly);
  EXPECT_EQ(prefs->path, L"/browser");
  EXPECT_FALSE(prefs->session);
  EXPECT_EQ(landed->domain, L"localhost");

  const auto requests = Site().Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method + " " + requests[0].role + requests[0].path,
            "POST main/browser/login");
  EXPECT_EQ(requests[0].body, "user=alice");
  EXPECT_EQ(requests[0].headers.at("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[1].method + " " + requests[1].role + requests[1].path,
            "GET member/browser/landing");

  // The next page of the login host gets its cookies back, HttpOnly ones and longer paths first.
  Load(Url("main", "/browser/echo"));
  EXPECT_TRUE(Shows(L"<p id=\"cookie\">bprefs=1; bsession=alice</p>"))
      << win::WideToUtf8(browser_->DocumentText());
}

TEST_F(CurlBrowserTest, LogsInOnTheSitesLoginPageByPostingItsForm) {
  Load(Url("main", "/qiro/login_v5.html"));
  ASSERT_TRUE(Shows(L"action=\"/qiro/login.php\""));
  Load(Url("main", "/qiro/login.php"),
       "member=demo&domain=devsite.qiro&nickname=%E6%BC%94%E7%A4%BA&next=home");
  EXPECT_EQ(Location(), Url("member", "/index.php"));  // the member's page after a login
  EXPECT_TRUE(Shows(L"<p id=\"member\">demo</p>"));    // the cookie went along
  EXPECT_NE(win::cookies::CookieHeader(Url("main", "/qiro/index2.html"))
                .find(L"member_id=demo%40devsite.qiro"),
            std::wstring::npos);
}

TEST_F(CurlBrowserTest, RedirectsOfAPostKeepOrDropTheBodyAsBrowsersDo) {
  const struct {
    int status;
    const wchar_t* method;
    const wchar_t* body;
  } cases[] = {{301, L"GET", L""},
               {302, L"GET", L""},
               {303, L"GET", L""},
               {307, L"POST", L"a=1"},
               {308, L"POST", L"a=1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    Load(Url("main", "/browser/redirect?status=" + std::to_string(c.status) + "&to=/browser/echo"),
         "a=1");
    EXPECT_EQ(Location(), Url("main", "/browser/echo"));
    EXPECT_TRUE(Shows(std::wstring(L"<p id=\"method\">") + c.method + L"</p>"));
    EXPECT_TRUE(Shows(std::wstring(L"<p id=\"body\">") + c.body + L"</p>"));
  }

  // The caller's headers go with the request, a content type of its own included.
  ASSERT_TRUE(Site().Reset());
  Load(Url("member", "/browser/echo"), "x=1", L"Content-Type: text/plain\r\nX-Probe: yes\r\n");
  EXPECT_TRUE(Shows(L"<p id=\"type\">text/plain</p>"));
  EXPECT_TRUE(Shows(L"<p id=\"body\">x=1</p>"));
  const auto requests = Site().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].headers.count("X-Probe"), 1u);
}

TEST_F(CurlBrowserTest, EventsComeOncePerNavigationOnTheOwnerThread) {
  // The browser belongs to a user-interface thread of its own; this thread drives it.
  std::atomic<DWORD> uiThread{0};
  std::atomic<int> sentinels{0};
  CCurlBrowser* browser = nullptr;
  RecordingSink sink;
  std::thread ui([&] {
    browser = new CCurlBrowser();
    browser->Advise(&sink);
    uiThread = win::GetCurrentThreadId();
    win::MSG msg;
    while (win::GetMessage(&msg, nullptr, 0, 0) > 0 && msg.message != kQuitUi) {
      if (msg.message == kSentinel && !msg.hwnd) ++sentinels;
      win::DispatchMessage(&msg);
    }
    browser->Unadvise(&sink);
    browser->Release();
  });
  ASSERT_TRUE(WaitUntil([&] { return uiThread != 0; }));
  auto roundTrip = [&] {
    const int before = sentinels;
    return win::PostThreadMessage(uiThread, kSentinel, 0, 0) &&
           WaitUntil([&] { return sentinels > before; });
  };

  // A navigation superseded while it waits for its page never reports.
  Site().SetFault(Fault::Delay("main", "/browser/redirect", 3000).Once());
  const std::wstring page = Url("member", "/browser/echo");
  ASSERT_EQ(browser->Navigate(Url("main", "/browser/redirect?to=/browser/echo")), 0);
  ASSERT_EQ(browser->Navigate(page), 0);
  ASSERT_TRUE(WaitUntil([&] { return sink.Count("complete") == 1; }));
  ASSERT_EQ(browser->Refresh(), 0);
  ASSERT_TRUE(WaitUntil([&] { return sink.Count("complete") == 2; }));
  // A stopped navigation never reports either.
  Site().SetFault(Fault::Delay("member", "/browser/landing", 3000).Once());
  ASSERT_EQ(browser->Navigate(Url("member", "/browser/landing")), 0);
  EXPECT_TRUE(browser->Busy());
  ASSERT_EQ(browser->Stop(), 0);
  EXPECT_FALSE(browser->Busy());
  ASSERT_TRUE(roundTrip());

  const std::vector<Event> events = sink.Events();
  EXPECT_EQ(Kinds(events),
            (std::vector<std::string>{"navigate", "complete", "navigate", "complete"}));
  for (const Event& e : events) {
    EXPECT_EQ(e.url, page);
    EXPECT_EQ(e.thread, uiThread.load());
  }
  win::PostThreadMessage(uiThread, kQuitUi, 0, 0);
  ui.join();
}

TEST_F(CurlBrowserTest, FailuresCompleteTheNavigationWithTheirCode) {
  const std::wstring closed = L"http://127.0.0.1:" + std::to_wstring(ClosedPort()) + L"/x";
  const struct {
    const char* name;
    std::function<void()> arrange;
    std::wstring url;
    long code;
    std::wstring endsAt;
    long documentStatus;
  } cases[] = {
      {"nothing listens", [] {}, closed, INET_E_CANNOT_CONNECT, closed, 0},
      {"not http", [] {}, L"ftp://127.0.0.1:1/x", INET_E_UNKNOWN_PROTOCOL, L"ftp://127.0.0.1:1/x",
       0},
      {"redirect loop", [] {}, Url("main", "/browser/loop"), INET_E_REDIRECT_FAILED,
       Url("main", "/browser/loop?n=20"), 0},
      {"time limit",
       [this] {
         browser_->SetTimeLimit(400);
         Site().SetFault(Fault::Delay("main", "/browser/echo", 10000).Once());
       },
       Url("main", "/browser/echo"), INET_E_CONNECTION_TIMEOUT, Url("main", "/browser/echo"), 0},
      {"http status", [] { Site().SetFault(Fault::Status("main", "/browser/echo", 404).Once()); },
       Url("main", "/browser/echo"), 404, Url("main", "/browser/echo"), 404},
      {"page too large",
       [] {
         Site().ServeFile("main", "/big.html",
                          std::string(CCurlBrowser::kMaxDocumentBytes + 1, 'x'));
       },
       Url("main", "/big.html"), INET_E_DOWNLOAD_FAILURE, Url("main", "/big.html"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Site().Reset());
    sink_.Clear();
    c.arrange();
    const auto start = steady_clock::now();
    Load(c.url);
    EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(8));  // it did not wait it out
    browser_->SetTimeLimit(0);
    const std::vector<Event> events = sink_.Events();
    ASSERT_EQ(Kinds(events), (std::vector<std::string>{"error", "navigate", "complete"}));
    EXPECT_EQ(events[0].status, c.code);
    EXPECT_EQ(events[0].url, c.endsAt);
    EXPECT_EQ(Location(), c.endsAt);
    EXPECT_EQ(browser_->DocumentStatus(), c.documentStatus);
    EXPECT_FALSE(browser_->Busy());
  }
  // The loop was followed exactly as far as the bound: the first request and 20 redirects.
  ASSERT_TRUE(Site().Reset());
  Load(Url("main", "/browser/loop"));
  EXPECT_EQ(Site().Requests().size(), static_cast<size_t>(CCurlBrowser::kMaxRedirects) + 1);
  // The server's page of a failed status is the document.
  ASSERT_TRUE(Site().Reset());
  Site().SetFault(Fault::Status("main", "/browser/echo", 500).Once());
  Load(Url("main", "/browser/echo"));
  EXPECT_TRUE(Shows(L"devsite fault: status 500"));
}

TEST_F(CurlBrowserTest, NewWindowsAreOnlyNotedAndDocumentsKeepTheirCharsetAndHandler) {
  Load(Url("main", "/browser/gbk"));
  EXPECT_TRUE(Shows(L"用户登录")) << win::WideToUtf8(browser_->DocumentText());

  class Handler : public IDocHostUIHandler {
   public:
    HRESULT GetHostInfo(DOCHOSTUIINFO*) override { return 0; }
    HRESULT ShowContextMenu(DWORD, const POINT*) override { return 1; }
    HRESULT TranslateAccelerator(const win::MSG*) override { return 1; }
  } handler;
  IHTMLDocument2* document = nullptr;
  ASSERT_EQ(browser_->get_Document(&document), 0);
  document->SetUIHandler(&handler);
  document->Release();

  const std::wstring gbk = Url("main", "/browser/gbk");
  const std::wstring other = Url("member", "/browser/echo");
  ASSERT_EQ(browser_->Navigate(other, navOpenInNewWindow, L"_BLANK"), 0);
  ASSERT_EQ(browser_->Navigate(other + L"?b", 0, L"_blank"), 0);
  ASSERT_TRUE(Drain());
  EXPECT_EQ(sink_.Count("complete"), 1u);
  EXPECT_EQ(Location(), gbk);
  EXPECT_EQ(browser_->NewWindowAddresses(), (std::vector<std::wstring>{other, other + L"?b"}));
  EXPECT_EQ(Site().Requests().size(), 1u);  // nothing was loaded for them

  Load(other);
  EXPECT_EQ(browser_->GetUIHandler(), &handler);  // given once, kept for the next pages
  EXPECT_NE(browser_->Navigate(L""), 0);
}

// A dialog whose modal loop runs while its page loads; the page's completion closes it.
class ModalPage : public CWindowWnd, public IWebBrowserEvents {
 public:
  const wchar_t* GetWindowClassName() const override { return L"QiroBrowserModalTest"; }
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == win::WM_TIMER && ++ticks == 600) Close(99);  // 30 s: give up
    return CWindowWnd::HandleMessage(message, wParam, lParam);
  }
  void DocumentComplete(const std::wstring&) override {
    ticksAtComplete = ticks;
    Close(5);
  }
  int ticks = 0;
  int ticksAtComplete = -1;
};

TEST_F(CurlBrowserTest, SlowPageLeavesTheModalLoopOfItsDialogRunning) {
  Site().SetFault(Fault::Delay("main", "/browser/echo", 2000).Once());
  // A browser host without a display backend's factory gets this browser.
  CActiveXUI host;
  host.SetClsid(CLSID_WebBrowserText);
  IWebBrowser2* web = nullptr;
  ASSERT_EQ(host.GetControl(&web), 0);
  auto* curl = dynamic_cast<CCurlBrowser*>(web);
  ASSERT_NE(curl, nullptr);

  ModalPage page;
  ASSERT_NE(page.Create(nullptr, L"page", win::WS_OVERLAPPEDWINDOW, 0), nullptr);
  win::SetTimer(page, 1, 50, nullptr);
  web->Advise(&page);
  const auto start = steady_clock::now();
  ASSERT_EQ(web->Navigate(Url("main", "/browser/echo")), 0);
  EXPECT_LT(steady_clock::now() - start, std::chrono::milliseconds(1500));  // did not wait
  EXPECT_TRUE(curl->Busy());
  EXPECT_EQ(page.ShowModal(), 5u);
  EXPECT_GE(page.ticksAtComplete, 3);  // the dialog's timer ran while the page was slow
  EXPECT_TRUE(curl->DocumentText().find(L"<p id=\"method\">GET</p>") != std::wstring::npos);
  web->Unadvise(&page);
  web->Release();
}

}  // namespace
}  // namespace DuiLib
