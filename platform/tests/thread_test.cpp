#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/sync.h"

namespace win {
namespace {

using std::chrono::milliseconds;

// Generous bound for "it ended": sanitizers on a loaded machine are slow.
constexpr DWORD kEnded = 20000;

// Polls `condition` until it holds or `limit` passes.
template <typename Condition>
bool Eventually(Condition condition, milliseconds limit = milliseconds(kEnded)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

// A worker that counts its steps, checking the stop and pause gate before each one.
struct Stepper {
  std::atomic<int> steps{0};
  std::atomic<DWORD> id{0};

  static DWORD Run(void* p) {
    auto* self = static_cast<Stepper*>(p);
    self->id = GetCurrentThreadId();
    while (CheckPoint()) {
      ++self->steps;
      std::this_thread::sleep_for(milliseconds(1));
    }
    return 7;
  }
};

// Restores the stop bound that a test changed.
class ThreadTest : public ::testing::Test {
 protected:
  void TearDown() override { SetThreadStopTimeout(2000); }
};

DWORD ExitCodeOf(HANDLE h) {
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(h, &code));
  return code;
}

TEST_F(ThreadTest, IdentityExitCodeAndHandleFollowTheThreadsLife) {
  HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  struct Context {
    HANDLE release;
    DWORD seenId = 0;
  } context{release};
  DWORD id = 0;
  HANDLE h = CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        auto* c = static_cast<Context*>(p);
        c->seenId = GetCurrentThreadId();
        WaitForSingleObject(c->release, INFINITE);
        return 42;
      },
      &context, 0, &id);
  ASSERT_NE(h, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(GetThreadId(h), id);
  EXPECT_NE(id, GetCurrentThreadId());
  EXPECT_TRUE(detail::IsThreadAlive(id));
  EXPECT_EQ(ExitCodeOf(h), STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);

  SetEvent(release);
  EXPECT_EQ(WaitForSingleObject(h, kEnded), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCodeOf(h), 42u);
  EXPECT_EQ(context.seenId, id);
  EXPECT_FALSE(detail::IsThreadAlive(id));
  // A handle closed while nothing else refers to it names nothing afterwards.
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(GetThreadId(h), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  DWORD code = 0;
  EXPECT_FALSE(GetExitCodeThread(h, &code));
  EXPECT_EQ(SuspendThread(h), static_cast<DWORD>(-1));
  CloseHandle(release);
}

std::mutex g_hookMutex;
std::vector<std::pair<DWORD, bool>> g_hookCalls;  // thread id, alive inside the hook

void RecordExit(DWORD id) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_hookCalls.emplace_back(id, detail::IsThreadAlive(id));
}

bool HookSaw(DWORD id) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  for (const auto& call : g_hookCalls) {
    if (call.first == id) return !call.second;  // seen, and no longer alive by then
  }
  return false;
}

TEST_F(ThreadTest, ForeignThreadsGetIdsAndBothKindsRunExitHooks) {
  detail::AddThreadExitHook(&RecordExit);

  const DWORD mainId = GetCurrentThreadId();
  EXPECT_NE(mainId, 0u);
  EXPECT_EQ(GetCurrentThreadId(), mainId);
  EXPECT_TRUE(detail::IsThreadAlive(mainId));

  DWORD foreignId = 0;
  bool aliveInside = false;
  std::thread([&] {
    foreignId = GetCurrentThreadId();
    aliveInside = detail::IsThreadAlive(foreignId);
  }).join();
  EXPECT_NE(foreignId, 0u);
  EXPECT_NE(foreignId, mainId);
  EXPECT_TRUE(aliveInside);
  EXPECT_FALSE(detail::IsThreadAlive(foreignId));
  EXPECT_TRUE(HookSaw(foreignId));

  DWORD madeId = 0;
  HANDLE h = CreateThread(
      nullptr, 0, [](void*) -> DWORD { return 0; }, nullptr, 0, &madeId);
  ASSERT_EQ(WaitForSingleObject(h, kEnded), WAIT_OBJECT_0);
  // The handle is signalled after the hooks ran.
  EXPECT_TRUE(HookSaw(madeId));
  CloseHandle(h);
}

// What the start hook saw: the thread it ran on, for the id it was given.
std::mutex g_startMutex;
std::vector<std::pair<DWORD, std::thread::id>> g_starts;

void RecordStart(DWORD id) {
  std::lock_guard<std::mutex> lock(g_startMutex);
  g_starts.emplace_back(id, std::this_thread::get_id());
}

