// Enable, activation, the foreground window and focus, and the process-wide input state:
// capture, cursor and keys.
#include "platform/window.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/thread.h"
#include "platform/window_internal.h"
#include "platform/window_manager.h"

namespace win {

using namespace wm;

// --- Enable, activation, focus ------------------------------------------------------------

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  if (IsRemoteWindow(hwnd)) return RemoteFlag(hwnd, detail::RemoteOp::kEnable, enable ? 1 : 0);
  bool wasDisabled = false;
  bool dropFocus = false;
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    Window* w = FindLocked(hwnd);
    if (!w) return NoWindow<BOOL>(FALSE);
    wasDisabled = (w->style & WS_DISABLED) != 0;
    if (enable) {
      w->style &= ~WS_DISABLED;
    } else {
      w->style |= WS_DISABLED;
      dropFocus = M().focus && IsDescendantLocked(M().focus, hwnd);
    }
  }
  if (wasDisabled != !enable) {
    Send(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    if (dropFocus) SetFocus(nullptr);
    if (!enable && GetCapture() == hwnd) ReleaseCapture();
    Changed(hwnd, WINDOW_CHANGED_ENABLED);
  }
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  if (IsRemoteWindow(hwnd)) return RemoteFlag(hwnd, detail::RemoteOp::kIsEnabled);
  std::lock_guard<std::mutex> lock(M().mutex);
  Window* w = FindLocked(hwnd);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

HWND SetFocus(HWND hwnd) {
  if (!hwnd) {
    HWND old = nullptr;
    {
      std::lock_guard<std::mutex> lock(M().mutex);
      old = M().focus;
      M().focus = nullptr;
    }
    if (old && IsWindow(old)) Send(old, WM_KILLFOCUS, 0, 0);
    return old;
  }
  HWND root = nullptr;
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    Window* w = FindLocked(hwnd);
    if (!w) return NoWindow<HWND>(nullptr);
    if (!EnabledChainLocked(w) || w->destroying) return nullptr;
    root = RootLocked(w)->hwnd;
    if (M().active == root) root = nullptr;
  }
  if (root) ActivateWindow(root);
  HWND old = nullptr;
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    old = M().focus;
    if (old == hwnd) return old;
    if (!FindLocked(hwnd)) return nullptr;
    M().focus = hwnd;
  }
  if (old && IsWindow(old)) Send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (GetFocus() == hwnd) Send(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() {
  std::lock_guard<std::mutex> lock(M().mutex);
  return M().focus;
}

HWND SetActiveWindow(HWND hwnd) {
  HWND old = GetActiveWindow();
  if (hwnd && !IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  ActivateWindow(hwnd);
  return old;
}

HWND GetActiveWindow() {
  std::lock_guard<std::mutex> lock(M().mutex);
  return M().active;
}

HWND GetForegroundWindow() { return GetActiveWindow(); }

BOOL SetForegroundWindow(HWND hwnd) {
  if (IsRemoteWindow(hwnd)) return RemoteFlag(hwnd, detail::RemoteOp::kSetForeground);
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  ActivateWindow(hwnd);
  return TRUE;
}

BOOL BringWindowToTop(HWND hwnd) {
  if (IsRemoteWindow(hwnd)) return RemoteFlag(hwnd, detail::RemoteOp::kBringToTop);
  bool topLevel = false;
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    Window* w = FindLocked(hwnd);
    if (!w) return NoWindow<BOOL>(FALSE);
    RaiseLocked(w);
    topLevel = !w->parent;
  }
  if (topLevel) ActivateWindow(hwnd);
  Changed(hwnd, WINDOW_CHANGED_ZORDER);
  return TRUE;
}

// --- Capture, cursor, keys --------------------------------------------------------------------

HWND SetCapture(HWND hwnd) {
  HWND old = nullptr;
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    if (!FindLocked(hwnd)) return nullptr;
    old = M().capture;
    M().capture = hwnd;
  }
  if (old && old != hwnd && IsWindow(old)) {
    Send(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  }
  return old;
}

BOOL ReleaseCapture() {
  HWND old = nullptr;
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    old = M().capture;
    M().capture = nullptr;
  }
  if (old && IsWindow(old)) Send(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  std::lock_guard<std::mutex> lock(M().mutex);
  return M().capture;
}

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR old = nullptr;
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    old = M().cursor;
    M().cursor = cursor;
  }
  if (old != cursor) Backend([&](WindowBackend& b) { b.OnCursorChanged(cursor); });
  return old;
}

HCURSOR GetCursor() {
  std::lock_guard<std::mutex> lock(M().mutex);
  return M().cursor;
}

BOOL GetCursorPos(POINT* point) {
  if (!point) return FALSE;
  std::lock_guard<std::mutex> lock(M().mutex);
  *point = M().cursorPos;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  std::lock_guard<std::mutex> lock(M().mutex);
  M().cursorPos.x = x;
  M().cursorPos.y = y;
  return TRUE;
}

short GetKeyState(int virtualKey) {
  std::lock_guard<std::mutex> lock(M().mutex);
  return M().keys[virtualKey & 0xFF] ? static_cast<short>(0x8000) : 0;
}

short GetAsyncKeyState(int virtualKey) { return GetKeyState(virtualKey); }

void SetKeyDown(int virtualKey, bool down) {
  std::lock_guard<std::mutex> lock(M().mutex);
  M().keys[virtualKey & 0xFF] = down;
  // The left and right keys also move the generic one.
  const int vk = virtualKey & 0xFF;
  if (vk == VK_LSHIFT || vk == VK_RSHIFT) M().keys[VK_SHIFT] = down;
  if (vk == VK_LCONTROL || vk == VK_RCONTROL) M().keys[VK_CONTROL] = down;
  if (vk == VK_LMENU || vk == VK_RMENU) M().keys[VK_MENU] = down;
}

}  // namespace win
