// Threads: creation, identity, exit codes, and a safe stop and pause in place of
// TerminateThread and SuspendThread.
//
// A thread made by CreateThread is a kernel object (see platform/handle.h): its handle can be
// waited on and is signalled once the thread has ended. Every thread, also one this layer did
// not start (the main thread, a std::thread), gets a unique non-zero id on its first
// GetCurrentThreadId call.
//
// Linux cannot end or freeze a thread from outside safely, so each thread made here carries a
// stop token and a pause gate that the thread itself checks:
// - TerminateThread(h, code) asks the thread to stop and waits for it to end, at most
//   ThreadStopTimeout() milliseconds (a setting, 2000 ms by default). It answers TRUE when the
//   thread has ended, FALSE when it is still busy; the thread then ends by itself at its next
//   check, and its exit code is `code` either way.
// - SuspendThread/ResumeThread keep a suspend count and answer the previous count, as on
//   Windows; a thread whose count is above zero halts at its next check until it drops to zero
//   again (or a stop is requested).
// Checks are ThisThreadShouldStop() and CheckPoint(); waits (WaitForSingleObject answers
// WAIT_STOPPED) and win::Sleep also end early on a stop, and win::Sleep halts while the thread
// is suspended. Long operations check between their steps, so a stopped thread runs no
// further step.
#pragma once

#include <chrono>

#include "platform/handle.h"
#include "platform/wintypes.h"

namespace win {

struct SECURITY_ATTRIBUTES;  // accepted and ignored

using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);

// Starts `start(parameter)` on a new thread and answers its handle (null on failure). With
// CREATE_SUSPENDED the thread is held, before its function runs, until ResumeThread brings its
// suspend count to zero. `stackSize` 0 takes the default. `threadId` may be null.
HANDLE CreateThread(SECURITY_ATTRIBUTES* security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    void* parameter, DWORD creationFlags, DWORD* threadId);

// STILL_ACTIVE while the thread runs, then its function's answer (or TerminateThread's code).
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
// The calling thread's id: unique within the process, never zero, assigned on first use.
DWORD GetCurrentThreadId();
// The id of the thread behind a handle, 0 for a handle that names no thread.
DWORD GetThreadId(HANDLE thread);

// Requests a stop and joins with the bound of ThreadStopTimeout(); see above. On an ended
// thread it does nothing and answers TRUE. On the calling thread itself it only requests the
// stop and answers FALSE: the caller has to return.
BOOL TerminateThread(HANDLE thread, DWORD exitCode);
// Answer the previous suspend count, or (DWORD)-1 for a handle that names no thread.
DWORD SuspendThread(HANDLE thread);
DWORD ResumeThread(HANDLE thread);

// How long TerminateThread waits for the thread to end (milliseconds; default 2000).
DWORD ThreadStopTimeout();
void SetThreadStopTimeout(DWORD milliseconds);

// True once a stop was requested for the calling thread (never on threads not made here).
bool ThisThreadShouldStop();
// Blocks while the calling thread is suspended; answers false when a stop was requested
// (also when one arrives while it is suspended), true when the thread may go on.
bool CheckPoint();

namespace detail {

// What SuspendThread, ResumeThread, TerminateThread, GetExitCodeThread and GetThreadId do with
// a handle. Threads made by CreateThread implement it; so may other objects that stand for a
// thread, such as a child process's main thread, whose handle then works with these calls.
class ThreadLike : public KernelObject {
 public:
  virtual DWORD ThreadId() const = 0;
  // STILL_ACTIVE while running. Called without the signal lock.
  virtual DWORD ExitCode() const = 0;
  virtual BOOL Terminate(DWORD exitCode) = 0;
  // The previous suspend count, or (DWORD)-1 with the last error set.
  virtual DWORD Suspend() = 0;
  virtual DWORD Resume() = 0;
};

// True from CreateThread's return (or a foreign thread's first GetCurrentThreadId) until the
// thread's function has returned (or the foreign thread is exiting).
bool IsThreadAlive(DWORD threadId);

// Hooks run on the exiting thread, in the order they were added, after its function returned
// (for foreign threads, at thread exit). The message layer drops the thread's queue here.
using ThreadExitHook = void (*)(DWORD threadId);
void AddThreadExitHook(ThreadExitHook hook);

// Hooks run on each thread made by CreateThread, in the order they were added, before its
// function (and before a CREATE_SUSPENDED thread waits to be resumed). The crash handler gives
// every such thread its signal stack here.
using ThreadStartHook = void (*)(DWORD threadId);
void AddThreadStartHook(ThreadStartHook hook);

// Waits up to `duration` of real time; ends early and answers false when a stop is requested
// for the calling thread. The default clock's Sleep is built on it.
bool SleepUnlessStopped(std::chrono::milliseconds duration);
// Same, without a time limit (Sleep(INFINITE)).
void SleepUntilStopped();

}  // namespace detail

}  // namespace win
