// utility::CWorker: the thread base of the conversion task.
//
// A derived class puts its job in Run, which runs on the worker's own thread (a TaskThread,
// client/core/task_thread.h); Start makes the thread (or resumes a paused one), Pause halts it
// at its next check (platform/thread.h), Stop ends it the layer's safe way: it asks the thread
// to stop and waits for it, bounded. OnResume, OnPause and OnStop let the derived class act on
// its own parts (a tool it runs).
//
// The thread's moments are the slot's: a thread whose stop timed out is still the worker's,
// and no Start runs a second Run beside it (Start answers false until it has ended); Run calls
// Finishing() just before its last report, so that a Start after that report runs Run again
// once it has returned; after Run has returned a Start makes a new thread. The destructor asks
// a thread that still runs to stop and waits for its end however long it takes. A derived
// class stops its worker in its own destructor: Run is one of its operations.
//
// The slot is guarded by a lock of the worker's own, so Start, Pause and Stop may come from
// several threads.
#pragma once

#include <atomic>

#include "client/core/critical_lock.h"
#include "client/core/task_thread.h"
#include "platform/wintypes.h"

namespace utility {

class CWorker {
 public:
  CWorker() = default;
  CWorker(const CWorker&) = delete;
  CWorker& operator=(const CWorker&) = delete;
  // Ends a thread that still runs (without OnStop) and waits for it.
  virtual ~CWorker();

  // Resumes an existing thread (and calls OnResume) or makes a new one, held before Run when
  // `createSuspended` is set (a later Start lets it go). False when no thread can be made or a
  // stopped one still ends.
  virtual bool Start(bool createSuspended);
  // Calls OnPause and suspends the thread once, however often it is called.
  virtual void Pause();
  // Calls OnStop and ends a thread that is still running.
  virtual void Stop();
  // The job; the base does nothing and answers 1.
  virtual win::DWORD Run() { return 1; }
  virtual void OnResume() {}
  virtual void OnPause() {}
  virtual void OnStop() {}

  // True while the worker's thread runs its job and has not been asked to stop.
  bool HasThread();

  std::atomic<int> started{0};
  std::atomic<int> running{0};
  std::atomic<int> suspended{0};
  std::atomic<int> stopped{0};

 protected:
  // Run calls it just before its last report (success, failure).
  static void Finishing() { core::TaskThread::Finishing(); }

 private:
  static win::DWORD ThreadProc(void* parameter);

  core::CriticalLock lock_;  // guards thread_; declared first, so it outlives the thread
  core::TaskThread thread_;
};

}  // namespace utility
