// Messages: the per-thread message queue, sent and posted messages, timers and the message
// constants with their Windows values.
//
// Every thread has a FIFO queue from its creation: a post to a thread that exists but has not
// yet asked for a message is kept until it does. A thread's queue, its timers and its windows
// go away when the thread ends; a post to a thread that does not exist (or has ended) fails
// with ERROR_INVALID_THREAD_ID.
//
// GetMessage and PeekMessage look, in this order, at: messages sent from other threads (always
// handled first, by calling the window procedure, and never returned), posted messages in the
// order they were posted, the quit request of PostQuitMessage, repaint requests of the thread's
// visible windows (WM_PAINT), and timers that are due (WM_TIMER). A thread that waits in
// GetMessage, WaitMessage, a modal loop (any nested message loop) or its own SendMessage to
// another thread still handles the messages other threads send to it, so two threads that send
// to each other do not deadlock.
//
// SendMessage to a window of the calling thread calls its procedure directly; to a window of
// another thread it waits until that thread's procedure returned; to a window whose thread has
// ended it fails (answers 0, ERROR_INVALID_WINDOW_HANDLE) rather than hangs. A window of another
// process (see platform/window.h) receives WM_COPYDATA with its bytes copied, and plain integer
// messages (WM_NULL, WM_CLOSE, WM_COMMAND, WM_SYSCOMMAND, WM_USER and above); other messages
// carry pointers and cannot cross processes (ERROR_INVALID_PARAMETER).
//
// How this differs from Windows:
// - A thread whose stop was requested (platform/thread.h) gets WM_QUIT from GetMessage, so its
//   message loop ends and the join does not time out.
// - A cross-thread send that is still waiting in the target's queue when the sender's stop is
//   requested is withdrawn; SendMessage then answers 0 with ERROR_TIMEOUT.
// - A WM_PAINT whose procedure did not validate the window (BeginPaint, ValidateRect,
//   DefWindowProc) is not generated again until the next InvalidateRect.
// - A queue holds at most 10,000 posted messages (as Windows does); more posts fail with
//   ERROR_NOT_ENOUGH_QUOTA.
#pragma once

#include <vector>

#include "platform/wintypes.h"

namespace win {

struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;
  POINT pt;
};
using LPMSG = MSG*;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

// WM_COPYDATA's lParam: dwData is a number, lpData points at cbData bytes.
struct COPYDATASTRUCT {
  ULONG_PTR dwData = 0;
  DWORD cbData = 0;
  void* lpData = nullptr;
};
using PCOPYDATASTRUCT = COPYDATASTRUCT*;

// Error codes of the message layer (GetLastError).
constexpr DWORD ERROR_MESSAGE_SYNC_ONLY = 1159;
constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816;

