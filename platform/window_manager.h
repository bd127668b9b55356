// The window manager's own state, shared by the files of the window layer: window.cpp
// (relations, text and enumeration, painting, icons, the backend and the test driver),
// window_manager.cpp (the table of windows, its helpers and the seams to the message queues),
// window_class.cpp (classes, creation, destruction and the default procedure),
// window_geometry.cpp (show states, long values, geometry and monitors) and window_focus.cpp
// (enable, focus, activation, capture, cursor and keys). Not for use outside these files.
//
// One lock (M().mutex) guards every window, class and the process-wide input state; functions
// named ...Locked expect it held. Messages are never sent while it is held.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/window.h"
#include "platform/window_internal.h"

namespace win {
namespace wm {

// Internal SetWindowPos flag: the show state changed, so WM_SIZE goes out even when the size
// did not change (Windows has the same internal bit).
constexpr UINT kSwpStateChanged = 0x8000;
constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;
constexpr int kIconicPos = -32000;
constexpr int kIconicWidth = 160;
constexpr int kIconicHeight = 28;
// The strip of a menu bar above the client area (GetSystemMetrics(SM_CYMENU)).
constexpr int kMenuStripHeight = 20;

struct WindowClass {
  std::wstring name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int clsExtra = 0;
  int wndExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HICON iconSmall = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  int windows = 0;
};

struct Window {
  HWND hwnd = nullptr;
  DWORD threadId = 0;
  std::shared_ptr<WindowClass> cls;
  WNDPROC proc = nullptr;
  std::wstring title;
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = nullptr;       // WS_CHILD windows
  HWND owner = nullptr;        // top-level windows (may be another process's window)
  std::vector<HWND> children;  // z-order, top first
  RECT rect;    // in the parent's client coordinates (the screen for top-level windows)
  RECT client;  // likewise
  RECT normal;  // the restored rectangle while minimised or maximised
  bool restoreMaximized = false;
  bool sizeMoveSent = false;
  LONG_PTR userData = 0;
  LONG_PTR id = 0;
  HINSTANCE instance = nullptr;
  std::vector<BYTE> extra;
  detail::ShapePtr region;
  bool invalid = false;
  bool erase = false;
  RECT invalidRect;     // client coordinates
  unsigned paints = 0;  // BeginPaint calls so far
  bool destroying = false;
  bool messageOnly = false;  // made with HWND_MESSAGE: no z-order, never shown
  HICON iconBig = nullptr;
  HICON iconSmall = nullptr;
  HMENU menu = nullptr;  // the menu bar of a top-level window
};

struct Manager {
  std::mutex mutex;
  std::unordered_map<UINT_PTR, std::unique_ptr<Window>> windows;
  std::vector<HWND> z;  // top-level windows of this process, top first
  std::unordered_map<std::wstring, std::shared_ptr<WindowClass>> classes;  // by lower-case name
  std::unordered_map<ATOM, std::shared_ptr<WindowClass>> atoms;
  ATOM nextAtom = 0xC000;
  DWORD nextHandle = 0x10;
  HWND active = nullptr;
  HWND focus = nullptr;
  HWND capture = nullptr;
  HCURSOR cursor = nullptr;
  POINT cursorPos;
  bool keys[256] = {};
  std::vector<MonitorDesc> monitors;
};

extern std::atomic<WindowBackend*> g_backend;

Manager& M();
template <typename F>
void Backend(F&& f) {
  if (WindowBackend* b = g_backend.load(std::memory_order_acquire)) f(*b);
}
void Changed(HWND h, UINT what);
std::wstring Lower(const std::wstring& s);
RECT R(int l, int t, int r, int b);
int Width(const RECT& r);
int Height(const RECT& r);
// Sets the error of a handle that names no window and answers `failure`.
template <typename T>
T NoWindow(T failure) {
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return failure;
}
Window* FindLocked(HWND h);
Window* RootLocked(Window* w);
bool IsDescendantLocked(HWND h, HWND ancestor);
bool EnabledChainLocked(Window* w);
bool VisibleChainLocked(Window* w);
POINT ClientOriginLocked(Window* w);
RECT ScreenRectLocked(Window* w);
std::vector<MonitorDesc> MonitorsLocked();
size_t PrimaryIndex(const std::vector<MonitorDesc>& ms);
HMONITOR MonitorHandle(size_t index);
long Overlap(const RECT& a, const RECT& b);
long long DistanceSq(const RECT& r, POINT p);
HMONITOR MonitorFromRectLocked(const RECT& rc, DWORD flags);
// The rectangle that decides a window's monitor: the restored one while minimised.
RECT PlacementRectLocked(Window* w);
MonitorDesc MonitorOfLocked(Window* w);

// --- Z-order ---
bool OwnedByLocked(Window* w, HWND owner);
std::vector<HWND>& SiblingsLocked(Window* w);
void RemoveFrom(std::vector<HWND>& v, HWND h);
bool IsTopmost(HWND h);
// Puts the window (with the windows it owns, kept above it) at the top of its band.
void RaiseLocked(Window* w);
// Applies SetWindowPos's insert-after. Answers whether the order or the top-most band
// changed.
bool ReorderLocked(Window* w, HWND after);
// The window to activate when `leaving` stops being active: its owner, else the top visible
// window that can be activated.
HWND NextActivationLocked(HWND leaving);

// --- Positions, show states and activation ---
LRESULT Send(HWND h, UINT m, WPARAM w = 0, LPARAM l = 0);
LPARAM SizeParam(const RECT& client);
// Takes activation away from a window that hides, minimises or goes away.
void HandOverActivation(HWND leaving);
void FillMinMax(HWND h, MINMAXINFO* mmi);
// The heart of SetWindowPos, ShowWindow and the show states.
BOOL PositionWindow(HWND h, HWND after, int x, int y, int cx, int cy, UINT flags);
void ActivateWindow(HWND h);
void SetStateBits(HWND h, DWORD set, DWORD clear);
// Minimise, maximise and restore: style bits first, then the rectangle, so that the
// WM_SIZE sent by the default handling names the new state.
void Minimize(HWND h);
void Maximize(HWND h);
void Restore(HWND h);
void Show(HWND h, bool show, bool activate);
// A yes-or-no question to the process that owns a remote window.
BOOL RemoteFlag(HWND hwnd, detail::RemoteOp op, LONG_PTR arg = 0);
DWORD StyleOf(HWND h);
bool Copy(const std::wstring& text, LPWSTR buffer, int maxCount, int* copied);
std::shared_ptr<WindowClass> FindClassLocked(LPCWSTR name);
bool IsInputMessage(UINT m);

}  // namespace wm
}  // namespace win
