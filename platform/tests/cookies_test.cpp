#include "platform/cookies.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/tests/test_support.h"

namespace {

using namespace win;

constexpr std::int64_t kStart = 1700000000;  // 2023-11-14

class Cookies : public testing::Test {
 protected:
  void SetUp() override {
    cookies::SetStoreRoot(dir_ / "cookies");
    cookies::SetClock([this] { return now_.load(); });
  }
  void TearDown() override {
    cookies::SetClock(nullptr);
    cookies::SetStoreRoot("");
  }
  // The store's text for the address, or "<error>" when the read fails.
  static std::wstring Get(const std::wstring& url, DWORD flags = 1, const wchar_t* name = nullptr) {
    DWORD size = 0;
    if (!InternetGetCookieExW(url.c_str(), name, nullptr, &size, flags, nullptr)) {
      return L"<" + std::to_wstring(GetLastError()) + L">";
    }
    std::wstring buf(size, L'#');
    EXPECT_TRUE(InternetGetCookieExW(url.c_str(), name, buf.data(), &size, flags, nullptr));
    EXPECT_EQ(size, buf.size() - 1);
    return buf.c_str();
  }

  qiro_test::TempFolder dir_;
  std::atomic<std::int64_t> now_{kStart};
};

const std::wstring kNoCookie = L"<" + std::to_wstring(ERROR_NO_MORE_ITEMS) + L">";

TEST_F(Cookies, MatchingByDomainPathExpirySecureAndHttpOnly) {
  const wchar_t* login = L"http://www.site.com/qiro/login_v5.html";
  struct Set {
    const wchar_t* url;
    const wchar_t* text;
    bool stored;
  };
  const Set sets[] = {
      {login, L"host=1", true},  // host-only, path /qiro
      {login, L"dom=2; Domain=.site.com; Path=/", true},
      {login, L"sec=3; path=/; secure", true},
      {login, L"ho=4; Path=/; HttpOnly", true},
      {login, L"deep=5; Path=/qiro/upload", true},
      {login, L"short=6; Max-Age=60; Path=/", true},
      {login, L"old=7; Path=/; Expires=Wed, 21 Oct 2015 07:28:00 GMT", true},  // deletes nothing
      {login, L"future=8; expires=Fri, 01-Jan-2100 00:00:00 GMT; path=/", true},
      {login, L"mx=9; Expires=Wed, 21 Oct 2015 07:28:00 GMT; Max-Age=1000; Path=/x", true},
      {L"http://192.168.1.5:8080/", L"ip=10", true},
      {login, L"bad=1; Domain=other.com", false},
      {login, L"bad=2; Domain=com", false},
      {login, L"bad=3; Domain=w.site.com", false},
      {L"http://192.168.1.5/", L"bad=4; Domain=168.1.5", false},
      {login, L" ; path=/", false},
  };
  for (const Set& s : sets) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(s.text)));
    EXPECT_EQ(InternetSetCookieW(s.url, nullptr, s.text), s.stored ? TRUE : FALSE);
  }

  struct Query {
    const wchar_t* url;
    DWORD flags;
    std::wstring expected;
  };
  const Query queries[] = {
      // Longer paths first, then the order of setting; Secure only over https.
      {L"http://www.site.com/qiro/upload/a.php", 1,
       L"deep=5; host=1; dom=2; ho=4; short=6; future=8"},
      {L"https://www.site.com/qiro/upload/a.php", 0,
       L"deep=5; host=1; dom=2; sec=3; short=6; future=8"},
      {L"http://www.site.com/", INTERNET_COOKIE_HTTPONLY, L"dom=2; ho=4; short=6; future=8"},
      {L"http://www.site.com/qirox", 0, L"dom=2; short=6; future=8"},  // /qiro is no folder of it
      {L"http://WWW.Site.COM:81/qiro?a=/b", 0, L"host=1; dom=2; short=6; future=8"},
      {L"http://site.com/qiro", 1, L"dom=2"},  // host-only cookies stay on their host
      {L"http://a.b.site.com/", 1, L"dom=2"},
      {L"http://notsite.com/", 1, kNoCookie},
      {L"http://www.site.com/x/y", 1, L"mx=9; dom=2; ho=4; short=6; future=8"},
      {L"http://192.168.1.5/any", 1, L"ip=10"},
      {L"http://1.192.168.1.5/", 1, kNoCookie},
      {L"ftp://www.site.com/", 1,
       L"<" + std::to_wstring(ERROR_INTERNET_UNRECOGNIZED_SCHEME) + L">"},
      {L"www.site.com", 1, L"<" + std::to_wstring(ERROR_INTERNET_INVALID_URL) + L">"},
  };
  for (const Query& q : queries) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(q.url)));
    EXPECT_EQ(Get(q.url, q.flags), q.expected);
  }

  EXPECT_EQ(Get(L"http://www.site.com/", 0, L"dom"), L"dom=2");
  EXPECT_EQ(Get(L"http://www.site.com/", 0, L"ho"), kNoCookie);  // HttpOnly needs the flag
  EXPECT_EQ(Get(L"http://www.site.com/", 1, L"ho"), L"ho=4");

  now_ += 61;  // Max-Age ran out
  EXPECT_EQ(Get(L"http://www.site.com/"), L"dom=2; ho=4; future=8");
  ASSERT_TRUE(InternetSetCookieW(login, L"dom", L"gone; Domain=site.com; Path=/; Max-Age=0"));
  EXPECT_EQ(Get(L"http://www.site.com/"), L"ho=4; future=8");
}

