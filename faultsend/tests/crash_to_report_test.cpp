// The whole way, with real processes: the qiro program of a program folder of its own
// (headless, the emulator's site.ini) gets SIGSEGV; its crash handler starts faultsend, whose
// "错误报告" window this test finds and presses as another program would; the archive with the
// note and a readable dump arrives, code 22 is pinged, and nothing restarts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "devsite/fixture/devsite.h"
#include "platform/message.h"
#include "platform/named.h"
#include "platform/tests/temp_folder.h"
#include "platform/window.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A hard link where the file system allows one (the sanitizer builds' programs are large),
// else a copy: the program folder is where the executable really lies, so a symbolic link
// would not do.
void Place(const std::string& from, const std::string& to) {
  std::error_code error;
  fs::create_hard_link(from, to, error);
  if (error) fs::copy_file(from, to);
}

template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::seconds bound) {
  const auto end = Clock::now() + bound;
  while (!condition()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The processes whose program is `path`.
std::vector<pid_t> ProcessesOf(const std::string& path) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    const fs::path exe = fs::read_symlink(entry.path() / "exe", error);
    if (!error && exe == path) found.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return found;
}

class CrashToReport : public devsite::EmulatorTest {
 protected:
  void SetUp() override {
    devsite::EmulatorTest::SetUp();
    for (const char* name : {"program", "program/Codec", "run", "data", "temp", "unpacked"}) {
      fs::create_directories(folder_.Path(name));
    }
    fs::permissions(folder_.Path("run"), fs::perms::owner_all);
    Place(QIRO_PROGRAM, Program("qiro"));
    Place(FAULTSEND_PROGRAM, Program("faultsend"));
    fs::create_symlink(fs::path(QIRO_DIST_DIR) / "skin", Program("skin"));
    fs::create_symlink("/usr/bin/7za", Program("Codec/7za"));
    fs::copy_file(fs::path(QIRO_DIST_DIR) / "version.ini", Program("version.ini"));
    fs::copy_file(Site().SiteIni(), Program("site.ini"));
    // Both programs and this test meet in one runtime folder of the test's own.
    win::SetPrivateRuntimeFolder(folder_.Path("run") + "/qiro");
  }
  void TearDown() override {
    for (pid_t pid : ProcessesOf(Program("faultsend"))) kill(pid, SIGKILL);
    for (pid_t pid : ProcessesOf(Program("qiro"))) kill(pid, SIGKILL);
    if (client_ > 0) waitpid(client_, nullptr, 0);
    win::SetPrivateRuntimeFolder("");
  }
  std::string Program(const std::string& name) const { return folder_.Path("program/" + name); }

  pid_t StartClient() {
    std::vector<std::string> env{"XDG_RUNTIME_DIR=" + folder_.Path("run"),
                                 "XDG_DATA_HOME=" + folder_.Path("data"),
                                 "TMPDIR=" + folder_.Path("temp"), "QIRO_HEADLESS=1"};
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::string key = entry.substr(0, entry.find('='));
      if (key != "XDG_RUNTIME_DIR" && key != "XDG_DATA_HOME" && key != "TMPDIR")
        env.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::string program = Program("qiro");
    char* argv[] = {&program[0], nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, folder_.Path("client.out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  TempFolder folder_;
  pid_t client_ = -1;
};

TEST_F(CrashToReport, ACrashedClientsReportReachesTheServerWhenSendIsPressed) {
  client_ = StartClient();
  ASSERT_GT(client_, 0);
  ASSERT_TRUE(WaitUntil([] { return win::FindWindow(L"nesa", L"Qiro2.0.9.0") != nullptr; },
                        std::chrono::seconds(60)))
      << Read(folder_.Path("client.out"));

  ASSERT_EQ(kill(client_, SIGSEGV), 0);
  int status = 0;
  ASSERT_TRUE(WaitUntil([&] { return waitpid(client_, &status, WNOHANG) == client_; },
                        std::chrono::seconds(60)))
      << Read(folder_.Path("client.out"));
  client_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  win::HWND report = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (report = win::FindWindow(nullptr, L"错误报告")) != nullptr; },
                        std::chrono::seconds(60)))
      << Read(folder_.Path("client.out"));
  // As another program would: uncheck the restart, then press "发送报告".
  ASSERT_TRUE(win::PostMessage(report, win::WM_COMMAND, 1003, 0));
  ASSERT_TRUE(win::PostMessage(report, win::WM_COMMAND, 1001, 0));
  ASSERT_TRUE(WaitUntil([&] { return !win::IsWindow(report); }, std::chrono::seconds(120)));

  const fs::path reports = Site().ReceivedPath("crash", "/debugreport");
  std::vector<fs::path> archives;
  for (const auto& entry : fs::directory_iterator(reports)) archives.push_back(entry.path());
  ASSERT_EQ(archives.size(), 1u);
  const std::string name = archives[0].filename().string();
  EXPECT_EQ(name.substr(name.size() - 9), "_20900.7z") << name;  // nobody logged in
  const std::string unpack = "/usr/bin/7za x -y -o'" + folder_.Path("unpacked") + "' '" +
                             archives[0].string() + "' >/dev/null";
  ASSERT_EQ(std::system(unpack.c_str()), 0);
  EXPECT_EQ(Read(folder_.Path("unpacked/user.txt")), "\n\n");
  std::string dump;
  for (const auto& entry : fs::directory_iterator(folder_.Path("unpacked"))) {
    if (entry.path().extension() == ".dmp") dump = entry.path().string();
  }
  ASSERT_FALSE(dump.empty());
  const std::string readdump = std::string(QIRO_SOURCE_DIR "/scripts/readdump '") + dump + "' > '" +
                               folder_.Path("readdump.out") + "' 2>&1";
  EXPECT_EQ(std::system(readdump.c_str()), 0) << Read(folder_.Path("readdump.out"));
  const std::string shown = Read(folder_.Path("readdump.out"));
  EXPECT_NE(shown.find("signal:        SIGSEGV (11), code 0 (SI_USER)"), std::string::npos)
      << shown;
  EXPECT_NE(shown.find("fault address: 0x0\n"), std::string::npos) << shown;  // a sent signal
  EXPECT_NE(shown.find("program:       " + Program("qiro")), std::string::npos) << shown;
  EXPECT_NE(shown.find("(crashed)"), std::string::npos) << shown;

  bool pinged = false;
  for (const std::string& line : Site().RecordLines("stats")) {
    if (line.find("\"code\": 22") != std::string::npos) pinged = true;
  }
  EXPECT_TRUE(pinged);
  // The upload completed: no dump is left in the temporary folders.
  for (const auto& entry : fs::recursive_directory_iterator(folder_.Path("temp"))) {
    EXPECT_NE(entry.path().extension(), ".dmp") << entry.path();
  }
  EXPECT_TRUE(ProcessesOf(Program("qiro")).empty());  // the box was unchecked
}

}  // namespace
