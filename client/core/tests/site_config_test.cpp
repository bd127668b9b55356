#include "client/core/site_config.h"

#include <gtest/gtest.h>

#include "client/core/app_dir.h"
#include "client/core/net/tests/test_site_ini.h"

namespace core {
namespace {

TEST(SiteConfigTest, ReadsTheInstallationsSettings) {
  testing::TestSiteIni ini("[http]\nexchange_timeout_ms=2500\nbad=12x\n[ftp]\nlog_user=u\n");
  EXPECT_EQ(SiteConfig::Host(L"main"), L"127.0.0.1:17080");
  EXPECT_EQ(SiteConfig::Host(L"nowhere"), L"");
  EXPECT_EQ(SiteConfig::HomePageUrl(), L"http://127.0.0.1:17080/");
  EXPECT_EQ(SiteConfig::CookieDomain(), L"127.0.0.1");
  EXPECT_EQ(SiteConfig::Key(L"signing"), testing::kTestSigningKey);
  EXPECT_EQ(SiteConfig::Key(L"signing").size(), 29u);
  EXPECT_EQ(SiteConfig::GetInt(L"http", L"exchange_timeout_ms", 7), 2500);
  EXPECT_EQ(SiteConfig::GetInt(L"http", L"bad", 7), 7);
  EXPECT_EQ(SiteConfig::GetInt(L"http", L"missing", 7), 7);
  EXPECT_EQ(SiteConfig::GetString(L"ftp", L"log_user"), L"u");
}

TEST(SiteConfigTest, TheDefaultFileLiesInTheProgramFolder) {
  SiteConfig::SetPath(L"");
  const std::wstring folder = GetAppDir();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(SiteConfig::Path(), folder + L"site.ini");
  EXPECT_EQ(SiteConfig::HomePageUrl(), L"");  // no site.ini beside the test program
}

}  // namespace
}  // namespace core
