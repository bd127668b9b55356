// Inner parts of the GTK backend, shared by its files. Not for use outside windowkit/gtk.
#pragma once

#include <gtk/gtk.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/message.h"
#include "platform/region.h"
#include "platform/window.h"

namespace win {
class IDispatch;
}  // namespace win

namespace DuiLib {
class CControlUI;
class IWebBrowser2;
}  // namespace DuiLib

namespace DuiLib::gtkui {

// ---- the user-interface thread's loop ----

// GTK lives on one thread, the user-interface thread. Its message-queue waits run GLib's main
// context (QueueWaiter); an eventfd source wakes the context when the queue gets work and runs
// the calls that other threads hand to GTK, in the order they were handed.
class Loop final : public win::QueueWaiter {
 public:
  // Installs the loop on the calling thread (GTK initialised there already).
  static Loop* Start();
  // The loop, or null when the GTK backend is not in use.
  static Loop* Get();

  bool OnThread() const;
  win::DWORD ThreadId() const { return thread_; }
  // Runs `call` on the user-interface thread: at once when called there, else queued.
  void Run(std::function<void()> call);
  // Always queued, also on the user-interface thread (for work that must not re-enter).
  void Post(std::function<void()> call);

  void Wait(int timeoutMs) override;
  void Wake() override;

  // Runs a nested loop on the calling thread that handles its messages, as a modal loop does,
  // until `done` answers true. A quit message ends it and is posted again. On another thread
  // than the user-interface thread, whoever makes `done` true posts a message to the thread
  // (WM_NULL) so that its wait ends.
  static void RunModal(const std::function<bool()>& done);

 private:
  Loop() = default;
  static gboolean Dispatch(GSource* source, GSourceFunc, gpointer);
  void RunCalls();

  win::DWORD thread_ = 0;
  int eventFd_ = -1;
  GSource* source_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> calls_;
};

// ---- mirrored windows ----

// One top-level window of the window manager as GTK shows it.
struct Mirror {
  win::HWND hwnd = nullptr;
  // User-interface thread only.
  GtkWidget* window = nullptr;
  GtkWidget* fixed = nullptr;  // holds the drawing area and the browser views
  GtkWidget* area = nullptr;
  GtkIMContext* im = nullptr;
  win::RECT shownRect{};
  bool mapped = false;
  bool iconified = false;
  bool topMost = false;
  bool decorated = false;  // the desktop's title bar (a window that keeps WS_CAPTION)
  std::wstring title;
  std::vector<GtkWidget*> controlWidgets;  // hosted controls' widgets placed here (held)
  GtkWidget* menuBar = nullptr;            // the window's menu bar, above the drawing area
  win::HMENU menu = nullptr;               // the menu it shows
  const void* regionShape = nullptr;       // the region last applied (its shape's identity)
  win::SIZE regionSize{};
  win::LRESULT pressHit = 0;  // the hit test of the button press in progress

  // The backing picture the kit draws into, on the window's own thread, under `mutex`.
  std::mutex mutex;
  cairo_surface_t* surface = nullptr;
};

// The mirrors, by window. Any thread.
std::shared_ptr<Mirror> FindMirror(win::HWND hwnd);
std::vector<std::shared_ptr<Mirror>> AllMirrorList();

// The pixels of a region's shape inside width x height, as runs of rows.
cairo_region_t* RasterizeRegion(const win::detail::RegionShape& shape, int width, int height);

// Hands files dropped on a window (file: addresses; others are skipped) to it as
// WM_DROPFILES; false when none is local or the window takes no files.
bool DropUris(win::HWND hwnd, const std::vector<std::string>& uris, win::POINT clientPoint);

// The window manager's backend: makes, updates and removes mirrors.
class Screen final : public win::WindowBackend {
 public:
  static Screen& Instance();
  void OnWindowCreated(win::HWND hwnd) override;
  void OnWindowDestroyed(win::HWND hwnd) override;
  void OnWindowChanged(win::HWND hwnd, win::UINT what) override;
  void OnCursorChanged(win::HCURSOR cursor) override;
  // Reads the monitors and work areas from GDK into the window manager.
  void UpdateMonitors();
  // Removes every mirror (the backend is going away).
  void DropAll();
  // Asks GTK to show the new picture of part of the window (any thread).
  void Repaint(const std::shared_ptr<Mirror>& mirror, const win::RECT& area);
};

// Places a browser's view in its window at `rect` (window coordinates), or hides it.
struct BrowserPlacement {
  IWebBrowser2* browser = nullptr;
  win::RECT rect{};
};
void PlaceBrowsers(const std::shared_ptr<Mirror>& mirror,
                   const std::vector<BrowserPlacement>& placements);

// The window's menu bar (platform/window.h SetMenu) as a GtkMenuBar over the strip above the
// client area: made again when the window's menu changed (`rebuild`), sized to the window's
// `width`; its items' states are read again each time a pop-up opens, and a chosen item is
// WM_COMMAND to the window (user-interface thread).
void SyncMenuBar(Mirror* mirror, int width, bool rebuild);
void DropMenuBar(Mirror* mirror);

// Puts a widget into a window's fixed container at `rect` (window coordinates, at least one
// pixel each way), moving it there from another parent, and shows it.
void PutInFixed(GtkWidget* fixed, GtkWidget* widget, const win::RECT& rect);

// ---- hosted controls' widgets (windowkit/gtk/control_widget.h) ----

// The widget registered for a control, with a reference added, or null (any thread).
GtkWidget* ControlWidgetRef(win::IDispatch* control);
struct WidgetPlacement {
  GtkWidget* widget = nullptr;  // a reference that the placement takes over
  win::RECT rect{};
};
// Places the widgets at their rectangles and hides the ones placed in the window before that
// are not placed now (any thread; the work is done on the user-interface thread).
void PlaceControlWidgets(const std::shared_ptr<Mirror>& mirror,
                         std::vector<WidgetPlacement> placements);
// Takes the control widgets out of a window that is going away (user-interface thread).
void DetachControlWidgetsFrom(Mirror* mirror);

// ---- the browser ----

// Makes the WebKit browser of an ActiveX host (the kit's browser factory).
IWebBrowser2* MakeWebKitBrowser(CControlUI* host);
// The view behind a browser made here (user-interface thread), or null.
GtkWidget* BrowserWidget(IWebBrowser2* browser);
// Takes the browser views out of a window that is going away (user-interface thread).
void DetachBrowsersFrom(Mirror* mirror);
// Merges the browser's cookies with the platform store now, then runs `then`
// (user-interface thread).
void SyncBrowserCookies(std::function<void()> then);

}  // namespace DuiLib::gtkui
