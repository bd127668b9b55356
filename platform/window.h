// The window manager: window classes, windows, show states, activation and focus, z-order,
// geometry, monitors, window text, painting requests, capture, cursor and keys.
//
// A window belongs to the thread that created it; its procedure runs on that thread only (a
// message sent from elsewhere is handed over, see platform/message.h). Every call here may be
// made from any thread: the state changes under one lock of the layer and the messages that
// the change causes (WM_SHOWWINDOW, WM_SIZE, WM_ACTIVATE, WM_SETFOCUS, ...) are sent after it,
// without the lock, so a procedure may call back into the layer.
//
// Windows of other processes of the same user are reached through the private runtime folder
// (platform/named.h): FindWindow, EnumWindows and GetWindow(GW_HWNDNEXT) see their top-level
// windows, and IsWindow, IsWindowVisible, IsIconic, IsZoomed, IsWindowEnabled, GetWindowText,
// GetClassName, GetWindowRect, GetWindowThreadProcessId, ShowWindow, SetForegroundWindow,
// BringWindowToTop, EnableWindow, PostMessage and SendMessage act on them. IsRemoteWindow
// tells such handles apart; every other call answers failure for them. A process of another
// user is never answered nor asked.
//
// Headless model (a display backend, see WindowBackend, draws what this state says):
// - There is no non-client frame: the client area is the window rectangle unless the window
//   procedure answers WM_NCCALCSIZE with a smaller one, or the window has a menu bar, whose
//   strip (GetSystemMetrics(SM_CYMENU)) lies above the client area.
// - One monitor of 1280 x 1024 whose work area is the whole screen, unless a backend or a test
//   sets others (SetMonitors).
// - Activation, focus, capture and the foreground window are one state per process; the
//   foreground window is the active window.
// - A minimised window lies at (-32000, -32000) with a size of 160 x 28, as on Windows; its
//   normal rectangle is kept for the restore (GetWindowPlacement).
// - CW_USEDEFAULT gives a top-level window the position (0, 0) and the size 640 x 480.
#pragma once

#include <string>
#include <vector>

#include "platform/message.h"
#include "platform/region.h"
#include "platform/resource.h"
#include "platform/wintypes.h"

namespace win {

struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HMENU__;
using HMENU = HMENU__*;
struct HDC__;
using HDC = HDC__*;
struct HMONITOR__;
using HMONITOR = HMONITOR__*;
using ATOM = WORD;

// Error codes of the window layer (GetLastError).
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_WINDOW_OF_OTHER_THREAD = 1408;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412;
constexpr DWORD ERROR_INVALID_INDEX = 1413;

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr DWORD WS_POPUPWINDOW = WS_POPUP | WS_BORDER | WS_SYSMENU;

// Extended window styles.
constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
constexpr DWORD WS_EX_NOPARENTNOTIFY = 0x00000004;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD WS_EX_ACCEPTFILES = 0x00000010;
constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
constexpr DWORD WS_EX_CONTROLPARENT = 0x00010000;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000;
constexpr DWORD WS_EX_LAYERED = 0x00080000;
constexpr DWORD WS_EX_NOACTIVATE = 0x08000000;

// Class styles.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr UINT CS_OWNDC = 0x0020;
constexpr UINT CS_CLASSDC = 0x0040;
constexpr UINT CS_PARENTDC = 0x0080;
constexpr UINT CS_NOCLOSE = 0x0200;
constexpr UINT CS_SAVEBITS = 0x0800;
constexpr UINT CS_GLOBALCLASS = 0x4000;
constexpr UINT CS_DROPSHADOW = 0x00020000;

constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;
constexpr int SW_FORCEMINIMIZE = 11;

// SetWindowPos.
inline HWND const HWND_TOP = nullptr;
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(static_cast<INT_PTR>(1));
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<INT_PTR>(-1));
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(static_cast<INT_PTR>(-2));
// CreateWindowEx's parent for a message-only window.
inline HWND const HWND_MESSAGE = reinterpret_cast<HWND>(static_cast<INT_PTR>(-3));
// GetMessage/PeekMessage filter for thread messages only.
inline HWND const HWND_THREAD_ONLY = reinterpret_cast<HWND>(static_cast<INT_PTR>(-1));
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_DRAWFRAME = SWP_FRAMECHANGED;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
constexpr UINT SWP_NOCOPYBITS = 0x0100;
constexpr UINT SWP_NOOWNERZORDER = 0x0200;
constexpr UINT SWP_NOREPOSITION = SWP_NOOWNERZORDER;
constexpr UINT SWP_NOSENDCHANGING = 0x0400;
constexpr UINT SWP_DEFERERASE = 0x2000;
constexpr UINT SWP_ASYNCWINDOWPOS = 0x4000;

