// The update window's download against the site emulator, from the "update_now" press to the
// window's close: what is downloaded (counting the requests), what is run (recorded), the
// progress, the cancel event and the statistics ping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "client/core/net/tests/net_site_fixture.h"
#include "client/core/statistics.h"
#include "platform/handle.h"
#include "platform/sync.h"
#include "updater/main_wnd.h"
#include "updater/tests/updater_test_support.h"
#include "updater/update_check.h"

namespace updater {
namespace {

using DuiLib::testing::UiDriver;
using updatertest::CountRequests;
using updatertest::ReadFile;
using updatertest::WriteFile;

constexpr const char* kPackage = "/qiro2/pkg/qiro_20901.bin";

class WorkerSite : public updatertest::UpdateSiteTest {
 protected:
  void SetUp() override {
    UpdateSiteTest::SetUp();
    DuiLib::SetBrowserFactory(DuiLib::MakeRecordingBrowser);
    body_ = updatertest::PackageBytes(400000);
    ASSERT_TRUE(Site().ServeFile("update", kPackage, body_));
    ASSERT_TRUE(Site().ServeFile("main", kPackage, body_));
    TheVersions() = Versions{20900, 20901};
    Offer(Site().HttpUrl("update", kPackage), updatertest::Md5Of(body_));
  }
  void TearDown() override {
    windows_.window.reset();
    DuiLib::SetBrowserFactory(nullptr);
    UpdateSiteTest::TearDown();
  }
  void Offer(const std::string& url, const std::string& md5) {
    TheUpdateInfo().version = 20901;
    TheUpdateInfo().packageUrl = win::detail::FromUtf8(url);
    TheUpdateInfo().packageMd5 = win::detail::FromUtf8(md5);
  }
  std::string PackageFile() const { return folders_->temp.Path("qiro_20901.bin"); }
  // Opens the window, presses "update_now" and waits until the worker has closed the window.
  void PressUpdateNow() {
    MainWnd& window = windows_.Open();
    updatertest::ProgressLog progress(window.PaintManager());
    UiDriver ui(window.PaintManager());
    ASSERT_TRUE(ui.Click(L"update_now"));
    windows_.WaitForWorker();
    progress_ = progress.Values();
  }

