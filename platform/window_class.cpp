// Window classes, creation and destruction of windows, and the default window procedure.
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

// --- Classes -------------------------------------------------------------------------------

ATOM RegisterClassEx(const WNDCLASSEXW* wc) {
  if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || !*wc->lpszClassName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto cls = std::make_shared<WindowClass>();
  cls->name = wc->lpszClassName;
  cls->style = wc->style;
  cls->proc = wc->lpfnWndProc;
  cls->clsExtra = std::max(wc->cbClsExtra, 0);
  cls->wndExtra = std::max(wc->cbWndExtra, 0);
  cls->instance = wc->hInstance;
  cls->icon = wc->hIcon;
  cls->iconSmall = wc->hIconSm;
  cls->cursor = wc->hCursor;
  cls->background = wc->hbrBackground;
  std::lock_guard<std::mutex> lock(M().mutex);
  const std::wstring key = Lower(cls->name);
  if (M().classes.count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  cls->atom = M().nextAtom++;
  M().classes.emplace(key, cls);
  M().atoms.emplace(cls->atom, cls);
  return cls->atom;
}

ATOM RegisterClass(const WNDCLASSW* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WNDCLASSEXW ex;
  ex.style = wc->style;
  ex.lpfnWndProc = wc->lpfnWndProc;
  ex.cbClsExtra = wc->cbClsExtra;
  ex.cbWndExtra = wc->cbWndExtra;
  ex.hInstance = wc->hInstance;
  ex.hIcon = wc->hIcon;
  ex.hCursor = wc->hCursor;
  ex.hbrBackground = wc->hbrBackground;
  ex.lpszMenuName = wc->lpszMenuName;
  ex.lpszClassName = wc->lpszClassName;
  return RegisterClassEx(&ex);
}

BOOL UnregisterClass(LPCWSTR className, HINSTANCE) {
  std::lock_guard<std::mutex> lock(M().mutex);
  auto cls = FindClassLocked(className);
  if (!cls) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  if (cls->windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  M().classes.erase(Lower(cls->name));
  M().atoms.erase(cls->atom);
  return TRUE;
}

BOOL GetClassInfoEx(HINSTANCE, LPCWSTR className, WNDCLASSEXW* out) {
  std::lock_guard<std::mutex> lock(M().mutex);
  auto cls = FindClassLocked(className);
  if (!cls || !out) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  out->style = cls->style;
  out->lpfnWndProc = cls->proc;
  out->cbClsExtra = cls->clsExtra;
  out->cbWndExtra = cls->wndExtra;
  out->hInstance = cls->instance;
  out->hIcon = cls->icon;
  out->hIconSm = cls->iconSmall;
  out->hCursor = cls->cursor;
  out->hbrBackground = cls->background;
  out->lpszClassName = cls->name.c_str();
  return cls->atom;
}

int GetClassName(HWND hwnd, LPWSTR buffer, int maxCount) {
  std::wstring name;
  if (IsRemoteWindow(hwnd)) {
    auto r = detail::RemoteCall(hwnd, detail::RemoteOp::kGetClass);
    if (!r.ok || !r.result) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    name = r.text;
  } else {
    std::lock_guard<std::mutex> lock(M().mutex);
    Window* w = FindLocked(hwnd);
    if (!w) return NoWindow(0);
    name = w->cls ? w->cls->name : std::wstring();
  }
  int n = 0;
  Copy(name, buffer, maxCount, &n);
  return n;
}

// --- Creation and destruction ----------------------------------------------------------------

HWND CreateWindowEx(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                    LPVOID param) {
  HWND h = nullptr;
  std::wstring clsName;
  bool topLevel = false;
  bool messageOnly = false;
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    auto cls = FindClassLocked(className);
    if (!cls) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    auto w = std::make_unique<Window>();
    if (style & WS_CHILD) {
      Window* p = FindLocked(parent);
      if (!p) return NoWindow<HWND>(nullptr);
      w->parent = parent;
    } else if (parent == HWND_MESSAGE) {
      w->messageOnly = true;
    } else if (parent) {
      if (Window* p = FindLocked(parent)) {
        w->owner = RootLocked(p)->hwnd;
      } else if (IsRemoteWindow(parent)) {
        w->owner = parent;  // a window of another process may own ours
      } else {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
    }
    const DWORD pid = detail::CurrentProcessId();
    const DWORD serial = M().nextHandle;
    M().nextHandle += 2;
    h = reinterpret_cast<HWND>((static_cast<UINT_PTR>(pid) << 32) | serial);
    w->hwnd = h;
    w->threadId = GetCurrentThreadId();
    w->cls = cls;
    w->proc = cls->proc;
    w->title = title && !IS_INTRESOURCE(title) ? title : L"";
    w->style = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    w->exStyle = exStyle;
    w->instance = instance;
    w->extra.assign(static_cast<size_t>(cls->wndExtra), 0);
    if (style & WS_CHILD) w->id = reinterpret_cast<LONG_PTR>(menu);
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) {
      width = (style & WS_CHILD) ? 0 : kDefaultWidth;
      height = (style & WS_CHILD) ? 0 : kDefaultHeight;
    }
    w->rect = R(x, y, x + std::max(width, 0), y + std::max(height, 0));
    w->client = w->rect;
    w->normal = w->rect;
    messageOnly = w->messageOnly;
    topLevel = !(style & WS_CHILD) && !messageOnly;
    clsName = cls->name;
    ++cls->windows;
    Window* raw = w.get();
    M().windows.emplace(reinterpret_cast<UINT_PTR>(h), std::move(w));
    if (topLevel) {
      RaiseLocked(raw);
    } else if (!messageOnly) {
      FindLocked(parent)->children.insert(FindLocked(parent)->children.begin(), h);
    }
  }
  detail::EnsureCurrentQueue();
  if (topLevel) detail::EnsureWindowListener();
  if (!messageOnly) Backend([&](WindowBackend& b) { b.OnWindowCreated(h); });

  if (topLevel) {
    MINMAXINFO mmi;
    FillMinMax(h, &mmi);
    Send(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  }
  RECT rect;
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    rect = FindLocked(h)->rect;
  }
  CREATESTRUCTW cs;
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.x = rect.left;
  cs.y = rect.top;
  cs.cx = Width(rect);
  cs.cy = Height(rect);
  cs.style = static_cast<LONG>(style);
  cs.lpszName = title;
  cs.lpszClass = IS_INTRESOURCE(className) ? clsName.c_str() : className;
  cs.dwExStyle = exStyle;
  if (!Send(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    DestroyWindow(h);
    return nullptr;
  }
  if (!IsWindow(h)) return nullptr;
  RECT calc = rect;
  Send(h, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&calc));
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    if (Window* w = FindLocked(h)) {
      calc.right = std::max(calc.right, calc.left);
      calc.bottom = std::max(calc.bottom, calc.top);
      w->client = calc;
    }
  }
  if (Send(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    return nullptr;
  }
  if (!IsWindow(h)) return nullptr;
  // As on Windows, a new window hears its first size and place right after WM_CREATE (the
  // window base shapes its round corners on that WM_SIZE).
  RECT created{};
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    if (Window* w = FindLocked(h)) created = w->client;
  }
  Send(h, WM_SIZE, SIZE_RESTORED, SizeParam(created));
  Send(h, WM_MOVE, 0, MAKELPARAM(created.left, created.top));
  if (!IsWindow(h)) return nullptr;
  if ((style & WS_VISIBLE) && !messageOnly) {
    ShowWindow(h, (style & WS_MAXIMIZE)   ? SW_SHOWMAXIMIZED
                  : (style & WS_MINIMIZE) ? SW_SHOWMINIMIZED
                                          : SW_SHOW);
  }
  return h;
}

