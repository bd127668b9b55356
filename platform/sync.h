// Synchronisation and time: critical sections, events, waitable timers, Sleep and the tick
// count, all over one replaceable clock.
//
// Critical sections are recursive mutexes; the spin count is accepted and ignored.
//
// Events and waitable timers are kernel objects (platform/handle.h): wait on them with
// WaitForSingleObject / WaitForMultipleObjects. A manual-reset object stays signalled until it
// is reset; an auto-reset one lets exactly one wait through and resets itself. A named event
// is shared with every process of the same user (see platform/named.h for how).
//
// Time: GetTickCount, Sleep, GetLocalTime and the waitable timers read one process-wide
// Clock. The default clock is the real one; tests install a ManualClock, on which Sleep
// advances the time at once, so that code with retries of seconds keeps its real delays
// and its tests still run in milliseconds. The time limits of WaitFor... are always real time.
#pragma once

#include <chrono>
#include <mutex>

#include "platform/handle.h"
#include "platform/wintypes.h"

namespace win {

struct SECURITY_ATTRIBUTES;  // accepted and ignored

// ---- Clock and sleeper ----

class Clock {
 public:
  Clock() = default;
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;
  virtual ~Clock() = default;
  // Monotonic time since an arbitrary start.
  virtual std::chrono::milliseconds Now() = 0;
  // Wall-clock time (GetLocalTime).
  virtual std::chrono::system_clock::time_point WallNow() = 0;
  // Waits `duration`; answers false when it ended early because the calling thread was asked
  // to stop (see platform/thread.h).
  virtual bool Sleep(std::chrono::milliseconds duration) = 0;
};

// The real clock: steady_clock, system_clock, and a sleep that ends early on a stop.
class RealClock : public Clock {
 public:
  std::chrono::milliseconds Now() override;
  std::chrono::system_clock::time_point WallNow() override;
  bool Sleep(std::chrono::milliseconds duration) override;
};

// A clock for tests: time moves only when Advance or Sleep is called, by exactly the amount
// given. Sleep returns at once (after a yield, so sleeping loops let other threads run).
class ManualClock : public Clock {
 public:
  explicit ManualClock(std::chrono::system_clock::time_point wallStart =
                           std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 *
                                                                                    40)));
  std::chrono::milliseconds Now() override;
  std::chrono::system_clock::time_point WallNow() override;
  bool Sleep(std::chrono::milliseconds duration) override;
  void Advance(std::chrono::milliseconds duration);

 private:
  std::mutex mutex_;
  std::chrono::milliseconds elapsed_{0};
  std::chrono::system_clock::time_point wallStart_;
};

// The clock in use. SetClock installs another one (null restores the real clock) and answers
// the previous one; the caller keeps ownership and must uninstall it before destroying it.
Clock& CurrentClock();
Clock* SetClock(Clock* clock);

// Installs a clock for the lifetime of a scope (tests).
class ScopedClock {
 public:
  explicit ScopedClock(Clock& clock) : previous_(SetClock(&clock)) {}
  ~ScopedClock() { SetClock(previous_); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* previous_;
};

// Sleeps through the current clock. Sleep(0) yields; Sleep(INFINITE) lasts until a stop. On a
// thread made by CreateThread the sleep ends early when a stop is requested and, while the
// thread is suspended, does not return before it is resumed.
void Sleep(DWORD milliseconds);
// Milliseconds of the current clock; GetTickCount wraps after 49.7 days as on Windows.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
// Local date and time of the current clock's wall time, to the millisecond.
void GetLocalTime(SYSTEMTIME* time);

// ---- Critical sections ----

// A recursive lock: the owning thread may enter again and must leave as often as it entered.
struct CRITICAL_SECTION {
  std::recursive_mutex mutex;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(CRITICAL_SECTION* section);
BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* section, DWORD spinCount);
void EnterCriticalSection(CRITICAL_SECTION* section);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);

// Holds a critical section for the lifetime of a scope.
class CritSecLock {
 public:
  explicit CritSecLock(CRITICAL_SECTION& section) : section_(section) {
    EnterCriticalSection(&section_);
  }
  ~CritSecLock() { LeaveCriticalSection(&section_); }
  CritSecLock(const CritSecLock&) = delete;
  CritSecLock& operator=(const CritSecLock&) = delete;

 private:
  CRITICAL_SECTION& section_;
};

// ---- Events ----

constexpr DWORD SYNCHRONIZE = 0x00100000;
constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003;

// Creates an event, or with a name that already exists (in this or another process of the
// user) answers a new handle to that event, ignores `manualReset` and `initialState`, and sets
// the last error to ERROR_ALREADY_EXISTS (else to ERROR_SUCCESS). A named event fails with
// ERROR_ACCESS_DENIED when the private runtime folder is unusable (platform/named.h).
HANDLE CreateEvent(SECURITY_ATTRIBUTES* security, BOOL manualReset, BOOL initialState,
                   LPCWSTR name);
// Opens an existing named event; null with ERROR_FILE_NOT_FOUND when no live process holds
// it. The access rights are accepted and ignored.
HANDLE OpenEvent(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// ---- Waitable timers ----

// Completion routines are not offered: SetWaitableTimer refuses one.
using PTIMERAPCROUTINE = void (*)(void* argument, DWORD timerLowValue, DWORD timerHighValue);

// An unnamed timer (names are refused with ERROR_INVALID_PARAMETER). Manual reset: stays
// signalled from its due time until set again; otherwise each due time lets one wait through.
HANDLE CreateWaitableTimer(SECURITY_ATTRIBUTES* security, BOOL manualReset, LPCWSTR name);
// Arms the timer and makes it not signalled. `dueTime` negative: relative, in units of 100 ns
// (-20000000 = 2 s from now); positive: absolute UTC in 100 ns units since 1601 (a time in the
// past fires at once). `periodMs` > 0 fires again every period after the first due time;
// fire times missed while nobody waited collapse into one signal. `resume` is ignored.
BOOL SetWaitableTimer(HANDLE timer, const LARGE_INTEGER* dueTime, LONG periodMs,
                      PTIMERAPCROUTINE completion, void* completionArgument, BOOL resume);
// Disarms the timer; its signal state stays as it is.
BOOL CancelWaitableTimer(HANDLE timer);

}  // namespace win
