// Mirrors of the window manager's top-level windows as GTK windows, and their input.
#include <gdk/gdkx.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>

#include "platform/codepage.h"
#include "platform/region.h"
#include "platform/shell_ui.h"
#include "platform/utf8.h"
#include "windowkit/gtk/gtk_input.h"
#include "windowkit/gtk/gtk_internal.h"

namespace DuiLib::gtkui {

namespace {

using win::HWND;
using win::LPARAM;
using win::LRESULT;
using win::POINT;
using win::RECT;

struct Mirrors {
  std::mutex mutex;
  std::unordered_map<HWND, std::shared_ptr<Mirror>> byWindow;
};

Mirrors& AllMirrors() {
  static auto* m = new Mirrors;  // reached by threads until the process ends
  return *m;
}

// GTK-side state of one mirror that only the user-interface thread touches, beyond Mirror.
struct InputState {
  guint32 lastPressTime = 0;
  double lastPressX = 0;
  double lastPressY = 0;
  guint lastPressButton = 0;
  bool swallowNextDouble = false;
  std::set<guint16> keysDown;
  double wheelRest = 0;
  // A move or size drag we started is under way: the desktop's geometry is the truth.
  bool dragging = false;
  // A geometry we asked GTK for, and until when configure events may still be old ones.
  RECT expected{};
  std::chrono::steady_clock::time_point expectUntil{};
};

std::unordered_map<const Mirror*, InputState>& Inputs() {
  static auto* m = new std::unordered_map<const Mirror*, InputState>;  // GTK thread only
  return *m;
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The window of the layer that gets keys typed into a mirror: its focus window when that
// lies inside it, else the mirrored window itself.
HWND KeyTarget(HWND hwnd) {
  HWND focus = win::GetFocus();
  if (focus && (focus == hwnd || win::IsChild(hwnd, focus))) return focus;
  return hwnd;
}

bool HasWindowManager() {
  GdkScreen* screen = gdk_screen_get_default();
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_SCREEN(screen)) {
    const char* name = gdk_x11_screen_get_window_manager_name(screen);
    return name && std::strcmp(name, "unknown") != 0;
  }
#endif
  return screen != nullptr;
}

LPARAM PointParam(double x, double y) {
  return win::MAKELPARAM(static_cast<int>(x), static_cast<int>(y));
}

void SetCursorNamed(GtkWidget* widget, const char* name) {
  GdkWindow* gdkWindow = gtk_widget_get_window(widget);
  if (!gdkWindow) return;
  GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(gdkWindow), name);
  gdk_window_set_cursor(gdkWindow, cursor);
  if (cursor) g_object_unref(cursor);
}

// The mirror under the pointer (user-interface thread), for cursor changes.
Mirror* g_pointerMirror = nullptr;

// ---- drawing ----

gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* m = static_cast<Mirror*>(data);
  std::lock_guard<std::mutex> lock(m->mutex);
  if (m->surface) {
    cairo_set_source_surface(cr, m->surface, 0, 0);
  } else {
    cairo_set_source_rgb(cr, 1, 1, 1);
  }
  cairo_paint(cr);
  return TRUE;
}

// ---- mouse ----

LRESULT HitTest(HWND hwnd, double rootX, double rootY) {
  return win::SendMessage(hwnd, win::WM_NCHITTEST, 0, PointParam(rootX, rootY));
}

// A press is the second of a double click when it follows the last one closely enough; the
// window class must ask for double clicks (CS_DBLCLKS), as on Windows.
bool IsDoubleClick(Mirror* m, InputState& in, const GdkEventButton* e) {
  GtkSettings* settings = gtk_widget_get_settings(m->area);
  gint time = 400;
  gint distance = 5;
  g_object_get(settings, "gtk-double-click-time", &time, "gtk-double-click-distance", &distance,
               nullptr);
  const bool close = in.lastPressButton == e->button &&
                     e->time - in.lastPressTime <= static_cast<guint32>(time) &&
                     std::abs(e->x_root - in.lastPressX) <= distance &&
                     std::abs(e->y_root - in.lastPressY) <= distance;
  if (close) {
    in.lastPressButton = 0;  // a third press starts again
  } else {
    in.lastPressButton = e->button;
    in.lastPressTime = e->time;
    in.lastPressX = e->x_root;
    in.lastPressY = e->y_root;
  }
  if (!close) return false;
  wchar_t name[256] = {};
  win::WNDCLASSEXW wc;
  return win::GetClassName(m->hwnd, name, 256) > 0 && win::GetClassInfoEx(nullptr, name, &wc) &&
         (wc.style & win::CS_DBLCLKS) != 0;
}

