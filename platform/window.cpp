// The window layer: relations between windows, texts, lookup and enumeration, painting, icons,
// and what a display backend and the test driver use. Classes and creation, show states and
// geometry, focus and input state each have a file of their own (see window_manager.h).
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

// --- Relations -----------------------------------------------------------------------------

HWND GetParent(HWND hwnd) {
  std::lock_guard<std::mutex> lock(M().mutex);
  Window* w = FindLocked(hwnd);
  if (!w) return NoWindow<HWND>(nullptr);
  if (w->parent) return w->parent;
  return (w->style & WS_POPUP) ? w->owner : nullptr;
}

HWND SetParent(HWND child, HWND newParent) {
  HWND old = nullptr;
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    Window* w = FindLocked(child);
    Window* p = FindLocked(newParent);
    if (!w || (newParent && !p) || (p && IsDescendantLocked(newParent, child))) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    old = w->parent;
    RemoveFrom(SiblingsLocked(w), child);
    w->parent = newParent;
    if (p) {
      p->children.insert(p->children.begin(), child);
    } else {
      RaiseLocked(w);
    }
  }
  Changed(child, WINDOW_CHANGED_OWNER | WINDOW_CHANGED_RECT);
  return old;
}

HWND GetWindow(HWND hwnd, UINT command) {
  if (command == GW_HWNDNEXT || command == GW_HWNDPREV || command == GW_HWNDFIRST ||
      command == GW_HWNDLAST) {
    bool child = false;
    std::vector<HWND> order;
    {
      std::lock_guard<std::mutex> lock(M().mutex);
      Window* w = FindLocked(hwnd);
      if (w && w->parent) {
        child = true;
        order = SiblingsLocked(w);
      } else if (!w && !IsRemoteWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
    }
    if (!child) {
      for (const auto& i : detail::LocalTopLevelWindows()) order.push_back(i.hwnd);
      for (const auto& i : detail::RemoteTopLevelWindows()) order.push_back(i.hwnd);
    }
    if (order.empty()) return nullptr;
    if (command == GW_HWNDFIRST) return order.front();
    if (command == GW_HWNDLAST) return order.back();
    auto it = std::find(order.begin(), order.end(), hwnd);
    if (it == order.end()) return nullptr;
    if (command == GW_HWNDNEXT) return it + 1 == order.end() ? nullptr : *(it + 1);
    return it == order.begin() ? nullptr : *(it - 1);
  }
  std::lock_guard<std::mutex> lock(M().mutex);
  Window* w = FindLocked(hwnd);
  if (!w) return NoWindow<HWND>(nullptr);
  switch (command) {
    case GW_OWNER:
      return w->parent ? nullptr : w->owner;
    case GW_CHILD:
      return w->children.empty() ? nullptr : w->children.front();
    case GW_ENABLEDPOPUP:
      for (HWND h : M().z) {
        Window* o = FindLocked(h);
        if (o && o->owner == hwnd && (o->style & WS_VISIBLE) && !(o->style & WS_DISABLED)) return h;
      }
      return nullptr;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

HWND GetAncestor(HWND hwnd, UINT flags) {
  std::lock_guard<std::mutex> lock(M().mutex);
  Window* w = FindLocked(hwnd);
  if (!w) return nullptr;
  switch (flags) {
    case GA_PARENT:
      return w->parent;
    case GA_ROOT:
      return RootLocked(w)->hwnd;
    case GA_ROOTOWNER: {
      Window* r = RootLocked(w);
      for (int guard = 0; guard < 64; ++guard) {
        Window* o = FindLocked(r->owner);
        if (!o) break;
        r = RootLocked(o);
      }
      return r->hwnd;
    }
    default:
      return nullptr;
  }
}

BOOL IsChild(HWND parent, HWND hwnd) {
  std::lock_guard<std::mutex> lock(M().mutex);
  return parent && hwnd != parent && IsDescendantLocked(hwnd, parent) ? TRUE : FALSE;
}

HWND GetTopWindow(HWND parent) {
  if (parent) return GetWindow(parent, GW_CHILD);
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    if (!M().z.empty()) return M().z.front();
  }
  auto remote = detail::RemoteTopLevelWindows();
  return remote.empty() ? nullptr : remote.front().hwnd;
}

// --- Text, lookup, enumeration -------------------------------------------------------------

BOOL SetWindowText(HWND hwnd, LPCWSTR text) {
  if (!IsWindow(hwnd) || IsRemoteWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return Send(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowText(HWND hwnd, LPWSTR buffer, int maxCount) {
  std::wstring text;
  if (IsRemoteWindow(hwnd)) {
    auto r = detail::RemoteCall(hwnd, detail::RemoteOp::kGetText);
    if (!r.ok || !r.result) {
      if (buffer && maxCount > 0) buffer[0] = 0;
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    text = r.text;
  } else {
    std::lock_guard<std::mutex> lock(M().mutex);
    Window* w = FindLocked(hwnd);
    if (!w) {
      if (buffer && maxCount > 0) buffer[0] = 0;
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    text = w->title;
  }
  int n = 0;
  Copy(text, buffer, maxCount, &n);
  return n;
}

int GetWindowTextLength(HWND hwnd) {
  if (IsRemoteWindow(hwnd)) {
    auto r = detail::RemoteCall(hwnd, detail::RemoteOp::kGetText);
    return r.ok && r.result ? static_cast<int>(r.text.size()) : 0;
  }
  std::lock_guard<std::mutex> lock(M().mutex);
  Window* w = FindLocked(hwnd);
  return w ? static_cast<int>(w->title.size()) : 0;
}

HWND FindWindow(LPCWSTR className, LPCWSTR title) {
  std::wstring wanted;
  if (className && IS_INTRESOURCE(className)) {
    std::lock_guard<std::mutex> lock(M().mutex);
    auto cls = FindClassLocked(className);
    if (!cls) return nullptr;
    wanted = Lower(cls->name);
  } else if (className) {
    wanted = Lower(className);
  }
  auto match = [&](const detail::WindowInfo& i) {
    if (className && wanted != Lower(i.className)) return false;
    return !title || i.title == title;
  };
  for (const auto& i : detail::LocalTopLevelWindows()) {
    if (match(i)) return i.hwnd;
  }
  for (const auto& i : detail::RemoteTopLevelWindows()) {
    if (match(i)) return i.hwnd;
  }
  return nullptr;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
  if (IsRemoteWindow(hwnd)) {
    auto r = detail::RemoteCall(hwnd, detail::RemoteOp::kGetThreadProcess);
    if (!r.ok || !r.result) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (processId) *processId = detail::ProcessOfWindow(hwnd);
    return static_cast<DWORD>(r.result);
  }
  std::lock_guard<std::mutex> lock(M().mutex);
  Window* w = FindLocked(hwnd);
  if (!w) return NoWindow<DWORD>(0);
  if (processId) *processId = detail::CurrentProcessId();
  return w->threadId;
}

BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam) {
  if (!callback) return FALSE;
  for (const auto& i : detail::LocalTopLevelWindows()) {
    if (!callback(i.hwnd, lParam)) return TRUE;
  }
  for (const auto& i : detail::RemoteTopLevelWindows()) {
    if (!callback(i.hwnd, lParam)) return TRUE;
  }
  return TRUE;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM lParam) {
  if (!callback) return FALSE;
  std::vector<HWND> all;
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    Window* p = FindLocked(parent);
    if (!p) return FALSE;
    std::vector<HWND> stack(p->children.rbegin(), p->children.rend());
    while (!stack.empty()) {
      HWND h = stack.back();
      stack.pop_back();
      all.push_back(h);
      if (Window* c = FindLocked(h))
        stack.insert(stack.end(), c->children.rbegin(), c->children.rend());
    }
  }
  for (HWND h : all) {
    if (IsWindow(h) && !callback(h, lParam)) break;
  }
  return TRUE;
}

// --- Painting ------------------------------------------------------------------------------------

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  DWORD thread = 0;
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    Window* w = FindLocked(hwnd);
    if (!w) return NoWindow<BOOL>(FALSE);
    const RECT whole = R(0, 0, Width(w->client), Height(w->client));
    RECT add = rect ? *rect : whole;
    if (w->invalid) {
      add =
          R(std::min(add.left, w->invalidRect.left), std::min(add.top, w->invalidRect.top),
            std::max(add.right, w->invalidRect.right), std::max(add.bottom, w->invalidRect.bottom));
    }
    w->invalidRect = add;
    w->invalid = true;
    w->erase = w->erase || erase;
    thread = w->threadId;
  }
  Backend([&](WindowBackend& b) { b.OnRepaintRequested(hwnd); });
  detail::WakeThread(thread);
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  std::lock_guard<std::mutex> lock(M().mutex);
  Window* w = FindLocked(hwnd);
  if (!w) return FALSE;
  if (!rect || (rect->left <= w->invalidRect.left && rect->top <= w->invalidRect.top &&
                rect->right >= w->invalidRect.right && rect->bottom >= w->invalidRect.bottom)) {
    w->invalid = false;
    w->erase = false;
    w->invalidRect = RECT{};
  }
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL) {
  std::lock_guard<std::mutex> lock(M().mutex);
  Window* w = FindLocked(hwnd);
  if (!w) return FALSE;
  if (rect) *rect = w->invalid ? w->invalidRect : RECT{};
  return w->invalid ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd) {
  bool paint = false;
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    Window* w = FindLocked(hwnd);
    if (!w) return FALSE;
    paint = w->invalid && VisibleChainLocked(w);
  }
  if (paint) {
    const unsigned serial = detail::PaintSerial(hwnd);
    Send(hwnd, WM_PAINT);
    detail::ValidateAfterPaint(hwnd, serial);
  }
  return TRUE;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
  if (!paint) return nullptr;
  bool erase = false;
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    Window* w = FindLocked(hwnd);
    if (!w) return nullptr;
    paint->rcPaint = w->invalid ? w->invalidRect : R(0, 0, Width(w->client), Height(w->client));
    ++w->paints;
    erase = w->erase;
    w->invalid = false;
    w->erase = false;
    w->invalidRect = RECT{};
  }
  paint->hdc = GetDC(hwnd);
  paint->fErase =
      erase ? !Send(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) : FALSE;
  return paint->hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT*) { return TRUE; }

HDC GetDC(HWND hwnd) {
  if (!hwnd) return reinterpret_cast<HDC>(static_cast<UINT_PTR>(1));  // the screen
  if (!IsWindow(hwnd) || IsRemoteWindow(hwnd)) return nullptr;
  return reinterpret_cast<HDC>(reinterpret_cast<UINT_PTR>(hwnd) | 1);
}

int ReleaseDC(HWND, HDC dc) { return dc ? 1 : 0; }

HWND WindowFromDC(HDC dc) {
  const UINT_PTR v = reinterpret_cast<UINT_PTR>(dc);
  if (v <= 1 || !(v & 1)) return nullptr;
  HWND h = reinterpret_cast<HWND>(v & ~static_cast<UINT_PTR>(1));
  std::lock_guard<std::mutex> lock(M().mutex);
  return FindLocked(h) ? h : nullptr;
}

// --- Icons ----------------------------------------------------------------------------------

namespace {
constexpr UINT_PTR kIconBase = 0x10000;
constexpr UINT_PTR kCursorBase = 0x20000;
}  // namespace

HICON LoadIcon(HINSTANCE, LPCWSTR name) {
  if (!name || !IS_INTRESOURCE(name)) return nullptr;
  return reinterpret_cast<HICON>(kIconBase | reinterpret_cast<UINT_PTR>(name));
}

HCURSOR LoadCursor(HINSTANCE, LPCWSTR name) {
  if (!name || !IS_INTRESOURCE(name)) return nullptr;
  return reinterpret_cast<HCURSOR>(kCursorBase | reinterpret_cast<UINT_PTR>(name));
}

HANDLE LoadImage(HINSTANCE instance, LPCWSTR name, UINT type, int, int, UINT) {
  if (type == IMAGE_ICON) return LoadIcon(instance, name);
  if (type == IMAGE_CURSOR) return LoadCursor(instance, name);
  return nullptr;
}

BOOL DestroyIcon(HICON icon) { return icon ? TRUE : FALSE; }
BOOL DestroyCursor(HCURSOR cursor) { return cursor ? TRUE : FALSE; }

WORD IconResourceNumber(HICON icon) {
  const UINT_PTR v = reinterpret_cast<UINT_PTR>(icon);
  if ((v & ~static_cast<UINT_PTR>(0xFFFF)) != kIconBase &&
      (v & ~static_cast<UINT_PTR>(0xFFFF)) != kCursorBase)
    return 0;
  return static_cast<WORD>(v & 0xFFFF);
}

// --- Backend and test driver ---------------------------------------------------------------------

namespace {
std::atomic<DWORD> g_peerUid{0xFFFFFFFF};  // the peers' user id a test plays
}  // namespace

void SetMonitors(const std::vector<MonitorDesc>& monitors) {
  std::lock_guard<std::mutex> lock(M().mutex);
  M().monitors = monitors;
}

std::vector<MonitorDesc> GetMonitors() {
  std::lock_guard<std::mutex> lock(M().mutex);
  return MonitorsLocked();
}

void SetWindowBackend(WindowBackend* backend) {
  g_backend.store(backend, std::memory_order_release);
}

BOOL DeliverInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!IsInputMessage(message)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    Window* w = FindLocked(hwnd);
    if (!w) return NoWindow<BOOL>(FALSE);
    if (!EnabledChainLocked(w) || w->destroying) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST && message != WM_MOUSEWHEEL) {
      const POINT o = ClientOriginLocked(w);
      M().cursorPos.x = o.x + GET_X_LPARAM(lParam);
      M().cursorPos.y = o.y + GET_Y_LPARAM(lParam);
    } else if (message == WM_MOUSEWHEEL || (message >= WM_NCMOUSEMOVE && message <= 0x00A9)) {
      M().cursorPos.x = GET_X_LPARAM(lParam);
      M().cursorPos.y = GET_Y_LPARAM(lParam);
    }
  }
  if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) SetKeyDown(static_cast<int>(wParam), true);
  if (message == WM_KEYUP || message == WM_SYSKEYUP) SetKeyDown(static_cast<int>(wParam), false);
  return PostMessage(hwnd, message, wParam, lParam);
}

void SetPeerUserIdForTesting(DWORD uid) { g_peerUid.store(uid, std::memory_order_release); }

namespace detail {
// The user id peers must have (remote.cpp).
DWORD RequiredPeerUid() {
  const DWORD v = g_peerUid.load(std::memory_order_acquire);
  return v == 0xFFFFFFFF ? static_cast<DWORD>(::geteuid()) : v;
}
}  // namespace detail

}  // namespace win
