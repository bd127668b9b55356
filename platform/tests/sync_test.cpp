#include "platform/sync.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/thread.h"

namespace win {
namespace {

using std::chrono::milliseconds;

constexpr DWORD kEnded = 20000;  // generous bound for "it happened"

TEST(EventTest, ManualAndAutoResetLetWaitsThroughAsOnWindows) {
  struct Case {
    const char* what;
    BOOL manual;
    BOOL initial;
    bool set;
    DWORD first;
    DWORD second;
  };
  const Case cases[] = {
      {"manual, initially set", TRUE, TRUE, false, WAIT_OBJECT_0, WAIT_OBJECT_0},
      {"auto, initially set", FALSE, TRUE, false, WAIT_OBJECT_0, WAIT_TIMEOUT},
      {"manual, not set", TRUE, FALSE, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {"manual, then set", TRUE, FALSE, true, WAIT_OBJECT_0, WAIT_OBJECT_0},
      {"auto, then set", FALSE, FALSE, true, WAIT_OBJECT_0, WAIT_TIMEOUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE e = CreateEvent(nullptr, c.manual, c.initial, nullptr);
    ASSERT_NE(e, nullptr);
    if (c.set) {
      EXPECT_TRUE(SetEvent(e));
    }
    EXPECT_EQ(WaitForSingleObject(e, 0), c.first);
    EXPECT_EQ(WaitForSingleObject(e, 0), c.second);
    EXPECT_TRUE(ResetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    CloseHandle(e);
  }
  EXPECT_FALSE(SetEvent(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(EventTest, OneSetOfAnAutoResetEventReleasesOneOfTwoWaiters) {
  HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&] {
      if (WaitForSingleObject(e, kEnded) == WAIT_OBJECT_0) ++released;
    });
  }
  SetEvent(e);
  const auto deadline = std::chrono::steady_clock::now() + milliseconds(kEnded);
  while (released.load() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(1));
  }
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(released.load(), 1);
  SetEvent(e);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released.load(), 2);
  CloseHandle(e);
}

TEST(EventTest, WaitForAnyAnswersTheIndexOfTheSignalledObject) {
  HANDLE events[3] = {CreateEvent(nullptr, TRUE, FALSE, nullptr),
                      CreateEvent(nullptr, TRUE, FALSE, nullptr), nullptr};
  events[2] = CreateThread(
      nullptr, 0, [](void*) -> DWORD { return 0; }, nullptr, 0, nullptr);
  EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, kEnded), WAIT_OBJECT_0 + 2);
  SetEvent(events[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
  for (HANDLE h : events) CloseHandle(h);
}

TEST(CriticalSectionTest, IsRecursiveAndExcludesOtherThreads) {
  CRITICAL_SECTION cs;
  ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&cs, 0x80000000));
  auto otherThreadGetsIn = [&] {
    bool entered = false;
    std::thread([&] {
      entered = TryEnterCriticalSection(&cs) != FALSE;
      if (entered) LeaveCriticalSection(&cs);
    }).join();
    return entered;
  };
  EnterCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs));  // the owner enters again
  EXPECT_FALSE(otherThreadGetsIn());
  LeaveCriticalSection(&cs);
  EXPECT_FALSE(otherThreadGetsIn());  // still held once
  LeaveCriticalSection(&cs);
  EXPECT_TRUE(otherThreadGetsIn());
  DeleteCriticalSection(&cs);
}

TEST(CriticalSectionTest, GuardsACounterUnderContention) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  long counter = 0;  // deliberately not atomic: the lock alone protects it
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        CritSecLock outer(cs);
        CritSecLock inner(cs);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 80000);
  DeleteCriticalSection(&cs);
}