// Get/SetWindowLong(Ptr) indexes.
constexpr int GWL_WNDPROC = -4;
constexpr int GWLP_WNDPROC = -4;
constexpr int GWL_HINSTANCE = -6;
constexpr int GWLP_HINSTANCE = -6;
constexpr int GWL_HWNDPARENT = -8;
constexpr int GWLP_HWNDPARENT = -8;
constexpr int GWL_ID = -12;
constexpr int GWLP_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWL_USERDATA = -21;
constexpr int GWLP_USERDATA = -21;

// GetWindow and GetAncestor.
constexpr UINT GW_HWNDFIRST = 0;
constexpr UINT GW_HWNDLAST = 1;
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_HWNDPREV = 3;
constexpr UINT GW_OWNER = 4;
constexpr UINT GW_CHILD = 5;
constexpr UINT GW_ENABLEDPOPUP = 6;
constexpr UINT GA_PARENT = 1;
constexpr UINT GA_ROOT = 2;
constexpr UINT GA_ROOTOWNER = 3;

// Monitors and system parameters.
constexpr DWORD MONITOR_DEFAULTTONULL = 0;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
constexpr DWORD MONITORINFOF_PRIMARY = 1;
constexpr UINT SPI_GETWORKAREA = 0x0030;
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXFULLSCREEN = 16;
constexpr int SM_CYFULLSCREEN = 17;
constexpr int SM_CXDOUBLECLK = 36;
constexpr int SM_CYDOUBLECLK = 37;
constexpr int SM_XVIRTUALSCREEN = 76;
constexpr int SM_YVIRTUALSCREEN = 77;
constexpr int SM_CXVIRTUALSCREEN = 78;
constexpr int SM_CYVIRTUALSCREEN = 79;
constexpr int SM_CMONITORS = 80;
constexpr int SM_CYMENU = 15;

// WINDOWPLACEMENT flags.
constexpr UINT WPF_SETMINPOSITION = 0x0001;
constexpr UINT WPF_RESTORETOMAXIMIZED = 0x0002;

// Icons and cursors: resources by number (platform/resource.h), and the system cursors.
inline LPCWSTR MAKEINTATOM(ATOM atom) { return MAKEINTRESOURCEW(atom); }
constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT IMAGE_ICON = 1;
constexpr UINT IMAGE_CURSOR = 2;
inline LPCWSTR const IDC_ARROW = MAKEINTRESOURCEW(32512);
inline LPCWSTR const IDC_IBEAM = MAKEINTRESOURCEW(32513);
inline LPCWSTR const IDC_WAIT = MAKEINTRESOURCEW(32514);
inline LPCWSTR const IDC_CROSS = MAKEINTRESOURCEW(32515);
inline LPCWSTR const IDC_SIZENWSE = MAKEINTRESOURCEW(32642);
inline LPCWSTR const IDC_SIZENESW = MAKEINTRESOURCEW(32643);
inline LPCWSTR const IDC_SIZEWE = MAKEINTRESOURCEW(32644);
inline LPCWSTR const IDC_SIZENS = MAKEINTRESOURCEW(32645);
inline LPCWSTR const IDC_SIZEALL = MAKEINTRESOURCEW(32646);
inline LPCWSTR const IDC_HAND = MAKEINTRESOURCEW(32649);
inline LPCWSTR const IDI_APPLICATION = MAKEINTRESOURCEW(32512);
constexpr WPARAM ICON_SMALL = 0;
constexpr WPARAM ICON_BIG = 1;

struct WNDCLASSEXW {
  UINT cbSize = sizeof(WNDCLASSEXW);
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int cbClsExtra = 0;
  int cbWndExtra = 0;
  HINSTANCE hInstance = nullptr;
  HICON hIcon = nullptr;
  HCURSOR hCursor = nullptr;
  HBRUSH hbrBackground = nullptr;
  LPCWSTR lpszMenuName = nullptr;
  LPCWSTR lpszClassName = nullptr;
  HICON hIconSm = nullptr;
};
using WNDCLASSEX = WNDCLASSEXW;

