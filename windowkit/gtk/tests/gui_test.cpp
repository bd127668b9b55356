// The window kit on a real display (Xvfb in the test run): a layout window that a user
// clicks, types into and drags; the browser against the site emulator with its cookies; the
// screenshot; keys, dialogs, tray, clipboard, drops, regions and show states.
#include <X11/keysym.h>
#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "devsite/fixture/devsite.h"
#include "platform/codepage.h"
#include "platform/cookies.h"
#include "platform/region.h"
#include "platform/shell_ui.h"
#include "platform/thread.h"
#include "windowkit/gtk/gtk_internal.h"
#include "windowkit/gtk/tests/gui_support.h"

namespace DuiLib::guitest {
namespace {

// The colour (0xRRGGBB) of a screen pixel, read back from a screenshot of the whole screen.
class ScreenPicture {
 public:
  explicit ScreenPicture(const std::string& path) {
    if (SaveScreenshot(nullptr, path)) picture_ = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  }
  ~ScreenPicture() {
    if (picture_) g_object_unref(picture_);
  }
  bool ok() const { return picture_ != nullptr; }
  unsigned At(win::POINT p) const {
    if (!picture_ || p.x < 0 || p.y < 0 || p.x >= gdk_pixbuf_get_width(picture_) ||
        p.y >= gdk_pixbuf_get_height(picture_)) {
      return 0xDEAD;
    }
    const guchar* px = gdk_pixbuf_get_pixels(picture_) + p.y * gdk_pixbuf_get_rowstride(picture_) +
                       p.x * gdk_pixbuf_get_n_channels(picture_);
    return (unsigned(px[0]) << 16) | (unsigned(px[1]) << 8) | px[2];
  }

 private:
  GdkPixbuf* picture_ = nullptr;
};

// Near enough: anti-aliasing and gradients move colours a little.
bool Near(unsigned a, unsigned b, int tolerance = 12) {
  for (int shift = 0; shift <= 16; shift += 8) {
    const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

std::string Hex(unsigned colour) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%06X", colour);
  return buf;
}

win::RECT WindowRect(win::HWND hwnd) {
  win::RECT r{};
  win::GetWindowRect(hwnd, &r);
  return r;
}

IWebBrowser2* BrowserOf(LayoutWindow& w) {
  auto* host = dynamic_cast<CActiveXUI*>(w.Find(L"browser"));
  IWebBrowser2* browser = nullptr;
  if (host) host->GetControl(&browser);
  return browser;
}

class CompletionSink : public IWebBrowserEvents {
 public:
  void DocumentComplete(const std::wstring& url) override {
    std::lock_guard<std::mutex> lock(mutex_);
    completed_.push_back(url);
  }
  void NavigateError(const std::wstring& url, long status) override {
    std::lock_guard<std::mutex> lock(mutex_);
    errors_.emplace_back(url, status);
  }
  long ErrorFor(const std::wstring& part) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& e : errors_) {
      if (e.first.find(part) != std::wstring::npos) return e.second;
    }
    return 0;
  }
  bool Completed(const std::wstring& part) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& u : completed_) {
      if (u.find(part) != std::wstring::npos) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::wstring> completed_;
  std::vector<std::pair<std::wstring, long>> errors_;
};

// The sample window with its browser and a sink of the browser's events, let go at the end.
struct SampleBrowser {
  bool Open(int x, int y) {
    if (!w.Open(x, y) || !(browser = BrowserOf(w))) return false;
    browser->Advise(&sink);
    return true;
  }
  ~SampleBrowser() {
    if (!browser) return;
    browser->Unadvise(&sink);
    browser->Release();
  }

  LayoutWindow w{L"gui_sample.xml"};
  IWebBrowser2* browser = nullptr;
  CompletionSink sink;
};

std::string HeaderOf(const devsite::LoggedRequest& r, const std::string& name) {
  auto it = r.headers.find(name);
  return it == r.headers.end() ? std::string() : it->second;
}

int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

bool StoreHas(const std::wstring& name, const std::wstring& value) {
  for (const auto& c : win::cookies::List()) {
    if (c.name == name && c.value == value) return true;
  }
  return false;
}

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QIRO_NEED_DISPLAY();
    win::ResetShellUi();
  }
};

// ---- the smoke test ----

TEST_F(GuiTest, AClickOnAButtonReachesItsNotification) {
  LayoutWindow w(L"gui_sample.xml");
  ASSERT_TRUE(w.Open(120, 90));
  const win::POINT ok = w.ScreenPointOf(L"ok");
  x::Click(ok.x, ok.y);
  EXPECT_TRUE(PumpUntil([&] { return w.Saw(L"click:ok"); }));
  EXPECT_FALSE(w.Saw(L"click:upload"));
}

