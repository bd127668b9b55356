#include "client/core/worker.h"

namespace utility {

using core::ScopedLock;

CWorker::~CWorker() = default;  // the slot stops its thread and waits for it

win::DWORD CWorker::ThreadProc(void* parameter) { return static_cast<CWorker*>(parameter)->Run(); }

bool CWorker::HasThread() {
  ScopedLock hold(lock_);
  return thread_.InProcedure();
}

bool CWorker::Start(bool createSuspended) {
  bool resumed = false;
  {
    ScopedLock hold(lock_);
    const win::DWORD before = thread_.InProcedure() ? thread_.threadId : 0;
    if (!thread_.Start(&CWorker::ThreadProc, this, createSuspended)) return false;
    resumed = before != 0 && thread_.threadId == before;
    if (!resumed) started = 1;
    suspended = thread_.suspended;
    running = thread_.running;
    stopped = 0;
  }
  // The hooks run outside the lock: they may wait for the worker, whose end takes the lock.
  if (resumed) OnResume();
  return true;
}

void CWorker::Pause() {
  if (!HasThread()) return;
  OnPause();
  ScopedLock hold(lock_);
  if (!thread_.InProcedure() || suspended) return;
  suspended = 1;
  running = 0;
  stopped = 0;
  win::SuspendThread(thread_.handle);
  thread_.suspended = 1;
}

void CWorker::Stop() {
  if (!HasThread()) return;
  OnStop();
  ScopedLock hold(lock_);
  if (!thread_.InProcedure()) return;
  started = 0;
  suspended = 0;
  running = 0;
  stopped = 1;
  thread_.Stop();
}

}  // namespace utility
