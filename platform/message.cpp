#include "platform/message.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cwctype>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/handle.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "platform/window_internal.h"

namespace win {

struct ThreadQueue;

// A message sent to another thread (or, by RemoteSend, to another process), waiting for its
// answer. Every field is guarded by the queues' lock.
struct detail::PendingReply {
  enum class State { kPending, kRunning, kDone, kFailed, kWithdrawn };
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  LRESULT result = 0;
  DWORD error = 0;
  State state = State::kPending;
  bool replied = false;
  std::shared_ptr<ThreadQueue> sender;
};
using SendRequest = detail::PendingReply;
using SendState = SendRequest::State;

struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT elapse = 0;
  TIMERPROC proc = nullptr;
  ULONGLONG due = 0;
};

struct ThreadQueue {
  DWORD threadId = 0;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SendRequest>> sends;
  std::vector<Timer> timers;
  bool quit = false;
  int quitCode = 0;
  // Sends from other threads being handled now, innermost last (InSendMessage, ReplyMessage).
  std::vector<std::shared_ptr<SendRequest>> handling;
  std::condition_variable wake;
  // The display's event loop that this thread runs while it waits (SetQueueWaiter).
  QueueWaiter* waiter = nullptr;
};

namespace {

// Wakes a thread waiting on its queue, in the condition or in its display's loop. Lock held.
void WakeQueueLocked(ThreadQueue& q) {
  q.wake.notify_all();
  if (q.waiter) q.waiter->Wake();
}

constexpr size_t kMaxPosted = 10000;
// How often a waiting thread with a stop token looks at it.
constexpr auto kStopPoll = std::chrono::milliseconds(50);

struct Queues {
  std::mutex mutex;
  std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> byThread;
  std::map<std::wstring, UINT> registered;
  UINT nextRegistered = 0xC000;
  UINT_PTR nextTimerId = 1;
};

void OnThreadExit(DWORD threadId);

Queues& Q() {
  static Queues* q = [] {
    auto* created = new Queues;  // lives to the process end: threads outlive statics
    detail::AddThreadExitHook(&OnThreadExit);
    return created;
  }();
  return *q;
}

// Timers follow the process's clock (platform/sync.h). While a test's clock is installed a
// waiting loop looks at its timers this often, since that clock moves without telling anyone.
constexpr auto kManualClockPoll = std::chrono::milliseconds(2);

ULONGLONG NowMs() { return static_cast<ULONGLONG>(CurrentClock().Now().count()); }

bool RealClockInUse() { return dynamic_cast<RealClock*>(&CurrentClock()) != nullptr; }

// The calling thread's queue, made on first use. Queue lock held.
std::shared_ptr<ThreadQueue> CurrentQueueLocked() {
  const DWORD id = GetCurrentThreadId();
  auto& slot = Q().byThread[id];
  if (!slot) {
    slot = std::make_shared<ThreadQueue>();
    slot->threadId = id;
  }
  return slot;
}

std::shared_ptr<ThreadQueue> FindQueueLocked(DWORD threadId) {
  auto it = Q().byThread.find(threadId);
  return it == Q().byThread.end() ? nullptr : it->second;
}

void FinishRequestLocked(SendRequest& r, SendState state) {
  r.state = state;
  if (r.sender) WakeQueueLocked(*r.sender);
}

void OnThreadExit(DWORD threadId) {
  std::shared_ptr<ThreadQueue> q;
  {
    std::lock_guard<std::mutex> lock(Q().mutex);
    auto it = Q().byThread.find(threadId);
    if (it != Q().byThread.end()) {
      q = it->second;
      Q().byThread.erase(it);
      for (auto& r : q->sends) {
        if (r->state == SendState::kPending) {
          r->error = ERROR_INVALID_WINDOW_HANDLE;
          FinishRequestLocked(*r, SendState::kFailed);
        }
      }
      q->sends.clear();
    }
  }
  detail::DropThreadWindows(threadId);
}

bool InRange(UINT message, UINT lo, UINT hi) {
  return (lo == 0 && hi == 0) || (message >= lo && message <= hi);
}

bool HwndMatches(HWND msgHwnd, HWND filter) {
  if (!filter) return true;
  if (filter == HWND_THREAD_ONLY) return msgHwnd == nullptr;
  return detail::WindowMatchesFilter(msgHwnd, filter);
}

// Runs the oldest send waiting for this thread. Called and returns with the lock held.
void HandleOneSend(ThreadQueue& q, std::unique_lock<std::mutex>& lock) {
  std::shared_ptr<SendRequest> r = q.sends.front();
  q.sends.pop_front();
  if (r->state != SendState::kPending) return;  // withdrawn by its sender
  r->state = SendState::kRunning;
  q.handling.push_back(r);
  lock.unlock();
  LRESULT result = 0;
  DWORD owner = 0;
  const bool mine = detail::WindowThread(r->hwnd, &owner) && owner == q.threadId;
  const bool ran =
      mine && detail::CallWindowProcedure(r->hwnd, r->message, r->wParam, r->lParam, &result);
  lock.lock();
  q.handling.pop_back();
  if (r->replied) return;
  r->result = result;
  if (!ran) r->error = ERROR_INVALID_WINDOW_HANDLE;
  FinishRequestLocked(*r, ran ? SendState::kDone : SendState::kFailed);
}

void HandleSends(ThreadQueue& q, std::unique_lock<std::mutex>& lock) {
  while (!q.sends.empty()) HandleOneSend(q, lock);
}

// Waits on the thread's queue until woken, a deadline passes or (with a stop token) a poll
// interval passes. Lock held.
void WaitOnQueue(ThreadQueue& q, std::unique_lock<std::mutex>& lock, ULONGLONG timerDue) {
  using namespace std::chrono;
  auto deadline = steady_clock::time_point::max();
  if (timerDue != 0) {
    if (RealClockInUse()) {
      const ULONGLONG now = NowMs();
      const ULONGLONG wait = timerDue > now ? timerDue - now : 0;
      deadline = steady_clock::now() + milliseconds(wait);
    } else {
      deadline = steady_clock::now() + kManualClockPoll;
    }
  }
  if (detail::CurrentStopFlag()) deadline = std::min(deadline, steady_clock::now() + kStopPoll);
  if (QueueWaiter* waiter = q.waiter) {
    int timeoutMs = -1;
    if (deadline != steady_clock::time_point::max()) {
      const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
      timeoutMs = static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
    }
    lock.unlock();
    waiter->Wait(timeoutMs);
    lock.lock();
    return;
  }
  if (deadline == steady_clock::time_point::max()) {
    q.wake.wait(lock);
  } else {
    q.wake.wait_until(lock, deadline);
  }
}

// The earliest due time of the thread's timers within the filters (0 when none).
ULONGLONG NextTimerDue(const ThreadQueue& q, HWND filter, UINT lo, UINT hi) {
  if (!InRange(WM_TIMER, lo, hi)) return 0;
  ULONGLONG best = 0;
  for (const Timer& t : q.timers) {
    if (filter == HWND_THREAD_ONLY ? t.hwnd != nullptr : (filter && t.hwnd != filter)) continue;
    if (best == 0 || t.due < best) best = t.due;
  }
  return best;
}

// Looks for a message in the order of the header comment. Lock held (released while sends
// run).
bool FindMessage(ThreadQueue& q, std::unique_lock<std::mutex>& lock, MSG* out, HWND filter, UINT lo,
                 UINT hi, bool remove) {
  HandleSends(q, lock);
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (InRange(it->message, lo, hi) && HwndMatches(it->hwnd, filter)) {
      *out = *it;
      if (remove) q.posted.erase(it);
      return true;
    }
  }
  if (q.quit) {
    *out = MSG{};
    out->message = WM_QUIT;
    out->wParam = static_cast<WPARAM>(q.quitCode);
    out->time = static_cast<DWORD>(NowMs());
    if (remove) q.quit = false;
    return true;
  }
  if (InRange(WM_PAINT, lo, hi) && filter != HWND_THREAD_ONLY) {
    if (HWND h = detail::NextWindowToPaint(q.threadId, filter)) {
      *out = MSG{};
      out->hwnd = h;
      out->message = WM_PAINT;
      out->time = static_cast<DWORD>(NowMs());
      return true;
    }
  }
  const ULONGLONG now = NowMs();
  Timer* due = nullptr;
  if (InRange(WM_TIMER, lo, hi)) {
    for (Timer& t : q.timers) {
      if (filter == HWND_THREAD_ONLY ? t.hwnd != nullptr : (filter && t.hwnd != filter)) continue;
      if (t.due <= now && (!due || t.due < due->due)) due = &t;
    }
  }
  if (due) {
    *out = MSG{};
    out->hwnd = due->hwnd;
    out->message = WM_TIMER;
    out->wParam = due->id;
    out->lParam = reinterpret_cast<LPARAM>(due->proc);
    out->time = static_cast<DWORD>(now);
    if (remove) due->due = now + due->elapse;
    return true;
  }
  return false;
}

