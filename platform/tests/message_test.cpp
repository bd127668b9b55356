#include "platform/message.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/handle.h"
#include "platform/sync.h"
#include "platform/tests/window_test_util.h"
#include "platform/thread.h"
#include "platform/window.h"

namespace win {
namespace {

using testing::Handler;
using testing::MakeWindow;
using testing::MessageLog;
using testing::RunMessageLoop;
using testing::TempRuntimeFolder;
using testing::Worker;

// Waits (generously) until `done` holds; the tests never depend on tight timing.
template <typename F>
bool Eventually(F done, int ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST(ThreadQueue, PostsBeforeTheFirstGetMessageArriveInOrderThenQuit) {
  std::vector<WPARAM> got;
  int quitCode = 0;
  std::pair<std::vector<WPARAM>*, int*> out(&got, &quitCode);
  HANDLE h = CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        auto* o = static_cast<std::pair<std::vector<WPARAM>*, int*>*>(p);
        MSG m;
        while (GetMessage(&m, nullptr, 0, 0) > 0) o->first->push_back(m.wParam);
        *o->second = static_cast<int>(m.wParam);
        return 0;
      },
      &out, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(h, nullptr);
  const DWORD id = GetThreadId(h);
  for (WPARAM i = 0; i < 200; ++i) ASSERT_TRUE(PostThreadMessage(id, WM_USER + 7, i, 0));
  ASSERT_TRUE(PostThreadMessage(id, WM_QUIT, 5, 0));
  ResumeThread(h);
  ASSERT_EQ(WaitForSingleObject(h, 30000), WAIT_OBJECT_0);
  CloseHandle(h);
  ASSERT_EQ(got.size(), 200u);
  for (WPARAM i = 0; i < 200; ++i) EXPECT_EQ(got[i], i);
  EXPECT_EQ(quitCode, 5);
}

TEST(ThreadQueue, PostToAThreadThatDoesNotExistFails) {
  Worker ended([] {});
  const DWORD id = ended.id();
  ASSERT_TRUE(ended.Join());
  for (DWORD target : {id, DWORD{0}, DWORD{0x7FFFFFF0}}) {
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessage(target, WM_USER, 0, 0)) << target;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID) << target;
  }
}

TEST(ThreadQueue, PeekFiltersAndRemoval) {
  TempRuntimeFolder folder;
  Handler a = [](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); };
  HWND wa = MakeWindow(&a);
  HWND wb = MakeWindow(&a);
  ASSERT_TRUE(wa && wb);
  const DWORD me = GetCurrentThreadId();
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
  PostThreadMessage(me, WM_USER + 1, 1, 0);
  PostMessage(wa, WM_USER + 2, 2, 0);
  PostMessage(wb, WM_USER + 3, 3, 0);

  // PM_NOREMOVE leaves the message for the next call.
  ASSERT_TRUE(PeekMessage(&m, nullptr, WM_USER + 2, WM_USER + 3, PM_NOREMOVE));
  EXPECT_EQ(m.wParam, 2u);
  ASSERT_TRUE(PeekMessage(&m, nullptr, WM_USER + 2, WM_USER + 3, PM_REMOVE));
  EXPECT_EQ(m.wParam, 2u);
  // A window filter skips other windows' messages and thread messages.
  ASSERT_TRUE(PeekMessage(&m, wb, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.hwnd, wb);
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_FALSE(PeekMessage(&m, wa, WM_USER, WM_USER + 10, PM_REMOVE));
  // Thread messages only.
  ASSERT_TRUE(PeekMessage(&m, HWND_THREAD_ONLY, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 1);
  EXPECT_EQ(m.hwnd, nullptr);
  EXPECT_FALSE(PeekMessage(&m, nullptr, WM_USER, WM_USER + 10, PM_REMOVE));

  // The quit request comes after posted messages and whatever the filters say.
  PostMessage(wa, WM_USER + 4, 4, 0);
  PostQuitMessage(9);
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 4);
  ASSERT_TRUE(PeekMessage(&m, wb, WM_PAINT, WM_PAINT, PM_REMOVE));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 9u);
  // A filter naming a window that does not exist is an error for GetMessage.
  DestroyWindow(wb);
  EXPECT_EQ(GetMessage(&m, wb, 0, 0), -1);
  DestroyWindow(wa);
}

