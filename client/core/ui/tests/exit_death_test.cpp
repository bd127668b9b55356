// The exit paths that end the process, run as death tests (a child process runs the window).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/core/ui/tests/main_wnd_support.h"
#include "platform/process.h"
#include "platform/tests/child_process.h"

namespace core {
namespace {

using DuiLib::testing::UiDriver;

std::string PidFile(pid_t testProcess) {
  return "/tmp/qiro-exit-death-" + std::to_string(testProcess) + ".pids";
}

// Started through the process layer (which reaps it), with its output to /dev/null so that it
// holds no pipe of the death test open.
pid_t Spawn(const std::wstring& command) {
  std::wstring text = command;
  win::STARTUPINFOW startup;
  startup.dwFlags = win::STARTF_USESTDHANDLES;
  win::PROCESS_INFORMATION info;
  if (!win::CreateProcessW(nullptr, text.data(), nullptr, nullptr, win::FALSE, 0, nullptr, nullptr,
                           &startup, &info)) {
    return -1;
  }
  win::CloseHandle(info.hThread);
  return static_cast<pid_t>(info.dwProcessId);
}

// Alive and not a zombie.
bool Running(pid_t pid) { return !qiro_test::HasEnded(static_cast<win::DWORD>(pid)); }

// A process named "ffmpeg", as the process list names it.
bool IsEncoder(pid_t pid) {
  return pid > 0 && qiro_test::ReadProcText("/proc/" + std::to_string(pid) + "/comm") == "ffmpeg\n";
}

// The first child of a process (0: none yet).
pid_t FirstChild(pid_t pid) {
  const std::string id = std::to_string(pid);
  return static_cast<pid_t>(
      std::atoi(qiro_test::ReadProcText("/proc/" + id + "/task/" + id + "/children").c_str()));
}

class ExitDeathTest : public uitest::MainWindowTest {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    MainWindowTest::SetUp();
  }
  // The program's own ending (_exit) instead of the recording one.
  MainWndOptions RealExit() {
    MainWndOptions options = Options();
    options.endProcess = nullptr;
    return options;
  }

  TempFolderRoot childFolders_;  // what the children make goes with the test
};

TEST_F(ExitDeathTest, IdleCloseEndsTheProcessWithOne) {
  EXPECT_EXIT(
      {
        Open(RealExit());
        Ui().Click(L"closebtn");
        std::_Exit(7);  // not reached
      },
      ::testing::ExitedWithCode(1), "");
}

TEST_F(ExitDeathTest, BusyCloseConfirmedEndsWithOneAndOnlyTheClientsOwnEncoders) {
  const pid_t self = getpid();
  EXPECT_EXIT(
      {
        // Stand-ins of the encoder: the process list names a process after its file.
        std::filesystem::copy_file("/bin/sleep", app_.Path("ffmpeg"));
        const std::wstring ffmpeg = app_.WidePath("ffmpeg");
        const pid_t own = Spawn(ffmpeg + L" 300");
        const pid_t launcher = Spawn(L"/usr/bin/timeout 300 " + ffmpeg + L" 301");
        std::ofstream(PidFile(getppid())) << own << " " << launcher;
        // Both encoders run under their name: ours, and the one the launcher started.
        qiro_test::Eventually([&] { return IsEncoder(own) && IsEncoder(FirstChild(launcher)); });
        Open(RealExit());
        upload_->idle = false;
        DuiLib::testing::ModalAnswers::ClickNext(L"ok");
        win::PostMessage(Hwnd(), win::WM_CLOSE, 0, 0);
        UiDriver::Pump();
        std::_Exit(7);  // not reached
      },
      ::testing::ExitedWithCode(1), "");

  std::ifstream in(PidFile(self));
  pid_t own = 0, launcher = 0;
  in >> own >> launcher;
  std::remove(PidFile(self).c_str());
  ASSERT_GT(own, 0);
  ASSERT_GT(launcher, 0);
  EXPECT_FALSE(Running(own));      // terminated and waited for before the end
  EXPECT_TRUE(Running(launcher));  // another program's encoder is left alone
  kill(-launcher, SIGKILL);
  kill(launcher, SIGKILL);
}

}  // namespace
}  // namespace core
