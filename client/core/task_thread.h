// TaskThread: the thread slot of a transfer task, of the main window's statistics thread and
// of utility::CWorker.
//
// Start keeps a thread that is still in its procedure (resuming it when its owner suspended
// it) and makes a new one only when there is none or the old one has ended. Stop ends the
// thread the layer's safe way (platform/thread.h): it asks the thread to stop and waits for
// it, bounded; the thread's own checks make sure it runs no further step.
//
// Three moments are kept apart, so that a task never runs twice at once and never keeps a
// running place without running:
//   - A thread whose stop timed out is still ending: the slot keeps its handle, and a Start
//     waits for it (bounded again) and answers false, making nothing, while it still runs.
//   - A procedure that has made its last report (success, failure) and only cleans up calls
//     TaskThread::Finishing() just before that report. A Start from then on (the owner has
//     seen the report and starts the task again) runs the procedure once more when it has
//     returned, on the same thread; a Start before it (a paused task resumed) lets the thread
//     go on where it is.
//   - A thread whose procedure has returned is past everything: a Start waits for its end and
//     makes a new one.
// The destructor asks a thread that still runs to stop and waits for its end however long it
// takes, so the procedure never outlives the slot's owner: an owner whose thread cannot stop
// is a fault to see, not memory to corrupt. (On the thread itself it cannot wait; the slot's
// shared part stays alive for the thread.)
//
// The slot is driven from the user-interface thread and under the task queue's lock; it
// holds no lock of its own for its fields (utility::CWorker adds one).
#pragma once

#include <memory>

#include "platform/thread.h"
#include "platform/wintypes.h"

namespace core {

namespace detail {
struct TaskRun;  // what the slot shares with its thread
}

struct TaskThread {
  win::HANDLE handle = nullptr;  // null when there is no thread
  win::DWORD threadId = 0;
  int suspended = 0;  // 1 while the owner has suspended the thread
  int running = 0;
  int stopped = 0;

  TaskThread();
  ~TaskThread();
  TaskThread(const TaskThread&) = delete;
  TaskThread& operator=(const TaskThread&) = delete;

  // False when no thread could be made, or while a stopped thread still ends. With
  // `createSuspended` a new thread is held before its procedure until the next Start.
  bool Start(win::LPTHREAD_START_ROUTINE procedure, void* parameter, bool createSuspended = false);
  void Stop();
  // Posts a thread message with lParam 0 to the thread; dropped when there is no thread.
  void PostMessage(win::UINT message, win::WPARAM wParam);
  // True while the thread is in its procedure and has not been asked to stop.
  bool InProcedure() const;

  // Called by a procedure running on a TaskThread just before its last report; see above.
  // Anywhere else it does nothing.
  static void Finishing();

 private:
  // Forgets an ended thread.
  void Release();

  std::shared_ptr<detail::TaskRun> run_;
};

}  // namespace core