  updatertest::WindowHarness windows_;
  std::vector<int> progress_;
  std::string body_;
};

TEST_F(WorkerSite, ThePackageRunsOnlyWhenItIsTheOfferedOne) {
  enum class InPlace { kNothing, kSame, kOtherSameSize, kOtherSize };
  enum class After { kBody, kEmpty };
  struct Case {
    const char* name;
    std::string url;
    std::string md5;
    InPlace inPlace;
    devsite::Fault fault;
    bool runs;
    int gets;
    After after;
  };
  const devsite::Fault none;
  const std::string package = Site().HttpUrl("update", kPackage);
  const std::string md5 = updatertest::Md5Of(body_);
  std::string upper = md5;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const Case cases[] = {
      {"nothing there: downloaded, tested and run", package, md5, InPlace::kNothing, none, true, 1,
       After::kBody},
      {"the complete package in place runs at once", package, md5, InPlace::kSame, none, true, 0,
       After::kBody},
      {"the right size with other bytes: deleted and downloaded", package, md5,
       InPlace::kOtherSameSize, none, true, 1, After::kBody},
      {"another size: deleted and downloaded", package, md5, InPlace::kOtherSize, none, true, 1,
       After::kBody},
      {"a wrong digest: nothing runs and the file stays", package, std::string(32, '0'),
       InPlace::kNothing, none, false, 1, After::kBody},
      {"a digest in upper case is no digest", package, upper, InPlace::kSame, none, false, 1,
       After::kBody},
      {"no Content-Length: nothing is downloaded", package, md5, InPlace::kNothing,
       devsite::Fault::NoLength("update", kPackage), false, 0, After::kEmpty},
      {"two cuts: the repeats finish it", package, md5, InPlace::kNothing,
       devsite::Fault::CloseAt("update", kPackage, 150000).Times(3), true, 3, After::kBody},
      {"a redirect off the update host: nothing comes, nothing runs",
       win::detail::ToUtf8(Redirect(Site().HttpUrl("main", kPackage))), md5, InPlace::kNothing,
       none, false, 0, After::kEmpty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Site().Reset());
    windows_ = updatertest::WindowHarness();
    Offer(c.url, c.md5);
    std::filesystem::remove(PackageFile());
    std::filesystem::remove(folders_->temp.Path("redirect.php"));
    if (c.inPlace == InPlace::kSame) WriteFile(PackageFile(), body_);
    if (c.inPlace == InPlace::kOtherSameSize)
      WriteFile(PackageFile(), std::string(body_.size(), 'x'));
    if (c.inPlace == InPlace::kOtherSize) WriteFile(PackageFile(), "old package");
    SetFault(c.fault);

    PressUpdateNow();
    EXPECT_EQ(std::vector<unsigned>{1}, windows_.ends);  // the worker's close ends the process
    const std::wstring path = PackagePath();
    EXPECT_EQ(c.runs ? std::vector<std::wstring>{path} : std::vector<std::wstring>{},
              windows_.runs);
    EXPECT_EQ(c.gets, CountRequests(Site(), "GET", "", "update"));
    EXPECT_EQ(0, CountRequests(Site(), "GET", "", "main"));
    switch (c.after) {
      case After::kBody:
        EXPECT_EQ(body_, ReadFile(win::detail::ToUtf8(path)));
        break;
      case After::kEmpty:  // opened for the download that then had nothing to fetch
        EXPECT_EQ("", ReadFile(win::detail::ToUtf8(path)));
        break;
    }
    // The press is counted, once.
    const auto pings = Site().RecordLines("stats");
    ASSERT_EQ(1u, pings.size());
    EXPECT_NE(std::string::npos, pings[0].find("\"code\": 21")) << pings[0];
  }
}

TEST_F(WorkerSite, ProgressClimbsToOneHundredWithoutAZero) {
  // Half the package, then the connection goes: the repeat starts from nothing again. (The size
  // probe takes the fault's first use.)
  SetFault(devsite::Fault::CloseAt("update", kPackage, 200000).Times(2));
  PressUpdateNow();
  ASSERT_FALSE(progress_.empty());
  for (int value : progress_) {
    EXPECT_GE(value, 1);
    EXPECT_LE(value, 100);
  }
  EXPECT_NE(progress_.end(), std::find(progress_.begin(), progress_.end(), 50));
  EXPECT_EQ(100, progress_.back());
  EXPECT_EQ(std::vector<std::wstring>{PackagePath()}, windows_.runs);
}

TEST_F(WorkerSite, TheCancelEventStopsTheDownloadWithoutRepeats) {
  MainWnd& window = windows_.Open();
  win::HANDLE cancel = win::OpenEvent(win::EVENT_ALL_ACCESS, win::FALSE, kCancelEventName);
  ASSERT_NE(nullptr, cancel);
  win::SetEvent(cancel);
  updatertest::ProgressLog progress(window.PaintManager());
  UiDriver ui(window.PaintManager());
  ASSERT_TRUE(ui.Click(L"update_now"));
  windows_.WaitForWorker();
  win::CloseHandle(cancel);
  EXPECT_TRUE(windows_.runs.empty());
  EXPECT_TRUE(progress.Values().empty());
  // Each of the window's attempts ends at once (42): none of them is repeated.
  EXPECT_LE(CountRequests(Site(), "GET", kPackage), kPackageDownloadAttempts);
  EXPECT_EQ(std::vector<unsigned>{1}, windows_.ends);
}

TEST_F(WorkerSite, HttpsNamedAndHttpGivenAsksNothing) {
  core::testing::ExtraSiteIni https(Site(), "[update]\nscheme=https\n");
  PressUpdateNow();
  EXPECT_TRUE(windows_.runs.empty());
  EXPECT_EQ(0, CountRequests(Site(), "GET", "", "update"));
  EXPECT_EQ(0, CountRequests(Site(), "HEAD", "", "update"));
  EXPECT_EQ(std::vector<unsigned>{1}, windows_.ends);
}

}  // namespace
}  // namespace updater
