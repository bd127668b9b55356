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

namespace win {

namespace {

// Internal SetWindowPos flag: the show state changed, so WM_SIZE goes out even when the size
// did not change (Windows has the same internal bit).
constexpr UINT kSwpStateChanged = 0x8000;
constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;
constexpr int kIconicPos = -32000;
constexpr int kIconicWidth = 160;
constexpr int kIconicHeight = 28;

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

Manager& M() {
  static Manager* m = new Manager;  // lives to the process end: threads outlive statics
  return *m;
}

std::atomic<WindowBackend*> g_backend{nullptr};

template <typename F>
void Backend(F&& f) {
  if (WindowBackend* b = g_backend.load(std::memory_order_acquire)) f(*b);
}
void Changed(HWND h, UINT what) {
  Backend([&](WindowBackend& b) { b.OnWindowChanged(h, what); });
}

std::wstring Lower(const std::wstring& s) {
  std::wstring r(s);
  for (wchar_t& c : r) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return r;
}

RECT R(int l, int t, int r, int b) {
  RECT rc;
  rc.left = l;
  rc.top = t;
  rc.right = r;
  rc.bottom = b;
  return rc;
}
int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// Sets the error of a handle that names no window and answers `failure`.
template <typename T>
T NoWindow(T failure) {
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return failure;
}

Window* FindLocked(HWND h) {
  if (!h) return nullptr;
  auto it = M().windows.find(reinterpret_cast<UINT_PTR>(h));
  return it == M().windows.end() ? nullptr : it->second.get();
}

Window* RootLocked(Window* w) {
  while (w && w->parent) w = FindLocked(w->parent);
  return w;
}

bool IsDescendantLocked(HWND h, HWND ancestor) {
  Window* w = FindLocked(h);
  while (w) {
    if (w->hwnd == ancestor) return true;
    w = FindLocked(w->parent);
  }
  return false;
}

bool EnabledChainLocked(Window* w) {
  for (; w; w = FindLocked(w->parent)) {
    if (w->style & WS_DISABLED) return false;
  }
  return true;
}

bool VisibleChainLocked(Window* w) {
  for (; w; w = FindLocked(w->parent)) {
    if (!(w->style & WS_VISIBLE)) return false;
  }
  return true;
}

POINT ClientOriginLocked(Window* w) {
  POINT p;
  p.x = w->client.left;
  p.y = w->client.top;
  if (Window* parent = FindLocked(w->parent)) {
    POINT o = ClientOriginLocked(parent);
    p.x += o.x;
    p.y += o.y;
  }
  return p;
}

RECT ScreenRectLocked(Window* w) {
  RECT r = w->rect;
  if (Window* parent = FindLocked(w->parent)) {
    POINT o = ClientOriginLocked(parent);
    r = R(r.left + o.x, r.top + o.y, r.right + o.x, r.bottom + o.y);
  }
  return r;
}

std::vector<MonitorDesc> MonitorsLocked() {
  if (!M().monitors.empty()) return M().monitors;
  MonitorDesc d;
  d.monitor = R(0, 0, 1280, 1024);
  d.work = d.monitor;
  d.primary = true;
  return {d};
}

size_t PrimaryIndex(const std::vector<MonitorDesc>& ms) {
  for (size_t i = 0; i < ms.size(); ++i) {
    if (ms[i].primary) return i;
  }
  return 0;
}

HMONITOR MonitorHandle(size_t index) {
  return reinterpret_cast<HMONITOR>(static_cast<UINT_PTR>(index + 1));
}

long Overlap(const RECT& a, const RECT& b) {
  const long w = std::min(a.right, b.right) - std::max(a.left, b.left);
  const long h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

long long DistanceSq(const RECT& r, POINT p) {
  const long long dx = p.x < r.left ? r.left - p.x : (p.x >= r.right ? p.x - r.right + 1 : 0);
  const long long dy = p.y < r.top ? r.top - p.y : (p.y >= r.bottom ? p.y - r.bottom + 1 : 0);
  return dx * dx + dy * dy;
}

HMONITOR MonitorFromRectLocked(const RECT& rc, DWORD flags) {
  const auto ms = MonitorsLocked();
  long best = 0;
  size_t bestIndex = 0;
  for (size_t i = 0; i < ms.size(); ++i) {
    const long o = Overlap(rc, ms[i].monitor);
    if (o > best) {
      best = o;
      bestIndex = i;
    }
  }
  if (best > 0) return MonitorHandle(bestIndex);
  if (flags == MONITOR_DEFAULTTONULL) return nullptr;
  if (flags == MONITOR_DEFAULTTONEAREST) {
    POINT c;
    c.x = (rc.left + rc.right) / 2;
    c.y = (rc.top + rc.bottom) / 2;
    long long bestD = -1;
    for (size_t i = 0; i < ms.size(); ++i) {
      const long long d = DistanceSq(ms[i].monitor, c);
      if (bestD < 0 || d < bestD) {
        bestD = d;
        bestIndex = i;
      }
    }
    return MonitorHandle(bestIndex);
  }
  return MonitorHandle(PrimaryIndex(ms));
}

// The rectangle that decides a window's monitor: the restored one while minimised.
RECT PlacementRectLocked(Window* w) {
  return (w->style & WS_MINIMIZE) ? w->normal : ScreenRectLocked(w);
}

MonitorDesc MonitorOfLocked(Window* w) {
  const auto ms = MonitorsLocked();
  HMONITOR m = MonitorFromRectLocked(PlacementRectLocked(w), MONITOR_DEFAULTTONEAREST);
  return ms[reinterpret_cast<UINT_PTR>(m) - 1];
}

// --- Z-order ---

bool OwnedByLocked(Window* w, HWND owner) {
  for (int guard = 0; w && w->owner && guard < 64; ++guard) {
    if (w->owner == owner) return true;
    w = FindLocked(w->owner);
  }
  return false;
}

std::vector<HWND>& SiblingsLocked(Window* w) {
  if (Window* p = FindLocked(w->parent)) return p->children;
  return M().z;
}

void RemoveFrom(std::vector<HWND>& v, HWND h) {
  v.erase(std::remove(v.begin(), v.end(), h), v.end());
}

bool IsTopmost(HWND h) {
  Window* w = FindLocked(h);
  return w && (w->exStyle & WS_EX_TOPMOST);
}

// Puts the window (with the windows it owns, kept above it) at the top of its band.
void RaiseLocked(Window* w) {
  if (w->parent) {
    auto& sib = SiblingsLocked(w);
    RemoveFrom(sib, w->hwnd);
    sib.insert(sib.begin(), w->hwnd);
    return;
  }
  auto& z = M().z;
  const bool top = (w->exStyle & WS_EX_TOPMOST) != 0;
  std::vector<HWND> group;
  for (HWND h : z) {
    Window* o = FindLocked(h);
    if (o && o != w && OwnedByLocked(o, w->hwnd) && ((o->exStyle & WS_EX_TOPMOST) != 0) == top) {
      group.push_back(h);
    }
  }
  group.push_back(w->hwnd);
  for (HWND h : group) RemoveFrom(z, h);
  size_t at = 0;
  if (!top) {
    while (at < z.size() && IsTopmost(z[at])) ++at;
  }
  z.insert(z.begin() + static_cast<long>(at), group.begin(), group.end());
}

// Applies SetWindowPos's insert-after. Answers whether the order or the top-most band
// changed.
bool ReorderLocked(Window* w, HWND after) {
  auto& sib = SiblingsLocked(w);
  const std::vector<HWND> before = sib;
  const DWORD topmostBefore = w->exStyle & WS_EX_TOPMOST;
  if (after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
    if (!w->parent) {
      if (after == HWND_TOPMOST) {
        w->exStyle |= WS_EX_TOPMOST;
      } else {
        w->exStyle &= ~WS_EX_TOPMOST;
      }
    }
    RaiseLocked(w);
  } else if (after == HWND_TOP) {
    RaiseLocked(w);
  } else if (after == HWND_BOTTOM) {
    w->exStyle &= ~WS_EX_TOPMOST;
    RemoveFrom(sib, w->hwnd);
    sib.push_back(w->hwnd);
  } else if (Window* a = FindLocked(after); a && &SiblingsLocked(a) == &sib && a != w) {
    if (!w->parent) {
      w->exStyle = (w->exStyle & ~WS_EX_TOPMOST) | (a->exStyle & WS_EX_TOPMOST);
    }
    RemoveFrom(sib, w->hwnd);
    auto it = std::find(sib.begin(), sib.end(), after);
    sib.insert(it + 1, w->hwnd);
  }
  return sib != before || (w->exStyle & WS_EX_TOPMOST) != topmostBefore;
}

// The window to activate when `leaving` stops being active: its owner, else the top visible
// window that can be activated.
HWND NextActivationLocked(HWND leaving) {
  Window* l = FindLocked(leaving);
  auto usable = [&](Window* c) {
    return c && c != l && !c->parent && !c->destroying && (c->style & WS_VISIBLE) &&
           !(c->style & WS_MINIMIZE) && !(c->style & WS_DISABLED) &&
           !(c->exStyle & WS_EX_NOACTIVATE);
  };
  if (l && usable(FindLocked(l->owner))) return l->owner;
  for (HWND h : M().z) {
    if (usable(FindLocked(h))) return h;
  }
  return nullptr;
}

// --- Messages ---

LRESULT Send(HWND h, UINT m, WPARAM w = 0, LPARAM l = 0) { return SendMessage(h, m, w, l); }

LPARAM SizeParam(const RECT& client) { return MAKELPARAM(Width(client), Height(client)); }

void ActivateWindow(HWND h);

// Takes activation away from a window that hides, minimises or goes away.
void HandOverActivation(HWND leaving) {
  HWND next = nullptr;
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    if (M().active != leaving) return;
    next = NextActivationLocked(leaving);
  }
  ActivateWindow(next);
}

void FillMinMax(HWND h, MINMAXINFO* mmi) {
  std::lock_guard<std::mutex> lock(M().mutex);
  *mmi = MINMAXINFO{};
  Window* w = FindLocked(h);
  if (!w) return;
  const MonitorDesc mon = MonitorOfLocked(w);
  mmi->ptMaxSize.x = Width(mon.work);
  mmi->ptMaxSize.y = Height(mon.work);
  mmi->ptMaxPosition.x = mon.work.left;
  mmi->ptMaxPosition.y = mon.work.top;
  mmi->ptMinTrackSize.x = 0;
  mmi->ptMinTrackSize.y = 0;
  const auto ms = MonitorsLocked();
  RECT all = ms[0].monitor;
  for (const auto& m : ms) {
    all = R(std::min(all.left, m.monitor.left), std::min(all.top, m.monitor.top),
            std::max(all.right, m.monitor.right), std::max(all.bottom, m.monitor.bottom));
  }
  mmi->ptMaxTrackSize.x = Width(all);
  mmi->ptMaxTrackSize.y = Height(all);
}

// The heart of SetWindowPos, ShowWindow and the show states.
BOOL PositionWindow(HWND h, HWND after, int x, int y, int cx, int cy, UINT flags) {
  WINDOWPOS wp;
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    Window* w = FindLocked(h);
    if (!w) return NoWindow<BOOL>(FALSE);
    wp.hwnd = h;
    wp.hwndInsertAfter = after;
    wp.x = (flags & SWP_NOMOVE) ? w->rect.left : x;
    wp.y = (flags & SWP_NOMOVE) ? w->rect.top : y;
    wp.cx = (flags & SWP_NOSIZE) ? Width(w->rect) : std::max(cx, 0);
    wp.cy = (flags & SWP_NOSIZE) ? Height(w->rect) : std::max(cy, 0);
    wp.flags = flags;
  }
  if (!(flags & SWP_NOSENDCHANGING))
    Send(h, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));