TEST_F(GuiTest, TextTypedIntoAnEditArrives) {
  LayoutWindow w(L"gui_sample.xml");
  ASSERT_TRUE(w.Open(120, 90));
  const win::POINT field = w.ScreenPointOf(L"name");
  x::Click(field.x, field.y);
  ASSERT_TRUE(PumpUntil([&] { return w.Find(L"name")->IsFocused(); }));
  x::Type("Hello, Qiro 2!");
  EXPECT_TRUE(PumpUntil([&] { return w.Find(L"name")->GetText() == L"Hello, Qiro 2!"; }))
      << win::WideToUtf8(w.Find(L"name")->GetText());
  x::Key(XK_BackSpace);
  EXPECT_TRUE(PumpUntil([&] { return w.Find(L"name")->GetText() == L"Hello, Qiro 2"; }));
  EXPECT_TRUE(w.Saw(L"textchanged:name"));
  // Characters beyond ASCII come through the input method.
  x::TypeSymbol(XK_eacute);
  x::TypeSymbol(0x010065E5);  // the key symbol of U+65E5
  EXPECT_TRUE(PumpUntil([&] { return w.Find(L"name")->GetText() == L"Hello, Qiro 2\u00e9\u65e5"; }))
      << win::WideToUtf8(w.Find(L"name")->GetText());
  x::Key(XK_Return);
  EXPECT_TRUE(PumpUntil([&] { return w.Saw(L"return:name"); }));
}

TEST_F(GuiTest, TheWindowIsDraggedByItsCaptionAndSizedByItsCorner) {
  LayoutWindow w(L"gui_sample.xml");
  ASSERT_TRUE(w.Open(100, 80));
  const win::RECT before = WindowRect(w.GetHWND());
  const win::POINT grip = w.ScreenPointOf(L"title", 60, 12);
  x::Drag(grip, win::POINT{grip.x + 150, grip.y + 70});
  ASSERT_TRUE(PumpUntil([&] { return WindowRect(w.GetHWND()).left == before.left + 150; }))
      << WindowRect(w.GetHWND()).left;
  win::RECT moved = WindowRect(w.GetHWND());
  EXPECT_EQ(moved.top, before.top + 70);
  EXPECT_EQ(moved.right - moved.left, before.right - before.left);
  EXPECT_FALSE(w.Saw(L"click:title"));

  // The bottom-right corner (inside the size box) sizes the window.
  const win::POINT corner{moved.right - 2, moved.bottom - 2};
  x::Drag(corner, win::POINT{corner.x + 40, corner.y + 30});
  EXPECT_TRUE(PumpUntil([&] {
    const win::RECT r = WindowRect(w.GetHWND());
    return r.right - r.left == (before.right - before.left) + 40 &&
           r.bottom - r.top == (before.bottom - before.top) + 30;
  }));
  // The layout follows the new size.
  EXPECT_TRUE(PumpUntil([&] {
    return w.Find(L"root")->GetPos().right == WindowRect(w.GetHWND()).right - moved.left;
  }));
}

// The key messages that reach a window, seen by a filter of its paint manager.
class KeyMessages : public IMessageFilterUI {
 public:
  LRESULT MessageHandler(UINT msg, WPARAM wParam, LPARAM, bool&) override {
    if (msg == win::WM_KEYDOWN || msg == win::WM_SYSKEYDOWN || msg == win::WM_CHAR) {
      seen_.emplace_back(msg, wParam);
    }
    return 0;
  }
  bool Saw(UINT msg, WPARAM wParam) const {
    return std::find(seen_.begin(), seen_.end(), std::make_pair(msg, wParam)) != seen_.end();
  }
  bool SawAny(UINT msg) const {
    return std::any_of(seen_.begin(), seen_.end(), [&](const auto& k) { return k.first == msg; });
  }

 private:
  std::vector<std::pair<UINT, WPARAM>> seen_;
};

class GuiSiteTest : public devsite::EmulatorTest {
 protected:
  void SetUp() override {
    QIRO_NEED_DISPLAY();
    devsite::EmulatorTest::SetUp();
  }
};

