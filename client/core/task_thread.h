// TaskThread: the thread slot of a transfer task and of the main window's statistics thread.
//
// Start keeps a thread that is still running (resuming it when its owner suspended it) and
// makes a new one only when there is none or the old one ended. Stop ends the thread the
// layer's safe way (platform/thread.h): it asks the thread to stop and waits for it, bounded,
// then lets go of the handle; the thread's own checks make sure it runs no further step.
//
// The slot is driven from the user-interface thread and under the task queue's lock; it holds
// no lock of its own.
#pragma once

#include "platform/thread.h"
#include "platform/wintypes.h"

namespace core {

struct TaskThread {
  win::HANDLE handle = nullptr;  // null when there is no thread
  win::DWORD threadId = 0;
  int suspended = 0;  // 1 while the owner has suspended the thread
  int running = 0;
  int stopped = 0;

  bool Start(win::LPTHREAD_START_ROUTINE procedure, void* parameter);
  void Stop();
  // Posts a thread message with lParam 0 to the thread; dropped when there is no thread.
  void PostMessage(win::UINT message, win::WPARAM wParam);
};

}  // namespace core
