#include "platform/sync.h"

#include <time.h>

#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/named.h"
#include "platform/thread.h"

namespace win {

namespace {

// ---- Clock ----

RealClock& TheRealClock() {
  static RealClock* clock = new RealClock;  // lives to the process end
  return *clock;
}

std::atomic<Clock*> g_clock{nullptr};

void WakeTimerService();

// ---- Events ----

class EventObject : public KernelObject {
 public:
  EventObject(bool manualReset, bool initialState)
      : manual_(manualReset), signaled_(initialState) {}
  explicit EventObject(std::unique_ptr<detail::NamedEventFile> file)
      : manual_(file->ManualReset()), file_(std::move(file)) {}

  bool IsSignaledLocked() const override { return file_ ? file_->IsSignaled() : signaled_; }
  void OnWaitSatisfiedLocked() override {
    if (!manual_) SetLocked(false);
  }
  void SetLocked(bool signaled) {
    if (file_) {
      file_->SetSignaled(signaled);
    } else {
      signaled_ = signaled;
    }
  }

 private:
  const bool manual_;
  bool signaled_ = false;  // unnamed events; guarded by the signal lock
  const std::unique_ptr<detail::NamedEventFile> file_;
};

// The named events this process holds, so that a second create or open in the same process
// reaches the same object.
struct NamedEvents {
  std::mutex mutex;
  std::map<std::wstring, std::weak_ptr<EventObject>> byName;
};

NamedEvents& TheNamedEvents() {
  static NamedEvents* events = new NamedEvents;
  return *events;
}

std::shared_ptr<EventObject> FindNamedLocked(NamedEvents& events, const std::wstring& name) {
  auto it = events.byName.find(name);
  if (it == events.byName.end()) return nullptr;
  auto object = it->second.lock();
  if (!object) events.byName.erase(it);
  return object;
}

BOOL ChangeEvent(HANDLE event, bool signaled) {
  auto object = ObjectAs<EventObject>(event);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> lock(KernelObject::SignalMutex());
    object->SetLocked(signaled);
  }
  if (signaled) KernelObject::NotifyAll();
  return TRUE;
}

// ---- Waitable timers ----

class TimerObject : public KernelObject {
 public:
  explicit TimerObject(bool manualReset) : manual(manualReset) {}
  bool IsSignaledLocked() const override { return signaled; }
  void OnWaitSatisfiedLocked() override {
    if (!manual) signaled = false;
  }

  const bool manual;
  bool signaled = false;  // guarded by the signal lock

  // Guarded by the timer service's mutex.
  bool armed = false;
  bool listed = false;
  std::chrono::milliseconds due{0};
  std::chrono::milliseconds period{0};
};

// One thread that signals the armed timers at their due times on the current clock. It
// sleeps until the earliest due time, and is woken early when a timer is armed or cancelled
// and when the clock changes (a ManualClock advancing, another clock installed).
class TimerService {
 public:
  static TimerService& Instance() {
    static TimerService* service = new TimerService;  // lives to the process end
    return *service;
  }

