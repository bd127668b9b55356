// PauseEvent: what a transfer task's pause, wait and stop tell its worker, and where the worker
// parks until the task runs again.
//
// Two manual-reset events that are always each other's opposite: the pause event, which a
// running transfer looks at (its libcurl progress callback answers "abort" while it is set),
// and the run event, which a parked worker waits on. The queue's thread sets and resets them;
// the worker only looks and waits.
//
//     task->pauseEvent.Set();        // Pause, Wait: the transfer ends at its next callback
//     if (!pauseEvent.WaitWhileSet()) return;  // in the worker: parked until Reset or a stop
//
// A new PauseEvent is reset (the task may run).
#pragma once

#include "platform/handle.h"

namespace core {

class PauseEvent {
 public:
  // How often a parked worker looks again whether it is asked to stop.
  static constexpr win::DWORD kParkLookMs = 1000;

  PauseEvent();
  ~PauseEvent();
  PauseEvent(const PauseEvent&) = delete;
  PauseEvent& operator=(const PauseEvent&) = delete;

  // Pauses: the pause event set, the run event reset.
  void Set();
  // Lets the task run: the pause event reset, the run event set (a parked worker goes on).
  void Reset();
  // Whether the pause event is set.
  bool IsSet() const;

  // On the worker thread: parks while the pause event is set. False when the thread is asked
  // to stop (platform/thread.h), before or while it waits; true when the task may run.
  bool WaitWhileSet() const;

 private:
  win::HANDLE pause_ = nullptr;
  win::HANDLE run_ = nullptr;
};

}  // namespace core
