// The updater's start against the site emulator: without an update the command-line rule, with
// one and another updater running that updater's window brought to the front.
#include <gtest/gtest.h>

#include "client/core/instance_markers.h"
#include "platform/shell_ui.h"
#include "platform/window.h"
#include "updater/tests/updater_test_support.h"
#include "updater/update_check.h"
#include "updater/win_main.h"

namespace updater {
namespace {

using updatertest::Description;
using updatertest::Item;

constexpr const char* kPackage = "/qiro2/pkg/qiro_20901.bin";

class StartSite : public updatertest::UpdateSiteTest {
 protected:
  void SetUp() override {
    UpdateSiteTest::SetUp();
    win::ResetShellUi();
  }
  void TearDown() override {
    updatertest::StopPeer(peer_);
    win::ResetShellUi();
    UpdateSiteTest::TearDown();
  }
  void OfferNewer() {
    const std::string body = updatertest::PackageBytes(5000);
    ASSERT_TRUE(Site().ServeFile("update", kPackage, body));
    ServeDescription(Description(
        {Item{"false", "20901", Site().HttpUrl("update", kPackage), updatertest::Md5Of(body)}}));
  }

  win::PROCESS_INFORMATION peer_{};
};

TEST_F(StartSite, WithoutAnUpdateOnlyAnUnknownArgumentShowsTheBox) {
  ServeDescription(Description({Item{"false", "20900", Site().HttpUrl("update", kPackage), ""}}));
  const std::pair<const wchar_t*, std::size_t> cases[] = {
      {L"", 0}, {L"update", 0}, {L"--about", 1}};
  for (const auto& [commandLine, boxes] : cases) {
    win::ResetShellUi();
    EXPECT_EQ(1, RunUpdater(commandLine)) << commandLine;
    EXPECT_EQ(boxes, win::ShellDialogLog().size()) << commandLine;
  }
  // Without version.ini the error box comes first, and an empty command line adds no second.
  std::filesystem::remove(Dirs().app.Path("version.ini"));
  win::ResetShellUi();
  EXPECT_EQ(1, RunUpdater(L""));
  ASSERT_EQ(1u, win::ShellDialogLog().size());
  EXPECT_EQ(L"出错提示", win::ShellDialogLog()[0].title);
}

TEST_F(StartSite, ASecondUpdaterBringsTheFirstsWindowToTheFrontAndEndsWithOne) {
  OfferNewer();
  peer_ = updatertest::StartPeer(QIRO_UPDATER_TEST_PEER, "updater", Dirs().temp.Path("ready"));
  ASSERT_NE(nullptr, peer_.hProcess);
  const win::HWND first = win::FindWindowW(core::kMainWindowClass, core::kUpdaterWindowTitle);
  ASSERT_NE(nullptr, first);
  ASSERT_TRUE(win::IsIconic(first));

  EXPECT_EQ(1, RunUpdater(L""));
  EXPECT_FALSE(win::IsIconic(first));
  EXPECT_TRUE(win::IsWindowVisible(first));
  // The second one checked first: the package is in place for whichever updater runs it.
  EXPECT_EQ(1, updatertest::CountRequests(Site(), "GET", kPackage));
  EXPECT_TRUE(win::ShellDialogLog().empty());
}

}  // namespace
}  // namespace updater