TEST(ThreadQueue, RegisteredMessagesAreOnePerNameForTheProcess) {
  const UINT a = RegisterWindowMessage(L"Statistics");
  UINT fromWorker = 0;
  {
    Worker w([&] { fromWorker = RegisterWindowMessage(L"STATISTICS"); });
  }
  const UINT b = RegisterWindowMessage(L"Other");
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_EQ(fromWorker, a);
  EXPECT_NE(b, a);
  EXPECT_GE(b, 0xC000u);
  EXPECT_EQ(RegisterWindowMessage(L""), 0u);
}

// A window on its own thread, running the standard loop until told to quit.
class UiThread {
 public:
  explicit UiThread(Handler* handler)
      : worker_([this, handler] {
          hwnd_ = MakeWindow(handler);
          ready_.store(true);
          RunMessageLoop();
          if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
        }) {
    Eventually([this] { return ready_.load(); });
  }
  ~UiThread() {
    PostThreadMessage(worker_.id(), WM_QUIT, 0, 0);
    worker_.Join();
  }
  HWND hwnd() const { return hwnd_; }
  DWORD id() const { return worker_.id(); }

 private:
  std::atomic<bool> ready_{false};
  HWND hwnd_ = nullptr;
  Worker worker_;
};

TEST(SendMessage, CrossThreadSendIsHandledInsideANestedLoopAndReturns) {
  TempRuntimeFolder folder;
  std::atomic<bool> inModal{false};
  std::atomic<bool> endModal{false};
  std::atomic<DWORD> handledOn{0};
  Handler h = [&](HWND hwnd, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_USER + 1) {  // a modal loop of its own, as a dialog runs
      inModal.store(true);
      MSG msg;
      while (!endModal.load()) {
        if (GetMessage(&msg, nullptr, 0, 0) <= 0) {
          PostQuitMessage(static_cast<int>(msg.wParam));  // the outer loop ends too
          break;
        }
        DispatchMessage(&msg);
      }
      return 0;
    }
    if (m == WM_USER + 2) {
      handledOn.store(GetCurrentThreadId());
      return static_cast<LRESULT>(w * 2);
    }
    if (m == WM_USER + 3) {
      endModal.store(true);
      PostMessage(hwnd, WM_NULL, 0, 0);  // wakes the modal loop to see it
      return 0;
    }
    return DefWindowProc(hwnd, m, w, l);
  };
  UiThread ui(&h);
  ASSERT_TRUE(PostMessage(ui.hwnd(), WM_USER + 1, 0, 0));
  ASSERT_TRUE(Eventually([&] { return inModal.load(); }));
  EXPECT_EQ(SendMessage(ui.hwnd(), WM_USER + 2, 21, 0), 42);
  EXPECT_EQ(handledOn.load(), ui.id());
  EXPECT_EQ(SendMessage(ui.hwnd(), WM_USER + 3, 0, 0), 0);
}

TEST(SendMessage, SendsWhileTheTargetItselfSendsDoNotDeadlock) {
  TempRuntimeFolder folder;
  HWND wb = nullptr;
  HWND wa = nullptr;
  // A sends to B; B's handler sends back to A, which is waiting in its own send.
  Handler ha = [&](HWND hwnd, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_USER + 1) return SendMessage(wb, WM_USER + 2, w + 1, 0) + 1000;
    if (m == WM_USER + 3) return static_cast<LRESULT>(w + 1);
    return DefWindowProc(hwnd, m, w, l);
  };
  Handler hb = [&](HWND hwnd, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_USER + 2) return SendMessage(wa, WM_USER + 3, w + 1, 0) + 100;
    return DefWindowProc(hwnd, m, w, l);
  };
  UiThread a(&ha);
  UiThread b(&hb);
  wa = a.hwnd();
  wb = b.hwnd();
  // 1 -> A (+1) -> B (+1) -> A (+1) = 4, then +100 and +1000 on the way back.
  EXPECT_EQ(SendMessage(wa, WM_USER + 1, 1, 0), 1104);
}

