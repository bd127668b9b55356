// The single instance with two real processes: a first instance (ui_instance_peer, running
// the client's start) and the qiro program started again with a command line.
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "client/core/ui/tests/ui_test_support.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

pid_t Spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  return pid;
}

// The exit code, or -1 when the process did not end within `bound`.
int WaitFor(pid_t pid, std::chrono::seconds bound) {
  const auto end = Clock::now() + bound;
  while (Clock::now() < end) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

bool WaitForFile(const std::string& path, std::chrono::seconds bound) {
  const auto end = Clock::now() + bound;
  while (Clock::now() < end) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both processes (and their named marker and window sockets) live in our own runtime
    // folder, apart from any client the user runs.
    saved_ = getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "";
    setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1);
    setenv("QIRO_HEADLESS", "1", 1);
    std::filesystem::create_symlink(std::filesystem::path(QIRO_DIST_DIR) / "skin",
                                    first_.Path("skin"));
  }
  void TearDown() override {
    if (peer_ > 0) {
      kill(peer_, SIGKILL);
      WaitFor(peer_, std::chrono::seconds(30));
    }
    if (saved_.empty()) {
      unsetenv("XDG_RUNTIME_DIR");
    } else {
      setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
    }
  }
  std::string Program() const {
    char real[PATH_MAX];
    return realpath(QIRO_PROGRAM, real) ? real : QIRO_PROGRAM;
  }

  // Starts a first instance, then the program with `argument`; answers the paths the first
  // one's handler received (as file-name bytes), once both ended as they should.
  std::string HandOver(const std::string& argument) {
    peer_ = Spawn({QIRO_UI_INSTANCE_PEER, "first", first_.Path(), "700"});
    EXPECT_GT(peer_, 0);
    if (peer_ <= 0 || !WaitForFile(first_.Path("ready"), std::chrono::seconds(60))) {
      ADD_FAILURE() << "the first instance did not start";
      return "";
    }
    const pid_t second = Spawn({Program(), argument});
    EXPECT_GT(second, 0);
    EXPECT_EQ(1, WaitFor(second, std::chrono::seconds(60)));
    // The first instance's handler wrote what it got before it returned: the second waited.
    EXPECT_TRUE(std::filesystem::exists(first_.Path("received")));
    const std::string received = Read(first_.Path("received"));
    const int code = WaitFor(peer_, std::chrono::seconds(60));
    EXPECT_EQ(0, code);  // its message loop ended in order
    if (code != -1) peer_ = -1;
    return received;
  }

  uitest::TempFolder runtime_;
  uitest::TempFolder first_;
  std::string saved_;
  pid_t peer_ = -1;
};

TEST_F(SingleInstance, SecondHandsItsCommandLineOverAndEndsWithOneAfterTheFirstHandledIt) {
  // The argument holds a blank, so the command line quotes it; the closing quote stays in the
  // last value, as the client has always read it.
  EXPECT_EQ("/v/a.mp4|/v/视频 1.mp4\"|", HandOver("kivoqiro://&UpFile=|/v/a.mp4||/v/视频 1.mp4"));
}

TEST_F(SingleInstance, APathThatIsNotUtf8ReachesTheFirstAsTheSameBytes) {
  EXPECT_EQ("/v/\xC4\xE3\xBA\xC3.mp4|", HandOver("UpFile=/v/\xC4\xE3\xBA\xC3.mp4"));  // GBK
}

TEST_F(SingleInstance, MarkerWithoutAWindowEndsTheSecondWithOneAndNothingArrives) {
  peer_ = Spawn({QIRO_UI_INSTANCE_PEER, "marker", first_.Path()});
  ASSERT_GT(peer_, 0);
  ASSERT_TRUE(WaitForFile(first_.Path("ready"), std::chrono::seconds(60)));
  const pid_t second = Spawn({Program(), "UpFile=/v/a.mp4"});
  ASSERT_GT(second, 0);
  EXPECT_EQ(1, WaitFor(second, std::chrono::seconds(60)));
  EXPECT_FALSE(std::filesystem::exists(first_.Path("received")));
  // The marker's holder is still the only instance: no window appeared meanwhile.
  EXPECT_EQ(0, waitpid(peer_, nullptr, WNOHANG));
}

}  // namespace
