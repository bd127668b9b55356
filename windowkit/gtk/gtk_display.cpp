#include <gdk/gdkx.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "windowkit/activex.h"
#include "windowkit/gtk/display.h"
#include "windowkit/gtk/gtk_internal.h"
#include "windowkit/gtk/gtk_render.h"
#include "windowkit/gtk/gtk_shell.h"

namespace DuiLib {

namespace {

std::mutex g_selectMutex;
bool g_selected = false;
DisplayBackend g_backend = DisplayBackend::kHeadless;

bool WantsHeadless() {
  const char* headless = std::getenv("QIRO_HEADLESS");
  if (headless && std::strcmp(headless, "1") == 0) return true;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (!x11 || !*x11) && (!wayland || !*wayland);
}

void OnMonitorsChanged(GdkDisplay*, GdkMonitor*, gpointer) {
  gtkui::Screen::Instance().UpdateMonitors();
}

void Install() {
  gtkui::Loop::Start();
  gtkui::Screen& screen = gtkui::Screen::Instance();
  screen.UpdateMonitors();
  GdkDisplay* display = gdk_display_get_default();
  g_signal_connect(display, "monitor-added", G_CALLBACK(OnMonitorsChanged), nullptr);
  g_signal_connect(display, "monitor-removed", G_CALLBACK(OnMonitorsChanged), nullptr);
  win::SetWindowBackend(&screen);
  static gtkui::GtkShell shell;
  win::SetShellUiBackend(&shell);
  static gtkui::CairoRenderer renderer;
  SetRenderBackend(&renderer);
  SetBrowserFactory(&gtkui::MakeWebKitBrowser);
}

}  // namespace

DisplayBackend SelectDisplayBackend(int* argc, char*** argv) {
  std::lock_guard<std::mutex> lock(g_selectMutex);
  if (g_selected) return g_backend;
  g_selected = true;
  if (WantsHeadless()) return g_backend;
  // Positions, the tray and the input shape need X11; under Wayland its X server serves.
  gdk_set_allowed_backends("x11,*");
  if (!gtk_init_check(argc, argv)) return g_backend;
  Install();
  g_backend = DisplayBackend::kGtk;
  return g_backend;
}

DisplayBackend CurrentDisplayBackend() {
  std::lock_guard<std::mutex> lock(g_selectMutex);
  return g_backend;
}

bool SaveScreenshot(win::HWND hwnd, const std::string& pngPath) {
  gtkui::Loop* loop = gtkui::Loop::Get();
  if (!loop || !loop->OnThread()) return false;
  // Let GTK draw what it was asked to and the display take it.
  for (int i = 0; i < 200 && g_main_context_pending(nullptr); ++i) {
    g_main_context_iteration(nullptr, FALSE);
  }
  GdkDisplay* display = gdk_display_get_default();
  gdk_display_sync(display);
  GdkWindow* root = gdk_get_default_root_window();
  int x = 0;
  int y = 0;
  int w = gdk_window_get_width(root);
  int h = gdk_window_get_height(root);
  if (hwnd) {
    win::RECT r;
    if (!win::GetWindowRect(hwnd, &r)) return false;
    const int right = std::min<int>(r.right, w);
    const int bottom = std::min<int>(r.bottom, h);
    x = std::max<int>(0, r.left);
    y = std::max<int>(0, r.top);
    w = right - x;
    h = bottom - y;
  }
  if (w <= 0 || h <= 0) return false;
  GdkPixbuf* picture = gdk_pixbuf_get_from_window(root, x, y, w, h);
  if (!picture) return false;
  const bool saved = gdk_pixbuf_save(picture, pngPath.c_str(), "png", nullptr, nullptr);
  g_object_unref(picture);
  return saved;
}

}  // namespace DuiLib