TEST_F(GuiSiteTest, TheBrowserLoadsALoginPageAndTheCookieStoreHoldsItsCookie) {
  SampleBrowser s;
  ASSERT_TRUE(s.Open(140, 100));
  const std::string url = Site().HttpUrl("member", "/gui/login.html?user=ada");
  ASSERT_EQ(s.browser->Navigate(win::Utf8ToWide(url)), 0);
  EXPECT_TRUE(PumpUntil([&] { return s.sink.Completed(L"/gui/login.html"); }));
  // A login on the page is seen by the client within a second of the page's answer.
  EXPECT_TRUE(PumpUntil([] { return StoreHas(L"qiro_member", L"ada"); }, 5000));
  std::wstring location;
  s.browser->get_LocationURL(&location);
  EXPECT_EQ(location, win::Utf8ToWide(url));
  IHTMLDocument2* document = nullptr;
  ASSERT_EQ(s.browser->get_Document(&document), 0);
  std::wstring docUrl;
  document->get_URL(&docUrl);
  EXPECT_EQ(docUrl, win::Utf8ToWide(url));
  document->Release();

  // The page is drawn where the layout puts the browser.
  PumpFor(300);
  ScreenPicture shot(TempDir() + "/browser.png");
  ASSERT_TRUE(shot.ok());
  const win::POINT inside = s.w.ScreenPointOf(L"browser", 40, 80);
  EXPECT_TRUE(Near(shot.At(inside), 0xE8F1FB)) << Hex(shot.At(inside));

  // The page's title bar: a colour that the window around the browser never has.
  const win::POINT pageTitle = s.w.ScreenPointOf(L"browser", 300, 8);
  EXPECT_TRUE(Near(shot.At(pageTitle), 0x2B6CB0)) << Hex(shot.At(pageTitle));

  // A repaint of the caption alone (a hover, a new title) leaves the page in its place.
  s.w.Find(L"title")->SetText(L"qiro · 已登录");
  PumpFor(300);
  ScreenPicture after(TempDir() + "/browser_after_caption.png");
  ASSERT_TRUE(after.ok());
  EXPECT_TRUE(Near(after.At(pageTitle), 0x2B6CB0)) << Hex(after.At(pageTitle));
}

TEST_F(GuiSiteTest, CookiesOfTheStoreGoWithTheBrowsersRequestsAndLogoutsComeBack) {
  SampleBrowser s;
  ASSERT_TRUE(s.Open(140, 100));
  // The HTTP client logged in meanwhile: the store holds a session the browser never saw.
  const std::wstring base = win::Utf8ToWide(Site().HttpUrl("member", "/"));
  ASSERT_TRUE(win::cookies::StoreSetCookie(base, L"qiro_sid=s3cr3t; Path=/"));
  s.browser->Navigate(win::Utf8ToWide(Site().HttpUrl("member", "/gui/cookies.html")));
  ASSERT_TRUE(PumpUntil([&] { return s.sink.Completed(L"/gui/cookies.html"); }));
  std::string sent;
  for (const auto& r : Site().Requests()) {
    if (r.path == "/gui/cookies.html") sent = HeaderOf(r, "Cookie");
  }
  EXPECT_NE(sent.find("qiro_sid=s3cr3t"), std::string::npos) << sent;

  // The client logs out by deleting the cookie: the browser's next request goes without it.
  ASSERT_TRUE(win::cookies::Remove(L"qiro_sid", L"127.0.0.1", L"/"));
  s.browser->Refresh();
  ASSERT_TRUE(PumpUntil([&] {
    int n = 0;
    for (const auto& r : Site().Requests()) n += r.path == "/gui/cookies.html";
    return n >= 2;
  }));
  for (const auto& r : Site().Requests()) {
    if (r.path == "/gui/cookies.html") sent = HeaderOf(r, "Cookie");
  }
  EXPECT_EQ(sent.find("qiro_sid"), std::string::npos) << sent;
}

TEST_F(GuiSiteTest, KeysTypedIntoAPageGoToThePageUntilTheWindowIsClickedAgain) {
  SampleBrowser s;
  ASSERT_TRUE(s.Open(140, 100));
  s.browser->Navigate(win::Utf8ToWide(Site().HttpUrl("member", "/gui/form.html")));
  ASSERT_TRUE(PumpUntil([&] { return s.sink.Completed(L"/gui/form.html"); }));
  PumpFor(300);
  KeyMessages keys;
  s.w.Manager().AddMessageFilter(&keys);
  const win::POINT field = s.w.ScreenPointOf(L"browser", 60, 25);
  x::Click(field.x, field.y);
  PumpFor(200);
  x::Type("ada");
  x::Key(XK_a, {XK_Alt_L});
  x::Key(XK_Return);
  ASSERT_TRUE(PumpUntil([&] { return s.sink.Completed(L"/gui/sent.html"); }));
  std::string query;
  for (const auto& r : Site().Requests()) {
    if (r.path == "/gui/sent.html") query = r.query;
  }
  EXPECT_EQ(query, "name=ada");
  EXPECT_EQ(s.w.Find(L"name")->GetText(), L"");
  // The window hears the system key (as Alt+F4 must reach a dialog) and nothing of the typing.
  EXPECT_TRUE(keys.Saw(win::WM_SYSKEYDOWN, 'A'));
  EXPECT_FALSE(keys.SawAny(win::WM_KEYDOWN));
  EXPECT_FALSE(keys.SawAny(win::WM_CHAR));
  s.w.Manager().RemoveMessageFilter(&keys);

  // A click on the window's own edit takes the keys back from the page.
  const win::POINT edit = s.w.ScreenPointOf(L"name");
  x::Click(edit.x, edit.y);
  ASSERT_TRUE(PumpUntil([&] { return s.w.Find(L"name")->IsFocused(); }));
  x::Type("bo");
  EXPECT_TRUE(PumpUntil([&] { return s.w.Find(L"name")->GetText() == L"bo"; }))
      << win::WideToUtf8(s.w.Find(L"name")->GetText());
}