// Window messages.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETREDRAW = 0x000B;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_MOUSEACTIVATE = 0x0021;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
constexpr UINT WM_QUERYDRAGICON = 0x0037;
constexpr UINT WM_WINDOWPOSCHANGING = 0x0046;
constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
constexpr UINT WM_COPYDATA = 0x004A;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_CONTEXTMENU = 0x007B;
constexpr UINT WM_STYLECHANGING = 0x007C;
constexpr UINT WM_STYLECHANGED = 0x007D;
constexpr UINT WM_GETICON = 0x007F;
constexpr UINT WM_SETICON = 0x0080;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_NCCALCSIZE = 0x0083;
constexpr UINT WM_NCHITTEST = 0x0084;
constexpr UINT WM_NCPAINT = 0x0085;
constexpr UINT WM_NCACTIVATE = 0x0086;
constexpr UINT WM_GETDLGCODE = 0x0087;
constexpr UINT WM_NCMOUSEMOVE = 0x00A0;
constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
constexpr UINT WM_NCLBUTTONUP = 0x00A2;
constexpr UINT WM_NCLBUTTONDBLCLK = 0x00A3;
constexpr UINT WM_NCRBUTTONDOWN = 0x00A4;
constexpr UINT WM_NCRBUTTONUP = 0x00A5;
constexpr UINT WM_KEYFIRST = 0x0100;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_KEYLAST = 0x0109;
constexpr UINT WM_IME_STARTCOMPOSITION = 0x010D;
constexpr UINT WM_IME_ENDCOMPOSITION = 0x010E;
constexpr UINT WM_IME_COMPOSITION = 0x010F;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_CTLCOLORDLG = 0x0136;
constexpr UINT WM_MOUSEFIRST = 0x0200;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_MOUSELAST = 0x020E;
constexpr UINT WM_SIZING = 0x0214;
constexpr UINT WM_CAPTURECHANGED = 0x0215;
constexpr UINT WM_MOVING = 0x0216;
constexpr UINT WM_ENTERSIZEMOVE = 0x0231;
constexpr UINT WM_EXITSIZEMOVE = 0x0232;
constexpr UINT WM_DROPFILES = 0x0233;
constexpr UINT WM_MOUSEHOVER = 0x02A1;
constexpr UINT WM_MOUSELEAVE = 0x02A3;
constexpr UINT WM_CUT = 0x0300;
constexpr UINT WM_COPY = 0x0301;
constexpr UINT WM_PASTE = 0x0302;
constexpr UINT WM_CLEAR = 0x0303;
constexpr UINT WM_UNDO = 0x0304;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// WM_SYSCOMMAND's wParam (compare wParam & 0xFFF0; the low four bits are the system's).
constexpr UINT SC_SIZE = 0xF000;
constexpr UINT SC_MOVE = 0xF010;
constexpr UINT SC_MINIMIZE = 0xF020;
constexpr UINT SC_MAXIMIZE = 0xF030;
constexpr UINT SC_NEXTWINDOW = 0xF040;
constexpr UINT SC_PREVWINDOW = 0xF050;
constexpr UINT SC_CLOSE = 0xF060;
constexpr UINT SC_KEYMENU = 0xF100;
constexpr UINT SC_RESTORE = 0xF120;

// WM_NCHITTEST answers.
constexpr LRESULT HTERROR = -2;
constexpr LRESULT HTTRANSPARENT = -1;
constexpr LRESULT HTNOWHERE = 0;
constexpr LRESULT HTCLIENT = 1;
constexpr LRESULT HTCAPTION = 2;
constexpr LRESULT HTSYSMENU = 3;
constexpr LRESULT HTGROWBOX = 4;
constexpr LRESULT HTMENU = 5;
constexpr LRESULT HTHSCROLL = 6;
constexpr LRESULT HTVSCROLL = 7;
constexpr LRESULT HTMINBUTTON = 8;
constexpr LRESULT HTMAXBUTTON = 9;
constexpr LRESULT HTLEFT = 10;
constexpr LRESULT HTRIGHT = 11;
constexpr LRESULT HTTOP = 12;
constexpr LRESULT HTTOPLEFT = 13;
constexpr LRESULT HTTOPRIGHT = 14;
constexpr LRESULT HTBOTTOM = 15;
constexpr LRESULT HTBOTTOMLEFT = 16;
constexpr LRESULT HTBOTTOMRIGHT = 17;
constexpr LRESULT HTBORDER = 18;
constexpr LRESULT HTCLOSE = 20;
constexpr LRESULT HTHELP = 21;

// Virtual-key codes. Letters and digits are their upper-case ASCII codes ('A', '0').
constexpr int VK_LBUTTON = 0x01;
constexpr int VK_RBUTTON = 0x02;
constexpr int VK_CANCEL = 0x03;
constexpr int VK_MBUTTON = 0x04;
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_CLEAR = 0x0C;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_PAUSE = 0x13;
constexpr int VK_CAPITAL = 0x14;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_PRIOR = 0x21;
constexpr int VK_NEXT = 0x22;
constexpr int VK_END = 0x23;
constexpr int VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_INSERT = 0x2D;
constexpr int VK_DELETE = 0x2E;
constexpr int VK_F1 = 0x70;
constexpr int VK_F2 = 0x71;
constexpr int VK_F3 = 0x72;
constexpr int VK_F4 = 0x73;
constexpr int VK_F5 = 0x74;
constexpr int VK_F6 = 0x75;
constexpr int VK_F7 = 0x76;
constexpr int VK_F8 = 0x77;
constexpr int VK_F9 = 0x78;
constexpr int VK_F10 = 0x79;
constexpr int VK_F11 = 0x7A;
constexpr int VK_F12 = 0x7B;
constexpr int VK_LSHIFT = 0xA0;
constexpr int VK_RSHIFT = 0xA1;
constexpr int VK_LCONTROL = 0xA2;
constexpr int VK_RCONTROL = 0xA3;
constexpr int VK_LMENU = 0xA4;
constexpr int VK_RMENU = 0xA5;

