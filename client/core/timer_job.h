// TimerJob: a periodic job on a waitable timer and a thread of its own.
//
// The owner sets `interval` (milliseconds; 0 means 1000) and calls Start: the job's thread
// calls OnTimer 2 s after the start and then every interval, on that thread, so whatever
// OnTimer touches must be guarded by its owner. Fire times follow the layer's clock
// (platform/sync.h), so tests can drive them; a fire time missed while OnTimer was busy
// collapses into the next call.
//
// Stop wakes the thread and waits for it at most kStopWaitMs. A thread still busy in OnTimer
// then is asked to stop (platform/thread.h) and ends by itself when OnTimer returns: the job's
// thread holds its own handles of the timer and the stop event and reads nothing else of the
// job after OnTimer, so Stop may let go of everything at once. The destructor stops a running
// job; a derived class stops it in its own destructor, since OnTimer is one of its operations.
// Stop called from OnTimer itself waits for nothing: it asks, and the thread ends as soon as
// that OnTimer returns.
#pragma once

#include "platform/wintypes.h"

namespace core {

class TimerJob {
 public:
  static constexpr win::DWORD kFirstDelayMs = 2000;
  static constexpr win::DWORD kStopWaitMs = 1500;

  TimerJob() = default;
  TimerJob(const TimerJob&) = delete;
  TimerJob& operator=(const TimerJob&) = delete;
  virtual ~TimerJob();

  // True when the job runs (also when it ran already: a second Start changes nothing).
  bool Start();
  void Stop();
  bool IsRunning() const { return thread_ != nullptr; }

  virtual void OnTimer() {}

  int interval = 0;  // milliseconds between calls after the first; 0 means 1000

 private:
  static win::DWORD ThreadProc(void* parameter);

  win::HANDLE timer_ = nullptr;
  win::HANDLE stopEvent_ = nullptr;
  win::HANDLE thread_ = nullptr;
  win::DWORD threadId_ = 0;
};

}  // namespace core
