// The menu's choice against the real client: a qiro runs headless as the first instance in a
// program folder of the test's own, the client's scheme opens a second qiro, which hands the
// address over, and the first one's command-line handler shows on its debug output what it
// received.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "launchers/common/site.h"
#include "launchers/testing/file_manager.h"
#include "launchers/verbkit/verbkit.h"
#include "platform/registry.h"
#include "platform/tests/temp_folder.h"
#include "platform/utf8.h"
#include "platform/window.h"

extern char** environ;

namespace {

using namespace win;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The running client's main window, by its class and title.
constexpr const wchar_t* kMainWindowClass = L"nesa";
constexpr const wchar_t* kMainWindowTitle = L"Qiro2.0.9.0";

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class VerbkitClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program folder beside the build's, so that the client's program can be linked in.
    std::string pattern = std::string(QIRO_BINARY_DIR) + "/launchers-client-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    program_ = pattern;
    const fs::path dist = QIRO_DIST_DIR;
    std::error_code linked;
    fs::create_hard_link(dist / "qiro", program_ + "/qiro", linked);
    if (linked) fs::copy_file(dist / "qiro", program_ + "/qiro");
    fs::create_directory_symlink(dist / "skin", program_ + "/skin");
    fs::copy_file(dist / "version.ini", program_ + "/version.ini");
    // No server answers: every host is a closed port of loopback.
    std::ofstream(program_ + "/site.ini")
        << "[site]\ndomain=127.0.0.1\n[hosts]\nmain=127.0.0.1:1\nmember=127.0.0.1:1\n"
           "config=127.0.0.1:1\nupload_api=127.0.0.1:1\nstats=127.0.0.1:1\nupdate=127.0.0.1:1\n";

    mkdir(state_.Path("run").c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", state_.Path("run").c_str(), 1);
    setenv("XDG_DATA_HOME", state_.Path("data").c_str(), 1);
    setenv("QIRO_HEADLESS", "1", 1);
    setenv("QIRO_DEBUG", "1", 1);
    SetRegistryRoot(state_.Path("registry"));
    launchers::SetSiteIniPath(detail::FromUtf8(program_ + "/site.ini"));
    // As an installer registers it: the client's scheme opens the client.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"kivoqiro\\shell\\open\\command", 0, nullptr, 0,
                              KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring command = L"\"" + detail::FromUtf8(program_) + L"/qiro\" \"%1\"";
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                   static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  void TearDown() override {
    if (client_ > 0) {
      kill(client_, SIGKILL);
      waitpid(client_, nullptr, 0);
    }
    launchers::SetSiteIniPath(L"");
    SetRegistryRoot("");
    std::error_code ignored;
    fs::remove_all(program_, ignored);
  }

  // Starts the first instance with its standard error in the state folder.
  void StartClient() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, state_.Path("client.err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string program = program_ + "/qiro";
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    ASSERT_EQ(posix_spawn(&client_, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }

  // Waits (at most 60 s) until `done` answers true.
  template <typename Done>
  static bool WaitFor(Done done) {
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  TempFolder state_;
  std::string program_;
  pid_t client_ = -1;
};

TEST_F(VerbkitClient, ChosenVideosReachTheRunningClientsCommandLineHandler) {
  StartClient();
  ASSERT_TRUE(WaitFor([] { return FindWindowW(kMainWindowClass, kMainWindowTitle) != nullptr; }))
      << Read(state_.Path("client.err"));

  const std::wstring first = detail::FromUtf8(program_) + L"/视频 一.mp4";
  const std::wstring second = detail::FromUtf8(program_) + L"/b.MKV";
  const launchers::testing::ComServer server = {verbkit::CanUnloadNow, verbkit::GetClassObject,
                                                verbkit::RegisterServer, verbkit::UnregisterServer};
  const auto run = launchers::testing::RightClick(
      server, verbkit::CLSID_CVerbkit, {first, detail::FromUtf8(program_) + L"/notes.txt", second},
      true);
  ASSERT_EQ(run.invoked, S_OK);

  const std::string expected = "qiro: command line: upload videos " + detail::ToUtf8(first) + "|" +
                               detail::ToUtf8(second) + "|\n";
  EXPECT_TRUE(WaitFor([&] {
    return Read(state_.Path("client.err")).find(expected) != std::string::npos;
  })) << Read(state_.Path("client.err"));
  EXPECT_EQ(waitpid(client_, nullptr, WNOHANG), 0);  // still the one running client
}

}  // namespace