BOOL DestroyWindow(HWND hwnd) {
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    Window* w = FindLocked(hwnd);
    if (!w) return NoWindow<BOOL>(FALSE);
    if (w->threadId != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    if (w->destroying) return FALSE;
    w->destroying = true;
  }
  if (StyleOf(hwnd) & WS_VISIBLE) {
    PositionWindow(hwnd, nullptr, 0, 0, 0, 0,
                   SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  HandOverActivation(hwnd);
  // Owned windows of this thread go first.
  std::vector<HWND> owned;
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    for (HWND h : M().z) {
      Window* o = FindLocked(h);
      if (o && o->owner == hwnd && o->threadId == GetCurrentThreadId()) owned.push_back(h);
    }
  }
  for (HWND h : owned) DestroyWindow(h);
  // The window and its descendants, parents before children.
  std::vector<HWND> tree{hwnd};
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    for (size_t i = 0; i < tree.size(); ++i) {
      if (Window* w = FindLocked(tree[i])) {
        for (HWND c : w->children) tree.push_back(c);
        w->destroying = true;
      }
    }
    for (HWND h : tree) {
      if (M().focus == h) M().focus = nullptr;
      if (M().active == h) M().active = nullptr;
    }
  }
  bool hadCapture = false;
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    hadCapture = std::find(tree.begin(), tree.end(), M().capture) != tree.end();
  }
  if (hadCapture) ReleaseCapture();
  for (HWND h : tree) Send(h, WM_DESTROY);
  for (HWND h : tree) {
    DWORD t = 0;
    if (detail::WindowThread(h, &t)) detail::KillWindowTimers(h, t);
  }
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) Send(*it, WM_NCDESTROY);
  std::vector<HMENU> menus;  // a window's menu bar goes with it, as on Windows
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    for (HWND h : tree) {
      Window* w = FindLocked(h);
      if (!w) continue;
      if (w->menu) menus.push_back(w->menu);
      if (Window* p = FindLocked(w->parent)) RemoveFrom(p->children, h);
      RemoveFrom(M().z, h);
      if (w->cls) --w->cls->windows;
      if (M().focus == h) M().focus = nullptr;
      if (M().active == h) M().active = nullptr;
      M().windows.erase(reinterpret_cast<UINT_PTR>(h));
    }
  }
  for (HWND h : tree) Backend([&](WindowBackend& b) { b.OnWindowDestroyed(h); });
  for (HMENU menu : menus) DestroyMenu(menu);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  if (IsRemoteWindow(hwnd)) return RemoteFlag(hwnd, detail::RemoteOp::kIsWindow);
  std::lock_guard<std::mutex> lock(M().mutex);
  return FindLocked(hwnd) ? TRUE : FALSE;
}

