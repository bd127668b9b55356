#include "platform/thread.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

namespace win {

namespace {

// One thread made by CreateThread. The handle table and the running thread each hold a
// reference, so either may let go first.
class ThreadObject : public detail::ThreadLike {
 public:
  ThreadObject(DWORD threadId, LPTHREAD_START_ROUTINE startRoutine, void* param, DWORD suspend)
      : id(threadId), start(startRoutine), parameter(param), suspendCount(suspend) {}

  bool IsSignaledLocked() const override { return ended; }
  DWORD ThreadId() const override { return id; }
  DWORD ExitCode() const override;
  BOOL Terminate(DWORD exitCode) override;
  DWORD Suspend() override;
  DWORD Resume() override;

  const DWORD id;
  const LPTHREAD_START_ROUTINE start;
  void* const parameter;

  // Set once, under the signal lock and then the gate lock, so that every kind of waiter
  // sees it before it sleeps or is woken after.
  std::atomic<bool> stop{false};

  // The pause gate; also the condition that sleeps of this thread wait on.
  std::mutex gateMutex;
  std::condition_variable gate;
  DWORD suspendCount;  // guarded by gateMutex

  // Guarded by the signal lock.
  bool ended = false;
  bool terminated = false;
  DWORD terminateCode = 0;
  DWORD exitCode = STILL_ACTIVE;
};

// Who the calling thread is. Threads made here carry their object; other threads get an id on
// first use and run the exit hooks from this destructor when they end.
struct ThreadIdentity {
  DWORD id = 0;
  bool foreign = false;
  std::shared_ptr<ThreadObject> object;
  ~ThreadIdentity();
};

thread_local ThreadIdentity t_identity;

struct Registry {
  std::mutex mutex;
  std::unordered_set<DWORD> alive;
  std::vector<detail::ThreadExitHook> hooks;
  std::vector<detail::ThreadStartHook> startHooks;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // lives to the process end: threads outlive statics
  return *registry;
}

std::atomic<DWORD> g_nextThreadId{4};
std::atomic<DWORD> g_stopTimeoutMs{2000};

DWORD NewThreadId() {
  DWORD id = g_nextThreadId.fetch_add(4, std::memory_order_relaxed);
  while (id == 0) id = g_nextThreadId.fetch_add(4, std::memory_order_relaxed);
  return id;
}

void MarkAlive(DWORD id) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.alive.insert(id);
}

// Marks the thread ended and runs the exit hooks on the calling (exiting) thread.
void RetireThread(DWORD id) {
  std::vector<detail::ThreadExitHook> hooks;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.alive.erase(id);
    hooks = r.hooks;
  }
  for (detail::ThreadExitHook hook : hooks) hook(id);
}

ThreadIdentity::~ThreadIdentity() {
  if (foreign && id != 0) RetireThread(id);
}

void RequestStop(ThreadObject& t) {
  {
    std::lock_guard<std::mutex> lock(KernelObject::SignalMutex());
    t.stop.store(true, std::memory_order_release);
  }
  KernelObject::NotifyAll();
  { std::lock_guard<std::mutex> lock(t.gateMutex); }
  t.gate.notify_all();
}

void RunThread(std::shared_ptr<ThreadObject> self) {
  t_identity.id = self->id;
  t_identity.object = self;
  detail::CurrentStopFlag() = &self->stop;
  std::vector<detail::ThreadStartHook> startHooks;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    startHooks = r.startHooks;
  }
  for (detail::ThreadStartHook hook : startHooks) hook(self->id);

  // A thread created suspended waits here; one stopped before it started never runs.
  DWORD result = 0;
  if (CheckPoint()) result = self->start(self->parameter);

  RetireThread(self->id);
  {
    std::lock_guard<std::mutex> lock(KernelObject::SignalMutex());
    self->exitCode = self->terminated ? self->terminateCode : result;
    self->ended = true;
  }
  KernelObject::NotifyAll();
  detail::CurrentStopFlag() = nullptr;
  t_identity.object.reset();
}

std::shared_ptr<detail::ThreadLike> ThreadFromHandle(HANDLE h) {
  auto t = ObjectAs<detail::ThreadLike>(h);
  if (!t) SetLastError(ERROR_INVALID_HANDLE);
  return t;
}

}  // namespace