  RECT oldRect;
  RECT oldClient;
  RECT newRect;
  bool wasVisible = false;
  bool isVisible = false;
  bool zChanged = false;
  bool topLevel = false;
  bool firstSizeMove = false;
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    Window* w = FindLocked(h);
    if (!w) return NoWindow<BOOL>(FALSE);
    topLevel = w->parent == nullptr;
    oldRect = w->rect;
    oldClient = w->client;
    const int nx = (flags & SWP_NOMOVE) ? oldRect.left : wp.x;
    const int ny = (flags & SWP_NOMOVE) ? oldRect.top : wp.y;
    const int ncx = (flags & SWP_NOSIZE) ? Width(oldRect) : std::max(wp.cx, 0);
    const int ncy = (flags & SWP_NOSIZE) ? Height(oldRect) : std::max(wp.cy, 0);
    newRect = R(nx, ny, nx + ncx, ny + ncy);
    if (!(flags & SWP_NOZORDER)) zChanged = ReorderLocked(w, wp.hwndInsertAfter);
    wasVisible = (w->style & WS_VISIBLE) != 0;
    if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
    if (flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
    isVisible = (w->style & WS_VISIBLE) != 0;
    w->rect = newRect;
    // Until WM_NCCALCSIZE says otherwise the client area moves with the window.
    const int dx = newRect.left - oldRect.left;
    const int dy = newRect.top - oldRect.top;
    w->client = R(oldClient.left + dx, oldClient.top + dy,
                  oldClient.right + dx + Width(newRect) - Width(oldRect),
                  oldClient.bottom + dy + Height(newRect) - Height(oldRect));
    firstSizeMove = !w->sizeMoveSent && isVisible;
    if (firstSizeMove) w->sizeMoveSent = true;
  }
  const bool sized = Width(newRect) != Width(oldRect) || Height(newRect) != Height(oldRect);
  const bool moved = newRect.left != oldRect.left || newRect.top != oldRect.top;
  if (sized || (flags & SWP_FRAMECHANGED)) {
    NCCALCSIZE_PARAMS p;
    p.rgrc[0] = newRect;
    p.rgrc[1] = oldRect;
    p.rgrc[2] = oldClient;
    WINDOWPOS calc = wp;
    p.lppos = &calc;
    Send(h, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&p));
    std::lock_guard<std::mutex> lock(M().mutex);
    if (Window* w = FindLocked(h)) {
      RECT c = p.rgrc[0];
      c.right = std::max(c.right, c.left);
      c.bottom = std::max(c.bottom, c.top);
      w->client = c;
    }
  }
  RECT newClient;
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    Window* w = FindLocked(h);
    if (!w) return TRUE;
    newClient = w->client;
  }
  const bool clientSized =
      Width(newClient) != Width(oldClient) || Height(newClient) != Height(oldClient);
  if (wasVisible && !isVisible) HandOverActivation(h);

  WINDOWPOS done = wp;
  done.x = newRect.left;
  done.y = newRect.top;
  done.cx = Width(newRect);
  done.cy = Height(newRect);
  done.flags = flags & ~kSwpStateChanged;
  if (!moved && !firstSizeMove) done.flags |= SWP_NOMOVE;
  if (!sized && !clientSized && !firstSizeMove && !(flags & kSwpStateChanged))
    done.flags |= SWP_NOSIZE;
  if (!zChanged) done.flags |= SWP_NOZORDER;
  Send(h, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&done));

  if (topLevel && isVisible && !(flags & SWP_NOACTIVATE)) {
    DWORD ex = static_cast<DWORD>(GetWindowLongPtr(h, GWL_EXSTYLE));
    if (!(ex & WS_EX_NOACTIVATE)) ActivateWindow(h);
  }
  if (isVisible && (!wasVisible || sized || clientSized || (flags & SWP_FRAMECHANGED)) &&
      !(flags & SWP_NOREDRAW)) {
    InvalidateRect(h, nullptr, TRUE);
  }
  UINT what = 0;
  if (moved || sized) what |= WINDOW_CHANGED_RECT;
  if (wasVisible != isVisible || (flags & kSwpStateChanged)) what |= WINDOW_CHANGED_SHOW;
  if (zChanged) what |= WINDOW_CHANGED_ZORDER;
  if (flags & SWP_FRAMECHANGED) what |= WINDOW_CHANGED_STYLE;
  if (what) Changed(h, what);
  return TRUE;
}