gboolean OnButtonPress(GtkWidget*, GdkEventButton* e, gpointer data) {
  auto* m = static_cast<Mirror*>(data);
  InputState& in = Inputs()[m];
  // A click on the window's own part takes the keys back from a page.
  if (!gtk_widget_has_focus(m->area)) gtk_widget_grab_focus(m->area);
  if (e->type == GDK_2BUTTON_PRESS || e->type == GDK_3BUTTON_PRESS) return TRUE;  // see below
  if (e->button < 1 || e->button > 3) return FALSE;
  const HWND hwnd = m->hwnd;
  in.dragging = false;
  const bool dbl = IsDoubleClick(m, in, e);
  const LRESULT hit = HitTest(hwnd, e->x_root, e->y_root);
  m->pressHit = hit;
  const win::WPARAM keys = MouseKeyFlags(e->state) | (e->button == 1   ? win::MK_LBUTTON
                                                      : e->button == 2 ? win::MK_MBUTTON
                                                                       : win::MK_RBUTTON);
  if (hit == win::HTCLIENT) {
    static const win::UINT down[] = {win::WM_LBUTTONDOWN, win::WM_MBUTTONDOWN, win::WM_RBUTTONDOWN};
    static const win::UINT dblclk[] = {win::WM_LBUTTONDBLCLK, win::WM_MBUTTONDBLCLK,
                                       win::WM_RBUTTONDBLCLK};
    const win::UINT msg = dbl ? dblclk[e->button - 1] : down[e->button - 1];
    win::DeliverInput(hwnd, msg, keys, PointParam(e->x, e->y));
    return TRUE;
  }
  const LPARAM screen = PointParam(e->x_root, e->y_root);
  if (e->button == 1) {
    win::DeliverInput(hwnd, dbl ? win::WM_NCLBUTTONDBLCLK : win::WM_NCLBUTTONDOWN,
                      static_cast<win::WPARAM>(hit), screen);
  } else if (e->button == 3) {
    win::DeliverInput(hwnd, win::WM_NCRBUTTONDOWN, static_cast<win::WPARAM>(hit), screen);
  }
  if (e->button != 1 || dbl || !win::IsWindowEnabled(hwnd)) return TRUE;
  GdkWindowEdge edge;
  if (hit == win::HTCAPTION) {
    in.dragging = true;
    gtk_window_begin_move_drag(GTK_WINDOW(m->window), 1, static_cast<gint>(e->x_root),
                               static_cast<gint>(e->y_root), e->time);
  } else if (EdgeFromHitTest(hit, &edge)) {
    in.dragging = true;
    gtk_window_begin_resize_drag(GTK_WINDOW(m->window), edge, 1, static_cast<gint>(e->x_root),
                                 static_cast<gint>(e->y_root), e->time);
  }
  return TRUE;
}

gboolean OnButtonRelease(GtkWidget*, GdkEventButton* e, gpointer data) {
  auto* m = static_cast<Mirror*>(data);
  if (e->button < 1 || e->button > 3) return FALSE;
  const win::WPARAM keys = MouseKeyFlags(e->state) & ~(e->button == 1   ? win::MK_LBUTTON
                                                       : e->button == 2 ? win::MK_MBUTTON
                                                                        : win::MK_RBUTTON);
  if (m->pressHit == win::HTCLIENT || win::GetCapture() == m->hwnd) {
    static const win::UINT up[] = {win::WM_LBUTTONUP, win::WM_MBUTTONUP, win::WM_RBUTTONUP};
    win::DeliverInput(m->hwnd, up[e->button - 1], keys, PointParam(e->x, e->y));
  } else if (e->button == 1) {
    win::DeliverInput(m->hwnd, win::WM_NCLBUTTONUP, static_cast<win::WPARAM>(m->pressHit),
                      PointParam(e->x_root, e->y_root));
  } else if (e->button == 3) {
    win::DeliverInput(m->hwnd, win::WM_NCRBUTTONUP, static_cast<win::WPARAM>(m->pressHit),
                      PointParam(e->x_root, e->y_root));
  }
  return TRUE;
}

