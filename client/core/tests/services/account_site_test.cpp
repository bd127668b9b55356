// The member's pages of the site emulator (login, home, member page) and the client's logout.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "client/core/logout.h"
#include "client/core/net/http_client.h"
#include "client/core/net/login_session.h"
#include "client/core/site_config.h"
#include "client/core/tests/services/services_site_fixture.h"
#include "client/core/text.h"

namespace core {
namespace {

class AccountSiteTest : public testing::NetSiteTest {
 protected:
  // Logs in through the emulator's login script, as the login page's form does.
  HttpRequest LogIn(const std::string& query) {
    HttpRequest request;
    request.url = Utf8ToWide(Site().HttpUrl("main", "/qiro/login.php?" + query));
    HttpClient client;
    EXPECT_EQ(client.Perform(request), 0) << WideToUtf8(request.errorText);
    return request;
  }
  // A member logged in as the main window leaves it: cookies in the store and the session.
  void LogInAlice() {
    LogIn("member=alice&next=stay");
    LoginSession::SetCookies(GetCookie(SiteConfig::HomePageUrl(), L""));
    LoginSession::SetMemberId(GetMemberId());
    ASSERT_EQ(LoginSession::MemberId(), L"alice");
  }
};

TEST_F(AccountSiteTest, TheLoginFormSetsTheMemberCookiesAndMovesToTheMemberPage) {
  HttpRequest page;
  page.url = Utf8ToWide(Site().HttpUrl("main", "/qiro/login_v5.html"));
  HttpClient client;
  ASSERT_EQ(client.Perform(page), 0);
  EXPECT_NE(page.response.find(L"action=\"/qiro/login.php\""), std::wstring::npos);
  EXPECT_NE(page.response.find(L"name=\"member\""), std::wstring::npos);
  EXPECT_NE(page.response.find(L"name=\"nickname\""), std::wstring::npos);

  const HttpRequest login =
      LogIn("member=alice&domain=mail.example&nickname=" + UrlEncode(WideToUtf8(L"张三 丰")));
  EXPECT_EQ(login.status, 200);
  const auto requests = Site().Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].status, 302);
  EXPECT_EQ(requests[2].role + requests[2].path, "member/index.php");

  EXPECT_EQ(GetMemberId(), L"alice");
  EXPECT_EQ(GetUserNickname(), L"张三 丰");
  EXPECT_NE(GetCookie(SiteConfig::HomePageUrl(), L"member_id").find(L"alice%40mail.example"),
            std::wstring::npos);

  HttpRequest member;
  member.url = Utf8ToWide(Site().HttpUrl("member", "/index.php"));
  ASSERT_EQ(client.Perform(member), 0);
  EXPECT_NE(member.response.find(L"<p id=\"member\">alice</p>"), std::wstring::npos)
      << WideToUtf8(member.response);

  HttpRequest home;
  home.url = Utf8ToWide(Site().HttpUrl("main", "/qiro/index2.html"));
  ASSERT_EQ(client.Perform(home), 0);
  EXPECT_EQ(home.status, 200);
}

TEST_F(AccountSiteTest, LogoutDropsTheMemberCookieAndEmptiesTheSession) {
  LogInAlice();
  EXPECT_EQ(RunLogout(60000), LogoutResult::kLoggedOut);
  EXPECT_EQ(GetMemberId(), L"");
  EXPECT_EQ(GetUserNickname(), L"");
  EXPECT_EQ(LoginSession::MemberId(), L"");
  EXPECT_EQ(LoginSession::Cookies(), L"");
  const auto requests = Site().Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().role + requests.back().path, "member/php/logout.php");
  EXPECT_NE(requests.back().headers.at("Cookie").find("member_id="), std::string::npos);
  EXPECT_FALSE(ShowsLogoutFailure(LogoutResult::kLoggedOut));
}

TEST_F(AccountSiteTest, AFailedLogoutKeepsTheMemberLoggedIn) {
  // A socket bound but not listening: connections to it are refused.
  const int refusing = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(refusing, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(refusing, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string refusedHost = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  struct Case {
    const char* name;
    std::optional<devsite::Fault> fault;
    bool refused;  // the logout host is one that refuses connections
    LogoutResult expected;
    win::DWORD waitMs;
  };
  const Case cases[] = {
      {"the site answers but keeps the cookie",
       devsite::Fault::Status("member", "/php/logout.php", 200), false, LogoutResult::kSessionKept,
       60000},
      {"server error", devsite::Fault::Status("member", "", 500), false,
       LogoutResult::kRequestFailed, 60000},
      {"connection refused", std::nullopt, true, LogoutResult::kRequestFailed, 60000},
      {"no answer within the wait", devsite::Fault::Delay("member", "/php/logout.php", 60000),
       false, LogoutResult::kTimedOut, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Site().Reset());
    LogInAlice();
    if (c.fault) {
      ASSERT_GE(Site().SetFault(*c.fault), 0);
    }
    std::unique_ptr<testing::SiteIniWithHost> refused;
    if (c.refused) {
      refused = std::make_unique<testing::SiteIniWithHost>(Site(), "member", refusedHost);
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunLogout(c.waitMs), c.expected);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30))
        << "returned long before the server's delay ends";
    EXPECT_TRUE(ShowsLogoutFailure(c.expected));
    EXPECT_EQ(GetMemberId(), L"alice");
    EXPECT_EQ(LoginSession::MemberId(), L"alice");
    EXPECT_FALSE(LoginSession::Cookies().empty());
  }
  ::close(refusing);
}

}  // namespace
}  // namespace core