TEST_F(ThreadTest, StartHooksRunOnTheNewThreadBeforeItsFunctionAlsoWhenCreatedSuspended) {
  detail::AddThreadStartHook(&RecordStart);
  struct Seen {
    std::thread::id thread;
    bool hookFirst = false;
  };
  for (DWORD flags : {DWORD{0}, CREATE_SUSPENDED}) {
    SCOPED_TRACE(flags);
    Seen seen;
    DWORD id = 0;
    HANDLE h = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
          auto* s = static_cast<Seen*>(p);
          s->thread = std::this_thread::get_id();
          std::lock_guard<std::mutex> lock(g_startMutex);
          for (const auto& start : g_starts) {
            if (start.first == GetCurrentThreadId() && start.second == s->thread)
              s->hookFirst = true;
          }
          return 0;
        },
        &seen, flags, &id);
    ASSERT_NE(h, nullptr);
    if (flags == CREATE_SUSPENDED) {
      // The hook has run (on the new thread) while the function still waits.
      EXPECT_TRUE(Eventually([id] {
        std::lock_guard<std::mutex> lock(g_startMutex);
        return !g_starts.empty() && g_starts.back().first == id;
      }));
      EXPECT_EQ(ExitCodeOf(h), STILL_ACTIVE);
      ResumeThread(h);
    }
    ASSERT_EQ(WaitForSingleObject(h, kEnded), WAIT_OBJECT_0);
    EXPECT_TRUE(seen.hookFirst);
    CloseHandle(h);
  }
}

TEST_F(ThreadTest, ThreadIdsAreUniqueAcrossManyThreads) {
  std::mutex mutex;
  std::set<DWORD> ids;
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&] {
      const DWORD id = GetCurrentThreadId();
      std::lock_guard<std::mutex> lock(mutex);
      ids.insert(id);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ids.size(), 16u);
  EXPECT_EQ(ids.count(0), 0u);
}

TEST_F(ThreadTest, CreatedSuspendedRunsOnlyAfterResume) {
  Stepper stepper;
  HANDLE h = CreateThread(nullptr, 0, &Stepper::Run, &stepper, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(h, nullptr);
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(stepper.steps.load(), 0);
  EXPECT_EQ(ExitCodeOf(h), STILL_ACTIVE);

  EXPECT_EQ(ResumeThread(h), 1u);
  EXPECT_TRUE(Eventually([&] { return stepper.steps.load() > 0; }));
  EXPECT_TRUE(TerminateThread(h, 5));
  CloseHandle(h);
}

TEST_F(ThreadTest, SuspendCountsLikeWindowsAndHaltsAtTheNextCheck) {
  Stepper stepper;
  HANDLE h = CreateThread(nullptr, 0, &Stepper::Run, &stepper, 0, nullptr);
  ASSERT_TRUE(Eventually([&] { return stepper.steps.load() > 0; }));

  // Each call answers the count before it.
  EXPECT_EQ(SuspendThread(h), 0u);
  const int atSuspend = stepper.steps.load();
  EXPECT_EQ(SuspendThread(h), 1u);
  EXPECT_EQ(SuspendThread(h), 2u);
  std::this_thread::sleep_for(milliseconds(100));
  // At most the step already past its check completes.
  EXPECT_LE(stepper.steps.load(), atSuspend + 1);

  EXPECT_EQ(ResumeThread(h), 3u);
  EXPECT_EQ(ResumeThread(h), 2u);
  const int stillHalted = stepper.steps.load();
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(stepper.steps.load(), stillHalted);

  EXPECT_EQ(ResumeThread(h), 1u);
  EXPECT_EQ(ResumeThread(h), 0u);  // not suspended: nothing to undo
  EXPECT_TRUE(Eventually([&] { return stepper.steps.load() > stillHalted + 2; }));

  EXPECT_TRUE(TerminateThread(h, 3));
  CloseHandle(h);
}

TEST_F(ThreadTest, SleepIsACheckOfThePauseGate) {
  struct Sleeper {
    std::atomic<int> steps{0};
  } sleeper;
  HANDLE h = CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        auto* self = static_cast<Sleeper*>(p);
        while (!ThisThreadShouldStop()) {
          ++self->steps;
          Sleep(1);
        }
        return 0;
      },
      &sleeper, 0, nullptr);
  ASSERT_TRUE(Eventually([&] { return sleeper.steps.load() > 0; }));
  EXPECT_EQ(SuspendThread(h), 0u);
  const int atSuspend = sleeper.steps.load();
  std::this_thread::sleep_for(milliseconds(60));
  EXPECT_LE(sleeper.steps.load(), atSuspend + 1);
  EXPECT_EQ(ResumeThread(h), 1u);
  EXPECT_TRUE(Eventually([&] { return sleeper.steps.load() > atSuspend + 2; }));
  EXPECT_TRUE(TerminateThread(h, 0));
  CloseHandle(h);
}