gboolean OnMotion(GtkWidget*, GdkEventMotion* e, gpointer data) {
  auto* m = static_cast<Mirror*>(data);
  g_pointerMirror = m;
  const HWND hwnd = m->hwnd;
  const win::WPARAM keys = MouseKeyFlags(e->state);
  const bool held = (keys & (win::MK_LBUTTON | win::MK_RBUTTON | win::MK_MBUTTON)) != 0;
  if (held || win::GetCapture() == hwnd) {
    win::DeliverInput(hwnd, win::WM_MOUSEMOVE, keys, PointParam(e->x, e->y));
    return TRUE;
  }
  const LRESULT hit = HitTest(hwnd, e->x_root, e->y_root);
  const LRESULT set = win::SendMessage(hwnd, win::WM_SETCURSOR, reinterpret_cast<win::WPARAM>(hwnd),
                                       win::MAKELPARAM(static_cast<int>(hit), win::WM_MOUSEMOVE));
  if (!set) SetCursorNamed(m->area, CursorNameForHitTest(hit));
  if (hit == win::HTCLIENT) {
    win::DeliverInput(hwnd, win::WM_MOUSEMOVE, keys, PointParam(e->x, e->y));
  } else {
    win::DeliverInput(hwnd, win::WM_NCMOUSEMOVE, static_cast<win::WPARAM>(hit),
                      PointParam(e->x_root, e->y_root));
  }
  return TRUE;
}

gboolean OnLeave(GtkWidget*, GdkEventCrossing* e, gpointer data) {
  auto* m = static_cast<Mirror*>(data);
  if (g_pointerMirror == m) g_pointerMirror = nullptr;
  if (e->mode == GDK_CROSSING_NORMAL) win::DeliverInput(m->hwnd, win::WM_MOUSELEAVE, 0, 0);
  return FALSE;
}

gboolean OnScroll(GtkWidget*, GdkEventScroll* e, gpointer data) {
  auto* m = static_cast<Mirror*>(data);
  InputState& in = Inputs()[m];
  int delta = 0;
  switch (e->direction) {
    case GDK_SCROLL_UP:
      delta = win::WHEEL_DELTA;
      break;
    case GDK_SCROLL_DOWN:
      delta = -win::WHEEL_DELTA;
      break;
    case GDK_SCROLL_SMOOTH: {
      in.wheelRest -= e->delta_y * win::WHEEL_DELTA;
      delta = static_cast<int>(in.wheelRest);
      in.wheelRest -= delta;
      break;
    }
    default:
      return FALSE;
  }
  if (delta == 0) return TRUE;
  win::DeliverInput(m->hwnd, win::WM_MOUSEWHEEL,
                    win::MAKEWPARAM(static_cast<int>(MouseKeyFlags(e->state)), delta),
                    PointParam(e->x_root, e->y_root));
  return TRUE;
}

// ---- keys and text ----

// The key code of an event; keys whose value has no code (a non-Latin layout) take the code
// of the same physical key in the first layout.
int VirtualKeyOf(const GdkEventKey* e) {
  int vk = VirtualKeyFromKeyval(e->keyval);
  if (vk) return vk;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
  guint plain = 0;
  if (gdk_keymap_translate_keyboard_state(keymap, e->hardware_keycode,
                                          static_cast<GdkModifierType>(0), 0, &plain, nullptr,
                                          nullptr, nullptr)) {
    vk = VirtualKeyFromKeyval(plain);
  }
  return vk;
}

gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer data) {
  auto* m = static_cast<Mirror*>(data);
  // A page clicked into holds GTK's focus: its keys are typed into the page, as keys go to
  // the browser's own window on Windows. The window hears only the system keys (Alt+F4 among
  // them), which a modal loop sees on Windows whichever window has the focus.
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(m->window));
  const bool toPage = focus && focus != m->area;
  InputState& in = Inputs()[m];
  const bool press = e->type == GDK_KEY_PRESS;
  const bool repeat = press && in.keysDown.count(e->hardware_keycode) > 0;
  if (press) {
    in.keysDown.insert(e->hardware_keycode);
  } else {
    in.keysDown.erase(e->hardware_keycode);
  }
  const HWND target = KeyTarget(m->hwnd);
  const int vk = VirtualKeyOf(e);
  if (vk) {
    const KeyMessage k = MakeKeyMessage(vk, e->hardware_keycode, e->state, press, repeat);
    if (!toPage || k.message == win::WM_SYSKEYDOWN || k.message == win::WM_SYSKEYUP) {
      win::DeliverInput(target, k.message, k.wParam, k.lParam);
    }
  }
  if (toPage) return FALSE;
  const bool typed = gtk_im_context_filter_keypress(m->im, e);
  if (press && !typed && !(e->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK))) {
    wchar_t ch = ControlCharFromKeyval(e->keyval);
    if (!ch) {
      // A printable key the input method left alone types its character.
      const guint32 u = gdk_keyval_to_unicode(e->keyval);
      if (u >= 0x20 && u != 0x7F) ch = static_cast<wchar_t>(u);
    }
    if (ch) {
      win::DeliverInput(target, win::WM_CHAR, static_cast<win::WPARAM>(ch),
                        1 | win::KF_CHARS_DELIVERED_BIT);
    }
  }
  return TRUE;
}

void OnCommit(GtkIMContext*, const gchar* text, gpointer data) {
  auto* m = static_cast<Mirror*>(data);
  const HWND target = KeyTarget(m->hwnd);
  for (wchar_t ch : win::Utf8ToWide(text ? text : "")) {
    win::DeliverInput(target, win::WM_CHAR, static_cast<win::WPARAM>(ch),
                      1 | win::KF_CHARS_DELIVERED_BIT);
  }
}

// ---- focus, closing, geometry from the desktop ----

gboolean OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer data) {
  auto* m = static_cast<Mirror*>(data);
  gtk_im_context_focus_in(m->im);
  if (!win::IsWindowEnabled(m->hwnd)) {
    // A disabled owner (under a modal box) hands the activation to its enabled pop-up.
    HWND popup = win::GetWindow(m->hwnd, win::GW_ENABLEDPOPUP);
    std::shared_ptr<Mirror> p = popup ? FindMirror(popup) : nullptr;
    if (p && p->window && p->mapped) gtk_window_present(GTK_WINDOW(p->window));
    return FALSE;
  }
  if (win::GetForegroundWindow() != m->hwnd && win::IsWindowVisible(m->hwnd)) {
    win::SetForegroundWindow(m->hwnd);
  }
  return FALSE;
}

gboolean OnFocusOut(GtkWidget*, GdkEventFocus*, gpointer data) {
  auto* m = static_cast<Mirror*>(data);
  gtk_im_context_focus_out(m->im);
  Inputs()[m].keysDown.clear();
  return FALSE;
}

// The desktop asks the window to close (its close button, Alt+F4 taken by the window
// manager, a task bar): the same road as the window's own Alt+F4, a WM_CLOSE that the window
// answers itself. The main window asks first while tasks run; a dialog or a message box
// closes itself only. (The system menu's Close, which ends the program's loop, is not this.)
// A window disabled under a modal box takes no close, as it takes no key.
gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* m = static_cast<Mirror*>(data);
  if (win::IsWindowEnabled(m->hwnd)) win::PostMessage(m->hwnd, win::WM_CLOSE, 0, 0);
  return TRUE;
}

