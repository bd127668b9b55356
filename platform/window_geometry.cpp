// Show states (minimised, maximised, hidden), long values (styles, owner, procedure, user
// data), positions and sizes, placement, regions and monitors.
#include "platform/window.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/menu.h"
#include "platform/thread.h"
#include "platform/window_internal.h"
#include "platform/window_manager.h"

namespace win {

using namespace wm;

// --- Show state ----------------------------------------------------------------------------

BOOL ShowWindow(HWND hwnd, int command) {
  if (IsRemoteWindow(hwnd)) {
    auto r = detail::RemoteCall(hwnd, detail::RemoteOp::kShow, command);
    if (!r.ok) return FALSE;
    SetLastError(r.error);
    return r.result ? TRUE : FALSE;
  }
  DWORD style = 0;
  bool restoreMax = false;
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    Window* w = FindLocked(hwnd);
    if (!w) return NoWindow<BOOL>(FALSE);
    if (w->messageOnly) return FALSE;  // never shown
    style = w->style;
    restoreMax = w->restoreMaximized;
  }
  const BOOL wasVisible = (style & WS_VISIBLE) ? TRUE : FALSE;
  const bool minimized = (style & WS_MINIMIZE) != 0;
  const bool maximized = (style & WS_MAXIMIZE) != 0;
  switch (command) {
    case SW_HIDE:
      Show(hwnd, false, false);
      break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
    case SW_SHOWNOACTIVATE: {
      const bool activate = command != SW_SHOWNOACTIVATE;
      Show(hwnd, true, activate);
      if (minimized && restoreMax && command == SW_RESTORE) {
        Maximize(hwnd);
      } else if (minimized || maximized) {
        Restore(hwnd);
      }
      break;
    }
    case SW_SHOWMINIMIZED:
      Show(hwnd, true, true);
      Minimize(hwnd);
      break;
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
      Show(hwnd, true, false);
      Minimize(hwnd);
      if (command == SW_MINIMIZE) HandOverActivation(hwnd);
      break;
    case SW_SHOWMAXIMIZED:
      Show(hwnd, true, true);
      Maximize(hwnd);
      break;
    case SW_SHOW:
      Show(hwnd, true, true);
      break;
    case SW_SHOWNA:
      Show(hwnd, true, false);
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return wasVisible;
  }
  return wasVisible;
}

BOOL IsWindowVisible(HWND hwnd) {
  if (IsRemoteWindow(hwnd)) return RemoteFlag(hwnd, detail::RemoteOp::kIsVisible);
  std::lock_guard<std::mutex> lock(M().mutex);
  Window* w = FindLocked(hwnd);
  return w && VisibleChainLocked(w) ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) {
  if (IsRemoteWindow(hwnd)) return RemoteFlag(hwnd, detail::RemoteOp::kIsIconic);
  std::lock_guard<std::mutex> lock(M().mutex);
  Window* w = FindLocked(hwnd);
  return w && (w->style & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd) {
  if (IsRemoteWindow(hwnd)) return RemoteFlag(hwnd, detail::RemoteOp::kIsZoomed);
  std::lock_guard<std::mutex> lock(M().mutex);
  Window* w = FindLocked(hwnd);
  return w && (w->style & WS_MAXIMIZE) ? TRUE : FALSE;
}

// --- Long values -------------------------------------------------------------------------------

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
  std::lock_guard<std::mutex> lock(M().mutex);
  Window* w = FindLocked(hwnd);
  if (!w) return NoWindow<LONG_PTR>(0);
  switch (index) {
    case GWL_STYLE:
      return static_cast<LONG>(w->style);
    case GWL_EXSTYLE:
      return static_cast<LONG>(w->exStyle);
    case GWLP_USERDATA:
      return w->userData;
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWLP_ID:
      return w->id;
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(w->instance);
    default:
      if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
        LONG_PTR v = 0;
        std::copy_n(w->extra.data() + index, sizeof v, reinterpret_cast<BYTE*>(&v));
        return v;
      }
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
  LONG_PTR old = 0;
  UINT what = 0;
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    Window* w = FindLocked(hwnd);
    if (!w) return NoWindow<LONG_PTR>(0);
    switch (index) {
      case GWL_STYLE:
        old = static_cast<LONG>(w->style);
        w->style = static_cast<DWORD>(value);
        what = WINDOW_CHANGED_STYLE;
        break;
      case GWL_EXSTYLE:
        old = static_cast<LONG>(w->exStyle);
        w->exStyle = (static_cast<DWORD>(value) & ~WS_EX_TOPMOST) | (w->exStyle & WS_EX_TOPMOST);
        what = WINDOW_CHANGED_STYLE;
        break;
      case GWLP_USERDATA:
        old = w->userData;
        w->userData = value;
        break;
      case GWLP_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        break;
      case GWLP_HWNDPARENT:
        old = reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
        if (!w->parent) w->owner = reinterpret_cast<HWND>(value);
        what = WINDOW_CHANGED_OWNER;
        break;
      case GWLP_ID:
        old = w->id;
        w->id = value;
        break;
      case GWLP_HINSTANCE:
        old = reinterpret_cast<LONG_PTR>(w->instance);
        w->instance = reinterpret_cast<HINSTANCE>(value);
        break;
      default:
        if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
          std::copy_n(w->extra.data() + index, sizeof old, reinterpret_cast<BYTE*>(&old));
          std::copy_n(reinterpret_cast<const BYTE*>(&value), sizeof value, w->extra.data() + index);
          break;
        }
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
  }
  if (what) Changed(hwnd, what);
  SetLastError(ERROR_SUCCESS);
  return old;
}