BOOL IsRemoteWindow(HWND hwnd) {
  const DWORD pid = detail::ProcessOfWindow(hwnd);
  return pid != 0 && pid < 0x80000000u && pid != detail::CurrentProcessId() ? TRUE : FALSE;
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, message, wParam, lParam) : DefWindowProc(hwnd, message, wParam, lParam);
}

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE:
      return TRUE;
    case WM_NCCALCSIZE: {
      // The only frame here is a menu bar's strip, which the client area starts below.
      bool hasMenu = false;
      {
        std::lock_guard<std::mutex> lock(M().mutex);
        Window* w = FindLocked(hwnd);
        hasMenu = w && w->menu && !w->parent;
      }
      if (hasMenu && lParam) {
        RECT* r = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0]
                         : reinterpret_cast<RECT*>(lParam);
        r->top = std::min<LONG>(r->top + kMenuStripHeight, r->bottom);
      }
      return 0;
    }
    case WM_GETMINMAXINFO:
    case WM_WINDOWPOSCHANGING:
      return 0;
    case WM_NCACTIVATE:
      return TRUE;
    case WM_NCHITTEST: {
      RECT r;
      if (!GetWindowRect(hwnd, &r)) return HTNOWHERE;
      const int x = GET_X_LPARAM(lParam);
      const int y = GET_Y_LPARAM(lParam);
      return x >= r.left && x < r.right && y >= r.top && y < r.bottom ? HTCLIENT : HTNOWHERE;
    }
    case WM_WINDOWPOSCHANGED: {
      const auto* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
      RECT client;
      POINT origin;
      DWORD style = 0;
      {
        std::lock_guard<std::mutex> lock(M().mutex);
        Window* w = FindLocked(hwnd);
        if (!w || !wp) return 0;
        client = w->client;
        origin.x = client.left;
        origin.y = client.top;
        style = w->style;
      }
      if (!(wp->flags & SWP_NOMOVE)) Send(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
      if (!(wp->flags & SWP_NOSIZE)) {
        const WPARAM kind = (style & WS_MINIMIZE)   ? SIZE_MINIMIZED
                            : (style & WS_MAXIMIZE) ? SIZE_MAXIMIZED
                                                    : SIZE_RESTORED;
        Send(hwnd, WM_SIZE, kind, kind == SIZE_MINIMIZED ? 0 : SizeParam(client));
      }
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) SetFocus(hwnd);
      return 0;
    case WM_MOUSEACTIVATE:
      return 1;  // MA_ACTIVATE
    case WM_SETTEXT: {
      {
        std::lock_guard<std::mutex> lock(M().mutex);
        Window* w = FindLocked(hwnd);
        if (!w) return FALSE;
        const auto* text = reinterpret_cast<LPCWSTR>(lParam);
        w->title = text ? text : L"";
      }
      Changed(hwnd, WINDOW_CHANGED_TEXT);
      return TRUE;
    }
    case WM_GETTEXT: {
      std::lock_guard<std::mutex> lock(M().mutex);
      Window* w = FindLocked(hwnd);
      int n = 0;
      if (w) Copy(w->title, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam), &n);
      return n;
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard<std::mutex> lock(M().mutex);
      Window* w = FindLocked(hwnd);
      return w ? static_cast<LRESULT>(w->title.size()) : 0;
    }
    case WM_SETICON:
    case WM_GETICON: {
      HICON old = nullptr;
      {
        std::lock_guard<std::mutex> lock(M().mutex);
        Window* w = FindLocked(hwnd);
        if (!w) return 0;
        HICON& slot = wParam == ICON_BIG ? w->iconBig : w->iconSmall;
        old = slot;
        if (message == WM_SETICON) slot = reinterpret_cast<HICON>(lParam);
      }
      if (message == WM_SETICON) Changed(hwnd, WINDOW_CHANGED_ICON);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_SETCURSOR: {
      HCURSOR c = nullptr;
      {
        std::lock_guard<std::mutex> lock(M().mutex);
        Window* w = FindLocked(hwnd);
        if (w && w->cls) c = w->cls->cursor;
      }
      if (LOWORD(static_cast<DWORD_PTR>(lParam)) == HTCLIENT && c) {
        SetCursor(c);
        return TRUE;
      }
      return FALSE;
    }
    case WM_ERASEBKGND: {
      std::lock_guard<std::mutex> lock(M().mutex);
      Window* w = FindLocked(hwnd);
      return w && w->cls && w->cls->background ? 1 : 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SYSKEYDOWN:
      if (wParam == static_cast<WPARAM>(VK_F4) && (lParam & KF_ALTDOWN_BIT)) {
        Send(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_NCLBUTTONDBLCLK:
      // A double click on the caption of a window with a maximise box maximises or restores it.
      if (wParam == HTCAPTION &&
          (static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)) & WS_MAXIMIZEBOX)) {
        Send(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, 0);
      }
      return 0;
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_MINIMIZE:
          ShowWindow(hwnd, SW_MINIMIZE);
          return 0;
        case SC_MAXIMIZE:
          ShowWindow(hwnd, SW_MAXIMIZE);
          return 0;
        case SC_RESTORE:
          ShowWindow(hwnd, SW_RESTORE);
          return 0;
        case SC_CLOSE:
          Send(hwnd, WM_CLOSE);
          return 0;
        default:
          return 0;
      }
    default:
      return 0;
  }
}

}  // namespace win