gboolean OnConfigure(GtkWidget* widget, GdkEventConfigure* e, gpointer data) {
  auto* m = static_cast<Mirror*>(data);
  InputState& in = Inputs()[m];
  gint x = e->x;
  gint y = e->y;
  if (m->decorated) {
    // The window's place is its frame's corner, where gtk_window_move put it; its size is
    // the client area's.
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
  } else if (GdkWindow* gdkWindow = gtk_widget_get_window(widget)) {
    gdk_window_get_origin(gdkWindow, &x, &y);
  }
  const RECT now{x, y, x + e->width, y + e->height};
  if (SameRect(now, m->shownRect)) return FALSE;
  if (!in.dragging && std::chrono::steady_clock::now() < in.expectUntil) {
    // GTK still reports steps of a change we asked for; the last one matches it.
    if (SameRect(now, in.expected)) in.expectUntil = {};
    return FALSE;
  }
  m->shownRect = now;
  if (win::IsIconic(m->hwnd)) return FALSE;
  // The desktop moved or sized the window (a drag by the caption or an edge).
  win::SetWindowPos(m->hwnd, nullptr, now.left, now.top, now.right - now.left, now.bottom - now.top,
                    win::SWP_NOZORDER | win::SWP_NOACTIVATE);
  return FALSE;
}

gboolean OnWindowState(GtkWidget*, GdkEventWindowState* e, gpointer data) {
  auto* m = static_cast<Mirror*>(data);
  if (!(e->changed_mask & GDK_WINDOW_STATE_ICONIFIED)) return FALSE;
  const bool iconified = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  // Only a window manager iconifies a window; GDK also reports our own hiding as iconified.
  if (!HasWindowManager() || !m->mapped || (e->new_window_state & GDK_WINDOW_STATE_WITHDRAWN)) {
    return FALSE;
  }
  if (iconified == m->iconified) return FALSE;
  m->iconified = iconified;
  // The desktop minimised or restored the window (its task bar, a shortcut).
  win::ShowWindow(m->hwnd, iconified ? win::SW_MINIMIZE : win::SW_RESTORE);
  return FALSE;
}

void OnAreaRealize(GtkWidget* area, gpointer data) {
  auto* m = static_cast<Mirror*>(data);
  gtk_im_context_set_client_window(m->im, gtk_widget_get_window(area));
}

// ---- dropped files ----

void OnDragData(GtkWidget*, GdkDragContext* context, gint x, gint y, GtkSelectionData* data, guint,
                guint time, gpointer user) {
  auto* m = static_cast<Mirror*>(user);
  std::vector<std::string> uris;
  if (gchar** list = gtk_selection_data_get_uris(data)) {
    for (gchar** u = list; *u; ++u) uris.emplace_back(*u);
    g_strfreev(list);
  }
  const bool taken = DropUris(m->hwnd, uris, POINT{x, y});
  gtk_drag_finish(context, taken, FALSE, time);
}

// ---- the mirror itself ----

void Build(const std::shared_ptr<Mirror>& shared) {
  Mirror* m = shared.get();
  m->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(m->window);
  gtk_window_set_decorated(GTK_WINDOW(m->window), FALSE);
  gtk_widget_set_app_paintable(m->window, TRUE);
  m->fixed = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(m->window), m->fixed);
  m->area = gtk_drawing_area_new();
  gtk_widget_set_can_focus(m->area, TRUE);
  gtk_widget_add_events(m->area, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                     GDK_BUTTON_RELEASE_MASK | GDK_SCROLL_MASK |
                                     GDK_SMOOTH_SCROLL_MASK | GDK_LEAVE_NOTIFY_MASK |
                                     GDK_ENTER_NOTIFY_MASK);
  gtk_fixed_put(GTK_FIXED(m->fixed), m->area, 0, 0);
  gtk_widget_add_events(m->window, GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK |
                                       GDK_FOCUS_CHANGE_MASK | GDK_STRUCTURE_MASK);
  m->im = gtk_im_multicontext_new();
  // The input method shows its composition in its own window.
  gtk_im_context_set_use_preedit(m->im, FALSE);
  g_signal_connect(m->im, "commit", G_CALLBACK(OnCommit), m);
  g_signal_connect(m->area, "realize", G_CALLBACK(OnAreaRealize), m);
  g_signal_connect(m->area, "draw", G_CALLBACK(OnDraw), m);
  g_signal_connect(m->area, "button-press-event", G_CALLBACK(OnButtonPress), m);
  g_signal_connect(m->area, "button-release-event", G_CALLBACK(OnButtonRelease), m);
  g_signal_connect(m->area, "motion-notify-event", G_CALLBACK(OnMotion), m);
  g_signal_connect(m->area, "leave-notify-event", G_CALLBACK(OnLeave), m);
  g_signal_connect(m->area, "scroll-event", G_CALLBACK(OnScroll), m);
  g_signal_connect(m->window, "key-press-event", G_CALLBACK(OnKey), m);
  g_signal_connect(m->window, "key-release-event", G_CALLBACK(OnKey), m);
  g_signal_connect(m->window, "focus-in-event", G_CALLBACK(OnFocusIn), m);
  g_signal_connect(m->window, "focus-out-event", G_CALLBACK(OnFocusOut), m);
  g_signal_connect(m->window, "delete-event", G_CALLBACK(OnDelete), m);
  g_signal_connect(m->window, "configure-event", G_CALLBACK(OnConfigure), m);
  g_signal_connect(m->window, "window-state-event", G_CALLBACK(OnWindowState), m);
  static const GtkTargetEntry uriList = {const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_dest_set(m->area, GTK_DEST_DEFAULT_ALL, &uriList, 1, GDK_ACTION_COPY);
  g_signal_connect(m->area, "drag-data-received", G_CALLBACK(OnDragData), m);
  gtk_widget_show(m->fixed);
  gtk_widget_show(m->area);
  Inputs()[m];
}