LONG GetWindowLong(HWND hwnd, int index) {
  return static_cast<LONG>(GetWindowLongPtr(hwnd, index));
}

LONG SetWindowLong(HWND hwnd, int index, LONG value) {
  if (index == GWL_STYLE || index == GWL_EXSTYLE) {
    // Styles are 32-bit: keep the bits as they are rather than sign-extending.
    return static_cast<LONG>(
        SetWindowLongPtr(hwnd, index, static_cast<LONG_PTR>(static_cast<DWORD>(value))));
  }
  return static_cast<LONG>(SetWindowLongPtr(hwnd, index, value));
}

// --- Geometry ----------------------------------------------------------------------------------

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  flags &= ~kSwpStateChanged;
  if ((flags & SWP_SHOWWINDOW) && !(StyleOf(hwnd) & WS_VISIBLE)) Send(hwnd, WM_SHOWWINDOW, TRUE, 0);
  if ((flags & SWP_HIDEWINDOW) && (StyleOf(hwnd) & WS_VISIBLE)) Send(hwnd, WM_SHOWWINDOW, FALSE, 0);
  return PositionWindow(hwnd, insertAfter, x, y, cx, cy, flags);
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  if (!rect) return FALSE;
  if (IsRemoteWindow(hwnd)) {
    auto r = detail::RemoteCall(hwnd, detail::RemoteOp::kGetRect);
    if (!r.ok || !r.result) return FALSE;
    *rect = r.rect;
    return TRUE;
  }
  std::lock_guard<std::mutex> lock(M().mutex);
  Window* w = FindLocked(hwnd);
  if (!w) return NoWindow<BOOL>(FALSE);
  *rect = ScreenRectLocked(w);
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  if (!rect) return FALSE;
  std::lock_guard<std::mutex> lock(M().mutex);
  Window* w = FindLocked(hwnd);
  if (!w) return NoWindow<BOOL>(FALSE);
  *rect = R(0, 0, Width(w->client), Height(w->client));
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
  if (!point) return FALSE;
  std::lock_guard<std::mutex> lock(M().mutex);
  Window* w = FindLocked(hwnd);
  if (!w) return FALSE;
  const POINT o = ClientOriginLocked(w);
  point->x -= o.x;
  point->y -= o.y;
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point) {
  if (!point) return FALSE;
  std::lock_guard<std::mutex> lock(M().mutex);
  Window* w = FindLocked(hwnd);
  if (!w) return FALSE;
  const POINT o = ClientOriginLocked(w);
  point->x += o.x;
  point->y += o.y;
  return TRUE;
}

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  std::lock_guard<std::mutex> lock(M().mutex);
  POINT a;
  POINT b;
  if (from) {
    Window* w = FindLocked(from);
    if (!w) return 0;
    a = ClientOriginLocked(w);
  }
  if (to) {
    Window* w = FindLocked(to);
    if (!w) return 0;
    b = ClientOriginLocked(w);
  }
  const int dx = a.x - b.x;
  const int dy = a.y - b.y;
  for (UINT i = 0; points && i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD, BOOL, DWORD) { return rect ? TRUE : FALSE; }

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) {
  if (!placement) return FALSE;
  std::lock_guard<std::mutex> lock(M().mutex);
  Window* w = FindLocked(hwnd);
  if (!w) return NoWindow<BOOL>(FALSE);
  placement->length = sizeof(WINDOWPLACEMENT);
  placement->flags = (w->style & WS_MINIMIZE) && w->restoreMaximized ? WPF_RESTORETOMAXIMIZED : 0;
  placement->showCmd = (w->style & WS_MINIMIZE)   ? SW_SHOWMINIMIZED
                       : (w->style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                                                  : SW_SHOWNORMAL;
  placement->ptMinPosition.x = placement->ptMinPosition.y = kIconicPos;
  placement->ptMaxPosition.x = placement->ptMaxPosition.y = 0;
  placement->rcNormalPosition = (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) ? w->normal : w->rect;
  return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement) {
  if (!placement) return FALSE;
  bool normalNow = false;
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    Window* w = FindLocked(hwnd);
    if (!w) return NoWindow<BOOL>(FALSE);
    w->normal = placement->rcNormalPosition;
    normalNow = !(w->style & (WS_MINIMIZE | WS_MAXIMIZE));
  }
  const RECT& n = placement->rcNormalPosition;
  if (normalNow) {
    SetWindowPos(hwnd, nullptr, n.left, n.top, Width(n), Height(n), SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ShowWindow(hwnd, static_cast<int>(placement->showCmd));
  return TRUE;
}

int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw) {
  detail::ShapePtr shape = region ? detail::RegionShapeOf(region) : nullptr;
  if (region && !shape) return 0;
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    Window* w = FindLocked(hwnd);
    if (!w) return NoWindow(0);
    w->region = shape;
  }
  if (region) DeleteObject(region);
  if (redraw) InvalidateRect(hwnd, nullptr, TRUE);
  Changed(hwnd, WINDOW_CHANGED_REGION);
  return 1;
}

