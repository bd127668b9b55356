// Merging the browser's cookies with the store: each side's change reaches the other.
#include "windowkit/gtk/cookie_sync.h"

#include <gtest/gtest.h>

namespace DuiLib::cookiesync {
namespace {

Cookie Make(const std::wstring& name, const std::wstring& value,
            const std::wstring& domain = L"member.site.test") {
  Cookie c;
  c.name = name;
  c.value = value;
  c.domain = domain;
  return c;
}

std::vector<std::wstring> Names(const std::vector<Cookie>& list) {
  std::vector<std::wstring> out;
  for (const Cookie& c : list) out.push_back(c.name + L"=" + c.value);
  return out;
}

using Names_ = std::vector<std::wstring>;

TEST(CookieMerge, AChangeOnOneSideGoesToTheOther) {
  const std::vector<Cookie> base = {Make(L"sid", L"1"), Make(L"lang", L"en")};
  // The page logged in (new sid) and the HTTP client dropped lang and added uid.
  const std::vector<Cookie> browser = {Make(L"sid", L"2"), Make(L"lang", L"en")};
  const std::vector<Cookie> store = {Make(L"sid", L"1"), Make(L"uid", L"9")};
  const MergeResult r = Merge(store, browser, base);
  EXPECT_EQ(Names(r.toStore), Names_({L"sid=2"}));
  EXPECT_EQ(Names(r.removeFromBrowser), Names_({L"lang=en"}));
  EXPECT_EQ(Names(r.toBrowser), Names_({L"uid=9"}));
  EXPECT_TRUE(r.removeFromStore.empty());
  EXPECT_EQ(Names(r.agreed), Names_({L"sid=2", L"uid=9"}));
}

TEST(CookieMerge, TheFirstSyncTakesEverythingFromBothSides) {
  const MergeResult r = Merge({Make(L"a", L"1")}, {Make(L"b", L"2")}, {});
  EXPECT_EQ(Names(r.toBrowser), Names_({L"a=1"}));
  EXPECT_EQ(Names(r.toStore), Names_({L"b=2"}));
  EXPECT_EQ(r.agreed.size(), 2u);
}

TEST(CookieMerge, ABrowserLogoutRemovesTheCookieFromTheStore) {
  const std::vector<Cookie> base = {Make(L"sid", L"1")};
  const MergeResult r = Merge(base, {}, base);
  EXPECT_EQ(Names(r.removeFromStore), Names_({L"sid=1"}));
  EXPECT_TRUE(r.agreed.empty());
}

TEST(CookieMerge, WhenBothSidesChangedTheBrowserWins) {
  const std::vector<Cookie> base = {Make(L"sid", L"1")};
  const MergeResult r = Merge({Make(L"sid", L"store")}, {Make(L"sid", L"page")}, base);
  EXPECT_EQ(Names(r.toStore), Names_({L"sid=page"}));
  EXPECT_TRUE(r.toBrowser.empty());
}

TEST(CookieMerge, SameNamesOnOtherDomainsOrPathsAreOtherCookies) {
  Cookie a = Make(L"sid", L"1");
  Cookie b = Make(L"sid", L"2", L"site.test");
  Cookie c = Make(L"sid", L"3");
  c.path = L"/upload";
  const MergeResult r = Merge({a}, {b, c}, {});
  EXPECT_EQ(Names(r.toBrowser), Names_({L"sid=1"}));
  EXPECT_EQ(r.toStore.size(), 2u);
}

TEST(CookieMerge, AttributesAndExpiryArePartOfTheCookie) {
  Cookie old = Make(L"sid", L"1");
  old.session = false;
  old.expires = 1000;
  Cookie renewed = old;
  renewed.expires = 2000;
  EXPECT_FALSE(SameCookie(old, renewed));
  Cookie secure = old;
  secure.secure = true;
  EXPECT_FALSE(SameCookie(old, secure));
  Cookie session1 = Make(L"s", L"v");
  Cookie session2 = session1;
  session2.expires = 55;  // ignored for session cookies
  EXPECT_TRUE(SameCookie(session1, session2));
  const MergeResult r = Merge({old}, {renewed}, {old});
  EXPECT_EQ(r.toStore.size(), 1u);
  EXPECT_EQ(r.toStore[0].expires, 2000);
}

TEST(CookieMerge, NothingChangedMeansNothingToDo) {
  const std::vector<Cookie> both = {Make(L"a", L"1"), Make(L"b", L"2")};
  const MergeResult r = Merge(both, both, both);
  EXPECT_TRUE(r.toStore.empty() && r.toBrowser.empty() && r.removeFromStore.empty() &&
              r.removeFromBrowser.empty());
  EXPECT_EQ(r.agreed.size(), 2u);
}

}  // namespace
}  // namespace DuiLib::cookiesync