void Unbuild(Mirror* m) {
  if (g_pointerMirror == m) g_pointerMirror = nullptr;
  DetachBrowsersFrom(m);
  DetachControlWidgetsFrom(m);
  DropMenuBar(m);
  Inputs().erase(m);
  if (m->im) {
    g_signal_handlers_disconnect_by_data(m->im, m);
    gtk_im_context_set_client_window(m->im, nullptr);
    g_object_unref(m->im);
    m->im = nullptr;
  }
  if (m->window) {
    gtk_widget_destroy(m->window);
    g_object_unref(m->window);
    m->window = nullptr;
  }
  std::lock_guard<std::mutex> lock(m->mutex);
  if (m->surface) cairo_surface_destroy(m->surface);
  m->surface = nullptr;
}

void ApplyRegion(Mirror* m, int width, int height) {
  win::HRGN copy = win::CreateRectRgn(0, 0, 0, 0);
  const bool has = win::GetWindowRgn(m->hwnd, copy) != win::ERROR;
  win::detail::ShapePtr shape = has ? win::detail::RegionShapeOf(copy) : nullptr;
  win::DeleteObject(copy);
  if (shape.get() == m->regionShape && width == m->regionSize.cx && height == m->regionSize.cy) {
    return;
  }
  m->regionShape = shape.get();
  m->regionSize = {width, height};
  if (!shape) {
    gtk_widget_shape_combine_region(m->window, nullptr);
    gtk_widget_input_shape_combine_region(m->window, nullptr);
    return;
  }
  cairo_region_t* region = RasterizeRegion(*shape, width, height);
  gtk_widget_shape_combine_region(m->window, region);
  gtk_widget_input_shape_combine_region(m->window, region);
  cairo_region_destroy(region);
}