TEST_F(GuiSiteTest, PagesThatFailTellTheHostWhyAndStillComplete) {
  SampleBrowser s;
  ASSERT_TRUE(s.Open(140, 100));
  s.browser->Navigate(win::Utf8ToWide(Site().HttpUrl("member", "/gui/missing.html")));
  EXPECT_TRUE(PumpUntil([&] { return s.sink.Completed(L"missing.html"); }));
  EXPECT_EQ(s.sink.ErrorFor(L"missing.html"), 404);
  // A loopback port that nothing listens on.
  s.browser->Navigate(L"http://127.0.0.1:" + std::to_wstring(ClosedPort()) + L"/gui/nobody.html");
  EXPECT_TRUE(PumpUntil([&] { return s.sink.ErrorFor(L"nobody.html") != 0; }));
  EXPECT_EQ(s.sink.ErrorFor(L"nobody.html"), INET_E_CANNOT_CONNECT);
}

TEST_F(GuiSiteTest, TheScreenshotShowsTheSampleWindowAsItsLayoutSays) {
  SampleBrowser s;
  ASSERT_TRUE(s.Open(160, 110));
  s.browser->Navigate(win::Utf8ToWide(Site().HttpUrl("member", "/gui/login.html?user=ada")));
  ASSERT_TRUE(PumpUntil([&] { return s.sink.Completed(L"login.html"); }));
  static_cast<CEditUI*>(s.w.Find(L"name"))->SetText(L"ada@example.test");
  PumpFor(400);

  const std::string path = QIRO_BINARY_DIR "/gui_smoke.png";
  std::filesystem::remove(path);
  ASSERT_TRUE(SaveScreenshot(s.w.GetHWND(), path));
  EXPECT_GT(std::filesystem::file_size(path), 1000u);

  ScreenPicture shot(TempDir() + "/screen.png");
  ASSERT_TRUE(shot.ok());
  const struct {
    const wchar_t* control;
    int dx;
    int dy;
    unsigned colour;
  } expected[] = {
      {L"captionbar", 300, 4, 0x2B6CB0},  // the caption strip's colour
      {L"body", 4, 40, 0xF4F6F9},         // the window's background
      {L"ok", 4, 4, 0x3C8CE6},            // a button drawn from its colour
      {L"upload", 3, 15, 0x5AC26E},       // a button drawn from its skin image
      {L"progress", 20, 4, 0x3C8CE6},     // the done part of the bar (60%)
      {L"progress", 190, 4, 0xDDE3EA},    // the part still to do
      {L"name", 200, 8, 0xFFFFFF},        // the edit's background
      {L"browser", 40, 80, 0xE8F1FB},     // the page in the browser
  };
  for (const auto& e : expected) {
    const win::POINT p = s.w.ScreenPointOf(e.control, e.dx, e.dy);
    EXPECT_TRUE(Near(shot.At(p), e.colour, 40))
        << win::WideToUtf8(e.control) << " at +" << e.dx << ",+" << e.dy << ": " << Hex(shot.At(p))
        << " instead of " << Hex(e.colour);
  }
  // The border of the window and of the edit.
  const win::RECT r = WindowRect(s.w.GetHWND());
  EXPECT_TRUE(Near(shot.At({r.left, r.top + 200}), 0x2B6CB0))
      << Hex(shot.At({r.left, r.top + 200}));
  const win::POINT editEdge = s.w.ScreenPointOf(L"name", 0, 10);
  EXPECT_TRUE(Near(shot.At(editEdge), 0x9AA5B1, 30)) << Hex(shot.At(editEdge));
  // Text is drawn: the title has white pixels, the OK button some that are not its colour.
  int white = 0;
  for (int dx = 10; dx < 140; ++dx)
    white += Near(shot.At(s.w.ScreenPointOf(L"title", dx, 17)), 0xFFFFFF, 60);
  EXPECT_GT(white, 5);
}

// ---- keys and focus ----

struct KeyRecord {
  win::UINT message;
  win::WPARAM wParam;
  win::LPARAM lParam;
};