TEST(SendMessage, SendToAWindowWhoseThreadEndedFailsRatherThanHangs) {
  TempRuntimeFolder folder;
  Handler plain = [](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); };
  std::atomic<HWND> hwnd{nullptr};
  std::atomic<bool> release{false};
  Worker w([&] {
    hwnd.store(MakeWindow(&plain));
    // Never pumps: the send below waits until this thread ends.
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  ASSERT_TRUE(Eventually([&] { return hwnd.load() != nullptr; }));
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    release.store(true);
  });
  SetLastError(0);
  EXPECT_EQ(SendMessage(hwnd.load(), WM_USER, 0, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  releaser.join();
  ASSERT_TRUE(w.Join());
  EXPECT_FALSE(IsWindow(hwnd.load()));
  SetLastError(0);
  EXPECT_EQ(SendMessage(hwnd.load(), WM_USER, 0, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_FALSE(PostMessage(hwnd.load(), WM_USER, 0, 0));
}

TEST(SendMessage, StoppingAThreadEndsItsMessageLoop) {
  Worker w([] { RunMessageLoop(); });
  EXPECT_TRUE(TerminateThread(w.handle(), 3));
  EXPECT_TRUE(w.Join());
}

std::atomic<int> g_procTicks{0};
void CountTick(HWND, UINT, UINT_PTR, DWORD) { ++g_procTicks; }

TEST(Timers, DueTimersComeThroughTheOwningThreadsQueue) {
  TempRuntimeFolder folder;
  ManualClock clock;
  ScopedClock use(clock);
  using std::chrono::milliseconds;
  Handler plain = [](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); };
  HWND hwnd = MakeWindow(&plain);
  ASSERT_EQ(SetTimer(hwnd, 7, 100, nullptr), 7u);
  MSG m;
  auto nextTimer = [&] { return PeekMessage(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE) != 0; };
  EXPECT_FALSE(nextTimer());
  clock.Advance(milliseconds(99));
  EXPECT_FALSE(nextTimer());
  clock.Advance(milliseconds(1));
  ASSERT_TRUE(nextTimer());
  EXPECT_EQ(m.hwnd, hwnd);
  EXPECT_EQ(m.wParam, 7u);
  // Several periods pass: one WM_TIMER, not a backlog.
  clock.Advance(milliseconds(350));
  EXPECT_TRUE(nextTimer());
  EXPECT_FALSE(nextTimer());

  // A thread timer with a procedure: DispatchMessage calls it.
  const UINT_PTR id = SetTimer(nullptr, 0, 50, CountTick);
  ASSERT_NE(id, 0u);
  clock.Advance(milliseconds(50));
  ASSERT_TRUE(PeekMessage(&m, HWND_THREAD_ONLY, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_EQ(m.wParam, id);
  DispatchMessage(&m);
  EXPECT_EQ(g_procTicks.load(), 1);
  // A forged WM_TIMER naming a procedure no timer has calls nothing.
  MSG forged = m;
  forged.wParam = id + 1000;
  DispatchMessage(&forged);
  EXPECT_EQ(g_procTicks.load(), 1);

  EXPECT_TRUE(KillTimer(hwnd, 7));
  EXPECT_TRUE(KillTimer(nullptr, id));
  EXPECT_FALSE(KillTimer(hwnd, 7));
  clock.Advance(milliseconds(1000));
  EXPECT_FALSE(nextTimer());
  DestroyWindow(hwnd);

  // A thread waiting in GetMessage is woken when its timer falls due.
  std::atomic<UINT_PTR> got{0};
  std::atomic<bool> armed{false};
  Worker w([&] {
    HWND own = MakeWindow(&plain);
    SetTimer(own, 3, 500, nullptr);
    armed.store(true);
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0) {
      if (msg.message == WM_TIMER) {
        got.store(msg.wParam);
        break;
      }
    }
    DestroyWindow(own);
  });
  ASSERT_TRUE(Eventually([&] { return armed.load(); }));
  clock.Advance(milliseconds(500));
  EXPECT_TRUE(w.Join());
  EXPECT_EQ(got.load(), 3u);
}

TEST(Timers, RealClockTimerFires) {
  TempRuntimeFolder folder;
  Handler plain = [](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); };
  HWND hwnd = MakeWindow(&plain);
  ASSERT_NE(SetTimer(hwnd, 1, 10, nullptr), 0u);
  MSG m;
  ASSERT_GT(GetMessage(&m, hwnd, WM_TIMER, WM_TIMER), 0);
  EXPECT_EQ(m.wParam, 1u);
  DestroyWindow(hwnd);
}

}  // namespace
}  // namespace win
