// KillFfmpegProcesses ends the encoders the client started and nothing else.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "client/core/ffmpeg_processes.h"
#include "platform/handle.h"
#include "platform/process.h"
#include "platform/tests/temp_folder.h"

namespace core {
namespace {

namespace fs = std::filesystem;

// A child started from a command text; terminated (with its group) and closed at the end.
class Child {
 public:
  explicit Child(const std::wstring& command) {
    std::wstring text = command;
    win::STARTUPINFOW startup;
    started_ = win::CreateProcessW(nullptr, text.data(), nullptr, nullptr, win::FALSE, 0, nullptr,
                                   nullptr, &startup, &info_) != 0;
  }
  ~Child() {
    if (!started_) return;
    win::TerminateProcess(info_.hProcess, 9);
    win::WaitForSingleObject(info_.hProcess, 30000);
    win::CloseHandle(info_.hProcess);
    win::CloseHandle(info_.hThread);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return started_; }
  win::DWORD Pid() const { return info_.dwProcessId; }
  win::DWORD ExitCode() const {
    win::DWORD code = 0;
    win::GetExitCodeProcess(info_.hProcess, &code);
    return code;
  }
  bool Ended(win::DWORD waitMs) const {
    return win::WaitForSingleObject(info_.hProcess, waitMs) == win::WAIT_OBJECT_0;
  }

 private:
  bool started_ = false;
  win::PROCESS_INFORMATION info_;
};

// The id of a running process with this name and parent, or 0.
win::DWORD FindProcess(const std::wstring& name, win::DWORD parent) {
  win::HANDLE snapshot = win::CreateToolhelp32Snapshot(win::TH32CS_SNAPPROCESS, 0);
  win::DWORD found = 0;
  win::PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (bool more = win::Process32FirstW(snapshot, &entry); more && !found;
       more = win::Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID == parent && win::ProcessNameEquals(entry.szExeFile, name)) {
      found = entry.th32ProcessID;
    }
  }
  win::CloseHandle(snapshot);
  return found;
}

// Waits (bounded, generously) until the process list shows such a process.
win::DWORD AwaitProcess(const std::wstring& name, win::DWORD parent) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    if (win::DWORD pid = FindProcess(name, parent)) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

TEST(KillFfmpegProcesses, EndsOnlyTheEncodersThisProcessStarted) {
  TempFolder folder;
  // Stand-ins that sleep: the process list names a process after its executable file.
  fs::copy_file("/bin/sleep", folder.Path("ffmpeg"));
  fs::copy_file("/bin/sleep", folder.Path("other"));
  const std::wstring ffmpeg = folder.WidePath("ffmpeg");
  const win::DWORD self = win::GetCurrentProcessId();

  Child encoder(ffmpeg + L" 300");
  Child otherTool(folder.WidePath("other") + L" 300");
  // An encoder started by another program (a grandchild of ours) is not the client's own.
  Child launcher(L"/usr/bin/timeout 300 " + ffmpeg + L" 300");
  ASSERT_TRUE(encoder.Started() && otherTool.Started() && launcher.Started());
  ASSERT_EQ(AwaitProcess(L"ffmpeg.exe", self), encoder.Pid());
  ASSERT_NE(AwaitProcess(L"other", self), 0u);
  const win::DWORD grandchild = AwaitProcess(L"ffmpeg", launcher.Pid());
  ASSERT_NE(grandchild, 0u);

  EXPECT_EQ(KillFfmpegProcesses(), 1);

  EXPECT_TRUE(encoder.Ended(0)) << "waited for until it ended";
  EXPECT_EQ(encoder.ExitCode(), 1u);
  EXPECT_FALSE(otherTool.Ended(0));
  EXPECT_FALSE(launcher.Ended(0));
  EXPECT_EQ(FindProcess(L"ffmpeg", launcher.Pid()), grandchild);
  EXPECT_EQ(KillFfmpegProcesses(), 0);
}

}  // namespace
}  // namespace core
