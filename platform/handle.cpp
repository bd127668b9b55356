#include "platform/handle.h"

#include <chrono>
#include <unordered_map>
#include <vector>

namespace win {

namespace {

thread_local DWORD t_lastError = 0;

struct HandleTable {
  std::mutex mutex;
  std::unordered_map<UINT_PTR, std::shared_ptr<KernelObject>> objects;
  // Handles are never reused within a process: a stale handle names nothing.
  UINT_PTR next = 0x100;
};

HandleTable& Table() {
  static HandleTable* table = new HandleTable;  // lives to the process end: no exit-order issues
  return *table;
}

bool IsPseudoProcess(HANDLE h) { return h == GetCurrentProcess(); }

}  // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

std::mutex& KernelObject::SignalMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

std::condition_variable& KernelObject::SignalCondition() {
  static std::condition_variable* cv = new std::condition_variable;
  return *cv;
}

void KernelObject::NotifyAll() { SignalCondition().notify_all(); }

const std::atomic<bool>*& detail::CurrentStopFlag() {
  thread_local const std::atomic<bool>* flag = nullptr;
  return flag;
}

HANDLE MakeHandle(std::shared_ptr<KernelObject> object) {
  if (!object) return nullptr;
  HandleTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  const UINT_PTR value = t.next;
  t.next += 4;
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> ObjectFromHandle(HANDLE h) {
  HandleTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<UINT_PTR>(h));
  return it == t.objects.end() ? nullptr : it->second;
}

BOOL CloseHandle(HANDLE h) {
  std::shared_ptr<KernelObject> dropped;  // released outside the table lock
  {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<UINT_PTR>(h));
    if (it == t.objects.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    dropped = std::move(it->second);
    t.objects.erase(it);
  }
  return TRUE;
}

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-1)); }

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target,
                     DWORD, BOOL, DWORD) {
  if (!target || (sourceProcess && !IsPseudoProcess(sourceProcess)) ||
      (targetProcess && !IsPseudoProcess(targetProcess))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto object = ObjectFromHandle(source);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *target = MakeHandle(std::move(object));
  return TRUE;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<KernelObject>> objects;
  objects.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    auto o = ObjectFromHandle(handles[i]);
    if (!o) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(o));
  }

  using Clock = std::chrono::steady_clock;
  const bool forever = milliseconds == INFINITE;
  const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : milliseconds);

  std::unique_lock<std::mutex> lock(KernelObject::SignalMutex());
  for (;;) {
    if (waitAll) {
      bool all = true;
      for (const auto& o : objects) all = all && o->IsSignaledLocked();
      if (all) {
        for (const auto& o : objects) o->OnWaitSatisfiedLocked();
        return WAIT_OBJECT_0;
      }
    } else {
      for (DWORD i = 0; i < count; ++i) {
        if (objects[i]->IsSignaledLocked()) {
          objects[i]->OnWaitSatisfiedLocked();
          return WAIT_OBJECT_0 + i;
        }
      }
    }
    if (detail::CurrentThreadStopRequested()) return WAIT_STOPPED;
    if (forever) {
      KernelObject::SignalCondition().wait(lock);
    } else {
      if (Clock::now() >= deadline) return WAIT_TIMEOUT;
      KernelObject::SignalCondition().wait_until(lock, deadline);
    }
  }
}

DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &h, FALSE, milliseconds);
}

}  // namespace win
