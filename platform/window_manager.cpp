// The table of windows and classes with its helpers, and the seams to the message queues and
// the cross-process registry (platform/window_internal.h).
#include "platform/window_manager.h"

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
namespace wm {

Manager& M() {
  static Manager* m = new Manager;  // lives to the process end: threads outlive statics
  return *m;
}

std::atomic<WindowBackend*> g_backend{nullptr};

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

// --- Positions, show states and activation ---

LRESULT Send(HWND h, UINT m, WPARAM w, LPARAM l) { return SendMessage(h, m, w, l); }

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
  // A frame change that moved the client area's edges (a menu bar set or taken off) is a size
  // change of the client area, which the window hears as WM_SIZE.
  if (clientSized) done.flags &= ~SWP_NOSIZE;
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
BOOL RemoteFlag(HWND hwnd, detail::RemoteOp op, LONG_PTR arg) {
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

}  // namespace wm

using namespace wm;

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

}  // namespace win