// Brings the GTK window in line with the layer's state of the window; `menuChanged`: the
// window's menu bar is made again.
void Sync(Mirror* m, bool menuChanged = false) {
  if (!m->window) return;
  const HWND hwnd = m->hwnd;
  RECT wr;
  if (!win::GetWindowRect(hwnd, &wr)) return;
  RECT cr{};
  win::GetClientRect(hwnd, &cr);
  POINT origin{0, 0};
  win::ClientToScreen(hwnd, &origin);
  const bool visible = win::IsWindowVisible(hwnd) != 0;
  const bool iconic = win::IsIconic(hwnd) != 0;
  const win::LONG_PTR ex = win::GetWindowLongPtr(hwnd, win::GWL_EXSTYLE);
  const win::LONG_PTR style = win::GetWindowLongPtr(hwnd, win::GWL_STYLE);
  const bool topMost = (ex & win::WS_EX_TOPMOST) != 0;
  const bool caption = (static_cast<win::DWORD>(style) & win::WS_CAPTION) == win::WS_CAPTION;
  wchar_t title[512] = {};
  win::GetWindowText(hwnd, title, 512);

  if (m->title != title) {
    m->title = title;
    gtk_window_set_title(GTK_WINDOW(m->window), win::WideToUtf8(m->title).c_str());
  }
  if (caption != m->decorated) {
    m->decorated = caption;
    gtk_window_set_decorated(GTK_WINDOW(m->window), caption);
  }
  if (topMost != m->topMost) {
    m->topMost = topMost;
    gtk_window_set_keep_above(GTK_WINDOW(m->window), topMost);
  }
  const bool toolWindow = (ex & win::WS_EX_TOOLWINDOW) != 0;
  const bool owned = win::GetWindow(hwnd, win::GW_OWNER) != nullptr;
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(m->window), toolWindow || owned);
  gtk_window_set_accept_focus(GTK_WINDOW(m->window), (ex & win::WS_EX_NOACTIVATE) == 0);

  const bool wm = HasWindowManager();
  const bool show = visible && (!iconic || wm);
  if (!show) {
    if (m->mapped) gtk_widget_hide(m->window);
    m->mapped = false;
    return;
  }
  if (!iconic) {
    // A minimised window keeps its place on the desktop; the layer's (-32000, -32000) is not
    // a place to show.
    const int width = std::max<int>(1, wr.right - wr.left);
    const int height = std::max<int>(1, wr.bottom - wr.top);
    const RECT want{wr.left, wr.top, wr.left + width, wr.top + height};
    const int cw = std::max<int>(1, cr.right - cr.left);
    const int ch = std::max<int>(1, cr.bottom - cr.top);
    gtk_widget_set_size_request(m->area, cw, ch);
    gtk_fixed_move(GTK_FIXED(m->fixed), m->area, origin.x - wr.left, origin.y - wr.top);
    SyncMenuBar(m, width, menuChanged);
    if (!SameRect(want, m->shownRect)) {
      InputState& in = Inputs()[m];
      in.expected = want;
      in.expectUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
      m->shownRect = want;
      gtk_window_move(GTK_WINDOW(m->window), want.left, want.top);
      gtk_window_resize(GTK_WINDOW(m->window), width, height);
    }
    ApplyRegion(m, width, height);
  }
  if (!m->mapped) {
    gtk_widget_show(m->window);
    m->mapped = true;
  }
  if (iconic != m->iconified) {
    m->iconified = iconic;
    if (iconic) {
      gtk_window_iconify(GTK_WINDOW(m->window));
    } else {
      gtk_window_deiconify(GTK_WINDOW(m->window));
    }
  }
  if (win::GetForegroundWindow() == hwnd && !iconic &&
      !gtk_window_is_active(GTK_WINDOW(m->window))) {
    gtk_window_present(GTK_WINDOW(m->window));
  }
}

void SyncOwner(Mirror* m) {
  if (!m->window) return;
  HWND owner = win::GetWindow(m->hwnd, win::GW_OWNER);
  std::shared_ptr<Mirror> o = owner ? FindMirror(owner) : nullptr;
  gtk_window_set_transient_for(GTK_WINDOW(m->window),
                               o && o->window ? GTK_WINDOW(o->window) : nullptr);
}

}  // namespace

// ---- what other files use ----