void ActivateWindow(HWND h) {
  HWND old = nullptr;
  bool minimized = false;
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    Window* w = FindLocked(h);
    if (h && !w) return;
    if (w) w = RootLocked(w);
    h = w ? w->hwnd : nullptr;
    old = M().active;
    if (w) RaiseLocked(w);
    if (old == h) return;
    M().active = h;
    minimized = w && (w->style & WS_MINIMIZE);
  }
  if (old && IsWindow(old)) {
    Send(old, WM_NCACTIVATE, FALSE, 0);
    Send(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(old) ? 1 : 0),
         reinterpret_cast<LPARAM>(h));
  }
  if (h) {
    Send(h, WM_NCACTIVATE, TRUE, 0);
    Send(h, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, minimized ? 1 : 0), reinterpret_cast<LPARAM>(old));
  }
  // A focus left behind in a window that is no longer active goes away.
  bool dropFocus = false;
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    HWND f = M().focus;
    dropFocus = f && (!h || !IsDescendantLocked(f, h));
  }
  if (dropFocus) SetFocus(nullptr);
  if (old) Changed(old, WINDOW_CHANGED_ACTIVE);
  if (h) Changed(h, WINDOW_CHANGED_ACTIVE | WINDOW_CHANGED_ZORDER);
}

void SetStateBits(HWND h, DWORD set, DWORD clear) {
  std::lock_guard<std::mutex> lock(M().mutex);
  if (Window* w = FindLocked(h)) w->style = (w->style & ~clear) | set;
}