struct WNDCLASSW {
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int cbClsExtra = 0;
  int cbWndExtra = 0;
  HINSTANCE hInstance = nullptr;
  HICON hIcon = nullptr;
  HCURSOR hCursor = nullptr;
  HBRUSH hbrBackground = nullptr;
  LPCWSTR lpszMenuName = nullptr;
  LPCWSTR lpszClassName = nullptr;
};
using WNDCLASS = WNDCLASSW;

// WM_NCCREATE and WM_CREATE lParam.
struct CREATESTRUCTW {
  LPVOID lpCreateParams = nullptr;
  HINSTANCE hInstance = nullptr;
  HMENU hMenu = nullptr;
  HWND hwndParent = nullptr;
  int cy = 0;
  int cx = 0;
  int y = 0;
  int x = 0;
  LONG style = 0;
  LPCWSTR lpszName = nullptr;
  LPCWSTR lpszClass = nullptr;
  DWORD dwExStyle = 0;
};
using CREATESTRUCT = CREATESTRUCTW;
using LPCREATESTRUCT = CREATESTRUCTW*;

// WM_GETMINMAXINFO lParam: filled with the defaults (work area of the window's monitor)
// before the procedure sees it.
struct MINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};
using LPMINMAXINFO = MINMAXINFO*;

// WM_WINDOWPOSCHANGING / WM_WINDOWPOSCHANGED lParam.
struct WINDOWPOS {
  HWND hwnd = nullptr;
  HWND hwndInsertAfter = nullptr;
  int x = 0;
  int y = 0;
  int cx = 0;
  int cy = 0;
  UINT flags = 0;
};
using LPWINDOWPOS = WINDOWPOS*;

// WM_NCCALCSIZE lParam when wParam is TRUE: rgrc[0] holds the new window rectangle (in the
// parent's client coordinates) and becomes the client rectangle the procedure leaves there.
struct NCCALCSIZE_PARAMS {
  RECT rgrc[3];
  WINDOWPOS* lppos = nullptr;
};

struct WINDOWPLACEMENT {
  UINT length = sizeof(WINDOWPLACEMENT);
  UINT flags = 0;
  UINT showCmd = 0;
  POINT ptMinPosition;
  POINT ptMaxPosition;
  RECT rcNormalPosition;
};

struct PAINTSTRUCT {
  HDC hdc = nullptr;
  BOOL fErase = FALSE;
  RECT rcPaint;
  BOOL fRestore = FALSE;
  BOOL fIncUpdate = FALSE;
  BYTE rgbReserved[32] = {};
};

struct MONITORINFO {
  DWORD cbSize = sizeof(MONITORINFO);
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags = 0;
};

using WNDENUMPROC = BOOL (*)(HWND, LPARAM);

// --- Classes --------------------------------------------------------------------------------

// Registers a class by name (compared without case, one namespace per process). Answers its
// atom, or 0 with ERROR_CLASS_ALREADY_EXISTS when the name is taken.
ATOM RegisterClassEx(const WNDCLASSEXW* wc);
inline ATOM RegisterClassExW(const WNDCLASSEXW* wc) { return RegisterClassEx(wc); }
ATOM RegisterClass(const WNDCLASSW* wc);
inline ATOM RegisterClassW(const WNDCLASSW* wc) { return RegisterClass(wc); }
// Fails with ERROR_CLASS_HAS_WINDOWS while a window of the class exists.
BOOL UnregisterClass(LPCWSTR className, HINSTANCE instance);
inline BOOL UnregisterClassW(LPCWSTR c, HINSTANCE i) { return UnregisterClass(c, i); }
BOOL GetClassInfoEx(HINSTANCE instance, LPCWSTR className, WNDCLASSEXW* out);
inline BOOL GetClassInfoExW(HINSTANCE i, LPCWSTR c, WNDCLASSEXW* o) {
  return GetClassInfoEx(i, c, o);
}
int GetClassName(HWND hwnd, LPWSTR buffer, int maxCount);
inline int GetClassNameW(HWND h, LPWSTR b, int n) { return GetClassName(h, b, n); }

// --- Creation and destruction ---------------------------------------------------------------