// A plain window that records its key messages.
class KeyWindow {
 public:
  KeyWindow() {
    static const win::ATOM atom = [] {
      win::WNDCLASSEXW wc;
      wc.lpfnWndProc = &KeyWindow::Proc;
      wc.lpszClassName = L"QiroGuiKeys";
      return win::RegisterClassEx(&wc);
    }();
    (void)atom;
    hwnd = win::CreateWindowEx(0, L"QiroGuiKeys", L"keys", win::WS_POPUP | win::WS_VISIBLE, 200,
                               200, 200, 120, nullptr, nullptr, nullptr, this);
  }
  ~KeyWindow() { win::DestroyWindow(hwnd); }
  static LRESULT Proc(win::HWND h, UINT m, WPARAM wp, LPARAM lp) {
    if (m == win::WM_NCCREATE) {
      auto* cs = reinterpret_cast<win::CREATESTRUCTW*>(lp);
      win::SetWindowLongPtr(h, win::GWLP_USERDATA,
                            reinterpret_cast<win::LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<KeyWindow*>(win::GetWindowLongPtr(h, win::GWLP_USERDATA));
    if (self && ((m >= win::WM_KEYFIRST && m <= win::WM_KEYLAST) || m == win::WM_SYSCOMMAND)) {
      std::lock_guard<std::mutex> lock(self->mutex);
      self->keys.push_back({m, wp, lp});
    }
    if (m == win::WM_SYSCOMMAND) return 0;  // kept open: the test only looks
    return win::DefWindowProc(h, m, wp, lp);
  }
  bool Has(UINT message, WPARAM wParam) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& k : keys) {
      if (k.message == message && k.wParam == wParam) return true;
    }
    return false;
  }
  std::vector<KeyRecord> Snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return keys;
  }
  win::HWND hwnd = nullptr;
  std::mutex mutex;
  std::vector<KeyRecord> keys;
};

TEST_F(GuiTest, KeysArriveWithTheirVirtualKeyCodes) {
  KeyWindow w;
  ASSERT_NE(w.hwnd, nullptr);
  std::shared_ptr<gtkui::Mirror> mirror = gtkui::FindMirror(w.hwnd);
  ASSERT_TRUE(PumpUntil([&] { return mirror->window && gtk_widget_get_mapped(mirror->window); }));
  x::Click(260, 250);
  PumpFor(50);
  x::Key(XK_Tab);
  x::Key(XK_Return);
  x::Key(XK_Escape);
  x::Key(XK_F4, {XK_Alt_L});
  x::Key(XK_a);
  EXPECT_TRUE(PumpUntil([&] { return w.Has(win::WM_SYSCOMMAND, win::SC_CLOSE); }));
  EXPECT_TRUE(w.Has(win::WM_KEYDOWN, win::VK_TAB));
  EXPECT_TRUE(w.Has(win::WM_KEYDOWN, win::VK_RETURN));
  EXPECT_TRUE(w.Has(win::WM_KEYDOWN, win::VK_ESCAPE));
  EXPECT_TRUE(w.Has(win::WM_SYSKEYDOWN, win::VK_F4));
  EXPECT_TRUE(PumpUntil([&] { return w.Has(win::WM_CHAR, L'a'); }));
  // Each character comes once (from the input method, not again from TranslateMessage).
  int typed = 0;
  for (const auto& k : w.Snapshot()) typed += k.message == win::WM_CHAR && k.wParam == L'a';
  EXPECT_EQ(typed, 1);
  EXPECT_TRUE(w.Has(win::WM_CHAR, L'\r'));
  EXPECT_TRUE(w.Has(win::WM_KEYUP, win::VK_TAB));
  for (const auto& k : w.Snapshot()) {
    if (k.message == win::WM_SYSKEYDOWN && k.wParam == win::VK_F4) {
      EXPECT_TRUE(k.lParam & win::KF_ALTDOWN_BIT);
    }
  }
}

// ---- show states, regions, the work area ----