bool ValidFilter(HWND filter) {
  if (!filter || filter == HWND_THREAD_ONLY) return true;
  DWORD owner = 0;
  return detail::WindowThread(filter, &owner);
}

BOOL PostToThread(DWORD threadId, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                  bool createQueue, DWORD missingError) {
  MSG m;
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = static_cast<DWORD>(NowMs());
  m.pt = detail::CurrentCursorPos();
  std::lock_guard<std::mutex> lock(Q().mutex);
  std::shared_ptr<ThreadQueue> q = FindQueueLocked(threadId);
  if (!q && createQueue && detail::IsThreadAlive(threadId)) {
    q = std::make_shared<ThreadQueue>();
    q->threadId = threadId;
    Q().byThread[threadId] = q;
  }
  if (!q) {
    SetLastError(missingError);
    return FALSE;
  }
  if (q->posted.size() >= kMaxPosted) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return FALSE;
  }
  q->posted.push_back(m);
  WakeQueueLocked(*q);
  return TRUE;
}

}  // namespace

// --- Seams ---------------------------------------------------------------------------------

void detail::EnsureCurrentQueue() {
  std::lock_guard<std::mutex> lock(Q().mutex);
  CurrentQueueLocked();
}

void SetQueueWaiter(QueueWaiter* waiter) {
  std::lock_guard<std::mutex> lock(Q().mutex);
  CurrentQueueLocked()->waiter = waiter;
}

