// The update check against the site emulator, counting the requests it makes: what the
// description offers, the package already in the temporary folder, the advance download, and
// packages that are not on the update host.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "client/core/net/tests/net_site_fixture.h"
#include "platform/shell_ui.h"
#include "updater/tests/updater_test_support.h"
#include "updater/update_check.h"

namespace updater {
namespace {

using updatertest::CountRequests;
using updatertest::Description;
using updatertest::Item;
using updatertest::ReadFile;
using updatertest::WriteFile;

constexpr const char* kPackage = "/qiro2/pkg/qiro_20901.bin";
constexpr const char* kDescription = "/qiro2/update/update.xml";

class CheckSite : public updatertest::UpdateSiteTest {
 protected:
  void SetUp() override {
    UpdateSiteTest::SetUp();
    body_ = updatertest::PackageBytes(200000);
    ASSERT_TRUE(Site().ServeFile("update", kPackage, body_));
    ASSERT_TRUE(Site().ServeFile("main", kPackage, body_));
    ASSERT_TRUE(Site().ServeFile("stats", kPackage, body_));
    win::ResetShellUi();
  }
  void TearDown() override {
    win::ResetShellUi();
    UpdateSiteTest::TearDown();
  }
  Item Offer(const std::string& url, const std::string& version = "20901") const {
    return Item{"false", version, url, updatertest::Md5Of(body_)};
  }
  std::string PackageFile() const { return Dirs().temp.Path("qiro_20901.bin"); }
  updatertest::Folders& Dirs() const { return *folders_; }