// Minimise, maximise and restore: style bits first, then the rectangle, so that the
// WM_SIZE sent by the default handling names the new state.
void Minimize(HWND h) {
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    Window* w = FindLocked(h);
    if (!w || (w->style & WS_MINIMIZE)) return;
    if (w->style & WS_MAXIMIZE) {
      w->restoreMaximized = true;
      w->style &= ~WS_MAXIMIZE;
    } else {
      w->restoreMaximized = false;
      w->normal = w->rect;
    }
    w->style |= WS_MINIMIZE;
  }
  PositionWindow(h, nullptr, kIconicPos, kIconicPos, kIconicWidth, kIconicHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED | kSwpStateChanged);
}

void Maximize(HWND h) {
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    Window* w = FindLocked(h);
    if (!w || (w->style & WS_MAXIMIZE)) return;
    if (!(w->style & WS_MINIMIZE)) w->normal = w->rect;
  }
  MINMAXINFO mmi;
  FillMinMax(h, &mmi);
  Send(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  SetStateBits(h, WS_MAXIMIZE, WS_MINIMIZE);
  const int cx =
      std::min(mmi.ptMaxSize.x, mmi.ptMaxTrackSize.x > 0 ? mmi.ptMaxTrackSize.x : mmi.ptMaxSize.x);
  const int cy =
      std::min(mmi.ptMaxSize.y, mmi.ptMaxTrackSize.y > 0 ? mmi.ptMaxTrackSize.y : mmi.ptMaxSize.y);
  PositionWindow(h, nullptr, mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, cx, cy,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED | kSwpStateChanged);
}

