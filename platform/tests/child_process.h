// Child processes in tests: a child started from an argument vector through the platform layer
// (its output and error on one pipe that the test reads, its group ended when the object goes),
// and waiting for what a process does.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/utf8.h"

namespace qiro_test {

// Polls `condition` until it holds, at most 30 s (generous for loaded sanitizer runs).
template <typename Condition>
bool Eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

// The text of a /proc file, read with the system calls (empty when it cannot be read): a
// process that ends while its file is read makes read() fail (ESRCH), which a stream would
// throw as an exception.
inline std::string ReadProcText(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  std::string text;
  char chunk[512];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      text.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      ::close(fd);
      return n == 0 ? text : std::string();
    }
  }
}

// The state letter of /proc/<pid>/stat ('T' stopped, 'Z' a zombie), or 0 when it is gone.
inline char ProcessState(win::DWORD pid) {
  const std::string stat = ReadProcText("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');  // the name itself may hold ')'
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// Gone, or a zombie of another parent (an orphan's zombie is not ours to reap).
inline bool HasEnded(win::DWORD pid) {
  const char state = ProcessState(pid);
  return state == 0 || state == 'Z';
}

}  // namespace qiro_test

class TestChild {
 public:
  explicit TestChild(const std::vector<std::string>& argv) {
    win::HANDLE write = nullptr;
    if (!win::CreatePipe(&output_, &write, nullptr, 0)) return;
    std::vector<std::wstring> wide;
    for (const std::string& a : argv) wide.push_back(win::detail::FromUtf8(a));
    win::STARTUPINFOW startup;
    startup.dwFlags = win::STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdError = write;
    started_ = win::CreateProcessWithArguments(nullptr, wide, nullptr, nullptr, win::TRUE, 0,
                                               nullptr, nullptr, &startup, &info_) != win::FALSE;
    win::CloseHandle(write);  // the child holds the only write end
  }
  ~TestChild() {
    if (started_) {
      win::TerminateProcess(info_.hProcess, 9);
      win::WaitForSingleObject(info_.hProcess, 30000);
      win::CloseHandle(info_.hProcess);
      win::CloseHandle(info_.hThread);
    }
    if (output_) win::CloseHandle(output_);
  }
  TestChild(const TestChild&) = delete;
  TestChild& operator=(const TestChild&) = delete;

  bool Started() const { return started_; }
  win::DWORD Pid() const { return info_.dwProcessId; }
  win::HANDLE Process() const { return info_.hProcess; }
  bool Running() const {
    win::DWORD code = 0;
    return win::GetExitCodeProcess(info_.hProcess, &code) && code == win::STILL_ACTIVE;
  }

  // What came so far, read without blocking.
  const std::string& Output() {
    win::DWORD waiting = 0;
    char buffer[4096];
    while (win::PeekNamedPipe(output_, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
      win::DWORD n = 0;
      if (!win::ReadFile(output_, buffer, sizeof buffer, &n, nullptr)) break;
      text_.append(buffer, n);
    }
    return text_;
  }
  // Reads until `text` has come (true), or the output ended or 30 s passed (false).
  bool AwaitOutput(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Output().find(text) == std::string::npos) {
      win::DWORD waiting = 0;
      if (!win::PeekNamedPipe(output_, nullptr, 0, nullptr, &waiting, nullptr) ||
          std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      if (waiting == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // Reads all the output, then answers the exit code (STILL_ACTIVE after 60 s without an end).
  win::DWORD Finish() {
    char buffer[4096];
    win::DWORD n = 0;
    while (win::ReadFile(output_, buffer, sizeof buffer, &n, nullptr)) text_.append(buffer, n);
    win::WaitForSingleObject(info_.hProcess, 60000);
    win::DWORD code = win::STILL_ACTIVE;
    win::GetExitCodeProcess(info_.hProcess, &code);
    return code;
  }

 private:
  bool started_ = false;
  win::PROCESS_INFORMATION info_;
  win::HANDLE output_ = nullptr;
  std::string text_;
};
