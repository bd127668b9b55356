// The update window's close paths, which end the process, as death tests: the child shows the
// window over a stub client (updater_test_peer as the program folder's "qiro") and closes it one
// way or another; the test then looks whether the stub was ended.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "client/core/ui/tests/ui_test_support.h"
#include "platform/tests/child_process.h"
#include "updater/client_process.h"
#include "updater/main_wnd.h"
#include "updater/tests/updater_test_support.h"
#include "updater/update_check.h"

namespace updater {
namespace {

using DuiLib::testing::kAlt;
using DuiLib::testing::UiDriver;

std::string PidFile(pid_t testProcess) {
  return "/tmp/qiro-updater-death-" + std::to_string(testProcess) + ".pid";
}

// Alive and not a zombie.
bool Running(pid_t pid) { return !qiro_test::HasEnded(static_cast<win::DWORD>(pid)); }

bool EndsWithin(pid_t pid, std::chrono::seconds bound) {
  const auto end = updatertest::Clock::now() + bound;
  while (updatertest::Clock::now() < end) {
    if (!Running(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class UpdaterExitDeathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    DuiLib::SetBrowserFactory(DuiLib::MakeRecordingBrowser);
    updatertest::WriteFile(folders_.app.Path("site.ini"),
                           "[hosts]\nupdate=127.0.0.1:1\nstats=127.0.0.1:1\n");
    core::SiteConfig::SetPath(folders_.app.WidePath("site.ini"));
    std::remove(PidFile(getpid()).c_str());
  }
  void TearDown() override {
    const std::string pid = updatertest::ReadFile(PidFile(getpid()));
    if (!pid.empty() && Running(std::stoi(pid))) kill(std::stoi(pid), SIGKILL);
    std::remove(PidFile(getpid()).c_str());
    DuiLib::SetBrowserFactory(nullptr);
    core::SiteConfig::SetPath(L"");
  }
  // In the child: a stub client whose id the test finds in the pid file, and the update window
  // shown modally over its window, closed by `close` once it is there.
  void ShowOverStubClient(bool force, void (*close)(DuiLib::CPaintManagerUI&)) {
    const std::string stub = updatertest::InstallStubClient(folders_.app.Path());
    win::PROCESS_INFORMATION client =
        updatertest::StartPeer(stub, "client", folders_.temp.Path("ready"));
    if (!client.hProcess) std::_Exit(5);
    std::ofstream(PidFile(getppid())) << client.dwProcessId;
    TheUpdateInfo().force = force;
    TheVersions() = Versions{20900, 20901};
    uitest::OnWindowInit act(close);
    MainWnd window(WaitForClientWindow());
    window.ShowUpdateWindow();
    std::_Exit(7);  // not reached: every close ends the process
  }
  pid_t StubPid() const { return std::stoi(updatertest::ReadFile(PidFile(getpid()))); }

  TempFolderRoot childFolders_;  // what the children make goes with the test
  updatertest::Folders folders_;
};

using Close = void (*)(DuiLib::CPaintManagerUI&);

void CloseButton(DuiLib::CPaintManagerUI& pm) { UiDriver(pm, false).Click(L"close"); }
void NextTime(DuiLib::CPaintManagerUI& pm) { UiDriver(pm, false).Click(L"next_time"); }
void AltF4(DuiLib::CPaintManagerUI& pm) { UiDriver(pm, false).PressKey(win::VK_F4, kAlt); }
void SystemMenu(DuiLib::CPaintManagerUI& pm) {
  win::PostMessage(pm.GetPaintWindow(), win::WM_SYSCOMMAND, win::SC_CLOSE, 0);
}

struct CloseCase {
  const char* name;
  bool force;
  Close close;
  bool clientEnded;
};

// One death test a case: a test's child runs its test up to its own death test.
class UpdaterCloseDeathTest : public UpdaterExitDeathTest,
                              public ::testing::WithParamInterface<CloseCase> {};

TEST_P(UpdaterCloseDeathTest, EndsWithOneAndEndsTheClientOnlyWhenForced) {
  const CloseCase& c = GetParam();
  EXPECT_EXIT(ShowOverStubClient(c.force, c.close), ::testing::ExitedWithCode(1), "");
  const pid_t stub = StubPid();
  if (c.clientEnded) {
    EXPECT_TRUE(EndsWithin(stub, std::chrono::seconds(30)));
  } else {
    EXPECT_TRUE(Running(stub));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Closes, UpdaterCloseDeathTest,
    ::testing::Values(CloseCase{"Close", false, CloseButton, false},
                      CloseCase{"CloseForced", true, CloseButton, true},
                      CloseCase{"NextTime", false, NextTime, false},
                      CloseCase{"NextTimeForced", true, NextTime, true},
                      CloseCase{"AltF4", false, AltF4, false},
                      CloseCase{"AltF4Forced", true, AltF4, true},
                      // The system menu's Close ends the loop with a quit: the process ends with
                      // 1 and the client stays, forced or not.
                      CloseCase{"SystemMenuForced", true, SystemMenu, false}),
    [](const ::testing::TestParamInfo<CloseCase>& param) { return std::string(param.param.name); });

TEST_F(UpdaterExitDeathTest, AQuitEndsTheBaseLoopAndTheProcessWithOne) {
  EXPECT_EXIT(
      {
        MainWnd window(nullptr);
        if (!window.CreateUpdateWindow()) std::_Exit(5);
        win::PostQuitMessage(0);
        window.ShowModal();
        std::_Exit(7);
      },
      ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace updater
