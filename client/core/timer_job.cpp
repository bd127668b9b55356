#include "client/core/timer_job.h"

#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "platform/sync.h"
#include "platform/thread.h"

namespace core {

namespace {

// What the job's thread owns: the job to call and handles of its own.
struct JobThreadState {
  TimerJob* job;
  win::HANDLE timer;
  win::HANDLE stopEvent;
  win::DWORD waitMs;
};

win::HANDLE Duplicate(win::HANDLE h) {
  win::HANDLE copy = nullptr;
  win::DuplicateHandle(win::GetCurrentProcess(), h, win::GetCurrentProcess(), &copy, 0, win::FALSE,
                       0);
  return copy;
}

void CloseIfSet(win::HANDLE& h) {
  if (h) win::CloseHandle(h);
  h = nullptr;
}

// Asks the thread to stop without waiting for it: the layer's TerminateThread waits, bounded,
// on a helper thread that holds only its own handle of the thread.
void RequestStopInBackground(win::HANDLE thread) {
  win::HANDLE copy = Duplicate(thread);
  if (!copy) return;
  try {
    std::thread([copy] {
      win::TerminateThread(copy, 0);
      win::CloseHandle(copy);
    }).detach();
  } catch (const std::system_error&) {
    win::CloseHandle(copy);
  }
}

}  // namespace

TimerJob::~TimerJob() { Stop(); }

win::DWORD TimerJob::ThreadProc(void* parameter) {
  std::unique_ptr<JobThreadState> state(static_cast<JobThreadState*>(parameter));
  const win::HANDLE handles[2] = {state->stopEvent, state->timer};
  for (;;) {
    const win::DWORD woke = win::WaitForMultipleObjects(2, handles, win::FALSE, state->waitMs);
    if (woke == win::WAIT_OBJECT_0 + 1) {
      state->job->OnTimer();
    } else if (woke != win::WAIT_TIMEOUT) {
      break;  // the stop event, a stop request of the thread, or a failed wait
    }
  }
  win::CloseHandle(state->stopEvent);
  win::CloseHandle(state->timer);
  return 0;
}

bool TimerJob::Start() {
  if (thread_) return true;
  const win::DWORD period = interval > 0 ? static_cast<win::DWORD>(interval) : 1000;
  timer_ = win::CreateWaitableTimer(nullptr, win::FALSE, nullptr);
  stopEvent_ = win::CreateEvent(nullptr, win::TRUE, win::FALSE, nullptr);
  auto* state =
      new (std::nothrow) JobThreadState{this, timer_ ? Duplicate(timer_) : nullptr,
                                        stopEvent_ ? Duplicate(stopEvent_) : nullptr, period + 100};
  if (state && state->timer && state->stopEvent) {
    thread_ = win::CreateThread(nullptr, 0, &TimerJob::ThreadProc, state, 0, &threadId_);
  }
  if (!thread_) {
    if (state) {
      CloseIfSet(state->timer);
      CloseIfSet(state->stopEvent);
      delete state;
    }
    CloseIfSet(timer_);
    CloseIfSet(stopEvent_);
    return false;
  }
  win::LARGE_INTEGER due;
  due.QuadPart = -static_cast<win::LONGLONG>(kFirstDelayMs) * 10000;
  win::SetWaitableTimer(timer_, &due, static_cast<win::LONG>(period), nullptr, nullptr, win::FALSE);
  return true;
}

void TimerJob::Stop() {
  if (stopEvent_) win::SetEvent(stopEvent_);
  if (timer_) win::CancelWaitableTimer(timer_);
  // From the job's own OnTimer the stop is only asked: the thread ends when OnTimer returns.
  const bool ownThread = thread_ && threadId_ == win::GetCurrentThreadId();
  if (thread_ && !ownThread &&
      win::WaitForSingleObject(thread_, kStopWaitMs) != win::WAIT_OBJECT_0) {
    RequestStopInBackground(thread_);
  }
  threadId_ = 0;
  CloseIfSet(thread_);
  CloseIfSet(stopEvent_);
  CloseIfSet(timer_);
}

}  // namespace core