std::shared_ptr<Mirror> FindMirror(HWND hwnd) {
  Mirrors& all = AllMirrors();
  std::lock_guard<std::mutex> lock(all.mutex);
  auto it = all.byWindow.find(hwnd);
  return it == all.byWindow.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Mirror>> AllMirrorList() {
  Mirrors& all = AllMirrors();
  std::lock_guard<std::mutex> lock(all.mutex);
  std::vector<std::shared_ptr<Mirror>> out;
  for (auto& entry : all.byWindow) out.push_back(entry.second);
  return out;
}

cairo_region_t* RasterizeRegion(const win::detail::RegionShape& shape, int width, int height) {
  cairo_region_t* region = cairo_region_create();
  for (int y = 0; y < height; ++y) {
    int x = 0;
    while (x < width) {
      while (x < width && !shape.Contains(x, y)) ++x;
      const int start = x;
      while (x < width && shape.Contains(x, y)) ++x;
      if (x > start) {
        const cairo_rectangle_int_t run{start, y, x - start, 1};
        cairo_region_union_rectangle(region, &run);
      }
    }
  }
  return region;
}

bool DropUris(HWND hwnd, const std::vector<std::string>& uris, POINT clientPoint) {
  std::vector<std::wstring> paths;
  for (const std::string& uri : uris) {
    gchar* file = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (!file) continue;  // not a local file
    paths.push_back(win::detail::FromUtf8(file));
    g_free(file);
  }
  if (paths.empty()) return false;
  return win::DropFiles(hwnd, paths, clientPoint) != 0;
}

Screen& Screen::Instance() {
  static auto* screen = new Screen;
  return *screen;
}

void Screen::OnWindowCreated(HWND hwnd) {
  if (win::GetWindowLongPtr(hwnd, win::GWL_STYLE) & win::WS_CHILD) return;
  auto mirror = std::make_shared<Mirror>();
  mirror->hwnd = hwnd;
  {
    Mirrors& all = AllMirrors();
    std::lock_guard<std::mutex> lock(all.mutex);
    all.byWindow[hwnd] = mirror;
  }
  Loop::Get()->Run([mirror] {
    Build(mirror);
    SyncOwner(mirror.get());
    Sync(mirror.get());
  });
}

void Screen::OnWindowDestroyed(HWND hwnd) {
  std::shared_ptr<Mirror> mirror;
  {
    Mirrors& all = AllMirrors();
    std::lock_guard<std::mutex> lock(all.mutex);
    auto it = all.byWindow.find(hwnd);
    if (it == all.byWindow.end()) return;
    mirror = it->second;
    all.byWindow.erase(it);
  }
  Loop::Get()->Run([mirror] { Unbuild(mirror.get()); });
}

void Screen::OnWindowChanged(HWND hwnd, win::UINT what) {
  std::shared_ptr<Mirror> mirror = FindMirror(hwnd);
  if (!mirror) return;
  Loop::Get()->Run([mirror, what] {
    if (what & win::WINDOW_CHANGED_OWNER) SyncOwner(mirror.get());
    Sync(mirror.get(), (what & win::WINDOW_CHANGED_MENU) != 0);
  });
}

void Screen::OnCursorChanged(win::HCURSOR cursor) {
  const int resource = win::IconResourceNumber(cursor);
  Loop::Get()->Run([resource] {
    if (g_pointerMirror && g_pointerMirror->area) {
      SetCursorNamed(g_pointerMirror->area, CursorNameForResource(resource));
    }
  });
}

void Screen::UpdateMonitors() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
  std::vector<win::MonitorDesc> monitors;
  const int n = gdk_display_get_n_monitors(display);
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle g;
    GdkRectangle w;
    gdk_monitor_get_geometry(monitor, &g);
    gdk_monitor_get_workarea(monitor, &w);
    win::MonitorDesc d;
    d.monitor = RECT{g.x, g.y, g.x + g.width, g.y + g.height};
    d.work = RECT{w.x, w.y, w.x + w.width, w.y + w.height};
    d.primary = monitor == primary || (!primary && i == 0);
    monitors.push_back(d);
  }
  if (!monitors.empty()) win::SetMonitors(monitors);
}

void Screen::DropAll() {
  std::vector<std::shared_ptr<Mirror>> mirrors;
  {
    Mirrors& all = AllMirrors();
    std::lock_guard<std::mutex> lock(all.mutex);
    for (auto& entry : all.byWindow) mirrors.push_back(entry.second);
    all.byWindow.clear();
  }
  for (auto& m : mirrors) Unbuild(m.get());
}

void Screen::Repaint(const std::shared_ptr<Mirror>& mirror, const RECT& area) {
  Loop::Get()->Run([mirror, area] {
    if (!mirror->area) return;
    gtk_widget_queue_draw_area(mirror->area, area.left, area.top, area.right - area.left,
                               area.bottom - area.top);
  });
}

}  // namespace DuiLib::gtkui