// Creates a window of a registered class (name or MAKEINTATOM). `parent` is the parent of a
// WS_CHILD window and the owner of any other (an owner that is a child is replaced by its
// top-level window). Sends WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE (both with
// a CREATESTRUCTW whose lpCreateParams is `param`), WM_SIZE and WM_MOVE, then shows the window
// when WS_VISIBLE is given. A WM_NCCREATE answering FALSE or a WM_CREATE answering -1 destroys
// the window again and answers null. With HWND_MESSAGE as `parent` the window is message-only:
// it receives sent and posted messages and timers on its thread, but is never shown
// (ShowWindow answers FALSE), is no top-level window of FindWindow, EnumWindows, GetWindow or
// other processes, and is not told to a display backend.
HWND CreateWindowEx(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                    LPVOID param);
inline HWND CreateWindowExW(DWORD e, LPCWSTR c, LPCWSTR t, DWORD s, int x, int y, int w, int h,
                            HWND p, HMENU m, HINSTANCE i, LPVOID a) {
  return CreateWindowEx(e, c, t, s, x, y, w, h, p, m, i, a);
}
// Only on the window's own thread (else ERROR_ACCESS_DENIED). Hides the window, destroys its
// owned windows first, sends WM_DESTROY (the window, then its children) and WM_NCDESTROY (the
// children, then the window), kills its timers and frees the handle.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
// TRUE for a handle that names a window of another process (whether or not it still exists).
BOOL IsRemoteWindow(HWND hwnd);

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
inline LRESULT DefWindowProcW(HWND h, UINT m, WPARAM w, LPARAM l) {
  return DefWindowProc(h, m, w, l);
}
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
inline LRESULT CallWindowProcW(WNDPROC p, HWND h, UINT m, WPARAM w, LPARAM l) {
  return CallWindowProc(p, h, m, w, l);
}

// --- Show state, enable, activation, focus --------------------------------------------------

// Applies an SW_* command; answers whether the window was visible before. Minimising and
// hiding the active window activates the next one (its owner first).
BOOL ShowWindow(HWND hwnd, int command);
BOOL IsWindowVisible(HWND hwnd);  // WS_VISIBLE of the window and all its parents
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
// Answers whether the window was disabled before. Sends WM_ENABLE; disabling the window that
// has the focus (or holds it) takes the focus away.
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);

// The focus window receives WM_KILLFOCUS (wParam = the new one) and the new one WM_SETFOCUS
// (wParam = the old one); a window in another top-level window activates that one first.
// Answers the previous focus; null without change for a disabled window.
HWND SetFocus(HWND hwnd);
HWND GetFocus();
// Activation: WM_NCACTIVATE and WM_ACTIVATE (WA_INACTIVE, lParam = the new one) to the old
// window, then WM_NCACTIVATE and WM_ACTIVATE (WA_ACTIVE, lParam = the old one) to the new one,
// which also goes to the top of its z-order band. DefWindowProc's WM_ACTIVATE sets the focus.
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
HWND GetForegroundWindow();
BOOL SetForegroundWindow(HWND hwnd);
// Raises the window (with its owned windows above it) and activates it.
BOOL BringWindowToTop(HWND hwnd);

// --- Relations --------------------------------------------------------------------------------

// The parent of a child window, the owner of a WS_POPUP window, else null.
HWND GetParent(HWND hwnd);
HWND SetParent(HWND child, HWND newParent);
HWND GetWindow(HWND hwnd, UINT command);
HWND GetAncestor(HWND hwnd, UINT flags);
BOOL IsChild(HWND parent, HWND hwnd);
// The first child of `parent` in z-order; with null, the top-level window at the top.
HWND GetTopWindow(HWND parent);

// --- Long values --------------------------------------------------------------------------------

// GWL_STYLE, GWL_EXSTYLE, GWLP_USERDATA, GWLP_WNDPROC, GWLP_HWNDPARENT (the owner), GWLP_ID,
// GWLP_HINSTANCE, and non-negative offsets into the class's cbWndExtra bytes. Setting answers
// the old value. Setting WS_VISIBLE, WS_DISABLED, WS_MINIMIZE or WS_MAXIMIZE through the style
// changes only the bit, as on Windows; WS_EX_TOPMOST changes only through SetWindowPos.
LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);
inline LONG_PTR GetWindowLongPtrW(HWND h, int i) { return GetWindowLongPtr(h, i); }
inline LONG_PTR SetWindowLongPtrW(HWND h, int i, LONG_PTR v) { return SetWindowLongPtr(h, i, v); }
LONG GetWindowLong(HWND hwnd, int index);
LONG SetWindowLong(HWND hwnd, int index, LONG value);
inline LONG GetWindowLongW(HWND h, int i) { return GetWindowLong(h, i); }
inline LONG SetWindowLongW(HWND h, int i, LONG v) { return SetWindowLong(h, i, v); }