  std::string body_;
};

TEST_F(CheckSite, WhatTheDescriptionOffersAndWhatIsDownloadedBeforeTheWindow) {
  const std::string package = Site().HttpUrl("update", kPackage);
  enum class InPlace { kNothing, kSame, kOther };
  enum class After { kNoFile, kBody, kOther };
  struct Case {
    const char* name;
    std::string description;
    InPlace inPlace;
    devsite::Fault fault;
    bool offered;
    unsigned offeredVersion;
    int packageGets;
    After after;
  };
  const devsite::Fault none;
  Item six = Offer(package);
  six.more = 2;
  const Case cases[] = {
      {"newer: downloaded in advance", Description({Offer(package)}), InPlace::kNothing, none, true,
       20901, 1, After::kBody},
      {"the matching package in place: nothing downloaded", Description({Offer(package)}),
       InPlace::kSame, none, true, 20901, 0, After::kBody},
      {"another file under its name: downloaded anew", Description({Offer(package)}),
       InPlace::kOther, none, true, 20901, 1, After::kBody},
      {"the installed version offers nothing", Description({Offer(package, "20900")}),
       InPlace::kNothing, none, false, 20900, 0, After::kNoFile},
      {"a version that is not a number", Description({Offer(package, "v2.0.9.1")}),
       InPlace::kNothing, none, false, 0, 0, After::kNoFile},
      {"a negative version", Description({Offer(package, "-20901")}), InPlace::kNothing, none,
       false, 0, 0, After::kNoFile},
      {"the only item has six elements", Description({six}), InPlace::kNothing, none, false, 0, 0,
       After::kNoFile},
      {"no description: its error page is no XML", "", InPlace::kNothing, none, false, 0, 0,
       After::kNoFile},
      {"the description cut off ten times", Description({Offer(package)}), InPlace::kNothing,
       devsite::Fault::CloseAt("update", kDescription, 10), false, 0, 0, After::kNoFile},
      {"the package cut off: the window's download repeats it", Description({Offer(package)}),
       InPlace::kNothing, devsite::Fault::CloseAt("update", kPackage, 1000), true, 20901, 10,
       After::kOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Site().Reset());
    ResetUpdateState();
    std::filesystem::remove(PackageFile());
    std::filesystem::remove(Site().ServedPath("update", kDescription));
    if (!c.description.empty()) ServeDescription(c.description);
    if (c.inPlace == InPlace::kSame) WriteFile(PackageFile(), body_);
    if (c.inPlace == InPlace::kOther) WriteFile(PackageFile(), std::string(body_.size(), 'x'));
    SetFault(c.fault);

    EXPECT_EQ(c.offered, CheckForUpdate());
    EXPECT_EQ(20900u, TheVersions().installed);
    EXPECT_EQ(c.offeredVersion, TheVersions().offered);
    EXPECT_EQ(c.packageGets, CountRequests(Site(), "GET", kPackage));
    switch (c.after) {
      case After::kNoFile:
        EXPECT_FALSE(std::filesystem::exists(PackageFile()));
        break;
      case After::kBody:
        EXPECT_EQ(body_, ReadFile(PackageFile()));
        break;
      case After::kOther:
        EXPECT_TRUE(std::filesystem::exists(PackageFile()));
        EXPECT_NE(body_, ReadFile(PackageFile()));
        break;
    }
    // The description stays in the temporary folder.
    EXPECT_EQ(c.fault.path == kDescription ? 10 : 1, CountRequests(Site(), "GET", kDescription));
    EXPECT_TRUE(std::filesystem::exists(Dirs().temp.Path("qiroversion.xml")));
  }
  EXPECT_TRUE(win::ShellDialogLog().empty());  // the check itself shows no box
}

TEST_F(CheckSite, APackageOffTheUpdateHostOffersNothingAndIsNeverAskedFor) {
  const std::string elsewhere[] = {
      Site().HttpUrl("main", kPackage),   // another host
      Site().HttpUrl("stats", kPackage),  // the same address, another port
      "https://" + Site().Host("update") + kPackage,
      "ftp://" + Site().Host("update") + kPackage,
  };
  for (const std::string& url : elsewhere) {
    SCOPED_TRACE(url);
    ASSERT_TRUE(Site().Reset());
    ResetUpdateState();
    ServeDescription(Description({Offer(url)}));
    EXPECT_FALSE(CheckForUpdate());
    EXPECT_EQ(20901u, TheVersions().offered);
    // The description was the only request, on any host.
    ASSERT_EQ(1u, Site().Requests().size());
    EXPECT_EQ(kDescription, Site().Requests()[0].path);
    EXPECT_FALSE(std::filesystem::exists(PackageFile()));
  }
}

TEST_F(CheckSite, ARedirectOffTheUpdateHostIsNotFollowed) {
  ServeDescription(
      Description({Offer(win::detail::ToUtf8(Redirect(Site().HttpUrl("main", kPackage))))}));
  EXPECT_TRUE(CheckForUpdate());  // offered: the window's download refuses it again
  EXPECT_EQ(0, CountRequests(Site(), "GET", kPackage, "main"));
  EXPECT_EQ(1, CountRequests(Site(), "GET", "/net/redirect.php", "update"));  // not ten
  EXPECT_FALSE(std::filesystem::exists(Dirs().temp.Path("redirect.php")));
}

TEST_F(CheckSite, HttpsNamedAndHttpGivenOffersNothing) {
  core::testing::ExtraSiteIni https(Site(), "[update]\nscheme=https\n");
  const std::string description = Dirs().temp.Path("offered.xml");
  WriteFile(description, Description({Offer(Site().HttpUrl("update", kPackage))}));
  ASSERT_TRUE(ParseUpdateDescription(win::detail::FromUtf8(description)));
  EXPECT_FALSE(PrepareOfferedPackage());
  EXPECT_EQ(0u, Site().Requests().size());
  EXPECT_FALSE(std::filesystem::exists(PackageFile()));
}

TEST_F(CheckSite, ARefusedTemporaryFolderFetchesAndKeepsNothing) {
  // The user's private temporary folder is a link another user could have planted.
  TempFolder tmp;
  TempFolder elsewhere;
  const std::string own = tmp.Path("qiro-" + std::to_string(::geteuid()));
  std::filesystem::create_directory_symlink(elsewhere.Path(), own);
  const char* saved = std::getenv("TMPDIR");
  const std::string before = saved ? saved : "";
  ::setenv("TMPDIR", tmp.Path().c_str(), 1);
  core::SetTempDirForTesting(L"");  // the layer's own folder
  ServeDescription(Description({Offer(Site().HttpUrl("update", kPackage))}));

  EXPECT_FALSE(CheckForUpdate());
  EXPECT_EQ(0u, Site().Requests().size());
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.Path()));
  EXPECT_FALSE(std::filesystem::exists("qiroversion.xml"));  // not in the current folder either
  EXPECT_EQ(L"", PackagePath());

  if (saved) {
    ::setenv("TMPDIR", before.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

TEST_F(CheckSite, WithoutAnInstalledVersionTheBoxShowsAndNothingIsAsked) {
  std::filesystem::remove(Dirs().app.Path("version.ini"));
  ServeDescription(Description({Offer(Site().HttpUrl("update", kPackage))}));
  EXPECT_FALSE(CheckForUpdate());
  const auto boxes = win::ShellDialogLog();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(L"获取版本失败：找不到升级配置文件。", boxes[0].text);
  EXPECT_EQ(L"出错提示", boxes[0].title);
  EXPECT_EQ(0u, Site().Requests().size());
}

}  // namespace
}  // namespace updater