HANDLE CreateThread(SECURITY_ATTRIBUTES*, SIZE_T, LPTHREAD_START_ROUTINE start, void* parameter,
                    DWORD creationFlags, DWORD* threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const DWORD id = NewThreadId();
  auto object = std::make_shared<ThreadObject>(id, start, parameter,
                                               (creationFlags & CREATE_SUSPENDED) ? 1 : 0);
  HANDLE handle = MakeHandle(object);
  MarkAlive(id);
  try {
    std::thread(RunThread, object).detach();
  } catch (const std::system_error&) {
    {
      Registry& r = TheRegistry();
      std::lock_guard<std::mutex> lock(r.mutex);
      r.alive.erase(id);
    }
    CloseHandle(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (threadId) *threadId = id;
  return handle;
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
  auto t = ThreadFromHandle(thread);
  if (!t) return FALSE;
  if (!exitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *exitCode = t->ExitCode();
  return TRUE;
}

DWORD GetCurrentThreadId() {
  ThreadIdentity& me = t_identity;
  if (me.id == 0) {
    me.id = NewThreadId();
    me.foreign = true;
    MarkAlive(me.id);
  }
  return me.id;
}

DWORD GetThreadId(HANDLE thread) {
  auto t = ThreadFromHandle(thread);
  return t ? t->ThreadId() : 0;
}

BOOL TerminateThread(HANDLE thread, DWORD exitCode) {
  auto t = ThreadFromHandle(thread);
  return t ? t->Terminate(exitCode) : FALSE;
}

DWORD SuspendThread(HANDLE thread) {
  auto t = ThreadFromHandle(thread);
  return t ? t->Suspend() : static_cast<DWORD>(-1);
}

DWORD ResumeThread(HANDLE thread) {
  auto t = ThreadFromHandle(thread);
  return t ? t->Resume() : static_cast<DWORD>(-1);
}

DWORD ThreadObject::ExitCode() const {
  std::lock_guard<std::mutex> lock(KernelObject::SignalMutex());
  return exitCode;
}

BOOL ThreadObject::Terminate(DWORD code) {
  {
    std::lock_guard<std::mutex> lock(KernelObject::SignalMutex());
    if (ended) return TRUE;
    if (!terminated) {
      terminated = true;
      terminateCode = code;
    }
  }
  RequestStop(*this);
  if (this == t_identity.object.get()) return FALSE;

  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(g_stopTimeoutMs.load(std::memory_order_relaxed));
  std::unique_lock<std::mutex> lock(KernelObject::SignalMutex());
  if (KernelObject::SignalCondition().wait_until(lock, deadline, [this] { return ended; })) {
    return TRUE;
  }
  SetLastError(ERROR_TIMEOUT);
  return FALSE;
}

DWORD ThreadObject::Suspend() {
  constexpr DWORD kMaximumSuspendCount = 127;  // as on Windows
  std::lock_guard<std::mutex> lock(gateMutex);
  const DWORD previous = suspendCount;
  if (previous >= kMaximumSuspendCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<DWORD>(-1);
  }
  ++suspendCount;
  return previous;
}

DWORD ThreadObject::Resume() {
  DWORD previous;
  {
    std::lock_guard<std::mutex> lock(gateMutex);
    previous = suspendCount;
    if (previous > 0) --suspendCount;
  }
  if (previous == 1) gate.notify_all();
  return previous;
}

DWORD ThreadStopTimeout() { return g_stopTimeoutMs.load(std::memory_order_relaxed); }
void SetThreadStopTimeout(DWORD milliseconds) {
  g_stopTimeoutMs.store(milliseconds, std::memory_order_relaxed);
}

bool ThisThreadShouldStop() { return detail::CurrentThreadStopRequested(); }

bool CheckPoint() {
  ThreadObject* t = t_identity.object.get();
  if (!t) return true;
  std::unique_lock<std::mutex> lock(t->gateMutex);
  t->gate.wait(lock,
               [t] { return t->stop.load(std::memory_order_acquire) || t->suspendCount == 0; });
  return !t->stop.load(std::memory_order_acquire);
}

bool detail::IsThreadAlive(DWORD threadId) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.alive.count(threadId) != 0;
}

void detail::AddThreadExitHook(ThreadExitHook hook) {
  if (!hook) return;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.hooks.push_back(hook);
}

void detail::AddThreadStartHook(ThreadStartHook hook) {
  if (!hook) return;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.startHooks.push_back(hook);
}

bool detail::SleepUnlessStopped(std::chrono::milliseconds duration) {
  ThreadObject* t = t_identity.object.get();
  if (!t) {
    std::this_thread::sleep_for(duration);
    return true;
  }
  std::unique_lock<std::mutex> lock(t->gateMutex);
  return !t->gate.wait_for(lock, duration, [t] { return t->stop.load(std::memory_order_acquire); });
}

void detail::SleepUntilStopped() {
  ThreadObject* t = t_identity.object.get();
  if (!t) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::unique_lock<std::mutex> lock(t->gateMutex);
  t->gate.wait(lock, [t] { return t->stop.load(std::memory_order_acquire); });
}

}  // namespace win
