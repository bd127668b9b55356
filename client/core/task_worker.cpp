#include "client/core/task_worker.h"

#include "platform/handle.h"
#include "platform/thread.h"

namespace core {

TaskWorker::~TaskWorker() { Stop(); }

bool TaskWorker::AliveLocked() {
  win::DWORD code = 0;
  return thread_.handle && win::GetExitCodeThread(thread_.handle, &code) &&
         code == win::STILL_ACTIVE;
}

bool TaskWorker::Alive() {
  ScopedLock hold(lock_);
  return AliveLocked();
}

win::DWORD TaskWorker::ThreadId() {
  ScopedLock hold(lock_);
  return thread_.handle ? thread_.threadId : 0;
}

void TaskWorker::ResumeLocked() {
  if (thread_.suspended && thread_.handle) win::ResumeThread(thread_.handle);
  thread_.suspended = 0;
}

void TaskWorker::Suspend() {
  ScopedLock hold(lock_);
  if (!AliveLocked() || thread_.suspended) return;
  win::SuspendThread(thread_.handle);
  thread_.suspended = 1;
}

bool TaskWorker::Start(win::LPTHREAD_START_ROUTINE procedure, void* parameter) {
  ScopedLock hold(lock_);
  if (AliveLocked()) {
    if (phase_ == Phase::kLoop) return thread_.Start(procedure, parameter);
    // A worker halted in its tail goes on to its end (and runs the job again from there).
    ResumeLocked();
    if (phase_ == Phase::kTail) {
      again_ = true;
      return true;
    }
    // Ending: the thread only returns now. It is waited for, so that one thread of the task
    // runs at a time; one that is slow to go is let go of, since it touches nothing more.
    win::WaitForSingleObject(thread_.handle, win::ThreadStopTimeout());
    if (AliveLocked()) {
      win::CloseHandle(thread_.handle);
      thread_.handle = nullptr;
    }
  }
  phase_ = Phase::kLoop;
  again_ = false;
  return thread_.Start(procedure, parameter);
}

void TaskWorker::EnterTail() {
  ScopedLock hold(lock_);
  phase_ = Phase::kTail;
  again_ = false;
}

bool TaskWorker::Finish() {
  ScopedLock hold(lock_);
  if (again_ && !win::ThisThreadShouldStop()) {
    again_ = false;
    phase_ = Phase::kLoop;
    return true;
  }
  phase_ = Phase::kEnding;
  return false;
}

bool TaskWorker::Stop() {
  win::HANDLE thread = nullptr;
  {
    ScopedLock hold(lock_);
    thread = thread_.handle;
    again_ = false;
  }
  // Outside the lock: the worker's Finish takes it on the way out.
  const bool ended = !thread || win::TerminateThread(thread, 0);
  ScopedLock hold(lock_);
  if (ended && thread_.handle == thread) {
    if (thread) win::CloseHandle(thread);
    thread_.handle = nullptr;
    thread_.threadId = 0;
    thread_.running = 0;
    thread_.stopped = 1;
    thread_.suspended = 0;
    phase_ = Phase::kLoop;
  }
  return ended;
}

}  // namespace core
