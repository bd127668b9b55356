// The HTTP client and the signed requests against the site emulator.
#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>

#include "client/core/net/curl_debug.h"
#include "client/core/net/http_client.h"
#include "client/core/net/login_session.h"
#include "client/core/net/signing.h"
#include "client/core/net/tests/net_site_fixture.h"
#include "client/core/text.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace core {
namespace {

using testing::ParseJson;

class HttpSiteTest : public testing::NetSiteTest {
 protected:
  // The echo script's answer to a request.
  Json::Value Echo(HttpRequest& request) {
    HttpClient client;
    EXPECT_EQ(client.Perform(request), 0) << WideToUtf8(request.errorText);
    EXPECT_EQ(request.status, 200);
    return ParseJson(WideToUtf8(request.response));
  }
  std::wstring Url(const std::string& role, const std::string& path) {
    return Utf8ToWide(Site().HttpUrl(role, path));
  }
  // The same host and port under another name: a host outside the site's domain.
  std::wstring OtherHostUrl(const std::string& role, const std::string& path) {
    return Utf8ToWide("http://localhost:" + std::to_string(Site().Port(role)) + path);
  }
};

TEST_F(HttpSiteTest, GetAndPostSendGbk) {
  HttpRequest get;
  get.url = Url("main", "/net/echo.php?name=" + UrlEncodeToString(L"上传 视频"));
  Json::Value echo = Echo(get);
  EXPECT_EQ(echo["method"].asString(), "GET");
  EXPECT_EQ(echo["fields"]["name"].asString(), "上传 视频");
  EXPECT_NE(get.headers.find(L"Content-Type"), std::wstring::npos);

  HttpRequest post;
  post.url = Url("main", "/net/echo.php");
  post.isPost = 1;
  post.postData = L"title=" + UrlEncodeCString(L"中文标题") + L"&n=1";
  echo = Echo(post);
  EXPECT_EQ(echo["method"].asString(), "POST");
  EXPECT_EQ(echo["fields"]["title"].asString(), "中文标题");
  EXPECT_EQ(echo["fields"]["n"].asString(), "1");
}

TEST_F(HttpSiteTest, TheCallersHeaderLinesGoWithEveryHop) {
  for (const std::string& path :
       {std::string("/net/echo.php"),
        "/net/redirect.php?to=" + UrlEncode(Site().HttpUrl("main", "/net/echo.php"))}) {
    SCOPED_TRACE(path);
    HttpRequest request;
    request.url = Url("main", path);
    request.requestHeaders = L"Accept: text/plain, text/html, text/htm\r\nX-Qiro: 1\r\n";
    request.connectTimeoutMs = 20000;
    const Json::Value echo = Echo(request);
    EXPECT_EQ(echo["headers"]["Accept"].asString(), "text/plain, text/html, text/htm");
    EXPECT_EQ(echo["headers"]["X-Qiro"].asString(), "1");
    request.Reset();
    EXPECT_TRUE(request.requestHeaders.empty());
    EXPECT_EQ(request.connectTimeoutMs, 0);
  }
}

TEST_F(HttpSiteTest, Utf8BodyAndZeroBytes) {
  HttpClient client;
  HttpRequest request;
  request.url = Url("main", "/net/utf8.php");
  ASSERT_EQ(client.Perform(request), 0);
  EXPECT_EQ(request.response, L"上传视频：中文回复");

  request.Reset();
  request.url = Url("main", "/net/zero.php");
  ASSERT_EQ(client.Perform(request), 0);  // the client is reused
  EXPECT_EQ(request.response, L"before");
  EXPECT_EQ(request.body, std::string("before\0after", 12));
}

TEST_F(HttpSiteTest, SetCookieIsStoredAndSentNext) {
  HttpClient client;
  HttpRequest request;
  request.url = Url("member", "/net/setcookie.php?cookie=" + UrlEncode("a=1; path=/"));
  ASSERT_EQ(client.Perform(request), 0);
  EXPECT_EQ(GetCookie(SiteConfig::HomePageUrl(), L"a"), L"a=1");  // what the browser sees

  HttpRequest next;
  next.url = Url("upload_api", "/net/echo.php");
  EXPECT_EQ(Echo(next)["headers"]["Cookie"].asString(), "a=1");

  // Once logged in, the session text goes instead; sendCookie 0 sends nothing.
  LoginSession::SetCookies(L"member_id=42%40site; user_nickname=x");
  HttpRequest session;
  session.url = Url("main", "/net/echo.php");
  EXPECT_EQ(Echo(session)["headers"]["Cookie"].asString(), "member_id=42%40site; user_nickname=x");
  HttpRequest none;
  none.url = Url("main", "/net/echo.php");
  none.sendCookie = 0;
  EXPECT_FALSE(Echo(none)["headers"].isMember("Cookie"));
}

// The session goes only to the site: not to another host, not after a redirect to one, and
// another host cannot set the site's cookies.
TEST_F(HttpSiteTest, CookiesStayWithTheSite) {
  LoginSession::SetCookies(L"session=secret");
  HttpRequest other;
  other.url = OtherHostUrl("main", "/net/echo.php");
  EXPECT_FALSE(Echo(other)["headers"].isMember("Cookie"));

  HttpRequest redirected;
  redirected.url = Url("main", "/net/redirect.php?to=" +
                                   UrlEncode(WideToUtf8(OtherHostUrl("config", "/net/echo.php"))));
  Json::Value echo = Echo(redirected);
  EXPECT_FALSE(echo["headers"].isMember("Cookie"));
  EXPECT_EQ(echo["method"].asString(), "GET");
  bool sentToSite = false;
  for (const auto& logged : Site().Requests()) {
    if (logged.path == "/net/redirect.php") sentToSite = logged.headers.count("Cookie") > 0;
  }
  EXPECT_TRUE(sentToSite);  // the first hop was the site's

  // A redirect inside the site keeps the cookies; a 307 keeps the POST.
  HttpRequest inside;
  inside.url = Url("main", "/net/redirect.php?status=307&to=" +
                               UrlEncode(Site().HttpUrl("member", "/net/echo.php")));
  inside.isPost = 1;
  inside.postData = L"k=v";
  echo = Echo(inside);
  EXPECT_EQ(echo["headers"]["Cookie"].asString(), "session=secret");
  EXPECT_EQ(echo["method"].asString(), "POST");
  EXPECT_EQ(echo["fields"]["k"].asString(), "v");

  LoginSession::SetCookies(L"");
  HttpRequest setter;
  setter.url = OtherHostUrl("main", "/net/setcookie.php?cookie=" + UrlEncode("evil=1; path=/"));
  HttpClient client;
  ASSERT_EQ(client.Perform(setter), 0);
  EXPECT_EQ(GetCookie(SiteConfig::HomePageUrl(), L"evil"), L"");
}

// A server's redirect cannot make the client read a local file or speak another protocol; such
// a failure is reported without counting as a network error.
TEST_F(HttpSiteTest, RedirectsGoOnlyToNetworkAddresses) {
  char pattern[] = "/tmp/qiro-redirect-XXXXXX";
  const std::string folder = ::mkdtemp(pattern);
  const std::string secret = folder + "/secret.txt";
  std::ofstream(secret) << "local secret";
  for (const std::string& target : {"file://" + secret, std::string("dict://127.0.0.1:1/x")}) {
    HttpClient client;
    HttpRequest request;
    request.url = Url("main", "/net/redirect.php?to=" + UrlEncode(target));
    EXPECT_EQ(client.Perform(request), CURLE_UNSUPPORTED_PROTOCOL) << target;
    EXPECT_EQ(request.body.find("local secret"), std::string::npos) << target;
    EXPECT_FALSE(request.errorText.empty());  // a failure, but not of the network
    EXPECT_EQ(client.networkError, 0);
  }
  std::remove(secret.c_str());
  ::rmdir(folder.c_str());
}

TEST_F(HttpSiteTest, AWholeExchangeHasATimeLimit) {
  testing::ExtraSiteIni limit(Site(), "[http]\nexchange_timeout_ms=300\n");
  Site().SetFault(devsite::Fault::Delay("main", "/net/utf8.php", 3000).Once());
  HttpClient client;
  HttpRequest request;
  request.url = Url("main", "/net/utf8.php");
  EXPECT_EQ(client.Perform(request), CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(client.networkError, 1);
  EXPECT_FALSE(request.errorText.empty());
  EXPECT_EQ(ExchangeTimeLimitMs(), 300);
}

// A request of the user-interface thread runs into the short limit while the exchange limit
// of the workers is still far away.
TEST_F(HttpSiteTest, ARequestOfTheUserInterfaceThreadHasTheShortLimit) {
  testing::ExtraSiteIni limit(Site(),
                              "[http]\nexchange_timeout_ms=120000\nui_exchange_timeout_ms=300\n");
  Site().SetFault(devsite::Fault::Delay("main", "/net/utf8.php", 3000).Once());
  HttpClient client;
  HttpRequest request;
  request.onUiThread = 1;
  request.url = Url("main", "/net/utf8.php");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.Perform(request), CURLE_OPERATION_TIMEDOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  EXPECT_EQ(client.networkError, 1);
  EXPECT_EQ(UiExchangeTimeLimitMs(), 300);
  EXPECT_EQ(ExchangeTimeLimitMs(), 120000);
}

TEST_F(HttpSiteTest, SignedJsonIsVerifiedByTheSiteAndTheReplyByTheClient) {
  HttpClient client;
  HttpRequest request;
  request.url = Url("upload_api", "/net/signed.php");
  request.isPost = 1;
  request.postData = L"json=" + Utf8ToWide(BuildSignedJsonParam());
  ASSERT_EQ(client.Perform(request), 0);
  Json::Value reply = ParseJson(WideToUtf8(request.response));
  EXPECT_EQ(reply["verified"].asString(), "yes");
  EXPECT_EQ(reply["got"]["collaborator"].asString(), "Kivoclient");
  EXPECT_TRUE(VerifySignature(reply));

  // A request signed by the client's own builder with more members.
  Json::Value object(Json::objectValue);
  object["md5"] = "0123456789abcdef0123456789abcdef";
  object["size"] = 51200;
  object["info"]["name"] = "视频.mp4";
  SignRequest(object);
  request.Reset();
  request.url = Url("upload_api", "/net/signed.php");
  request.isPost = 1;
  request.postData = L"json=" + Utf8ToWide(UrlEncode(Json::FastWriter().write(object)));
  ASSERT_EQ(client.Perform(request), 0);
  reply = ParseJson(WideToUtf8(request.response));
  EXPECT_EQ(reply["verified"].asString(), "yes");
  EXPECT_TRUE(VerifySignature(reply));

  Site().SetFault(devsite::Fault::BadSignature("upload_api", "/net/signed.php").Once());
  request.Reset();
  request.url = Url("upload_api", "/net/signed.php");
  request.isPost = 1;
  request.postData = L"json=" + Utf8ToWide(BuildSignedJsonParam());
  ASSERT_EQ(client.Perform(request), 0);
  reply = ParseJson(WideToUtf8(request.response));
  EXPECT_FALSE(VerifySignature(reply));
}

// A stop requested for the thread ends a waiting exchange instead of letting it run out.
TEST_F(HttpSiteTest, AStoppedThreadEndsItsExchange) {
  Site().SetFault(devsite::Fault::Delay("main", "/net/utf8.php", 20000).Once());
  struct Run {
    std::wstring url;
    std::atomic<int> code{-1};
  } run;
  run.url = Url("main", "/net/utf8.php");
  win::HANDLE thread = win::CreateThread(
      nullptr, 0,
      [](void* data) -> win::DWORD {
        auto* self = static_cast<Run*>(data);
        HttpClient client;
        HttpRequest request;
        request.url = self->url;
        self->code = client.Perform(request);
        return 0;
      },
      &run, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  while (Site().Requests().empty()) win::Sleep(10);  // the request has arrived and waits
  const win::DWORD previous = win::ThreadStopTimeout();
  win::SetThreadStopTimeout(15000);
  EXPECT_TRUE(win::TerminateThread(thread, 1));
  win::SetThreadStopTimeout(previous);
  win::CloseHandle(thread);
  EXPECT_EQ(run.code.load(), CURLE_ABORTED_BY_CALLBACK);
}

// With verbose output asked for, the sink sees the exchange but never a cookie's value.
TEST_F(HttpSiteTest, DebugOutputMasksCookies) {
  std::string seen;
  SetCurlDebugSink([&seen](const std::string& text) { seen += text; });
  LoginSession::SetCookies(L"session=topsecret");
  HttpClient client;
  HttpRequest request;
  request.url = Url("main", "/net/setcookie.php?cookie=" + UrlEncode("b=hidden2; path=/"));
  EXPECT_EQ(client.Perform(request), 0);
  SetCurlDebugSink(nullptr);
  EXPECT_NE(seen.find("GET /net/setcookie.php"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Cookie: ***"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Set-Cookie: ***"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("topsecret"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("Set-Cookie: b="), std::string::npos) << seen;
}

}  // namespace
}  // namespace core
