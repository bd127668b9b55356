// The seams between the message queues (message.cpp), the window manager (window.cpp) and the
// cross-process registry (remote.cpp). Not for use outside the platform layer.
//
// Lock order: a queue function may take the window lock while it holds the queue lock; the
// window manager never calls into the queues while it holds its own lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/message.h"
#include "platform/wintypes.h"

namespace win {
namespace detail {

// --- Provided by window.cpp ---

// The thread that owns a window of this process; false when it does not exist.
bool WindowThread(HWND hwnd, DWORD* threadId);
// Calls the window's current procedure on the calling thread; false when the window is gone.
bool CallWindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
// True when `hwnd` is `filter` or one of its descendants.
bool WindowMatchesFilter(HWND hwnd, HWND filter);
// A visible window of the thread waiting for WM_PAINT (within `filter`), or null.
HWND NextWindowToPaint(DWORD threadId, HWND filter);
// The number of BeginPaint calls on a window so far (0 when it does not exist).
unsigned PaintSerial(HWND hwnd);
// After a WM_PAINT: validates the window when its procedure began no paint since
// `serialBefore` (PaintSerial before the call), so WM_PAINT is not generated again; after a
// paint, areas that other threads made invalid meanwhile stay invalid and are painted next.
void ValidateAfterPaint(HWND hwnd, unsigned serialBefore);
// Forgets the windows of an ended thread without calling their procedures.
void DropThreadWindows(DWORD threadId);
// The cursor position, for the pt of queued messages.
POINT CurrentCursorPos();

// Local top-level windows as a peer process sees them.
struct WindowInfo {
  HWND hwnd = nullptr;
  DWORD processId = 0;
  DWORD threadId = 0;
  DWORD style = 0;
  std::wstring className;
  std::wstring title;
};
std::vector<WindowInfo> LocalTopLevelWindows();
// The user id that peer processes must run as (SetPeerUserIdForTesting).
DWORD RequiredPeerUid();
// This process's id, as encoded in its window handles.
DWORD CurrentProcessId();
// The process id encoded in a window handle (0 for none).
DWORD ProcessOfWindow(HWND hwnd);

// --- Provided by message.cpp ---

// Makes sure the calling thread has its queue (windows need it before their first message).
void EnsureCurrentQueue();
// Wakes the thread's message loop to look again (repaint requests, timers).
void WakeThread(DWORD threadId);
// Kills the timers of a window.
void KillWindowTimers(HWND hwnd, DWORD threadId);

// --- Provided by remote.cpp ---

// Starts answering peer processes (once; called when the first top-level window is made).
void EnsureWindowListener();
// Top-level windows of every other process of the user.
std::vector<WindowInfo> RemoteTopLevelWindows();

enum class RemoteOp : DWORD {
  kIsWindow = 1,
  kIsVisible,
  kIsIconic,
  kIsZoomed,
  kIsEnabled,
  kGetText,
  kGetClass,
  kGetRect,
  kGetThreadProcess,
  kShow,
  kSetForeground,
  kBringToTop,
  kEnable,
  kPost,
  kSend,
  kCopyData,
  kList,
};

struct RemoteReply {
  bool ok = false;  // the peer answered
  LRESULT result = 0;
  DWORD error = 0;
  std::wstring text;
  RECT rect;
};
// One request to the process that owns `hwnd`. For kSend and kCopyData use RemoteSend.
RemoteReply RemoteCall(HWND hwnd, RemoteOp op, LONG_PTR arg = 0);
// Sends a message to a window of another process and waits for the receiver's handler, while
// the calling thread keeps handling messages sent to it.
LRESULT RemoteSend(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL RemotePost(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Used by RemoteSend: waits for a send request that another thread completes, handling the
// calling thread's incoming sends meanwhile (message.cpp).
struct PendingReply;
std::shared_ptr<PendingReply> NewPendingReply();
void CompletePendingReply(const std::shared_ptr<PendingReply>& reply, LRESULT result, DWORD error,
                          bool ok);
// Answers false (with the error set) when the request failed or was withdrawn.
bool WaitPendingReply(const std::shared_ptr<PendingReply>& reply, LRESULT* result);

}  // namespace detail
}  // namespace win