TEST_F(Cookies, ExpiryDatesInTheirCommonForms) {
  struct Case {
    const wchar_t* expires;
    std::int64_t expected;  // 0: not a date, so a session cookie; -1: past, so none
  };
  const Case cases[] = {
      {L"Fri, 01 Jan 2100 00:00:00 GMT", 4102444800},
      {L"Friday, 01-Jan-00 00:00:00 GMT", -1},  // two-digit year: 2000, in the past
      {L"Sat, 01-Jan-2050 10:20:30 GMT", 2524645230},
      {L"Tue Dec 31 23:59:59 2069", 3155759999},  // asctime form
      {L"31 dec 69 23:59:59", 3155759999},        // two-digit year below 70 is 20xx
      {L"Mon, 30 Feb 2099 00:00:00 GMT", 0},      // no such day: ignored
      {L"Mon, 01 Jan 2099 25:00:00 GMT", 0},      // no such hour
      {L"tomorrow", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.expires)));
    const std::wstring text = std::wstring(L"d=1; Expires=") + c.expires;
    ASSERT_TRUE(InternetSetCookieW(L"http://www.site.com/", nullptr, text.c_str()));
    const std::vector<cookies::Cookie> list = cookies::List();
    if (c.expected < 0) {
      EXPECT_TRUE(list.empty());
      continue;
    }
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].session, c.expected == 0);
    if (c.expected != 0) {
      EXPECT_EQ(list[0].expires, c.expected);
    }
  }
}

