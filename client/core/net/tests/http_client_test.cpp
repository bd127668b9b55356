// The HTTP client's own rules, without the site emulator.
#include "client/core/net/http_client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <new>

#include "client/core/app_dir.h"
#include "client/core/net/curl_debug.h"
#include "client/core/net/ftp_uploader.h"
#include "client/core/net/login_session.h"
#include "client/core/net/tests/test_site_ini.h"
#include "client/core/text.h"
#include "platform/cookies.h"

namespace core {
namespace {

// A loopback port that nobody listens on: bound, never listening, closed at the end.
class ClosedPort {
 public:
  ClosedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~ClosedPort() { ::close(fd_); }
  std::wstring Url() const { return L"http://127.0.0.1:" + std::to_wstring(port_) + L"/x"; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(HttpClientTest, ResetKeepsTheErrorTexts) {
  HttpRequest request;
  EXPECT_EQ(request.status, 200);
  EXPECT_EQ(request.sendCookie, 1);
  request.url = L"u";
  request.postData = L"p";
  request.response = L"r";
  request.body = "b";
  request.headers = L"h";
  request.errorText = L"earlier failure";
  request.isPost = 1;
  request.sendCookie = 0;
  request.status = 404;
  request.curlCode = 7;
  request.onUiThread = 1;
  request.Reset();
  EXPECT_TRUE(request.url.empty() && request.postData.empty() && request.response.empty() &&
              request.body.empty() && request.headers.empty());
  EXPECT_EQ(request.errorText, L"earlier failure");
  EXPECT_EQ(request.isPost, 0);
  EXPECT_EQ(request.sendCookie, 1);
  EXPECT_EQ(request.status, 200);
  EXPECT_EQ(request.curlCode, 0);
  EXPECT_EQ(request.onUiThread, 1);  // the request still belongs to the same thread
}

// The two limits and their defaults; a value that is not a positive number is the default.
TEST(HttpClientTest, TimeLimitsComeFromSiteIni) {
  struct Case {
    const char* http;
    long exchange;
    long ui;
  } cases[] = {
      {"", 120000, 15000},
      {"exchange_timeout_ms=5000\nui_exchange_timeout_ms=250\n", 5000, 250},
      {"exchange_timeout_ms=0\nui_exchange_timeout_ms=-3\n", 120000, 15000},
      {"ui_exchange_timeout_ms=soon\n", 120000, 15000},
      {"ui_exchange_timeout_ms=99999999999\n", 120000, 15000},
  };
  for (const Case& c : cases) {
    testing::TestSiteIni ini(std::string("[http]\n") + c.http);
    EXPECT_EQ(ExchangeTimeLimitMs(), c.exchange) << c.http;
    EXPECT_EQ(UiExchangeTimeLimitMs(), c.ui) << c.http;
  }
}

TEST(HttpClientTest, UnreachableHostIsANetworkError) {
  testing::TestSiteIni ini;
  ClosedPort port;
  HttpClient client;
  HttpRequest request;
  request.url = port.Url();
  request.status = 201;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(client.Perform(request), CURLE_COULDNT_CONNECT);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // libcurl's verbose output is off
  EXPECT_EQ(request.curlCode, CURLE_COULDNT_CONNECT);
  EXPECT_EQ(client.networkError, 1);
  EXPECT_NE(request.errorText.find(L"Couldn't connect to server"), std::wstring::npos);
  EXPECT_EQ(request.status, 201);  // kept from before

  // The texts collect over retries; a closed client answers 52 and touches nothing.
  request.Reset();
  request.url = port.Url();
  client.Perform(request);
  EXPECT_EQ(request.errorText.find(L"Couldn't connect"), 0u);
  EXPECT_NE(request.errorText.rfind(L"Couldn't connect"), 0u);
  client.Close();
  HttpRequest untouched;
  untouched.url = port.Url();
  EXPECT_EQ(client.Perform(untouched), 52);
  EXPECT_TRUE(untouched.errorText.empty());
}

// debugon.ini's curlverbose=1 turns libcurl's verbose lines on, to standard error.
TEST(HttpClientTest, DebugonIniTurnsVerboseOutputOn) {
  testing::TestSiteIni ini;
  std::ofstream(ini.folder() + "/debugon.ini") << "[debugconf]\ncurlverbose=1\n";
  SetAppDirForTesting(win::Utf8ToWide(ini.folder()));
  ClosedPort port;
  HttpClient client;
  HttpRequest request;
  request.url = port.Url();
  ::testing::internal::CaptureStderr();
  client.Perform(request);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  SetAppDirForTesting(L"");
  std::remove((ini.folder() + "/debugon.ini").c_str());
  EXPECT_NE(printed.find("* "), std::string::npos) << printed;
}

// A failure thrown inside the client is reported as one, never as success (0).
TEST(HttpClientTest, AFailureInsideTheClientAnswers27) {
  testing::TestSiteIni ini;
  ClosedPort port;
  SetCurlDebugSink([](const std::string&) { throw std::bad_alloc(); });
  HttpClient client;
  HttpRequest request;
  request.url = port.Url();
  const int code = client.Perform(request);
  SetCurlDebugSink(nullptr);
  EXPECT_EQ(code, 27);
  EXPECT_EQ(client.networkError, 1);
  EXPECT_NE(request.errorText.find(L"请求数据时出现异常！"), std::wstring::npos);
}

// A request whose address or form text GBK cannot write is refused before anything is sent:
// a listener on the port sees no connection.
TEST(HttpClientTest, ARequestThatGbkCannotWriteIsNeverSent) {
  testing::TestSiteIni ini("[http]\nexchange_timeout_ms=1000\n");  // a request sent gets no answer
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const std::wstring base = L"http://127.0.0.1:" + std::to_wstring(ntohs(address.sin_port));
  struct Case {
    std::wstring url;
    std::wstring form;  // a POST when not empty
    int code;
  } cases[] = {
      {base + L"/ni\u00f1o.mp4", L"", kUnwritableAddressCode},
      {base + L"/v?name=\uac00", L"", kUnwritableAddressCode},
      {base + L"/save", L"title=\u4e0a\U0001F3AC", kUnwritableFormCode},
  };
  for (const Case& c : cases) {
    HttpClient client;
    HttpRequest request;
    request.url = c.url;
    request.isPost = c.form.empty() ? 0 : 1;
    request.postData = c.form;
    EXPECT_EQ(client.Perform(request), c.code) << c.code;
    EXPECT_EQ(request.curlCode, c.code);
    EXPECT_NE(request.errorText.find(L"GBK"), std::wstring::npos);
    EXPECT_EQ(client.networkError, 0);
  }
  EXPECT_LT(::accept(listener, nullptr, nullptr), 0);  // nobody ever connected
  ::close(listener);
}

TEST(HttpClientTest, SiteHostsAreTheCookieDomainAndBelow) {
  {
    testing::TestSiteIni site;  // domain 127.0.0.1
    EXPECT_TRUE(IsSiteHost(L"http://127.0.0.1:8080/a"));
    EXPECT_FALSE(IsSiteHost(L"http://localhost:8080/a"));
    EXPECT_FALSE(IsSiteHost(L"not an address"));
  }
  testing::TestSiteIni named("", ".example.com");
  struct Case {
    const wchar_t* url;
    bool site;
  } cases[] = {
      {L"http://video.example.com/", true},     {L"http://EXAMPLE.com/x", true},
      {L"https://a.b.example.com:81/x", true},  {L"http://example.com.evil.org/", false},
      {L"http://badexample.com/", false},       {L"http://example.org/", false},
      {L"http://example.com@evil.org/", false}, {L"http://evil.org/?h=example.com", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSiteHost(c.url), c.site) << c.url;
}

// Header names have no case: a Set-Cookie in any case is stored, a header that only holds the
// name elsewhere is not.
TEST(HttpClientTest, SetCookieLinesAreMatchedWithoutCase) {
  testing::TestSiteIni ini;
  char pattern[] = "/tmp/qiro-cookies-XXXXXX";
  const std::string store = ::mkdtemp(pattern);
  win::cookies::SetStoreRoot(store);
  struct Case {
    const wchar_t* line;
    const wchar_t* name;
    const wchar_t* stored;  // "" when nothing is stored
  } cases[] = {
      {L"Set-Cookie: a=1; path=/\r\n", L"a", L"a=1"},
      {L"set-cookie: b=2; path=/\r\n", L"b", L"b=2"},
      {L"SET-COOKIE:c=3\r\n", L"c", L"c=3"},
      {L"X-Set-Cookie: d=4\r\n", L"d", L""},
      {L"Set-Cookie:\r\n", L"", L""},
  };
  for (const Case& c : cases) {
    StoreSetCookieHeader(c.line);
    if (*c.name) {
      EXPECT_EQ(GetCookie(SiteConfig::HomePageUrl(), c.name), c.stored) << c.line;
    }
  }
  EXPECT_EQ(win::cookies::List().size(), 3u);
  win::cookies::SetStoreRoot("");
  std::system(("rm -rf '" + store + "'").c_str());
}

TEST(HttpClientTest, DebugTextMasksSecrets) {
  // The feedback account of the installation's settings, as the FTP upload sends it.
  SiteConfig::SetPath(L"" QIRO_SOURCE_DIR "/config/site.ini");
  const std::string user = WideToUtf8(SiteConfig::GetString(L"ftp", L"log_user"));
  const std::string password = WideToUtf8(SiteConfig::GetString(L"ftp", L"log_password"));
  SiteConfig::SetPath(L"");
  ASSERT_FALSE(user.empty());
  ASSERT_FALSE(password.empty());
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"Cookie: a=1; b=2\r\n", "Cookie: ***\r\n"},
      {"GET / HTTP/1.1\r\nHost: h\r\ncookie: s=x\r\n\r\n",
       "GET / HTTP/1.1\r\nHost: h\r\ncookie: ***\r\n\r\n"},
      {"Set-Cookie: member_id=1%40x; path=/\r\n", "Set-Cookie: ***\r\n"},
      {"PASS " + password + "\r\n", "PASS ***\r\n"},
      {"USER " + user + "\r\n", "USER " + user + "\r\n"},
      {"X-Cookie-Count: 2\n", "X-Cookie-Count: 2\n"},
      {"no line end", "no line end"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskCurlSecrets(c.in), c.out) << c.out;
}

TEST(HttpClientTest, ParseContentLength) {
  struct Case {
    const char* line;
    long long expected;
  } cases[] = {
      {"Content-Length: 1234\r\n", 1234},
      {"content-length: 77\r\n", 77},
      {"CONTENT-LENGTH:5368709120\n", 5368709120LL},  // above 4 GiB
      {"Content-Type: text/plain\r\n", -1},
      {"Content-Length: none\r\n", -1},
      {"X-Content-Length: 9\r\n", -1},
  };
  for (const Case& c : cases) {
    std::int64_t size = -1;
    std::string line = c.line;
    EXPECT_EQ(ParseContentLength(line.data(), 1, line.size(), &size), line.size()) << c.line;
    EXPECT_EQ(size, c.expected) << c.line;
  }
}

}  // namespace
}  // namespace core
