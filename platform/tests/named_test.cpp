#include "platform/named.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sync.h"

namespace win {
namespace {

constexpr DWORD kEnded = 20000;

// A second process running the named-event peer; killed when the test ends.
class Peer {
 public:
  Peer(const std::string& folder, const std::vector<std::string>& arguments) {
    int output[2];
    int input[2];
    if (pipe2(output, O_CLOEXEC) != 0 || pipe2(input, O_CLOEXEC) != 0) return;
    std::vector<std::string> all = {QIRO_PEER_NAMED_PEER, folder};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(input[0], 0);
      dup2(output[1], 1);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(output[1]);
    close(input[0]);
    out_ = output[0];
    in_ = input[1];
  }
  ~Peer() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (in_ >= 0) close(in_);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // Reads the peer's first line ("ready" from a holder).
  std::string ReadLine() {
    std::string line;
    char c;
    while (read(out_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // Waits for the peer to end and answers its exit code (-1 when it did not exit normally).
  int Finish() {
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return -1;
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void KillHard() {
    kill(pid_, SIGKILL);
    Finish();
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int out_ = -1;
  int in_ = -1;
};

// Runs every test in a private runtime folder of its own, removed afterwards.
class NamedEventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qiro-named-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    SetPrivateRuntimeFolder(folder_);
  }
  void TearDown() override {
    SetPrivateRuntimeFolder("");
    RemoveTree(folder_);
  }

  static void RemoveTree(const std::string& path) {
    if (DIR* dir = opendir(path.c_str())) {
      while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string child = path + "/" + name;
        struct stat st {};
        if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
          RemoveTree(child);
        } else {
          unlink(child.c_str());
        }
      }
      closedir(dir);
    }
    rmdir(path.c_str());
  }

  // The event files in the folder (the folder's own lock file aside).
  std::vector<std::string> EventFiles() const {
    std::vector<std::string> files;
    if (DIR* dir = opendir(folder_.c_str())) {
      while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind("event.", 0) == 0) files.push_back(name);
      }
      closedir(dir);
    }
    return files;
  }

  std::string folder_;
};

TEST_F(NamedEventTest, ASecondCreateJoinsTheEventAndTheLastCloseRemovesIt) {
  const wchar_t* name = L"{8F3D91D6-8A0F-4DC7-9542-98608C5CFF74}";
  EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, name), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  HANDLE first = CreateEvent(nullptr, TRUE, FALSE, name);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE second = CreateEvent(nullptr, FALSE, TRUE, name);  // kind and state are ignored
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  HANDLE opened = OpenEvent(EVENT_ALL_ACCESS, FALSE, name);
  ASSERT_NE(opened, nullptr);

  EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_TIMEOUT);
  SetEvent(second);
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0);  // manual reset, as created
  EXPECT_EQ(EventFiles().size(), 1u);

  CloseHandle(first);
  CloseHandle(second);
  HANDLE again = OpenEvent(EVENT_ALL_ACCESS, FALSE, name);  // `opened` still holds it
  EXPECT_NE(again, nullptr);
  CloseHandle(again);
  CloseHandle(opened);
  EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, name), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(EventFiles().empty());
}

TEST_F(NamedEventTest, NamesThatLookAlikeStayDistinct) {
  const std::wstring names[] = {L"a/b",
                                L"a%00002fb",
                                L"a\\b",
                                L"Global\\x",
                                L"\u6d4b\u8bd5",
                                std::wstring(1000, L'n'),
                                std::wstring(1000, L'n') + L"!"};
  std::vector<HANDLE> handles;
  for (const std::wstring& name : names) {
    SCOPED_TRACE(std::string(name.begin(), name.begin() + std::min<size_t>(name.size(), 20)));
    HANDLE h = CreateEvent(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    handles.push_back(h);
  }
  for (HANDLE h : handles) CloseHandle(h);
  EXPECT_TRUE(EventFiles().empty());
}

TEST_F(NamedEventTest, AnotherProcessSeesTheEventOnlyWhileItsHolderLives) {
  Peer holder(folder_, {"hold", "qiro-marker"});
  ASSERT_EQ(holder.ReadLine(), "ready");

  HANDLE seen = OpenEvent(EVENT_ALL_ACCESS, FALSE, L"qiro-marker");
  EXPECT_NE(seen, nullptr);
  CloseHandle(seen);
  HANDLE joined = CreateEvent(nullptr, TRUE, FALSE, L"qiro-marker");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(joined);

  holder.KillHard();
  // The killed holder left its file behind; it counts as absent and the open removes it.
  EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, L"qiro-marker"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(EventFiles().empty());
  HANDLE fresh = CreateEvent(nullptr, TRUE, FALSE, L"qiro-marker");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

  // A process started now finds it.
  Peer checker(folder_, {"wait", "qiro-marker", "0"});
  EXPECT_EQ(checker.Finish(), 1);  // exists, not signalled
  CloseHandle(fresh);
  Peer late(folder_, {"wait", "qiro-marker", "0"});
  EXPECT_EQ(late.Finish(), 2);  // gone with its last holder
}

TEST_F(NamedEventTest, ASetInOneProcessIsSeenByAWaitInTheOther) {
  HANDLE cancel = CreateEvent(nullptr, TRUE, FALSE, L"nesa_updater_event");
  ASSERT_NE(cancel, nullptr);

  // This process sets, the peer is waiting.
  Peer waiter(folder_, {"wait", "nesa_updater_event", "20000"});
  SetEvent(cancel);
  EXPECT_EQ(waiter.Finish(), 0);

  // The peer sets, this process is waiting (woken by the watcher's poll).
  ResetEvent(cancel);
  EXPECT_EQ(WaitForSingleObject(cancel, 0), WAIT_TIMEOUT);
  Peer setter(folder_, {"set", "nesa_updater_event"});
  EXPECT_EQ(WaitForSingleObject(cancel, kEnded), WAIT_OBJECT_0);
  EXPECT_EQ(setter.Finish(), 0);
  CloseHandle(cancel);
}

TEST_F(NamedEventTest, AFolderThatIsNotOursAloneIsRefused) {
  const std::string sub = folder_ + "/sub";
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  const std::string link = folder_ + "/link";
  ASSERT_EQ(symlink(sub.c_str(), link.c_str()), 0);
  const std::string open = folder_ + "/open";
  ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
  ASSERT_EQ(chmod(open.c_str(), 0755), 0);

  struct Case {
    const char* what;
    std::string folder;
    bool usable;
  };
  std::vector<Case> cases = {
      {"own folder", sub, true},
      {"made on first use", folder_ + "/new", true},
      {"symbolic link", link, false},
      {"readable by others", open, false},
  };
  if (geteuid() == 0) {
    const std::string foreign = folder_ + "/foreign";
    ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    cases.push_back({"owned by another user", foreign, false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetPrivateRuntimeFolder(c.folder);
    EXPECT_EQ(PrivateRuntimeFolder().empty(), !c.usable);
    HANDLE h = CreateEvent(nullptr, TRUE, FALSE, L"probe");
    EXPECT_EQ(h != nullptr, c.usable);
    if (!c.usable) {
      EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    CloseHandle(h);
    // Unnamed events need no folder.
    HANDLE unnamed = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    EXPECT_NE(unnamed, nullptr);
    CloseHandle(unnamed);
  }
}

}  // namespace
}  // namespace win
