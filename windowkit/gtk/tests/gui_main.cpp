// The display tests' environment and shared parts (see gui_support.h).
// GoogleTest comes before X11's headers, whose macros would change its names.
#include "windowkit/gtk/tests/gui_support.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/cookies.h"
#include "platform/named.h"
#include "windowkit/gtk/gtk_internal.h"

// GTK, fontconfig, WebKit and GStreamer (the FLV player's display test runs with this file)
// keep caches for the life of the process; the leak checker of the sanitizer build is told
// about them, not about our own objects.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libfontconfig.so\n"
         "leak:libpango\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libwebkit2gtk-4.1.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n"
         "leak:libsoup-3.0.so\n"
         "leak:libcairo.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libatk\n"
         "leak:libdbus\n"
         "leak:libX11.so\n"
         "leak:libEGL\n"
         "leak:libGLX\n"
         "leak:libfreetype.so\n"
         "leak:libgst\n"
         "leak:libav\n"
         "leak:liborc\n"
         "leak:libgmodule-2.0.so\n";
}

namespace DuiLib::guitest {

namespace {

std::string g_temp;

// Keeps every file the desktop libraries write inside the test's folder, opens the display
// and installs the GTK backend once for the whole run.
class DisplayEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/qiro-gui-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    g_temp = made;
    for (const char* sub : {"data", "config", "cache", "run", "cookies", "home"}) {
      std::filesystem::create_directories(g_temp + "/" + sub);
    }
    ::setenv("XDG_DATA_HOME", (g_temp + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (g_temp + "/config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (g_temp + "/cache").c_str(), 1);
    ::setenv("HOME", (g_temp + "/home").c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 0);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::setenv("GDK_GL", "disable", 0);
    win::SetPrivateRuntimeFolder(g_temp + "/run");
    win::cookies::SetStoreRoot(g_temp + "/cookies");
    CPaintManagerUI::SetResourcePath(L"" QIRO_DIST_DIR "/skin");
    CPaintManagerUI::SetResourceZip(L"qiroRes.ui");
    SelectDisplayBackend();
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(g_temp, ec);
  }
};

::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);

::Display* XDisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

void Sync() {
  XSync(XDisplay(), False);
  PumpFor(15);
}

}  // namespace

const std::string& TempDir() { return g_temp; }

bool PumpUntil(const std::function<bool()>& done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    win::MSG msg;
    while (win::PeekMessage(&msg, nullptr, 0, 0, win::PM_REMOVE)) {
      if (msg.message == win::WM_QUIT) continue;
      if (!CPaintManagerUI::TranslateMessage(&msg)) {
        win::TranslateMessage(&msg);
        win::DispatchMessage(&msg);
      }
    }
    if (done()) return true;
    if (gtkui::Loop* loop = gtkui::Loop::Get()) {
      loop->Wait(10);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

void PumpFor(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  PumpUntil([end] { return std::chrono::steady_clock::now() > end; }, ms + 1000);
}

// ---- the layout window ----

LayoutWindow::~LayoutWindow() {
  if (win::IsWindow(GetHWND())) win::DestroyWindow(GetHWND());
  PumpFor(20);
}

bool LayoutWindow::Open(int x, int y) {
  if (!Create(nullptr, L"qiro gui test", win::WS_POPUP | win::WS_VISIBLE, 0, x, y,
              win::CW_USEDEFAULT, win::CW_USEDEFAULT)) {
    return false;
  }
  const SIZE size = manager_.GetInitSize();
  win::SetWindowPos(GetHWND(), nullptr, x, y, size.cx, size.cy, win::SWP_NOZORDER);
  win::SetForegroundWindow(GetHWND());
  std::shared_ptr<gtkui::Mirror> mirror = gtkui::FindMirror(GetHWND());
  return PumpUntil([this, mirror] {
    return manager_.GetPaintCount() > 0 && mirror && mirror->window &&
           gtk_widget_get_mapped(mirror->window);
  });
}

LRESULT LayoutWindow::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == win::WM_CREATE) {
    manager_.Init(GetHWND());
    CDialogBuilder builder;
    CControlUI* root = builder.Create(layout_, nullptr, &manager_);
    if (!root) return -1;
    manager_.AttachDialog(root);
    manager_.AddNotifier(this);
    return 0;
  }
  if (msg == win::WM_NCHITTEST) {
    POINT pt{win::GET_X_LPARAM(lParam), win::GET_Y_LPARAM(lParam)};
    win::ScreenToClient(GetHWND(), &pt);
    RECT client;
    win::GetClientRect(GetHWND(), &client);
    const RECT box = manager_.GetSizeBox();
    if (!win::IsZoomed(GetHWND())) {
      if (pt.y < client.top + box.top) {
        if (pt.x < client.left + box.left) return win::HTTOPLEFT;
        if (pt.x > client.right - box.right) return win::HTTOPRIGHT;
        return win::HTTOP;
      }
      if (pt.y > client.bottom - box.bottom) {
        if (pt.x < client.left + box.left) return win::HTBOTTOMLEFT;
        if (pt.x > client.right - box.right) return win::HTBOTTOMRIGHT;
        return win::HTBOTTOM;
      }
      if (pt.x < client.left + box.left) return win::HTLEFT;
      if (pt.x > client.right - box.right) return win::HTRIGHT;
    }
    const RECT cap = manager_.GetCaptionRect();
    if (pt.x >= client.left + cap.left && pt.x < client.right - cap.right && pt.y >= cap.top &&
        pt.y < cap.bottom) {
      CControlUI* c = manager_.FindControl(pt);
      if (c && !EqualsNoCase(c->GetClass(), L"ButtonUI") &&
          !EqualsNoCase(c->GetClass(), L"OptionUI")) {
        return win::HTCAPTION;
      }
    }
    return win::HTCLIENT;
  }
  LRESULT result = 0;
  if (manager_.MessageHandler(msg, wParam, lParam, result)) return result;
  return CWindowWnd::HandleMessage(msg, wParam, lParam);
}

void LayoutWindow::Notify(TNotifyUI& msg) {
  std::lock_guard<std::mutex> lock(mutex_);
  seen_.push_back(msg.sType + L":" + (msg.pSender ? msg.pSender->GetName() : std::wstring()));
}

win::POINT LayoutWindow::ScreenPointOf(const std::wstring& name, int dx, int dy) {
  CControlUI* c = Find(name);
  if (!c) return {-1, -1};
  const RECT r = c->GetPos();
  POINT pt{dx < 0 ? (r.left + r.right) / 2 : r.left + dx,
           dy < 0 ? (r.top + r.bottom) / 2 : r.top + dy};
  win::ClientToScreen(GetHWND(), &pt);
  return pt;
}

std::vector<std::wstring> LayoutWindow::Seen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return seen_;
}

