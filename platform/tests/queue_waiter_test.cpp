// A display's event loop carried by the message queue: waits run the waiter, work wakes it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/message.h"
#include "platform/tests/window_test_util.h"
#include "platform/window.h"

namespace win {
namespace {

using testing::Handler;
using testing::MakeWindow;
using testing::TempRuntimeFolder;
using testing::Worker;

// Plays a display loop: Wait sleeps until Wake (or its timeout) and counts both.
class FakeDisplayLoop : public QueueWaiter {
 public:
  void Wait(int timeoutMs) override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waits;
    const auto limit =
        timeoutMs < 0 ? std::chrono::milliseconds(60000) : std::chrono::milliseconds(timeoutMs);
    woken_.wait_for(lock, limit, [this] { return pending_; });
    pending_ = false;
  }
  void Wake() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++wakes;
    pending_ = true;
    woken_.notify_all();
  }
  std::atomic<int> waits{0};
  std::atomic<int> wakes{0};

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool pending_ = false;
};

class QueueWaiterTest : public ::testing::Test {
 protected:
  void SetUp() override { SetQueueWaiter(&loop_); }
  void TearDown() override { SetQueueWaiter(nullptr); }
  TempRuntimeFolder runtime_;
  FakeDisplayLoop loop_;
};

TEST_F(QueueWaiterTest, APostFromAnotherThreadWakesTheDisplayLoopAndArrives) {
  const DWORD me = GetCurrentThreadId();
  Worker poster([me] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    PostThreadMessage(me, WM_USER + 1, 42, 0);
  });
  MSG m;
  ASSERT_GT(GetMessage(&m, nullptr, 0, 0), 0);
  EXPECT_EQ(m.message, WM_USER + 1);
  EXPECT_EQ(m.wParam, 42u);
  EXPECT_GE(loop_.waits.load(), 1);
  EXPECT_GE(loop_.wakes.load(), 1);
}

TEST_F(QueueWaiterTest, ASendFromAWorkerIsHandledWhileTheThreadWaitsInItsDisplayLoop) {
  std::atomic<DWORD> ranOn{0};
  Handler h = [&](HWND w, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg == WM_USER + 2) {
      ranOn = GetCurrentThreadId();
      return 7;
    }
    return DefWindowProc(w, msg, wp, lp);
  };
  HWND hwnd = MakeWindow(&h);
  ASSERT_NE(hwnd, nullptr);
  const DWORD me = GetCurrentThreadId();
  std::atomic<LRESULT> answer{0};
  Worker sender([&] {
    answer = SendMessage(hwnd, WM_USER + 2, 0, 0);
    PostThreadMessage(me, WM_QUIT, 0, 0);
  });
  MSG m;
  while (GetMessage(&m, nullptr, 0, 0) > 0) DispatchMessage(&m);
  EXPECT_EQ(answer.load(), 7);
  EXPECT_EQ(ranOn.load(), me);
  DestroyWindow(hwnd);
}

TEST_F(QueueWaiterTest, TimersFallDueThroughTheDisplayLoopsTimeout) {
  const UINT_PTR id = SetTimer(nullptr, 0, 20, nullptr);
  ASSERT_NE(id, 0u);
  MSG m;
  ASSERT_GT(GetMessage(&m, nullptr, 0, 0), 0);
  EXPECT_EQ(m.message, WM_TIMER);
  KillTimer(nullptr, id);
  EXPECT_GE(loop_.waits.load(), 1);
}

TEST(TranslateMessage, LeavesKeysWhoseCharactersTheBackendDelivers) {
  MSG key;
  key.message = WM_KEYDOWN;
  key.wParam = 'A';
  key.lParam = 1 | KF_CHARS_DELIVERED_BIT;
  EXPECT_FALSE(TranslateMessage(&key));
  key.lParam = 1;
  EXPECT_TRUE(TranslateMessage(&key));
  MSG c;
  ASSERT_TRUE(PeekMessage(&c, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(c.message, WM_CHAR);
  EXPECT_EQ(c.wParam, static_cast<WPARAM>(L'a'));
}

}  // namespace
}  // namespace win
