#include "client/core/worker.h"

namespace utility {

using core::ScopedLock;

CWorker::~CWorker() {
  win::HANDLE thread = nullptr;
  {
    ScopedLock hold(lock_);
    thread = thread_;
    thread_ = nullptr;
    threadId_ = 0;
  }
  if (thread) {
    win::TerminateThread(thread, 0);
    win::CloseHandle(thread);
  }
}

win::DWORD CWorker::ThreadProc(void* parameter) {
  CWorker* worker = static_cast<CWorker*>(parameter);
  const win::DWORD me = win::GetCurrentThreadId();
  const win::DWORD result = worker->Run();
  worker->finished_ = me;
  ScopedLock hold(worker->lock_);
  // Forget the thread unless Stop or a new Start has already taken it over.
  if (worker->threadId_ == me) {
    win::CloseHandle(worker->thread_);
    worker->thread_ = nullptr;
    worker->threadId_ = 0;
  }
  return result;
}

bool CWorker::HasThread() {
  ScopedLock hold(lock_);
  return thread_ != nullptr;
}

bool CWorker::Start(bool createSuspended) {
  bool resumed = false;
  bool made = true;
  win::HANDLE ending = nullptr;
  {
    ScopedLock hold(lock_);
    if (thread_ && finished_ == threadId_) {
      // Run has returned and the thread is on its way out: start afresh. The old thread still
      // takes our lock once more, so its end is awaited below, before the worker may go.
      ending = thread_;
      thread_ = nullptr;
      threadId_ = 0;
    }
    bool held = false;
    if (thread_) {
      win::ResumeThread(thread_);
      resumed = true;
    } else {
      thread_ = win::CreateThread(nullptr, 0, &CWorker::ThreadProc, this,
                                  createSuspended ? win::CREATE_SUSPENDED : 0, &threadId_);
      if (!thread_) {
        threadId_ = 0;
        made = false;
      } else {
        started = 1;
        held = createSuspended;
      }
    }
    if (made) {
      suspended = held ? 1 : 0;
      running = held ? 0 : 1;
      stopped = 0;
    }
  }
  if (ending) {
    win::WaitForSingleObject(ending, win::INFINITE);
    win::CloseHandle(ending);
  }
  if (!made) return false;
  // The hooks run outside the lock: they may wait for the worker, whose end takes the lock.
  if (resumed) OnResume();
  return true;
}

void CWorker::Pause() {
  if (!HasThread()) return;
  OnPause();
  ScopedLock hold(lock_);
  if (!thread_ || suspended) return;
  suspended = 1;
  running = 0;
  stopped = 0;
  win::SuspendThread(thread_);
}

void CWorker::Stop() {
  if (!HasThread()) return;
  OnStop();
  win::HANDLE thread = nullptr;
  {
    ScopedLock hold(lock_);
    win::DWORD code = 0;
    if (!thread_ || !win::GetExitCodeThread(thread_, &code) || code != win::STILL_ACTIVE) return;
    started = 0;
    suspended = 0;
    running = 0;
    stopped = 1;
    thread = thread_;
    thread_ = nullptr;
    threadId_ = 0;
  }
  win::TerminateThread(thread, 0);
  win::CloseHandle(thread);
}

}  // namespace utility