TEST_F(Cookies, InsufficientBufferProtocolAsTheClientLoopsOnIt) {
  ASSERT_TRUE(InternetSetCookieW(L"http://www.site.com/", L"member_id", L"123%40site"));
  ASSERT_TRUE(InternetSetCookieW(L"http://www.site.com/", nullptr, L"user_nickname=%E4%B8%8A"));
  const std::wstring all = L"member_id=123%40site; user_nickname=%E4%B8%8A";

  std::vector<wchar_t> buf(2, L'#');
  DWORD size = 0;
  EXPECT_FALSE(InternetGetCookieExW(L"http://www.site.com/", L"", buf.data(), &size, 1, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, all.size() + 1);
  EXPECT_EQ(buf[0], L'#');
  buf.assign(size + 1, 0);
  ASSERT_TRUE(InternetGetCookieExW(L"http://www.site.com/", L"", buf.data(), &size, 1, nullptr));
  EXPECT_EQ(std::wstring(buf.data()), all);
  EXPECT_EQ(size, all.size());

  wchar_t small[512];
  size = 512;
  ASSERT_TRUE(InternetGetCookieW(L"http://www.site.com/", L"member_id", small, &size));
  EXPECT_EQ(std::wstring(small), L"member_id=123%40site");
  EXPECT_FALSE(InternetGetCookieW(L"http://www.site.com/", L"member_id", small, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(InternetSetCookieW(L"http://www.site.com/", nullptr, nullptr));
}

TEST_F(Cookies, SessionCookiesPersistUntilTheSessionIsReset) {
  ASSERT_TRUE(InternetSetCookieW(L"http://www.site.com/", nullptr, L"s=1"));
  ASSERT_TRUE(InternetSetCookieW(L"http://www.site.com/", nullptr, L"p=2; Max-Age=3600"));
  std::vector<cookies::Cookie> list = cookies::List();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list[0].session);
  EXPECT_FALSE(list[1].session);
  EXPECT_EQ(list[1].expires, kStart + 3600);
  cookies::ResetSession();
  EXPECT_EQ(Get(L"http://www.site.com/"), L"p=2");
}

TEST_F(Cookies, ListPutAndRemoveForTheBrowserControl) {
  cookies::Cookie c;
  c.name = L"sid";
  c.value = L"v1";
  c.domain = L".Site.com";
  c.hostOnly = false;
  c.path = L"/";
  c.httpOnly = true;
  ASSERT_TRUE(cookies::Put(c));
  c.value = L"v2";
  ASSERT_TRUE(cookies::Put(c));  // same name, domain and path: replaced
  std::vector<cookies::Cookie> list = cookies::List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].domain, L"site.com");
  EXPECT_EQ(list[0].value, L"v2");
  EXPECT_EQ(list[0].created, kStart);
  EXPECT_EQ(cookies::CookieHeader(L"http://up.site.com/a"), L"sid=v2");  // HttpOnly included
  EXPECT_EQ(Get(L"http://up.site.com/a", 0), kNoCookie);

  c.path = L"relative";
  EXPECT_FALSE(cookies::Put(c));
  c.path = L"/";
  c.value = L"a;b";  // a Cookie header could not carry it
  EXPECT_FALSE(cookies::Put(c));
  EXPECT_FALSE(cookies::Remove(L"sid", L"site.com", L"/other"));
  EXPECT_TRUE(cookies::Remove(L"sid", L"site.com", L"/"));
  EXPECT_TRUE(cookies::List().empty());

  // A header line from the HTTP client, as the server sent it.
  EXPECT_TRUE(cookies::StoreSetCookie(L"http://www.site.com/", L"Set-Cookie: a=1; path=/\r\n"));
  EXPECT_EQ(Get(L"http://www.site.com/page"), L"a=1");
  EXPECT_EQ(cookies::CookieHeader(L"http://other.com/"), L"");
}

TEST_F(Cookies, StoreSurvivesAndTwoProcessesWritingLoseNone) {
  constexpr int kCookies = 25;
  ASSERT_TRUE(qiro_test::RunThreeWriters([](const std::wstring& prefix) {
    int failures = 0;
    for (int i = 0; i < kCookies; ++i) {
      const std::wstring text = prefix + std::to_wstring(i) + L"=" + std::to_wstring(i) +
                                L"; Path=/; Expires=Fri, 01 Jan 2100 00:00:00 GMT";
      failures += !InternetSetCookieW(L"http://www.site.com/", nullptr, text.c_str());
    }
    return failures;
  }));
  const std::vector<cookies::Cookie> list = cookies::List();
  EXPECT_EQ(list.size(), 3u * kCookies);
  const std::wstring header = cookies::CookieHeader(L"http://www.site.com/");
  for (const std::wstring prefix : {L"child", L"thread", L"parent"}) {
    for (int i = 0; i < kCookies; ++i) {
      const std::wstring pair = prefix + std::to_wstring(i) + L"=" + std::to_wstring(i);
      EXPECT_NE((L"; " + header + L";").find(L" " + pair + L";"), std::wstring::npos) << pair;
    }
  }
}

}  // namespace
