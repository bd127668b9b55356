// utility::CWorker: the thread base of the conversion task.
//
// A derived class puts its job in Run, which runs on the worker's own thread; Start makes the
// thread (or resumes a paused one), Pause halts it at its next check (platform/thread.h),
// Stop ends it the layer's safe way: it asks the thread to stop and waits for it, bounded.
// OnResume, OnPause and OnStop let the derived class act on its own parts (a tool it runs).
// When Run returns, the thread forgets itself, so a later Start runs Run again; a Start that
// comes while that thread is still on its way out waits for its end (bounded) first.
//
// The thread's handle is guarded by a lock of the worker's own, so the thread's end (which
// closes it) never races with Pause or Stop on other threads. A derived class stops its
// worker in its own destructor: Run is one of its operations.
#pragma once

#include <atomic>

#include "client/core/critical_lock.h"
#include "platform/thread.h"
#include "platform/wintypes.h"

namespace utility {

class CWorker {
 public:
  CWorker() = default;
  CWorker(const CWorker&) = delete;
  CWorker& operator=(const CWorker&) = delete;
  // Ends a thread that still runs (without OnStop).
  virtual ~CWorker();

  // Resumes an existing thread (and calls OnResume) or makes a new one, held before Run when
  // `createSuspended` is set (a later Start lets it go). False when no thread can be made.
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

  bool HasThread();

  std::atomic<int> started{0};
  std::atomic<int> running{0};
  std::atomic<int> suspended{0};
  std::atomic<int> stopped{0};

 private:
  static win::DWORD ThreadProc(void* parameter);

  core::CriticalLock lock_;       // guards thread_ and threadId_
  win::HANDLE thread_ = nullptr;  // null when there is no thread
  win::DWORD threadId_ = 0;
  std::atomic<win::DWORD> finished_{0};  // the id of a thread whose Run has returned
};

}  // namespace utility