int GetWindowRgn(HWND hwnd, HRGN region) {
  detail::ShapePtr shape;
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    Window* w = FindLocked(hwnd);
    if (!w || !w->region) return ERROR;
    shape = w->region;
  }
  if (!detail::SetRegionShape(region, shape)) return ERROR;
  return shape->IsRect() ? SIMPLEREGION : COMPLEXREGION;
}

// --- Monitors ------------------------------------------------------------------------------------

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
  std::lock_guard<std::mutex> lock(M().mutex);
  Window* w = FindLocked(hwnd);
  if (!w) {
    return flags == MONITOR_DEFAULTTONULL ? nullptr : MonitorHandle(PrimaryIndex(MonitorsLocked()));
  }
  return MonitorFromRectLocked(PlacementRectLocked(w), flags);
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
  std::lock_guard<std::mutex> lock(M().mutex);
  return MonitorFromRectLocked(R(point.x, point.y, point.x + 1, point.y + 1), flags);
}

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) {
  if (!rect) return nullptr;
  std::lock_guard<std::mutex> lock(M().mutex);
  return MonitorFromRectLocked(*rect, flags);
}

BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info) {
  if (!info) return FALSE;
  std::lock_guard<std::mutex> lock(M().mutex);
  const auto ms = MonitorsLocked();
  const UINT_PTR index = reinterpret_cast<UINT_PTR>(monitor);
  if (index == 0 || index > ms.size()) return FALSE;
  const MonitorDesc& d = ms[index - 1];
  info->rcMonitor = d.monitor;
  info->rcWork = d.work;
  info->dwFlags = d.primary ? MONITORINFOF_PRIMARY : 0;
  return TRUE;
}

BOOL SystemParametersInfo(UINT action, UINT, void* param, UINT) {
  if (action != SPI_GETWORKAREA || !param) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(M().mutex);
  const auto ms = MonitorsLocked();
  *static_cast<RECT*>(param) = ms[PrimaryIndex(ms)].work;
  return TRUE;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    Window* w = FindLocked(hwnd);
    if (!w) return NoWindow<BOOL>(FALSE);
    if (w->parent) {
      SetLastError(ERROR_INVALID_PARAMETER);  // a child window has no menu bar
      return FALSE;
    }
    w->menu = menu;
  }
  // The frame changed: the client area moves below the strip, or back.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  Changed(hwnd, WINDOW_CHANGED_MENU);
  return TRUE;
}

HMENU GetMenu(HWND hwnd) {
  std::lock_guard<std::mutex> lock(M().mutex);
  Window* w = FindLocked(hwnd);
  return w ? w->menu : nullptr;
}

BOOL DrawMenuBar(HWND hwnd) {
  if (!GetMenu(hwnd)) {
    SetLastError(IsWindow(hwnd) ? ERROR_INVALID_MENU_HANDLE : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  Changed(hwnd, WINDOW_CHANGED_MENU);
  return TRUE;
}

int GetSystemMetrics(int index) {
  std::lock_guard<std::mutex> lock(M().mutex);
  const auto ms = MonitorsLocked();
  const MonitorDesc& p = ms[PrimaryIndex(ms)];
  RECT all = ms[0].monitor;
  for (const auto& m : ms) {
    all = R(std::min(all.left, m.monitor.left), std::min(all.top, m.monitor.top),
            std::max(all.right, m.monitor.right), std::max(all.bottom, m.monitor.bottom));
  }
  switch (index) {
    case SM_CXSCREEN:
      return Width(p.monitor);
    case SM_CYSCREEN:
      return Height(p.monitor);
    case SM_CXFULLSCREEN:
      return Width(p.work);
    case SM_CYFULLSCREEN:
      return Height(p.work);
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
      return 4;
    case SM_XVIRTUALSCREEN:
      return all.left;
    case SM_YVIRTUALSCREEN:
      return all.top;
    case SM_CXVIRTUALSCREEN:
      return Width(all);
    case SM_CYVIRTUALSCREEN:
      return Height(all);
    case SM_CMONITORS:
      return static_cast<int>(ms.size());
    case SM_CYMENU:
      return kMenuStripHeight;
    default:
      return 0;
  }
}

}  // namespace win