TEST_F(GuiTest, ShowStatesTopMostAndRegionsActOnTheRealWindow) {
  LayoutWindow w(L"gui_sample.xml");
  ASSERT_TRUE(w.Open(100, 100));
  std::shared_ptr<gtkui::Mirror> m = gtkui::FindMirror(w.GetHWND());
  ASSERT_TRUE(m);
  win::ShowWindow(w.GetHWND(), win::SW_HIDE);
  EXPECT_TRUE(PumpUntil([&] { return !gtk_widget_get_visible(m->window); }));
  win::ShowWindow(w.GetHWND(), win::SW_SHOW);
  EXPECT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(m->window); }));
  win::SetWindowPos(w.GetHWND(), win::HWND_TOPMOST, 0, 0, 0, 0, win::SWP_NOMOVE | win::SWP_NOSIZE);
  EXPECT_TRUE(PumpUntil([&] { return m->topMost; }));

  // Maximised, the window fills the work area of its monitor.
  win::ShowWindow(w.GetHWND(), win::SW_MAXIMIZE);
  GdkRectangle work;
  gdk_monitor_get_workarea(gdk_display_get_primary_monitor(gdk_display_get_default())
                               ? gdk_display_get_primary_monitor(gdk_display_get_default())
                               : gdk_display_get_monitor(gdk_display_get_default(), 0),
                           &work);
  EXPECT_TRUE(PumpUntil([&] {
    int gw = 0;
    int gh = 0;
    gtk_window_get_size(GTK_WINDOW(m->window), &gw, &gh);
    return gw == work.width && gh == work.height;
  }));
  win::ShowWindow(w.GetHWND(), win::SW_RESTORE);
  const win::RECT r = WindowRect(w.GetHWND());
  ASSERT_TRUE(PumpUntil([&] {
    int gw = 0;
    int gh = 0;
    gtk_window_get_size(GTK_WINDOW(m->window), &gw, &gh);
    return gw == r.right - r.left && gh == r.bottom - r.top;
  }));
  PumpFor(200);
  // A round-cornered region: the corner pixel shows what lies under the window.
  ScreenPicture before(TempDir() + "/before.png");
  const unsigned under = before.At({r.left - 1, r.top - 1});
  win::SetWindowRgn(
      w.GetHWND(),
      win::CreateRoundRectRgn(0, 0, r.right - r.left + 1, r.bottom - r.top + 1, 40, 40), TRUE);
  PumpFor(300);
  ScreenPicture after(TempDir() + "/after.png");
  EXPECT_TRUE(Near(after.At({r.left + 1, r.top + 1}), under, 2))
      << Hex(after.At({r.left + 1, r.top + 1}));
  EXPECT_TRUE(Near(after.At({r.left + 300, r.top + 10}), 0x2B6CB0));
}

TEST_F(GuiTest, AWindowThatKeepsItsCaptionGetsTheDesktopsTitleBar) {
  LayoutWindow w(L"gui_sample.xml");
  ASSERT_TRUE(w.Open(120, 120));
  std::shared_ptr<gtkui::Mirror> m = gtkui::FindMirror(w.GetHWND());
  ASSERT_TRUE(m);
  EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(m->window)));  // the kit draws its own
  const win::LONG_PTR style = win::GetWindowLongPtr(w.GetHWND(), win::GWL_STYLE);
  win::SetWindowLongPtr(w.GetHWND(), win::GWL_STYLE, style | win::WS_CAPTION);
  EXPECT_TRUE(PumpUntil([&] { return gtk_window_get_decorated(GTK_WINDOW(m->window)); }));
  win::SetWindowLongPtr(w.GetHWND(), win::GWL_STYLE, style);
  EXPECT_TRUE(PumpUntil([&] { return !gtk_window_get_decorated(GTK_WINDOW(m->window)); }));
}

TEST_F(GuiTest, TheWorkAreaComesFromTheMonitor) {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle g;
  gdk_monitor_get_geometry(monitor, &g);
  EXPECT_EQ(win::GetSystemMetrics(win::SM_CXSCREEN), g.width);
  EXPECT_EQ(win::GetSystemMetrics(win::SM_CYSCREEN), g.height);
  win::RECT work{};
  ASSERT_TRUE(win::SystemParametersInfo(win::SPI_GETWORKAREA, 0, &work, 0));
  GdkRectangle wa;
  gdk_monitor_get_workarea(monitor, &wa);
  EXPECT_EQ(work.right - work.left, wa.width);
  EXPECT_EQ(work.bottom - work.top, wa.height);
}

// ---- threads ----

TEST_F(GuiTest, ControlsChangedFromAWorkerRepaintOnScreen) {
  LayoutWindow w(L"gui_sample.xml");
  ASSERT_TRUE(w.Open(110, 120));
  auto* progress = static_cast<CProgressUI*>(w.Find(L"progress"));
  const win::POINT late = w.ScreenPointOf(L"progress", 190, 4);
  {
    ScreenPicture shot(TempDir() + "/progress0.png");
    ASSERT_TRUE(Near(shot.At(late), 0xDDE3EA)) << Hex(shot.At(late));
  }
  std::atomic<bool> done{false};
  std::thread worker([&] {
    progress->SetValue(100);
    w.Find(L"prompt")->SetText(L"Uploading");
    done = true;
  });
  worker.join();
  bool repainted = PumpUntil(
      [&] {
        ScreenPicture shot(TempDir() + "/progress1.png");
        return Near(shot.At(late), 0x3C8CE6);
      },
      10000);
  EXPECT_TRUE(repainted);
  EXPECT_TRUE(done);
  // The repaint beside the browser's container leaves the page where it was, shown.
  IWebBrowser2* browser = BrowserOf(w);
  ASSERT_NE(browser, nullptr);
  GtkWidget* page = gtkui::BrowserWidget(browser);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(gtk_widget_get_visible(page));
  browser->Release();
}

