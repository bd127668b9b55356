#include "client/core/task_thread.h"

#include <mutex>

#include "platform/message.h"

namespace core {

namespace detail {

struct TaskRun {
  std::mutex mutex;  // guards everything below
  win::LPTHREAD_START_ROUTINE procedure = nullptr;
  void* parameter = nullptr;
  bool finishing = false;  // the procedure's last report is coming
  bool runAgain = false;   // a Start came after that: run the procedure once more
  bool done = false;       // the procedure has returned for good
  bool stopping = false;   // a stop was asked
  // The thread's own reference, until the thread takes it over (a thread stopped before it
  // began never does; the slot frees it then).
  std::shared_ptr<TaskRun>* launch = nullptr;
};

}  // namespace detail

namespace {

using detail::TaskRun;

thread_local TaskRun* t_currentRun = nullptr;

win::DWORD RunProcedure(void* parameter) {
  std::shared_ptr<TaskRun> run;
  {
    std::unique_ptr<std::shared_ptr<TaskRun>> launch(
        static_cast<std::shared_ptr<TaskRun>*>(parameter));
    run = *launch;
    std::lock_guard<std::mutex> hold(run->mutex);
    run->launch = nullptr;
  }
  t_currentRun = run.get();
  win::DWORD result = 0;
  for (;;) {
    win::LPTHREAD_START_ROUTINE procedure;
    void* procedureParameter;
    {
      std::lock_guard<std::mutex> hold(run->mutex);
      procedure = run->procedure;
      procedureParameter = run->parameter;
    }
    result = procedure(procedureParameter);
    std::lock_guard<std::mutex> hold(run->mutex);
    if (run->runAgain && !run->stopping && !win::ThisThreadShouldStop()) {
      run->runAgain = false;
      run->finishing = false;
      continue;
    }
    run->done = true;
    break;
  }
  t_currentRun = nullptr;
  return result;
}

bool IsActive(win::HANDLE thread) {
  win::DWORD code = 0;
  return win::GetExitCodeThread(thread, &code) && code == win::STILL_ACTIVE;
}

}  // namespace

TaskThread::TaskThread() = default;

TaskThread::~TaskThread() {
  if (!handle) return;
  {
    std::lock_guard<std::mutex> hold(run_->mutex);
    run_->stopping = true;
    run_->runAgain = false;
  }
  win::TerminateThread(handle, 0);
  if (win::GetThreadId(handle) != win::GetCurrentThreadId()) {
    win::WaitForSingleObject(handle, win::INFINITE);
  }
  Release();
}

bool TaskThread::InProcedure() const {
  if (!handle || !IsActive(handle)) return false;
  std::lock_guard<std::mutex> hold(run_->mutex);
  return !run_->done && !run_->stopping;
}

bool TaskThread::Start(win::LPTHREAD_START_ROUTINE procedure, void* parameter,
                       bool createSuspended) {
  if (handle) {
    bool stopping = false;
    if (IsActive(handle)) {
      std::lock_guard<std::mutex> hold(run_->mutex);
      if (!run_->done && !run_->stopping) {
        if (suspended) {
          win::ResumeThread(handle);
        } else if (run_->finishing) {
          run_->runAgain = true;
          run_->procedure = procedure;
          run_->parameter = parameter;
        }
        suspended = 0;
        running = 1;
        stopped = 0;
        return true;
      }
      stopping = run_->stopping;
    }
    // The old thread is on its way out: a returned procedure ends at once, a stopped one
    // within the stop bound or not at all; no second thread runs beside it.
    const win::DWORD waitMs = stopping ? win::ThreadStopTimeout() : win::INFINITE;
    if (win::WaitForSingleObject(handle, waitMs) != win::WAIT_OBJECT_0) {
      suspended = 0;
      running = 0;
      stopped = 1;
      return false;
    }
    Release();
  }
  auto run = std::make_shared<TaskRun>();
  run->procedure = procedure;
  run->parameter = parameter;
  run->launch = new std::shared_ptr<TaskRun>(run);
  handle = win::CreateThread(nullptr, 0, &RunProcedure, run->launch,
                             createSuspended ? win::CREATE_SUSPENDED : 0, &threadId);
  if (!handle) {
    delete run->launch;
    threadId = 0;
    suspended = 0;
    running = 0;
    stopped = 1;
    return false;
  }
  run_ = std::move(run);
  suspended = createSuspended ? 1 : 0;
  running = createSuspended ? 0 : 1;
  stopped = 0;
  return true;
}

void TaskThread::Stop() {
  if (handle) {
    {
      std::lock_guard<std::mutex> hold(run_->mutex);
      run_->stopping = true;
      run_->runAgain = false;
    }
    // A thread that does not end within the bound stays ours until it has.
    if (win::TerminateThread(handle, 0) && !IsActive(handle)) Release();
  }
  running = 0;
  stopped = 1;
  suspended = 0;
}

void TaskThread::Release() {
  {
    std::lock_guard<std::mutex> hold(run_->mutex);
    delete run_->launch;
    run_->launch = nullptr;
  }
  run_.reset();
  win::CloseHandle(handle);
  handle = nullptr;
  threadId = 0;
}

void TaskThread::PostMessage(win::UINT message, win::WPARAM wParam) {
  if (handle) win::PostThreadMessage(threadId, message, wParam, 0);
}

void TaskThread::Finishing() {
  TaskRun* run = t_currentRun;
  if (!run) return;
  std::lock_guard<std::mutex> hold(run->mutex);
  run->finishing = true;
}

}  // namespace core
