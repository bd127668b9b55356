#include "client/core/net/login_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "client/core/net/tests/test_site_ini.h"
#include "client/core/site_config.h"
#include "platform/cookies.h"

namespace core {
namespace {

// A site.ini, an empty cookie store and an empty session of the test's own.
class LoginSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qiro-session-XXXXXX";
    store_ = ::mkdtemp(pattern);
    win::cookies::SetStoreRoot(store_);
    LoginSession::Free();
  }
  void TearDown() override {
    SetLoginWindowRunner(nullptr);
    LoginSession::Free();
    win::cookies::SetStoreRoot("");
    std::system(("rm -rf '" + store_ + "'").c_str());
  }
  void SetSiteCookie(const std::wstring& text) {
    ASSERT_TRUE(SetCookie(SiteConfig::HomePageUrl(), text + L"; path=/")) << text;
  }

  testing::TestSiteIni ini_;
  std::string store_;
};

TEST_F(LoginSessionTest, CookieReaders) {
  EXPECT_EQ(GetCookie(SiteConfig::HomePageUrl(), L""), L"");
  SetSiteCookie(L"a=1");
  SetSiteCookie(L"b=" + std::wstring(3000, L'x'));  // longer than any first guess of a buffer
  EXPECT_EQ(GetCookie(SiteConfig::HomePageUrl(), L"a"), L"a=1");
  EXPECT_EQ(GetCookieFor(L"a", SiteConfig::HomePageUrl()), L"a=1");
  EXPECT_EQ(GetCookie(SiteConfig::HomePageUrl(), L"b").size(), 3002u);
  EXPECT_EQ(GetCookie(SiteConfig::HomePageUrl(), L"").size(), 3 + 2 + 3002u);
  EXPECT_EQ(GetCookie(SiteConfig::HomePageUrl(), L"missing"), L"");
  EXPECT_EQ(GetCookie(L"not an address", L"a"), L"");
}

TEST_F(LoginSessionTest, MemberIdFromTheCookie) {
  struct Case {
    const wchar_t* cookie;
    const wchar_t* id;
  } cases[] = {
      {L"member_id=12345%40site.example", L"12345"},
      {L"member_id=12345@site.example", L"12345"},
      {L"member_id=%E4%BC%9A%E5%91%98%40x", L"会员"},  // UTF-8, URL-encoded
      {L"member_id=12345", L""},                       // no at sign
      {L"member_id=%40only", L""},                     // an empty id
  };
  EXPECT_EQ(GetMemberId(), L"");
  for (const Case& c : cases) {
    SetSiteCookie(c.cookie);
    EXPECT_EQ(GetMemberId(), c.id) << c.cookie;
  }
}

TEST_F(LoginSessionTest, NicknameDecodesBothCasesOfEscapes) {
  struct Case {
    const wchar_t* cookie;
    const wchar_t* nickname;
  } cases[] = {
      {L"user_nickname=%E5%B0%8F%E6%98%8E", L"小明"},
      {L"user_nickname=%e5%b0%8f%e6%98%8e", L"小明"},  // lower-case hex digits
      {L"user_nickname=Tom+Lee", L"Tom Lee"},
      {L"user_nickname=", L""},
  };
  EXPECT_EQ(GetUserNickname(), L"");
  for (const Case& c : cases) {
    SetSiteCookie(c.cookie);
    EXPECT_EQ(GetUserNickname(), c.nickname) << c.cookie;
  }
}

TEST_F(LoginSessionTest, SessionTexts) {
  EXPECT_FALSE(IsLoggedIn());
  LoginSession::SetCookies(L"a=1; member_id=7%40x");
  LoginSession::SetMemberId(L"7");
  EXPECT_TRUE(IsLoggedIn());
  LoginSession::Clear();  // logout
  EXPECT_FALSE(IsLoggedIn());
  EXPECT_EQ(LoginSession::MemberId(), L"");
  EXPECT_TRUE(LoginSession::AllocCookies(16));
  EXPECT_FALSE(IsLoggedIn());  // zeroed characters read as empty
  LoginSession::SetCookies(L"x=1");
  LoginSession::FreeCookies();
  EXPECT_FALSE(IsLoggedIn());
}

TEST_F(LoginSessionTest, EnsureLogin) {
  int shown = 0;
  SetLoginWindowRunner([&](win::HWND) { ++shown; });  // the member closes it at once
  EXPECT_FALSE(EnsureLogin(nullptr));
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(LoginSession::MemberId(), L"");

  // With only a member id known (a restored session) nothing is shown.
  LoginSession::SetMemberId(L"99");
  EXPECT_TRUE(EnsureLogin(nullptr));
  EXPECT_EQ(shown, 1);
  LoginSession::Free();

  // Logged in by cookies: the id comes from them, nothing is shown.
  SetSiteCookie(L"member_id=31%40site");
  LoginSession::SetCookies(GetCookie(SiteConfig::HomePageUrl(), L""));
  EXPECT_TRUE(EnsureLogin(nullptr));
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(LoginSession::MemberId(), L"31");
}

// A session's cookies without a usable member id are not a login that EnsureLogin can promise:
// the login window is shown, and a login there gives the id.
TEST_F(LoginSessionTest, EnsureLoginNeedsAMemberId) {
  LoginSession::SetCookies(L"other=1");
  int shown = 0;
  SetLoginWindowRunner([&](win::HWND) {
    ++shown;
    SetSiteCookie(L"member_id=55%40site");  // the member logs in on the page
  });
  EXPECT_TRUE(EnsureLogin(nullptr));
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(LoginSession::MemberId(), L"55");

  LoginSession::Free();
  SetSiteCookie(L"member_id=55");  // a login whose cookie holds no at sign
  SetLoginWindowRunner([&](win::HWND) { ++shown; });
  EXPECT_FALSE(EnsureLogin(nullptr));
  EXPECT_EQ(shown, 2);
}

// Logins and logouts on one thread while workers read the texts: every read is one whole text
// of some login (run under ThreadSanitizer as well).
TEST_F(LoginSessionTest, ReadersAndWritersOnManyThreads) {
  const std::wstring longCookies(500, L'c');
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!done.load()) {
        const std::wstring cookies = LoginSession::Cookies();
        const std::wstring id = LoginSession::MemberId();
        if (!cookies.empty() && cookies != L"a=1" && cookies != longCookies) ++bad;
        if (!id.empty() && id != L"1" && id != L"123456789") ++bad;
        IsLoggedIn();
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    LoginSession::SetCookies(i % 2 ? L"a=1" : longCookies);
    LoginSession::SetMemberId(i % 2 ? L"1" : L"123456789");
    if (i % 3 == 0) LoginSession::Clear();
    if (i % 7 == 0) LoginSession::Free();
  }
  done = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace core