TEST_F(ThreadTest, TerminateStopsAtTheNextCheckAndReportsTheCode) {
  struct Case {
    const char* what;
    DWORD flags;
    bool suspendFirst;
  };
  const Case cases[] = {
      {"running", 0, false},
      {"suspended while running", 0, true},
      {"created suspended", CREATE_SUSPENDED, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stepper stepper;
    HANDLE h = CreateThread(nullptr, 0, &Stepper::Run, &stepper, c.flags, nullptr);
    ASSERT_NE(h, nullptr);
    if (c.flags == 0) {
      ASSERT_TRUE(Eventually([&] { return stepper.steps.load() > 0; }));
    }
    if (c.suspendFirst) SuspendThread(h);

    const auto begin = std::chrono::steady_clock::now();
    EXPECT_TRUE(TerminateThread(h, 99));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, milliseconds(ThreadStopTimeout() + 1000));
    const int atStop = stepper.steps.load();
    std::this_thread::sleep_for(milliseconds(30));
    EXPECT_EQ(stepper.steps.load(), atStop);  // no further step
    if (c.flags & CREATE_SUSPENDED) {
      EXPECT_EQ(atStop, 0);
    }
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCodeOf(h), 99u);
    // Terminating an ended thread changes nothing.
    EXPECT_TRUE(TerminateThread(h, 1));
    EXPECT_EQ(ExitCodeOf(h), 99u);
    CloseHandle(h);
  }
}

TEST_F(ThreadTest, WaitsAndSleepsEndEarlyOnAStop) {
  struct Case {
    const char* what;
    LPTHREAD_START_ROUTINE body;
  };
  static HANDLE never = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  static std::atomic<DWORD> waitResult{0};
  static std::atomic<bool> started{false};
  const Case cases[] = {
      {"WaitForSingleObject",
       [](void*) -> DWORD {
         started = true;
         waitResult = WaitForSingleObject(never, INFINITE);
         return 0;
       }},
      {"Sleep",
       [](void*) -> DWORD {
         started = true;
         Sleep(600000);
         return 0;
       }},
      {"Sleep(INFINITE)",
       [](void*) -> DWORD {
         started = true;
         Sleep(INFINITE);
         return 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    started = false;
    HANDLE h = CreateThread(nullptr, 0, c.body, nullptr, 0, nullptr);
    ASSERT_TRUE(Eventually([] { return started.load(); }));
    EXPECT_TRUE(TerminateThread(h, 4));
    EXPECT_EQ(ExitCodeOf(h), 4u);
    CloseHandle(h);
  }
  EXPECT_EQ(waitResult.load(), WAIT_STOPPED);
}

TEST_F(ThreadTest, ABusyThreadOutlivesTheBoundButRunsNoFurtherStep) {
  SetThreadStopTimeout(50);
  struct Busy {
    std::mutex mutex;
    std::condition_variable cv;
    bool inside = false;
    bool release = false;
    std::atomic<int> steps{0};
  } busy;
  HANDLE h = CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        auto* b = static_cast<Busy*>(p);
        while (CheckPoint()) {
          ++b->steps;
          // A step that does not look at the stop token (a blocking library call).
          std::unique_lock<std::mutex> lock(b->mutex);
          b->inside = true;
          b->cv.notify_all();
          b->cv.wait(lock, [b] { return b->release; });
        }
        return 0;
      },
      &busy, 0, nullptr);
  {
    std::unique_lock<std::mutex> lock(busy.mutex);
    ASSERT_TRUE(busy.cv.wait_for(lock, milliseconds(kEnded), [&] { return busy.inside; }));
  }
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_FALSE(TerminateThread(h, 8));
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, milliseconds(kEnded));
  EXPECT_EQ(ExitCodeOf(h), STILL_ACTIVE);

  // The caller may let go of the handle; the thread keeps what it needs.
  HANDLE second = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &second, 0, FALSE, 0));
  CloseHandle(h);
  {
    std::lock_guard<std::mutex> lock(busy.mutex);
    busy.release = true;
  }
  busy.cv.notify_all();
  EXPECT_EQ(WaitForSingleObject(second, kEnded), WAIT_OBJECT_0);
  EXPECT_EQ(busy.steps.load(), 1);
  EXPECT_EQ(ExitCodeOf(second), 8u);
  CloseHandle(second);
}

TEST_F(ThreadTest, TerminatingItselfOnlyRequestsTheStop) {
  static HANDLE self = nullptr;
  static std::atomic<int> answer{-1};
  static std::atomic<bool> sawStop{false};
  HANDLE go = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  self = CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        WaitForSingleObject(static_cast<HANDLE>(p), INFINITE);
        answer = TerminateThread(self, 6);
        sawStop = ThisThreadShouldStop() && !CheckPoint();
        return 0;
      },
      go, 0, nullptr);
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(self, kEnded), WAIT_OBJECT_0);
  EXPECT_EQ(answer.load(), FALSE);
  EXPECT_TRUE(sawStop.load());
  EXPECT_EQ(ExitCodeOf(self), 6u);
  EXPECT_FALSE(ThisThreadShouldStop());  // never on a thread not made here
  CloseHandle(self);
  CloseHandle(go);
}

}  // namespace
}  // namespace win
