// Kernel objects, handles and waits.
//
// Every waitable thing (event, thread, process, waitable timer) is a KernelObject. A HANDLE
// names one entry of a process-wide handle table that holds a shared reference, so closing a
// handle while another thread waits on the same object is safe: the object lives until the
// last handle and the last waiter let go. DuplicateHandle adds a handle to the same object.
//
// Waits follow WaitForSingleObject/WaitForMultipleObjects: WAIT_OBJECT_0 + index,
// WAIT_TIMEOUT, WAIT_FAILED (bad handle). A wait also ends when the waiting thread is asked
// to stop (see platform/thread.h): it then answers WAIT_STOPPED, which no Windows wait
// answers, so that long waits honour the stop token like every other long operation.
//
// Implementation: one process-wide mutex and condition variable. Objects change their state
// under that mutex (through SignalLock) and wake all waiters; waits are rare and short-listed
// in this program, so simplicity wins over per-object queues.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/wintypes.h"

namespace win {

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
// Our own answer: the waiting thread was asked to stop before any object was signalled.
constexpr DWORD WAIT_STOPPED = 0x0000FFFE;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

class KernelObject {
 public:
  KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;
  virtual ~KernelObject() = default;

  // Answers whether a wait on this object is satisfied now. Called with the signal lock held.
  virtual bool IsSignaledLocked() const = 0;
  // Called once, with the signal lock held, when a wait was satisfied by this object:
  // an auto-reset event resets itself here.
  virtual void OnWaitSatisfiedLocked() {}

  // The process-wide lock under which every object's signal state changes.
  static std::mutex& SignalMutex();
  // Wakes every waiter; call after changing a signal state (lock held or not).
  static void NotifyAll();
  // The condition variable waits sleep on (with SignalMutex).
  static std::condition_variable& SignalCondition();
};

// Adds an object to the handle table and answers its new handle.
HANDLE MakeHandle(std::shared_ptr<KernelObject> object);
// The object behind a handle, or null for a closed or unknown handle.
std::shared_ptr<KernelObject> ObjectFromHandle(HANDLE h);
// Typed access: null when the handle names no object of type T.
template <typename T>
std::shared_ptr<T> ObjectAs(HANDLE h) {
  return std::dynamic_pointer_cast<T>(ObjectFromHandle(h));
}

namespace detail {
// The calling thread's stop flag, set by the thread layer when it starts a thread (null on
// threads it did not start). Waits and sleeps end early when it becomes true.
const std::atomic<bool>*& CurrentStopFlag();
inline bool CurrentThreadStopRequested() {
  const std::atomic<bool>* f = CurrentStopFlag();
  return f && f->load(std::memory_order_acquire);
}
}  // namespace detail

BOOL CloseHandle(HANDLE h);
// Adds a second handle to the object of `source` (process handles are ignored: one process).
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target,
                     DWORD access, BOOL inherit, DWORD options);
HANDLE GetCurrentProcess();

DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

}  // namespace win
