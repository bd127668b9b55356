#include "launchers/common/site.h"

#include "launchers/common/com_module.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/tests/temp_folder.h"
#include "platform/utf8.h"

namespace {

using launchers::IsSitePage;

TEST(Site, PagesOfTheDomainAndOfHostsBelowIt) {
  struct Case {
    const wchar_t* page;
    const wchar_t* domain;
    bool site;
  };
  const Case cases[] = {
      // An IP address only by equality.
      {L"http://127.0.0.1:17080/v/demo.html", L"127.0.0.1", true},
      {L"https://127.0.0.1/", L"127.0.0.1", true},
      {L"http://127.0.0.1.evil.test/", L"127.0.0.1", false},
      {L"http://evil127.0.0.1/", L"127.0.0.1", false},
      {L"http://1127.0.0.1/", L"127.0.0.1", false},
      {L"http://127.0.0.1./", L"127.0.0.1", false},
      {L"http://x.127.0.0.1/", L"127.0.0.1", false},
      // A name: itself and the hosts below it, in any case.
      {L"http://kivo.test/", L"kivo.test", true},
      {L"HTTPS://WWW.Kivo.Test:443/play?v=1", L"KIVO.test", true},
      {L"http://a.b.kivo.test/#x", L"kivo.test", true},
      {L"http://evilkivo.test/", L"kivo.test", false},
      {L"http://kivo.test.evil.test/", L"kivo.test", false},
      {L"http://kivo.tes/", L"kivo.test", false},
      {L"http://10.0.0.1/", L"kivo.test", false},
      // What the address says before the host does not count; what a browser takes as the
      // host does.
      {L"http://kivo.test@evil.test/", L"kivo.test", false},
      {L"http://evil.test\\@kivo.test/", L"kivo.test", false},
      {L"http://evil.test?@kivo.test/", L"kivo.test", false},
      {L"http://user:pw@www.kivo.test/", L"kivo.test", true},
      {L"http://www.kivo.test:80x/", L"kivo.test", false},
      {L"http://%6Bivo.test/", L"kivo.test", false},
      // Only pages of the web.
      {L"file:///home/u/kivo.test/page.html", L"kivo.test", false},
      {L"ftp://kivo.test/", L"kivo.test", false},
      {L"javascript:alert(1)//kivo.test", L"kivo.test", false},
      {L"http:kivo.test", L"kivo.test", false},
      {L"about:blank", L"kivo.test", false},
      {L"", L"kivo.test", false},
      {L"http://kivo.test/", L"", false},
      {L"http://[::1]:8080/", L"[::1]", true},
      {L"http://[::1/", L"[::1]", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSitePage(c.page, c.domain), c.site)
        << win::detail::ToUtf8(c.page) << " for " << win::detail::ToUtf8(c.domain);
  }
}

TEST(Site, SchemesOfAddresses) {
  EXPECT_EQ(launchers::AddressScheme(L"KivoQiro://&play=x"), L"kivoqiro");
  EXPECT_EQ(launchers::AddressScheme(L"svn+ssh://x"), L"svn+ssh");
  EXPECT_EQ(launchers::AddressScheme(L"C:\\video.mp4"), L"");  // a drive, not a scheme
  EXPECT_EQ(launchers::AddressScheme(L"/home/u/a:b.mp4"), L"");
  EXPECT_EQ(launchers::AddressScheme(L"1http://x"), L"");
  EXPECT_TRUE(launchers::IsWebAddress(L"HTTPS://x"));
  EXPECT_FALSE(launchers::IsWebAddress(L"httpx://x"));
  EXPECT_TRUE(launchers::IsClientAddress(L"KIVOQIRO:x"));
  EXPECT_FALSE(launchers::IsClientAddress(L"play=http://x"));
}

TEST(Site, DomainComesFromTheSettingsFile) {
  TempFolder folder;
  launchers::SetSiteIniPath(folder.WidePath("site.ini"));
  EXPECT_EQ(launchers::SiteDomain(), L"");  // no file
  std::ofstream(folder.Path("site.ini")) << "[hosts]\nmain=x\n[site]\ndomain = Kivo.TEST \n";
  EXPECT_EQ(launchers::SiteDomain(), L"Kivo.TEST");
  launchers::SetSiteIniPath(L"");
  EXPECT_EQ(launchers::SiteIniPath(), launchers::ModuleFolder() + L"site.ini");
}

}  // namespace