  void Arm(const std::shared_ptr<TimerObject>& timer, std::chrono::milliseconds delay,
           std::chrono::milliseconds period) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!started_) {
        std::thread([this] { Run(); }).detach();
        started_ = true;
      }
      timer->armed = true;
      timer->due = CurrentClock().Now() + delay;
      timer->period = period;
      if (!timer->listed) {
        timers_.push_back(timer);
        timer->listed = true;
      }
      std::lock_guard<std::mutex> signal(KernelObject::SignalMutex());
      timer->signaled = false;
    }
    wake_.notify_all();
  }

  void Cancel(TimerObject& timer) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      timer.armed = false;
    }
    wake_.notify_all();
  }

  void Wake() {
    { std::lock_guard<std::mutex> lock(mutex_); }
    wake_.notify_all();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      const auto now = CurrentClock().Now();
      std::optional<std::chrono::milliseconds> earliest;
      std::vector<std::shared_ptr<TimerObject>> fired;
      for (auto it = timers_.begin(); it != timers_.end();) {
        std::shared_ptr<TimerObject> timer = it->lock();
        if (!timer || !timer->armed) {
          if (timer) timer->listed = false;
          it = timers_.erase(it);
          continue;
        }
        if (timer->due <= now) {
          fired.push_back(timer);
          if (timer->period.count() > 0) {
            // Fire times missed while the thread slept collapse into this one signal.
            while (timer->due <= now) timer->due += timer->period;
          } else {
            timer->armed = false;
          }
        }
        if (timer->armed && (!earliest || timer->due < *earliest)) earliest = timer->due;
        ++it;
      }
      if (!fired.empty()) {
        {
          std::lock_guard<std::mutex> signal(KernelObject::SignalMutex());
          for (const auto& timer : fired) timer->signaled = true;
        }
        KernelObject::NotifyAll();
      }
      if (earliest) {
        wake_.wait_for(lock, *earliest - now);
      } else {
        wake_.wait(lock);
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::weak_ptr<TimerObject>> timers_;
  bool started_ = false;
};

void WakeTimerService() { TimerService::Instance().Wake(); }

// 100 ns units between 1601-01-01 and 1970-01-01 (UTC).
constexpr LONGLONG kFileTimeUnixEpoch = 116444736000000000LL;

}  // namespace

// ---- Clock ----

std::chrono::milliseconds RealClock::Now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

std::chrono::system_clock::time_point RealClock::WallNow() {
  return std::chrono::system_clock::now();
}

bool RealClock::Sleep(std::chrono::milliseconds duration) {
  return detail::SleepUnlessStopped(duration);
}

ManualClock::ManualClock(std::chrono::system_clock::time_point wallStart) : wallStart_(wallStart) {}

std::chrono::milliseconds ManualClock::Now() {
  std::lock_guard<std::mutex> lock(mutex_);
  return elapsed_;
}

std::chrono::system_clock::time_point ManualClock::WallNow() {
  std::lock_guard<std::mutex> lock(mutex_);
  return wallStart_ + elapsed_;
}

bool ManualClock::Sleep(std::chrono::milliseconds duration) {
  Advance(duration);
  std::this_thread::yield();
  return !ThisThreadShouldStop();
}

void ManualClock::Advance(std::chrono::milliseconds duration) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    elapsed_ += duration;
  }
  if (this == g_clock.load(std::memory_order_acquire)) WakeTimerService();
}

Clock& CurrentClock() {
  Clock* clock = g_clock.load(std::memory_order_acquire);
  return clock ? *clock : TheRealClock();
}

Clock* SetClock(Clock* clock) {
  Clock* previous = g_clock.exchange(clock, std::memory_order_acq_rel);
  WakeTimerService();
  return previous;
}

void Sleep(DWORD milliseconds) {
  if (!CheckPoint()) return;
  if (milliseconds == INFINITE) {
    detail::SleepUntilStopped();
    return;
  }
  if (milliseconds == 0) {
    std::this_thread::yield();
  } else if (!CurrentClock().Sleep(std::chrono::milliseconds(milliseconds))) {
    return;
  }
  CheckPoint();
}

ULONGLONG GetTickCount64() { return static_cast<ULONGLONG>(CurrentClock().Now().count()); }

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

void GetLocalTime(SYSTEMTIME* time) {
  if (!time) return;
  const auto wall = CurrentClock().WallNow();
  const auto sinceEpoch =
      std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count();
  const time_t seconds = static_cast<time_t>(sinceEpoch / 1000);
  struct tm local {};
  localtime_r(&seconds, &local);
  time->wYear = static_cast<WORD>(local.tm_year + 1900);
  time->wMonth = static_cast<WORD>(local.tm_mon + 1);
  time->wDayOfWeek = static_cast<WORD>(local.tm_wday);
  time->wDay = static_cast<WORD>(local.tm_mday);
  time->wHour = static_cast<WORD>(local.tm_hour);
  time->wMinute = static_cast<WORD>(local.tm_min);
  time->wSecond = static_cast<WORD>(local.tm_sec);
  time->wMilliseconds = static_cast<WORD>(sinceEpoch % 1000);
}