TEST_F(GuiTest, SendsFromWorkersAreHandledWhileTheUserInterfaceThreadRunsGtk) {
  LayoutWindow w(L"gui_sample.xml");
  ASSERT_TRUE(w.Open(110, 120));
  const win::DWORD ui = win::GetCurrentThreadId();
  std::atomic<win::DWORD> ranOn{0};
  std::atomic<int> answered{0};
  std::thread worker([&] {
    for (int i = 0; i < 20; ++i) {
      win::SetWindowText(w.GetHWND(), (L"title " + std::to_wstring(i)).c_str());
      answered += 1;
    }
    ranOn = ui;
  });
  EXPECT_TRUE(PumpUntil([&] { return answered == 20; }));
  worker.join();
  std::shared_ptr<gtkui::Mirror> m = gtkui::FindMirror(w.GetHWND());
  EXPECT_TRUE(PumpUntil([&] { return m->title == L"title 19"; }));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(m->window)), "title 19");
}

// ---- dialogs ----

// Answers the next GTK dialog that appears: `act` gets it and says whether it acted.
void AnswerNextDialog(std::function<bool(GtkWidget*)> act) {
  auto* call = new std::function<bool(GtkWidget*)>(std::move(act));
  g_timeout_add(
      20,
      +[](gpointer data) -> gboolean {
        auto* f = static_cast<std::function<bool(GtkWidget*)>*>(data);
        GList* tops = gtk_window_list_toplevels();
        bool acted = false;
        for (GList* i = tops; i && !acted; i = i->next) {
          auto* widget = GTK_WIDGET(i->data);
          if (GTK_IS_DIALOG(widget) && gtk_widget_get_visible(widget)) acted = (*f)(widget);
        }
        g_list_free(tops);
        if (!acted) return G_SOURCE_CONTINUE;
        delete f;
        return G_SOURCE_REMOVE;
      },
      call);
}

TEST_F(GuiTest, TheOpenDialogIsAGtkFileChooserWithTheClientsFilters) {
  const std::string folder = TempDir() + "/videos";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/a.MP4") << "x";
  std::ofstream(folder + "/b.flv") << "y";
  LayoutWindow owner(L"gui_sample.xml");
  ASSERT_TRUE(owner.Open(80, 80));
  std::vector<std::string> filterNames;
  bool ownerDisabled = false;
  AnswerNextDialog([&](GtkWidget* d) {
    if (!GTK_IS_FILE_CHOOSER(d)) return false;
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(d);
    // The chooser reads its folder in the background: select once it shows the folder.
    gchar* current = gtk_file_chooser_get_current_folder(chooser);
    const bool there = current && folder == current;
    g_free(current);
    if (!there) return false;
    gtk_file_chooser_select_filename(chooser, (folder + "/a.MP4").c_str());
    GSList* chosen = gtk_file_chooser_get_filenames(chooser);
    const guint count = g_slist_length(chosen);
    g_slist_free_full(chosen, g_free);
    if (count < 1) return false;
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    for (GSList* f = filters; f; f = f->next) {
      filterNames.push_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
    }
    g_slist_free(filters);
    ownerDisabled = !win::IsWindowEnabled(owner.GetHWND());
    gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
    return true;
  });
  wchar_t buffer[1024] = {};
  win::OPENFILENAMEW ofn;
  ofn.hwndOwner = owner.GetHWND();
  ofn.lpstrFilter = L"Videos (*.mp4;*.flv)\0*.mp4;*.flv\0All files\0*.*\0";
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = buffer;
  ofn.nMaxFile = 1024;
  ofn.lpstrInitialDir = win::Utf8ToWide(folder).c_str();
  ofn.Flags = win::OFN_ALLOWMULTISELECT | win::OFN_EXPLORER | win::OFN_FILEMUSTEXIST;
  const std::wstring initial = win::Utf8ToWide(folder);
  ofn.lpstrInitialDir = initial.c_str();
  ASSERT_TRUE(win::GetOpenFileName(&ofn));
  EXPECT_EQ(filterNames, (std::vector<std::string>{"Videos (*.mp4;*.flv)", "All files"}));
  EXPECT_TRUE(ownerDisabled);
  EXPECT_TRUE(win::IsWindowEnabled(owner.GetHWND()));
  EXPECT_EQ(std::wstring(buffer), initial + L"/a.MP4");
}

TEST_F(GuiTest, CancellingTheFolderChooserAnswersNothing) {
  AnswerNextDialog([](GtkWidget* d) {
    if (!GTK_IS_FILE_CHOOSER(d)) return false;
    gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
    return true;
  });
  win::BROWSEINFOW info;
  info.lpszTitle = L"Where to save";
  EXPECT_EQ(win::SHBrowseForFolder(&info), nullptr);
}