void Restore(HWND h) {
  RECT normal;
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    Window* w = FindLocked(h);
    if (!w || !(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) return;
    w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
    w->restoreMaximized = false;
    normal = w->normal;
  }
  PositionWindow(h, nullptr, normal.left, normal.top, Width(normal), Height(normal),
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED | kSwpStateChanged);
}

void Show(HWND h, bool show, bool activate) {
  bool visible = false;
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    Window* w = FindLocked(h);
    if (!w) return;
    visible = (w->style & WS_VISIBLE) != 0;
  }
  if (show && !visible) Send(h, WM_SHOWWINDOW, TRUE, 0);
  if (!show && visible) Send(h, WM_SHOWWINDOW, FALSE, 0);
  UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER;
  if (!activate) flags |= SWP_NOACTIVATE;
  if (show) {
    flags |= SWP_SHOWWINDOW;
    if (activate) flags &= ~SWP_NOZORDER;
  } else {
    flags |= SWP_HIDEWINDOW | SWP_NOACTIVATE;
  }
  if (show != visible || (show && activate)) PositionWindow(h, HWND_TOP, 0, 0, 0, 0, flags);
}

// A yes-or-no question to the process that owns a remote window.
BOOL RemoteFlag(HWND hwnd, detail::RemoteOp op, LONG_PTR arg = 0) {
  auto r = detail::RemoteCall(hwnd, op, arg);
  return r.ok && r.result ? TRUE : FALSE;
}