// ---- Critical sections ----

void InitializeCriticalSection(CRITICAL_SECTION*) {}

BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION*, DWORD) { return TRUE; }

void EnterCriticalSection(CRITICAL_SECTION* section) { section->mutex.lock(); }

BOOL TryEnterCriticalSection(CRITICAL_SECTION* section) {
  return section->mutex.try_lock() ? TRUE : FALSE;
}

void LeaveCriticalSection(CRITICAL_SECTION* section) { section->mutex.unlock(); }

void DeleteCriticalSection(CRITICAL_SECTION*) {}

// ---- Events ----

HANDLE CreateEvent(SECURITY_ATTRIBUTES*, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_SUCCESS);
    return MakeHandle(std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE));
  }
  NamedEvents& events = TheNamedEvents();
  std::lock_guard<std::mutex> lock(events.mutex);
  if (auto existing = FindNamedLocked(events, name)) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return MakeHandle(std::move(existing));
  }
  bool existed = false;
  DWORD error = ERROR_SUCCESS;
  auto file = detail::NamedEventFile::Create(name, manualReset != FALSE, initialState != FALSE,
                                             &existed, &error);
  if (!file) {
    SetLastError(error);
    return nullptr;
  }
  auto object = std::make_shared<EventObject>(std::move(file));
  events.byName[name] = object;
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return MakeHandle(std::move(object));
}

HANDLE OpenEvent(DWORD, BOOL, LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  NamedEvents& events = TheNamedEvents();
  std::lock_guard<std::mutex> lock(events.mutex);
  if (auto existing = FindNamedLocked(events, name)) return MakeHandle(std::move(existing));
  DWORD error = ERROR_SUCCESS;
  auto file = detail::NamedEventFile::Open(name, &error);
  if (!file) {
    SetLastError(error);
    return nullptr;
  }
  auto object = std::make_shared<EventObject>(std::move(file));
  events.byName[name] = object;
  return MakeHandle(std::move(object));
}

BOOL SetEvent(HANDLE event) { return ChangeEvent(event, true); }

BOOL ResetEvent(HANDLE event) { return ChangeEvent(event, false); }

// ---- Waitable timers ----

HANDLE CreateWaitableTimer(SECURITY_ATTRIBUTES*, BOOL manualReset, LPCWSTR name) {
  if (name && *name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return MakeHandle(std::make_shared<TimerObject>(manualReset != FALSE));
}

BOOL SetWaitableTimer(HANDLE timer, const LARGE_INTEGER* dueTime, LONG periodMs,
                      PTIMERAPCROUTINE completion, void*, BOOL) {
  auto object = ObjectAs<TimerObject>(timer);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!dueTime || periodMs < 0 || completion) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  LONGLONG delayMs;
  if (dueTime->QuadPart < 0) {
    // Rounded up, so a timer never fires before its due time.
    delayMs = (-dueTime->QuadPart + 9999) / 10000;
  } else {
    const LONGLONG unixMs = (dueTime->QuadPart - kFileTimeUnixEpoch) / 10000;
    const LONGLONG nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               CurrentClock().WallNow().time_since_epoch())
                               .count();
    delayMs = unixMs > nowMs ? unixMs - nowMs : 0;
  }
  TimerService::Instance().Arm(object, std::chrono::milliseconds(delayMs),
                               std::chrono::milliseconds(periodMs));
  return TRUE;
}

BOOL CancelWaitableTimer(HANDLE timer) {
  auto object = ObjectAs<TimerObject>(timer);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  TimerService::Instance().Cancel(*object);
  return TRUE;
}

}  // namespace win