// Mouse-message wParam flags.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;
constexpr int WHEEL_DELTA = 120;

// WM_ACTIVATE's low word.
constexpr WORD WA_INACTIVE = 0;
constexpr WORD WA_ACTIVE = 1;
constexpr WORD WA_CLICKACTIVE = 2;

// WM_SIZE's wParam.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;

// PeekMessage's last argument.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
constexpr UINT PM_NOYIELD = 0x0002;

// WM_KEYDOWN and WM_SYSKEYDOWN lParam bit 29: the Alt key was held.
constexpr LPARAM KF_ALTDOWN_BIT = LPARAM(1) << 29;
// Key message lParam bit 25 (unused by Windows): a display backend whose input method delivers
// the key's characters itself as WM_CHAR marks the key so; TranslateMessage leaves it alone.
constexpr LPARAM KF_CHARS_DELIVERED_BIT = LPARAM(1) << 25;

inline LPARAM MAKELPARAM(int lo, int hi) {
  return static_cast<LPARAM>(MAKELONG(static_cast<WORD>(lo), static_cast<WORD>(hi)));
}
inline WPARAM MAKEWPARAM(int lo, int hi) {
  return static_cast<WPARAM>(MAKELONG(static_cast<WORD>(lo), static_cast<WORD>(hi)));
}
inline int GET_X_LPARAM(LPARAM lp) {
  return static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lp)));
}
inline int GET_Y_LPARAM(LPARAM lp) {
  return static_cast<short>(HIWORD(static_cast<DWORD_PTR>(lp)));
}
inline short GET_WHEEL_DELTA_WPARAM(WPARAM wp) { return static_cast<short>(HIWORD(wp)); }

// --- Queues ---------------------------------------------------------------------------------

// Posts to the queue of thread `threadId` (hwnd null in the message). FALSE with
// ERROR_INVALID_THREAD_ID when that thread does not exist or has ended.
BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
inline BOOL PostThreadMessageW(DWORD t, UINT m, WPARAM w, LPARAM l) {
  return PostThreadMessage(t, m, w, l);
}

// Posts to the queue of the window's thread; a null window posts to the calling thread.
// WM_COPYDATA cannot be posted (ERROR_MESSAGE_SYNC_ONLY).
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
inline BOOL PostMessageW(HWND h, UINT m, WPARAM w, LPARAM l) { return PostMessage(h, m, w, l); }

// Calls the window's procedure and answers its result; see the header comment for threads and
// processes. Answers 0 with ERROR_INVALID_WINDOW_HANDLE for a window that does not exist.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
inline LRESULT SendMessageW(HWND h, UINT m, WPARAM w, LPARAM l) { return SendMessage(h, m, w, l); }

// Asks the calling thread's message loop to end: GetMessage answers WM_QUIT with `exitCode`
// once no posted message is left.
void PostQuitMessage(int exitCode);

// Waits for a message. Filters: `hwnd` null = every message of the thread, a window = that
// window and its children, (HWND)-1 = thread messages only; `filterMin`..`filterMax` (both 0 =
// all) limit the message numbers. WM_QUIT is returned whatever the filters. Answers 0 for
// WM_QUIT, -1 for a filter window that does not exist, otherwise nonzero.
BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
inline BOOL GetMessageW(MSG* m, HWND h, UINT a, UINT b) { return GetMessage(m, h, a, b); }
// Like GetMessage without waiting: FALSE when nothing matches. PM_REMOVE takes the message out
// of the queue; PM_NOREMOVE leaves it for the next call.
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
inline BOOL PeekMessageW(MSG* m, HWND h, UINT a, UINT b, UINT r) {
  return PeekMessage(m, h, a, b, r);
}
// Waits until the calling thread's queue holds a message (sent messages are handled meanwhile).
BOOL WaitMessage();