DWORD StyleOf(HWND h) { return static_cast<DWORD>(GetWindowLongPtr(h, GWL_STYLE)); }

bool Copy(const std::wstring& text, LPWSTR buffer, int maxCount, int* copied) {
  if (!buffer || maxCount <= 0) {
    *copied = 0;
    return false;
  }
  const int n = std::min<int>(static_cast<int>(text.size()), maxCount - 1);
  std::copy(text.begin(), text.begin() + n, buffer);
  buffer[n] = 0;
  *copied = n;
  return true;
}

std::shared_ptr<WindowClass> FindClassLocked(LPCWSTR name) {
  if (!name) return nullptr;
  if (IS_INTRESOURCE(name)) {
    auto it = M().atoms.find(static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name)));
    return it == M().atoms.end() ? nullptr : it->second;
  }
  auto it = M().classes.find(Lower(name));
  return it == M().classes.end() ? nullptr : it->second;
}

bool IsInputMessage(UINT m) {
  return (m >= WM_KEYFIRST && m <= WM_KEYLAST) || (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) ||
         (m >= WM_NCMOUSEMOVE && m <= 0x00A9) || m == WM_MOUSEHOVER || m == WM_MOUSELEAVE ||
         m == WM_CONTEXTMENU;
}

std::atomic<DWORD> g_peerUid{0xFFFFFFFF};

}  // namespace

// --- Seams ---------------------------------------------------------------------------------

DWORD detail::CurrentProcessId() { return static_cast<DWORD>(::getpid()); }

DWORD detail::ProcessOfWindow(HWND hwnd) {
  return static_cast<DWORD>(reinterpret_cast<UINT_PTR>(hwnd) >> 32);
}

bool detail::WindowThread(HWND hwnd, DWORD* threadId) {
  std::lock_guard<std::mutex> lock(M().mutex);
  Window* w = FindLocked(hwnd);
  if (!w) return false;
  *threadId = w->threadId;
  return true;
}

bool detail::CallWindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                 LRESULT* result) {
  WNDPROC proc = nullptr;
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    Window* w = FindLocked(hwnd);
    if (!w) return false;
    proc = w->proc;
  }
  *result =
      proc ? proc(hwnd, message, wParam, lParam) : DefWindowProc(hwnd, message, wParam, lParam);
  return true;
}