bool LayoutWindow::Saw(const std::wstring& entry) const {
  for (const std::wstring& s : Seen()) {
    if (s == entry) return true;
  }
  return false;
}

// ---- XTest ----

namespace x {

void MoveTo(int px, int py) {
  XTestFakeMotionEvent(XDisplay(), -1, px, py, CurrentTime);
  Sync();
}

void Button(int button, bool press) {
  XTestFakeButtonEvent(XDisplay(), static_cast<unsigned>(button), press ? True : False,
                       CurrentTime);
  Sync();
}

void Click(int px, int py, int button) {
  MoveTo(px, py);
  Button(button, true);
  Button(button, false);
}

void Drag(win::POINT from, win::POINT to) {
  MoveTo(from.x, from.y);
  Button(1, true);
  PumpFor(50);
  for (int step = 1; step <= 10; ++step) {
    MoveTo(from.x + (to.x - from.x) * step / 10, from.y + (to.y - from.y) * step / 10);
    PumpFor(15);
  }
  Button(1, false);
  PumpFor(50);
}

void Key(unsigned long keysym, const std::vector<unsigned long>& modifiers) {
  ::Display* d = XDisplay();
  for (unsigned long m : modifiers) XTestFakeKeyEvent(d, XKeysymToKeycode(d, m), True, CurrentTime);
  const KeyCode code = XKeysymToKeycode(d, keysym);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, *it), False, CurrentTime);
  }
  Sync();
}

void TypeSymbol(unsigned long keysym) {
  ::Display* d = XDisplay();
  int low = 0;
  int high = 0;
  XDisplayKeycodes(d, &low, &high);
  int perCode = 0;
  KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(low), high - low + 1, &perCode);
  int spare = 0;
  for (int code = high; code >= low && !spare; --code) {
    bool empty = true;
    for (int i = 0; i < perCode; ++i) empty = empty && map[(code - low) * perCode + i] == NoSymbol;
    if (empty) spare = code;
  }
  XFree(map);
  if (!spare) return;
  KeySym sym = keysym;
  XChangeKeyboardMapping(d, spare, 1, &sym, 1);
  Sync();
  PumpFor(300);  // GDK reads the new mapping
  XTestFakeKeyEvent(d, static_cast<unsigned>(spare), True, CurrentTime);
  XTestFakeKeyEvent(d, static_cast<unsigned>(spare), False, CurrentTime);
  Sync();
  PumpFor(50);
  KeySym none = NoSymbol;
  XChangeKeyboardMapping(d, spare, 1, &none, 1);
  Sync();
}

void Type(const std::string& text) {
  ::Display* d = XDisplay();
  for (char c : text) {
    const KeySym sym = c == ' ' ? XK_space : static_cast<KeySym>(static_cast<unsigned char>(c));
    const KeyCode code = XKeysymToKeycode(d, sym);
    // The character is on the shifted level of its key when the unshifted one differs.
    const bool shift = XkbKeycodeToKeysym(d, code, 0, 0) != sym;
    Key(sym, shift ? std::vector<unsigned long>{XK_Shift_L} : std::vector<unsigned long>{});
  }
}

}  // namespace x

}  // namespace DuiLib::guitest