TEST(ClockTest, ManualClockDrivesSleepTickCountAndLocalTime) {
  // 2024-02-29 13:45:07.250 UTC.
  const auto wall = std::chrono::system_clock::time_point(milliseconds(1709214307250LL));
  ManualClock clock(wall);
  ScopedClock installed(clock);

  const char* oldTz = getenv("TZ");
  const std::string savedTz = oldTz ? oldTz : "";
  setenv("TZ", "UTC", 1);
  tzset();

  const ULONGLONG start = GetTickCount64();
  const auto realBegin = std::chrono::steady_clock::now();
  Sleep(2000);  // a retry delay of the client: instant here
  EXPECT_LT(std::chrono::steady_clock::now() - realBegin, milliseconds(1000));
  EXPECT_EQ(GetTickCount64() - start, 2000u);
  EXPECT_EQ(static_cast<DWORD>(GetTickCount64()), GetTickCount());

  SYSTEMTIME t;
  GetLocalTime(&t);
  EXPECT_EQ(t.wYear, 2024);
  EXPECT_EQ(t.wMonth, 2);
  EXPECT_EQ(t.wDay, 29);
  EXPECT_EQ(t.wDayOfWeek, 4);  // a Thursday
  EXPECT_EQ(t.wHour, 13);
  EXPECT_EQ(t.wMinute, 45);
  EXPECT_EQ(t.wSecond, 9);  // 07.250 plus the 2 s slept
  EXPECT_EQ(t.wMilliseconds, 250);

  if (oldTz) {
    setenv("TZ", savedTz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(ClockTest, RealSleepWaitsAndTheTickCountMoves) {
  const ULONGLONG start = GetTickCount64();
  const auto begin = std::chrono::steady_clock::now();
  Sleep(30);
  EXPECT_GE(std::chrono::steady_clock::now() - begin, milliseconds(30));
  EXPECT_GE(GetTickCount64() - start, 29u);
}

LARGE_INTEGER Relative(LONGLONG ms) {
  LARGE_INTEGER due;
  due.QuadPart = -ms * 10000;
  return due;
}

TEST(WaitableTimerTest, FiresAtItsDueTimeAndThenEveryPeriod) {
  ManualClock clock;
  ScopedClock installed(clock);
  HANDLE timer = CreateWaitableTimer(nullptr, FALSE, nullptr);
  ASSERT_NE(timer, nullptr);
  const LARGE_INTEGER due = Relative(2000);
  ASSERT_TRUE(SetWaitableTimer(timer, &due, 1000, nullptr, nullptr, FALSE));

  EXPECT_EQ(WaitForSingleObject(timer, 0), WAIT_TIMEOUT);
  clock.Advance(milliseconds(1999));
  EXPECT_EQ(WaitForSingleObject(timer, 50), WAIT_TIMEOUT);
  clock.Advance(milliseconds(1));
  EXPECT_EQ(WaitForSingleObject(timer, kEnded), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(timer, 0), WAIT_TIMEOUT);  // auto reset

  clock.Advance(milliseconds(1000));
  EXPECT_EQ(WaitForSingleObject(timer, kEnded), WAIT_OBJECT_0);

  // Five periods nobody waited for give one signal, not five.
  clock.Advance(milliseconds(5000));
  EXPECT_EQ(WaitForSingleObject(timer, kEnded), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(timer, 50), WAIT_TIMEOUT);

  ASSERT_TRUE(CancelWaitableTimer(timer));
  clock.Advance(milliseconds(3000));
  EXPECT_EQ(WaitForSingleObject(timer, 50), WAIT_TIMEOUT);
  CloseHandle(timer);
}

TEST(WaitableTimerTest, ManualResetTimerStaysSignalledUntilSetAgain) {
  ManualClock clock;
  ScopedClock installed(clock);
  HANDLE timer = CreateWaitableTimer(nullptr, TRUE, nullptr);
  const LARGE_INTEGER due = Relative(100);
  ASSERT_TRUE(SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE));
  clock.Advance(milliseconds(100));
  EXPECT_EQ(WaitForSingleObject(timer, kEnded), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(timer, 0), WAIT_OBJECT_0);
  // Cancelling keeps the state; setting again clears it until the new due time.
  CancelWaitableTimer(timer);
  EXPECT_EQ(WaitForSingleObject(timer, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE));
  EXPECT_EQ(WaitForSingleObject(timer, 0), WAIT_TIMEOUT);
  CloseHandle(timer);
}

TEST(WaitableTimerTest, RealClockTimerFiresAndBadArgumentsAreRefused) {
  HANDLE timer = CreateWaitableTimer(nullptr, FALSE, nullptr);
  const LARGE_INTEGER due = Relative(20);
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_TRUE(SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE));
  EXPECT_EQ(WaitForSingleObject(timer, kEnded), WAIT_OBJECT_0);
  // Due times count in whole milliseconds of the clock, so one may be lost to rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, milliseconds(19));

  PTIMERAPCROUTINE routine = [](void*, DWORD, DWORD) {};
  EXPECT_FALSE(SetWaitableTimer(timer, &due, 0, routine, nullptr, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(SetWaitableTimer(timer, &due, -1, nullptr, nullptr, FALSE));
  EXPECT_FALSE(SetWaitableTimer(nullptr, &due, 0, nullptr, nullptr, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(CreateWaitableTimer(nullptr, FALSE, L"named"), nullptr);
  CloseHandle(timer);
}

}  // namespace
}  // namespace win