bool detail::WindowMatchesFilter(HWND hwnd, HWND filter) {
  if (hwnd == filter) return true;
  std::lock_guard<std::mutex> lock(M().mutex);
  return IsDescendantLocked(hwnd, filter);
}

HWND detail::NextWindowToPaint(DWORD threadId, HWND filter) {
  std::lock_guard<std::mutex> lock(M().mutex);
  for (auto& entry : M().windows) {
    Window* w = entry.second.get();
    if (w->threadId == threadId && w->invalid && !w->destroying && VisibleChainLocked(w) &&
        (!filter || w->hwnd == filter || IsDescendantLocked(w->hwnd, filter))) {
      return w->hwnd;
    }
  }
  return nullptr;
}

unsigned detail::PaintSerial(HWND hwnd) {
  std::lock_guard<std::mutex> lock(M().mutex);
  Window* w = FindLocked(hwnd);
  return w ? w->paints : 0;
}

void detail::ValidateAfterPaint(HWND hwnd, unsigned serialBefore) {
  // A procedure that began a paint took the area it painted; what other threads made invalid
  // meanwhile is painted next. One that ignored WM_PAINT is validated, or it would never end.
  if (PaintSerial(hwnd) == serialBefore) ValidateRect(hwnd, nullptr);
}

void detail::DropThreadWindows(DWORD threadId) {
  std::vector<HWND> gone;
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    for (auto it = M().windows.begin(); it != M().windows.end();) {
      Window* w = it->second.get();
      if (w->threadId != threadId) {
        ++it;
        continue;
      }
      gone.push_back(w->hwnd);
      RemoveFrom(M().z, w->hwnd);
      if (Window* p = FindLocked(w->parent)) RemoveFrom(p->children, w->hwnd);
      if (w->cls) --w->cls->windows;
      it = M().windows.erase(it);
    }
    for (HWND h : gone) {
      if (M().active == h) M().active = nullptr;
      if (M().focus == h) M().focus = nullptr;
      if (M().capture == h) M().capture = nullptr;
    }
  }
  for (HWND h : gone) Backend([&](WindowBackend& b) { b.OnWindowDestroyed(h); });
}

POINT detail::CurrentCursorPos() {
  std::lock_guard<std::mutex> lock(M().mutex);
  return M().cursorPos;
}

std::vector<detail::WindowInfo> detail::LocalTopLevelWindows() {
  std::lock_guard<std::mutex> lock(M().mutex);
  std::vector<WindowInfo> out;
  for (HWND h : M().z) {
    Window* w = FindLocked(h);
    if (!w || w->destroying) continue;
    WindowInfo i;
    i.hwnd = h;
    i.processId = CurrentProcessId();
    i.threadId = w->threadId;
    i.style = w->style;
    i.className = w->cls ? w->cls->name : std::wstring();
    i.title = w->title;
    out.push_back(std::move(i));
  }
  return out;
}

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
  {
    std::lock_guard<std::mutex> lock(M().mutex);
    for (HWND h : tree) {
      Window* w = FindLocked(h);
      if (!w) continue;
      if (Window* p = FindLocked(w->parent)) RemoveFrom(p->children, h);
      RemoveFrom(M().z, h);
      if (w->cls) --w->cls->windows;
      if (M().focus == h) M().focus = nullptr;
      if (M().active == h) M().active = nullptr;
      M().windows.erase(reinterpret_cast<UINT_PTR>(h));
    }
  }
  for (HWND h : tree) Backend([&](WindowBackend& b) { b.OnWindowDestroyed(h); });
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
    case WM_NCCALCSIZE:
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

// --- Show state, enable, activation, focus ---------------------------------------------------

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
    default:
      return 0;
  }
}

// --- Text, lookup, enumeration
// ---------------------------------------------------------------------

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

// --- Capture, cursor, keys, icons ---------------------------------------------------------------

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