// WM_KEYDOWN / WM_SYSKEYDOWN of a key that types a character posts WM_CHAR / WM_SYSCHAR:
// letters (lower case unless Shift is down), digits, space, Return, Tab, Backspace, Escape.
// Answers TRUE when it posted one; FALSE for keys marked with KF_CHARS_DELIVERED_BIT.
BOOL TranslateMessage(const MSG* msg);
// Calls the procedure of msg->hwnd (WM_TIMER with a timer procedure calls that procedure).
// Answers the procedure's result; 0 for a window that no longer exists.
LRESULT DispatchMessage(const MSG* msg);
inline LRESULT DispatchMessageW(const MSG* m) { return DispatchMessage(m); }

// TRUE while the calling thread runs a message sent from another thread.
BOOL InSendMessage();
// Answers the send being handled now, so its sender goes on; the procedure's own answer is
// then ignored. FALSE when the current message was not sent from another thread.
BOOL ReplyMessage(LRESULT result);

// Ours, for modal loops. A thread message (posted to no window) that a nested loop takes
// would be dispatched to nobody and lost, so the thread's own loop would never see it (a
// statistics code posted while a message box is open). A modal loop keeps such messages in a
// ThreadMessageKeeper instead of dispatching them; when the keeper goes, it puts them back at
// the front of the thread's queue, in their order, so the thread's next GetMessage answers
// them before anything posted later. WM_NULL (a bare wake-up) and WM_TIMER (thread timers
// call their procedure when dispatched) are not kept.
class ThreadMessageKeeper {
 public:
  ThreadMessageKeeper() = default;
  ~ThreadMessageKeeper();
  ThreadMessageKeeper(const ThreadMessageKeeper&) = delete;
  ThreadMessageKeeper& operator=(const ThreadMessageKeeper&) = delete;
  // True when the loop's message was kept: the loop then neither translates nor dispatches it.
  bool Keep(const MSG& msg);

 private:
  std::vector<MSG> kept_;
};

// One message number per name (compared without case) in 0xC000..0xFFFF, the same for every
// thread of the process; 0 for an empty name or when the range is used up.
UINT RegisterWindowMessage(LPCWSTR name);
inline UINT RegisterWindowMessageW(LPCWSTR name) { return RegisterWindowMessage(name); }

// --- Timers ---------------------------------------------------------------------------------

// Starts or restarts a timer of the calling thread. With a window (of the calling thread) the
// timer is that window's `id` and the answer is nonzero; without one a new id is made and
// answered. Every `elapse` ms (10 ms at least) a WM_TIMER (wParam id, lParam the procedure)
// becomes due; a due timer is reported once however many periods passed. Timers run on the
// clock of platform/sync.h: with a test's ManualClock installed they fall due as it advances.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// --- A display's event loop -------------------------------------------------------------------

// A thread that shows windows on a display runs the display's event loop while it waits for
// messages. Its waits (GetMessage, WaitMessage, modal loops, its own SendMessage to another
// thread) call Wait instead of sleeping, and whatever gives its queue work (a post, a send, a
// quit request, the answer to a send it waits for) calls Wake.
class QueueWaiter {
 public:
  virtual ~QueueWaiter() = default;
  // On the waiting thread, with no lock of the layer held: handles the display's events for
  // at most `timeoutMs` (negative: no limit) and returns early after Wake. It may return early
  // for any reason: the caller looks at its queue again.
  virtual void Wait(int timeoutMs) = 0;
  // From any thread, with the layer's lock held: must not call the layer.
  virtual void Wake() = 0;
};
// Installs the calling thread's waiter (null removes it). The caller keeps it alive while it
// is installed.
void SetQueueWaiter(QueueWaiter* waiter);

}  // namespace win