// --- Geometry and z-order ---------------------------------------------------------------------

// Moves, sizes, re-orders (HWND_TOP, HWND_BOTTOM, HWND_TOPMOST, HWND_NOTOPMOST or a window to
// go behind), shows or hides. Sends WM_WINDOWPOSCHANGING, WM_NCCALCSIZE (on a size change or
// SWP_FRAMECHANGED) and WM_WINDOWPOSCHANGED, whose default handling sends WM_MOVE and WM_SIZE.
// Without SWP_NOACTIVATE a visible top-level window is activated.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
// Screen coordinates for every window.
BOOL GetWindowRect(HWND hwnd, RECT* rect);
// (0, 0, client width, client height).
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL ScreenToClient(HWND hwnd, POINT* point);
BOOL ClientToScreen(HWND hwnd, POINT* point);
// Converts points from the client coordinates of `from` to those of `to` (null: the screen).
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
// No frame here: the rectangle is left as it is.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);
BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement);

// The window's region in window coordinates (its top-left corner is (0, 0)); the layer takes
// over the handle (do not use it afterwards). Null removes the region.
int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw);
// Copies the window's region into `region`; ERROR when it has none.
int GetWindowRgn(HWND hwnd, HRGN region);

// --- Menu bar ---------------------------------------------------------------------------------

// The menu bar of a top-level window (platform/menu.h). Its strip, GetSystemMetrics(SM_CYMENU)
// pixels high, lies above the client area: setting or removing the menu changes the frame as
// SWP_FRAMECHANGED does (the window keeps its rectangle, the client area shrinks or grows and
// the window hears WM_SIZE), and tells the backend (WINDOW_CHANGED_MENU), which shows it. The
// window does not copy the menu: changes to its items show from the next time a backend reads
// it (DrawMenuBar tells it at once). A window's menu is destroyed with the window, as on
// Windows; a menu taken off before stays its caller's. FALSE for a child window.
BOOL SetMenu(HWND hwnd, HMENU menu);
HMENU GetMenu(HWND hwnd);
// Tells the backend that the menu bar's items changed; FALSE when the window has none.
BOOL DrawMenuBar(HWND hwnd);

// --- Monitors ---------------------------------------------------------------------------------

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
HMONITOR MonitorFromPoint(POINT point, DWORD flags);
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info);
inline BOOL GetMonitorInfoW(HMONITOR m, MONITORINFO* i) { return GetMonitorInfo(m, i); }
// SPI_GETWORKAREA only: the primary monitor's work area into *(RECT*)param.
BOOL SystemParametersInfo(UINT action, UINT uiParam, void* param, UINT winIni);
inline BOOL SystemParametersInfoW(UINT a, UINT u, void* p, UINT w) {
  return SystemParametersInfo(a, u, p, w);
}
int GetSystemMetrics(int index);

// --- Text, lookup, enumeration ------------------------------------------------------------------

// Sends WM_SETTEXT (DefWindowProc keeps the text).
BOOL SetWindowText(HWND hwnd, LPCWSTR text);
inline BOOL SetWindowTextW(HWND h, LPCWSTR t) { return SetWindowText(h, t); }
// Copies at most maxCount - 1 characters and a zero; answers the characters copied.
int GetWindowText(HWND hwnd, LPWSTR buffer, int maxCount);
inline int GetWindowTextW(HWND h, LPWSTR b, int n) { return GetWindowText(h, b, n); }
int GetWindowTextLength(HWND hwnd);
inline int GetWindowTextLengthW(HWND h) { return GetWindowTextLength(h); }
// The first top-level window (this process in z-order, then the other processes of the user)
// whose class and title match exactly; a null class or title matches any.
HWND FindWindow(LPCWSTR className, LPCWSTR title);
inline HWND FindWindowW(LPCWSTR c, LPCWSTR t) { return FindWindow(c, t); }
// Answers the window's thread id and stores its process id.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);
// Top-level windows, hidden ones included: this process's in z-order from the top, then those
// of the other processes. Stops when the callback answers FALSE.
BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam);
BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM lParam);

// --- Painting -----------------------------------------------------------------------------------