void detail::WakeThread(DWORD threadId) {
  std::lock_guard<std::mutex> lock(Q().mutex);
  if (auto q = FindQueueLocked(threadId)) WakeQueueLocked(*q);
}

void detail::KillWindowTimers(HWND hwnd, DWORD threadId) {
  std::lock_guard<std::mutex> lock(Q().mutex);
  if (auto q = FindQueueLocked(threadId)) {
    auto& t = q->timers;
    t.erase(std::remove_if(t.begin(), t.end(), [&](const Timer& x) { return x.hwnd == hwnd; }),
            t.end());
  }
}

std::shared_ptr<detail::PendingReply> detail::NewPendingReply() {
  auto r = std::make_shared<SendRequest>();
  std::lock_guard<std::mutex> lock(Q().mutex);
  r->sender = CurrentQueueLocked();
  return r;
}

void detail::CompletePendingReply(const std::shared_ptr<PendingReply>& reply, LRESULT result,
                                  DWORD error, bool ok) {
  std::lock_guard<std::mutex> lock(Q().mutex);
  if (reply->state != SendState::kPending && reply->state != SendState::kRunning) return;
  reply->result = result;
  reply->error = error;
  FinishRequestLocked(*reply, ok ? SendState::kDone : SendState::kFailed);
}

bool detail::WaitPendingReply(const std::shared_ptr<PendingReply>& reply, LRESULT* result) {
  std::unique_lock<std::mutex> lock(Q().mutex);
  ThreadQueue& me = *reply->sender;
  while (reply->state == SendState::kPending || reply->state == SendState::kRunning) {
    if (!me.sends.empty()) {
      HandleOneSend(me, lock);
      continue;
    }
    if (detail::CurrentThreadStopRequested() && reply->state == SendState::kPending) {
      reply->state = SendState::kWithdrawn;
      reply->error = ERROR_TIMEOUT;
      break;
    }
    WaitOnQueue(me, lock, 0);
  }
  reply->sender.reset();  // breaks the cycle queue -> request -> queue
  if (reply->state != SendState::kDone) {
    SetLastError(reply->error);
    *result = 0;
    return false;
  }
  *result = reply->result;
  return true;
}

// --- Posting and sending ---------------------------------------------------------------------

BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  if (threadId == 0) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  return PostToThread(threadId, nullptr, message, wParam, lParam, true, ERROR_INVALID_THREAD_ID);
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    SetLastError(ERROR_MESSAGE_SYNC_ONLY);
    return FALSE;
  }
  if (!hwnd) {
    return PostToThread(GetCurrentThreadId(), nullptr, message, wParam, lParam, true,
                        ERROR_INVALID_THREAD_ID);
  }
  if (IsRemoteWindow(hwnd)) return detail::RemotePost(hwnd, message, wParam, lParam);
  DWORD owner = 0;
  if (!detail::WindowThread(hwnd, &owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return PostToThread(owner, hwnd, message, wParam, lParam, false, ERROR_INVALID_WINDOW_HANDLE);
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (IsRemoteWindow(hwnd)) return detail::RemoteSend(hwnd, message, wParam, lParam);
  DWORD owner = 0;
  if (!hwnd || !detail::WindowThread(hwnd, &owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (owner == GetCurrentThreadId()) {
    LRESULT result = 0;
    if (!detail::CallWindowProcedure(hwnd, message, wParam, lParam, &result)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    return result;
  }
  auto r = detail::NewPendingReply();
  r->hwnd = hwnd;
  r->message = message;
  r->wParam = wParam;
  r->lParam = lParam;
  {
    std::lock_guard<std::mutex> lock(Q().mutex);
    std::shared_ptr<ThreadQueue> target = FindQueueLocked(owner);
    if (!target) {  // the window's thread has ended
      r->sender.reset();
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    target->sends.push_back(r);
    WakeQueueLocked(*target);
  }
  LRESULT result = 0;
  detail::WaitPendingReply(r, &result);
  return result;
}

void PostQuitMessage(int exitCode) {
  std::lock_guard<std::mutex> lock(Q().mutex);
  auto q = CurrentQueueLocked();
  q->quit = true;
  q->quitCode = exitCode;
}

BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (!msg || !ValidFilter(hwnd)) {
    SetLastError(msg ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return -1;
  }
  std::unique_lock<std::mutex> lock(Q().mutex);
  std::shared_ptr<ThreadQueue> q = CurrentQueueLocked();
  for (;;) {
    if (detail::CurrentThreadStopRequested()) {
      *msg = MSG{};
      msg->message = WM_QUIT;
      return FALSE;
    }
    if (FindMessage(*q, lock, msg, hwnd, filterMin, filterMax, true)) {
      return msg->message == WM_QUIT ? FALSE : TRUE;
    }
    WaitOnQueue(*q, lock, NextTimerDue(*q, hwnd, filterMin, filterMax));
  }
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
  if (!msg || !ValidFilter(hwnd)) {
    SetLastError(msg ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::unique_lock<std::mutex> lock(Q().mutex);
  std::shared_ptr<ThreadQueue> q = CurrentQueueLocked();
  return FindMessage(*q, lock, msg, hwnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0)
             ? TRUE
             : FALSE;
}

BOOL WaitMessage() {
  std::unique_lock<std::mutex> lock(Q().mutex);
  std::shared_ptr<ThreadQueue> q = CurrentQueueLocked();
  MSG m;
  for (;;) {
    if (detail::CurrentThreadStopRequested()) return TRUE;
    if (FindMessage(*q, lock, &m, nullptr, 0, 0, false)) return TRUE;
    WaitOnQueue(*q, lock, NextTimerDue(*q, nullptr, 0, 0));
  }
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  if (msg->lParam & KF_CHARS_DELIVERED_BIT) return FALSE;
  const int vk = static_cast<int>(msg->wParam);
  wchar_t ch = 0;
  if (vk >= 'A' && vk <= 'Z') {
    ch = static_cast<wchar_t>(GetKeyState(VK_SHIFT) < 0 ? vk : vk - 'A' + 'a');
  } else if (vk >= '0' && vk <= '9') {
    ch = static_cast<wchar_t>(vk);
  } else if (vk == VK_SPACE) {
    ch = L' ';
  } else if (vk == VK_RETURN) {
    ch = L'\r';
  } else if (vk == VK_TAB) {
    ch = L'\t';
  } else if (vk == VK_BACK) {
    ch = L'\b';
  } else if (vk == VK_ESCAPE) {
    ch = 0x1B;
  } else {
    return FALSE;
  }
  MSG c = *msg;
  c.message = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
  c.wParam = static_cast<WPARAM>(ch);
  // The character is read next, before keys that were typed after it.
  std::lock_guard<std::mutex> lock(Q().mutex);
  auto q = CurrentQueueLocked();
  q->posted.push_front(c);
  return TRUE;
}

bool ThreadMessageKeeper::Keep(const MSG& msg) {
  if (msg.hwnd || msg.message == WM_QUIT || msg.message == WM_NULL || msg.message == WM_TIMER) {
    return false;
  }
  kept_.push_back(msg);
  return true;
}

ThreadMessageKeeper::~ThreadMessageKeeper() {
  if (kept_.empty()) return;
  std::lock_guard<std::mutex> lock(Q().mutex);
  auto q = CurrentQueueLocked();
  for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) q->posted.push_front(*it);
  WakeQueueLocked(*q);
}

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    // Only a procedure that a live timer of this thread names is called.
    TIMERPROC proc = nullptr;
    {
      std::lock_guard<std::mutex> lock(Q().mutex);
      auto q = CurrentQueueLocked();
      for (const Timer& t : q->timers) {
        if (t.hwnd == msg->hwnd && t.id == msg->wParam &&
            reinterpret_cast<LPARAM>(t.proc) == msg->lParam) {
          proc = t.proc;
        }
      }
    }
    if (proc) proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
    return 0;
  }
  if (!msg->hwnd) return 0;
  DWORD owner = 0;
  if (!detail::WindowThread(msg->hwnd, &owner) || owner != GetCurrentThreadId()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LRESULT result = 0;
  const unsigned paints = msg->message == WM_PAINT ? detail::PaintSerial(msg->hwnd) : 0;
  detail::CallWindowProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam, &result);
  if (msg->message == WM_PAINT) detail::ValidateAfterPaint(msg->hwnd, paints);
  return result;
}

BOOL InSendMessage() {
  std::lock_guard<std::mutex> lock(Q().mutex);
  return CurrentQueueLocked()->handling.empty() ? FALSE : TRUE;
}

BOOL ReplyMessage(LRESULT result) {
  std::lock_guard<std::mutex> lock(Q().mutex);
  auto q = CurrentQueueLocked();
  if (q->handling.empty()) return FALSE;
  SendRequest& r = *q->handling.back();
  if (r.replied) return FALSE;
  r.replied = true;
  r.result = result;
  FinishRequestLocked(r, SendState::kDone);
  return TRUE;
}

UINT RegisterWindowMessage(LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::wstring key(name);
  for (wchar_t& c : key) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  std::lock_guard<std::mutex> lock(Q().mutex);
  auto it = Q().registered.find(key);
  if (it != Q().registered.end()) return it->second;
  if (Q().nextRegistered > 0xFFFF) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  const UINT id = Q().nextRegistered++;
  Q().registered.emplace(std::move(key), id);
  return id;
}

// --- Timers --------------------------------------------------------------------------------

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  if (hwnd) {
    DWORD owner = 0;
    if (!detail::WindowThread(hwnd, &owner)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (owner != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
  }
  elapse = std::max<UINT>(elapse, 10);
  elapse = std::min<UINT>(elapse, 0x7FFFFFFF);
  std::lock_guard<std::mutex> lock(Q().mutex);
  auto q = CurrentQueueLocked();
  const ULONGLONG due = NowMs() + elapse;
  for (Timer& t : q->timers) {
    if (t.hwnd == hwnd && t.id == id && (hwnd || id != 0)) {
      t.elapse = elapse;
      t.proc = proc;
      t.due = due;
      return hwnd ? (id ? id : 1) : id;
    }
  }
  Timer t;
  t.hwnd = hwnd;
  t.id = hwnd ? id : Q().nextTimerId++;
  t.elapse = elapse;
  t.proc = proc;
  t.due = due;
  q->timers.push_back(t);
  return hwnd ? (id ? id : 1) : t.id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  DWORD owner = GetCurrentThreadId();
  if (hwnd && !detail::WindowThread(hwnd, &owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(Q().mutex);
  auto q = FindQueueLocked(owner);
  if (!q) return FALSE;
  auto& ts = q->timers;
  auto it = std::find_if(ts.begin(), ts.end(),
                         [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == ts.end()) return FALSE;
  ts.erase(it);
  return TRUE;
}

}  // namespace win