TEST_F(GuiTest, TheMessageBoxShowsItsButtonsAndAnswersThePressedOne) {
  std::vector<int> responses;
  std::string title;
  AnswerNextDialog([&](GtkWidget* d) {
    if (!GTK_IS_MESSAGE_DIALOG(d)) return false;
    title = gtk_window_get_title(GTK_WINDOW(d));
    for (int id : {win::IDYES, win::IDNO, win::IDCANCEL}) {
      if (gtk_dialog_get_widget_for_response(GTK_DIALOG(d), id)) responses.push_back(id);
    }
    gtk_dialog_response(GTK_DIALOG(d), win::IDNO);
    return true;
  });
  EXPECT_EQ(
      win::MessageBox(nullptr, L"Delete the task?", L"qiro", win::MB_YESNO | win::MB_ICONQUESTION),
      win::IDNO);
  EXPECT_EQ(title, "qiro");
  EXPECT_EQ(responses, (std::vector<int>{win::IDYES, win::IDNO}));

  // Closed without a button: the dismiss answer.
  AnswerNextDialog([](GtkWidget* d) {
    if (!GTK_IS_MESSAGE_DIALOG(d)) return false;
    gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_DELETE_EVENT);
    return true;
  });
  EXPECT_EQ(win::MessageBox(nullptr, L"Retry?", L"qiro", win::MB_RETRYCANCEL), win::IDCANCEL);
}

// ---- tray, clipboard, drops ----

TEST_F(GuiTest, TheTrayIconComesAndGoesWithoutATrayHost) {
  LayoutWindow w(L"gui_sample.xml");
  ASSERT_TRUE(w.Open(80, 80));
  win::NOTIFYICONDATAW nid;
  nid.hWnd = w.GetHWND();
  nid.uID = 1;
  nid.uFlags = win::NIF_MESSAGE | win::NIF_TIP | win::NIF_ICON;
  nid.uCallbackMessage = win::WM_USER + 5;
  std::wcscpy(nid.szTip, L"qiro 2.0.9");
  ASSERT_TRUE(win::Shell_NotifyIcon(win::NIM_ADD, &nid));
  PumpFor(50);
  nid.uFlags = win::NIF_INFO;
  std::wcscpy(nid.szInfo, L"Upload finished");
  EXPECT_TRUE(win::Shell_NotifyIcon(win::NIM_MODIFY, &nid));
  PumpFor(50);
  EXPECT_TRUE(win::Shell_NotifyIcon(win::NIM_DELETE, &nid));
  PumpFor(50);
  EXPECT_TRUE(win::GetTrayIcons().empty());
}

TEST_F(GuiTest, TheClipboardIsTheDesktops) {
  ASSERT_TRUE(win::SetClipboardText(L"play=http://site.test/v/1 视频"));
  PumpFor(30);
  gchar* desktop = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  ASSERT_NE(desktop, nullptr);
  EXPECT_STREQ(desktop, "play=http://site.test/v/1 视频");
  g_free(desktop);
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "from another program", -1);
  std::wstring text;
  ASSERT_TRUE(win::GetClipboardText(&text));
  EXPECT_EQ(text, L"from another program");
}

TEST_F(GuiTest, FilesDroppedFromAFileManagerArriveAsDropFiles) {
  LayoutWindow w(L"gui_sample.xml");
  ASSERT_TRUE(w.Open(90, 90));
  win::DragAcceptFiles(w.GetHWND(), TRUE);
  const bool taken = gtkui::DropUris(
      w.GetHWND(), {"file:///tmp/a%20b.mp4", "http://site.test/x", "file:///tmp/%E8%A7%86.flv"},
      win::POINT{30, 40});
  ASSERT_TRUE(taken);
  win::MSG msg;
  ASSERT_TRUE(PumpUntil([&] {
    return win::PeekMessage(&msg, w.GetHWND(), win::WM_DROPFILES, win::WM_DROPFILES,
                            win::PM_REMOVE);
  }));
  auto drop = reinterpret_cast<win::HDROP>(msg.wParam);
  ASSERT_EQ(win::DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0), 2u);
  wchar_t path[260];
  win::DragQueryFile(drop, 0, path, 260);
  EXPECT_STREQ(path, L"/tmp/a b.mp4");
  win::DragQueryFile(drop, 1, path, 260);
  EXPECT_STREQ(path, L"/tmp/\u89c6.flv");
  win::POINT at{};
  win::DragQueryPoint(drop, &at);
  EXPECT_EQ(at.x, 30);
  EXPECT_EQ(at.y, 40);
  win::DragFinish(drop);

  // A window that takes no files gets nothing.
  win::DragAcceptFiles(w.GetHWND(), FALSE);
  EXPECT_FALSE(gtkui::DropUris(w.GetHWND(), {"file:///tmp/a.mp4"}, win::POINT{1, 1}));
  EXPECT_FALSE(gtkui::DropUris(w.GetHWND(), {"http://site.test/only"}, win::POINT{1, 1}));
}

}  // namespace
}  // namespace DuiLib::guitest
