// Helpers of the platform tests: a temporary folder per test, file reading and writing, and
// three concurrent writers (a forked process, a thread and the test's own thread).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

namespace qiro_test {

class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qiro-test-XXXXXX";
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

// Runs `writer` at once in a forked child (prefix L"child"), in a second thread (L"thread")
// and on this thread (L"parent"); each answers its number of failed writes. True when all
// three answered 0 and the child ended normally.
inline bool RunThreeWriters(const std::function<int(const std::wstring& prefix)>& writer) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) ::_exit(writer(L"child") == 0 ? 0 : 1);
  int threadFailures = 0;
  std::thread t([&] { threadFailures = writer(L"thread"); });
  const int parentFailures = writer(L"parent");
  t.join();
  int status = 0;
  const bool childOk =
      ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return childOk && threadFailures == 0 && parentFailures == 0;
}

}  // namespace qiro_test
