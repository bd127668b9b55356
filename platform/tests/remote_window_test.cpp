// Windows across processes: a peer program of the same user, started as a child.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/message.h"
#include "platform/tests/window_test_util.h"
#include "platform/window.h"

extern char** environ;

namespace win {
namespace {

using testing::Handler;
using testing::MakeWindow;
using testing::TempRuntimeFolder;

class Peer {
 public:
  Peer(const std::string& folder, const std::string& mode, const std::string& arg) {
    std::vector<std::string> args{QIRO_PEER_WINDOW_PEER, folder, mode, arg};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~Peer() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // Waits for the peer's end, handling this thread's messages meanwhile; -1 on time-out.
  int Wait(int ms = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
      }
      MSG m;
      while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
};

HWND WaitForWindow(LPCWSTR cls, LPCWSTR title) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    if (HWND h = FindWindow(cls, title)) return h;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return nullptr;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(RemoteWindow, FoundByClassAndTitleAndCopyDataArrivesWholeBeforeTheSendReturns) {
  TempRuntimeFolder folder;
  const std::string out = folder.path() + "/received.bin";
  Peer peer(folder.path(), "serve", out);
  ASSERT_GT(peer.pid(), 0);
  HWND h = WaitForWindow(L"nesa", L"QiroPeer");
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(IsRemoteWindow(h));
  EXPECT_TRUE(IsWindow(h));
  DWORD pid = 0;
  EXPECT_NE(GetWindowThreadProcessId(h, &pid), 0u);
  EXPECT_EQ(pid, static_cast<DWORD>(peer.pid()));
  wchar_t title[32];
  EXPECT_EQ(GetWindowText(h, title, 32), 8);
  EXPECT_STREQ(title, L"QiroPeer");
  EXPECT_EQ(FindWindow(L"nesa", L"Other"), nullptr);

  // Show, bring to front and enable act on the other process's window.
  EXPECT_FALSE(IsWindowVisible(h));
  ShowWindow(h, SW_SHOWNORMAL);
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_TRUE(SetForegroundWindow(h));
  EXPECT_TRUE(BringWindowToTop(h));
  EnableWindow(h, FALSE);
  EXPECT_FALSE(IsWindowEnabled(h));
  EnableWindow(h, TRUE);
  EXPECT_TRUE(IsWindowEnabled(h));

  // The forwarded command line: 4,096 bytes, zeros inside; more bytes follow in the buffer.
  std::vector<char> buffer(5000, 'x');
  for (size_t i = 0; i < 4096; ++i) buffer[i] = static_cast<char>(i % 7 == 0 ? 0 : 'a' + i % 26);
  COPYDATASTRUCT cds;
  cds.cbData = 4096;
  cds.lpData = buffer.data();
  const LRESULT r = SendMessage(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
  EXPECT_EQ(r, 0x5151 + 4096);
  // The handler wrote the file before it returned, so it is complete now.
  EXPECT_EQ(ReadFile(out), std::string(buffer.data(), 4096));
  EXPECT_FALSE(PostMessage(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)));
  EXPECT_EQ(GetLastError(), ERROR_MESSAGE_SYNC_ONLY);
  EXPECT_EQ(SendMessage(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"x")),
            0);  // pointers stay home
  // A command (as another program clicks a dialog's button) is a plain integer message.
  EXPECT_EQ(SendMessage(h, WM_COMMAND, 1001, 0), 0x2000 + 1001);

  ASSERT_TRUE(PostMessage(h, WM_CLOSE, 0, 0));
  EXPECT_EQ(peer.Wait(), 0);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(SendMessage(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 0);
}

TEST(RemoteWindow, APeerOfAnotherUserIsNeitherAnsweredNorAsked) {
  TempRuntimeFolder folder;
  int received = 0;
  Handler host = [&](HWND hwnd, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_COPYDATA) {
      const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(l);
      if (cds->cbData == 5 && std::string(static_cast<char*>(cds->lpData), 5) == "hello")
        ++received;
      return 77;
    }
    return DefWindowProc(hwnd, m, w, l);
  };
  HWND mine = MakeWindow(&host, L"QiroHost");
  Peer server(folder.path(), "serve", folder.path() + "/unused.bin");
  HWND theirs = WaitForWindow(L"nesa", L"QiroPeer");
  ASSERT_NE(theirs, nullptr);

  // Play a process of another user: every peer now has the wrong user id.
  SetPeerUserIdForTesting(static_cast<DWORD>(::geteuid()) + 1);
  EXPECT_EQ(FindWindow(L"nesa", L"QiroPeer"), nullptr);
  EXPECT_FALSE(IsWindow(theirs));
  COPYDATASTRUCT cds;
  char data[] = "hello";
  cds.cbData = 5;
  cds.lpData = data;
  SetLastError(0);
  EXPECT_EQ(SendMessage(theirs, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 0);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  {
    Peer sender(folder.path(), "send", "QiroHost");
    EXPECT_EQ(sender.Wait(), 3);  // our side did not answer it: no window found
  }
  EXPECT_EQ(received, 0);

  // The same peer of the right user gets through.
  SetPeerUserIdForTesting(0xFFFFFFFF);
  {
    Peer sender(folder.path(), "send", "QiroHost");
    EXPECT_EQ(sender.Wait(), 0);
  }
  EXPECT_EQ(received, 1);
  PostMessage(theirs, WM_CLOSE, 0, 0);
  EXPECT_EQ(server.Wait(), 0);
  DestroyWindow(mine);
}

}  // namespace
}  // namespace win