// Repaint requests: the window becomes invalid (the backend is told) and gets WM_PAINT from its
// thread's message loop while it is visible; UpdateWindow sends WM_PAINT at once when invalid.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND hwnd);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
// A device context names its window only; drawing is the backend's.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
HWND WindowFromDC(HDC dc);

// --- Capture, cursor, keys, icons
// -----------------------------------------------------------------

HWND SetCapture(HWND hwnd);  // WM_CAPTURECHANGED to the window that loses it
BOOL ReleaseCapture();
HWND GetCapture();
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);
// High bit set while the key is down (as DeliverInput or SetKeyDown reported it).
short GetKeyState(int virtualKey);
short GetAsyncKeyState(int virtualKey);
// Icons and cursors by resource number: one handle per number (IconResourceNumber tells the
// backend which resource to draw). Named resources are not supported (null).
HICON LoadIcon(HINSTANCE instance, LPCWSTR name);
inline HICON LoadIconW(HINSTANCE i, LPCWSTR n) { return LoadIcon(i, n); }
HCURSOR LoadCursor(HINSTANCE instance, LPCWSTR name);
inline HCURSOR LoadCursorW(HINSTANCE i, LPCWSTR n) { return LoadCursor(i, n); }
HANDLE LoadImage(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
inline HANDLE LoadImageW(HINSTANCE i, LPCWSTR n, UINT t, int x, int y, UINT f) {
  return LoadImage(i, n, t, x, y, f);
}
BOOL DestroyIcon(HICON icon);
BOOL DestroyCursor(HCURSOR cursor);
// The resource number behind an icon or cursor handle (0 for null or unknown).
WORD IconResourceNumber(HICON icon);

// --- Backend and test driver
// ----------------------------------------------------------------------

struct MonitorDesc {
  RECT monitor;
  RECT work;
  bool primary = false;
};
// Replaces the virtual screen (empty: the default single 1280 x 1024 monitor).
void SetMonitors(const std::vector<MonitorDesc>& monitors);
std::vector<MonitorDesc> GetMonitors();

// What changed about a window (WindowBackend::OnWindowChanged).
constexpr UINT WINDOW_CHANGED_SHOW = 0x001;  // visible, minimised, maximised
constexpr UINT WINDOW_CHANGED_RECT = 0x002;  // position or size
constexpr UINT WINDOW_CHANGED_TEXT = 0x004;
constexpr UINT WINDOW_CHANGED_STYLE = 0x008;  // style or extended style
constexpr UINT WINDOW_CHANGED_REGION = 0x010;
constexpr UINT WINDOW_CHANGED_ZORDER = 0x020;  // also top-most
constexpr UINT WINDOW_CHANGED_ENABLED = 0x040;
constexpr UINT WINDOW_CHANGED_ICON = 0x080;
constexpr UINT WINDOW_CHANGED_ACTIVE = 0x100;  // activation or foreground
constexpr UINT WINDOW_CHANGED_OWNER = 0x200;
constexpr UINT WINDOW_CHANGED_MENU = 0x400;  // the menu bar was set, removed or redrawn

// A display backend mirrors the windows on a screen. Its calls come on the thread that made the
// change, with no lock of the layer held; it may call the layer back.
class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  virtual void OnWindowCreated(HWND) {}
  virtual void OnWindowDestroyed(HWND) {}
  virtual void OnWindowChanged(HWND, UINT /*WINDOW_CHANGED_* bits*/) {}
  virtual void OnRepaintRequested(HWND) {}
  virtual void OnCursorChanged(HCURSOR) {}
};
// Installs the backend (null: headless). The caller keeps it alive while installed.
void SetWindowBackend(WindowBackend* backend);

// Input from the backend or the test driver: keyboard (WM_KEYDOWN, WM_KEYUP, WM_CHAR,
// WM_SYS*), mouse (client and non-client) and wheel messages are posted to the window's queue
// when the window and all its parents are enabled; a disabled one gets nothing (FALSE with
// ERROR_ACCESS_DENIED). Key messages keep GetKeyState up to date; client mouse messages move
// the cursor position.
BOOL DeliverInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Sets a key's state for GetKeyState without a message.
void SetKeyDown(int virtualKey, bool down);

// Cross-process peers must run as this user id (default: the process's effective user id).
// Both sides check the other's credentials on every connection; a test sets another id to
// play a peer of another user, which is then neither answered nor asked. 0xFFFFFFFF restores
// the default.
void SetPeerUserIdForTesting(DWORD uid);

}  // namespace win
