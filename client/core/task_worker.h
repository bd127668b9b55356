// TaskWorker: the worker thread of a transfer task, and the hand-over between a Start and a
// worker that is about to end.
//
// A transfer task's worker runs its job in a loop that parks while the task is paused and goes
// on when the queue starts the task again (TaskThread::Start keeps a live thread). Past its
// last look at the pause state, in its tail (the failure or success steps), a Start would be
// lost: the thread still lives, so a plain TaskThread keeps it, and the thread then ends. With
// TaskWorker the worker marks its phases and every Start counts:
//
//   DWORD Body(void* p) {                  // the thread procedure given to Start
//     auto* task = static_cast<Task*>(p);
//     do {
//       ... the loop: park while paused, transfer ...
//       task->worker.EnterTail();          // from here on the pause state is not looked at
//       ... log, notify the list ...
//     } while (task->worker.Finish());     // true: a Start came during the tail, run again
//     return 0;
//   }
//
// - A Start while the worker is in its loop keeps the thread (it goes on once the task's own
//   pause state lets it).
// - A Start during the tail makes Finish answer true: the worker runs its job again.
// - A Start after Finish answered false waits (bounded) for that thread to end and starts a
//   new one. The wait is safe under the task queue's lock: a finished worker takes no lock.
//
// Suspend halts the thread at its next check (platform/thread.h: CheckPoint, sleeps, between
// a task's steps) until the next Start, wherever the worker stands; a halted worker holds no
// lock, since it halts only where it checks.
//
// Stop asks the thread to stop and waits for it (platform/thread.h, bounded); it answers
// whether no thread of the worker is left, so that its owner frees the task only then. Stop
// must not be called while holding a lock the worker may take (the queue's, the list's).
#pragma once

#include "client/core/critical_lock.h"
#include "client/core/task_thread.h"

namespace core {

class TaskWorker {
 public:
  TaskWorker() = default;
  // Stops the thread (see Stop).
  ~TaskWorker();
  TaskWorker(const TaskWorker&) = delete;
  TaskWorker& operator=(const TaskWorker&) = delete;

  // Starts the worker on `procedure(parameter)`, or lets the one that runs go on (above).
  // False only when a new thread could not be made.
  bool Start(win::LPTHREAD_START_ROUTINE procedure, void* parameter);

  // Called by the worker when it leaves its loop for the tail.
  void EnterTail();
  // Called by the worker as its last step: true when a Start came during the tail (the worker
  // then runs its job again from the start), false when the worker ends.
  bool Finish();

  // Halts the live thread at its next check until a Start; nothing when there is none or it
  // is halted already.
  void Suspend();

  // Asks the thread to stop and waits for it, bounded: true when no thread is left running.
  bool Stop();

  // Whether a thread of the worker exists and has not ended.
  bool Alive();
  // The thread's id (0 when none).
  win::DWORD ThreadId();

 private:
  enum class Phase { kLoop, kTail, kEnding };

  bool AliveLocked();
  void ResumeLocked();

  CriticalLock lock_;
  TaskThread thread_;
  Phase phase_ = Phase::kLoop;
  bool again_ = false;
};

}  // namespace core
