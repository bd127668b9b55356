#include "client/core/task_thread.h"

#include "platform/message.h"

namespace core {

bool TaskThread::Start(win::LPTHREAD_START_ROUTINE procedure, void* parameter) {
  if (handle) {
    win::DWORD code = 0;
    if (win::GetExitCodeThread(handle, &code) && code == win::STILL_ACTIVE) {
      if (suspended) win::ResumeThread(handle);
      suspended = 0;
      running = 1;
      stopped = 0;
      return true;
    }
    win::CloseHandle(handle);
    handle = nullptr;
    threadId = 0;
  }
  handle = win::CreateThread(nullptr, 0, procedure, parameter, 0, &threadId);
  suspended = 0;
  running = handle ? 1 : 0;
  stopped = handle ? 0 : 1;
  if (!handle) threadId = 0;
  return handle != nullptr;
}

void TaskThread::Stop() {
  if (handle) {
    win::TerminateThread(handle, 0);
    win::CloseHandle(handle);
    handle = nullptr;
  }
  running = 0;
  stopped = 1;
  suspended = 0;
}

void TaskThread::PostMessage(win::UINT message, win::WPARAM wParam) {
  if (handle) win::PostThreadMessage(threadId, message, wParam, 0);
}

}  // namespace core
