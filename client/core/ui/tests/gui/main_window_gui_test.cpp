// The client's windows on a real display (scripts/test runs these under Xvfb): the main window
// logged in through the site emulator, with its home page, and the login dialog, each saved as
// a screenshot in build/screenshots/.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "client/core/app_dir.h"
#include "client/core/net/http_client.h"
#include "client/core/net/login_session.h"
#include "client/core/site_config.h"
#include "client/core/ui/login.h"
#include "client/core/ui/main_wnd.h"
#include "client/core/ui/message_tip.h"
#include "client/core/ui/tests/main_wnd_support.h"
#include "devsite/fixture/devsite.h"
#include "platform/cookies.h"
#include "platform/named.h"
#include "platform/utf8.h"
#include "windowkit/gtk/display.h"
#include "windowkit/gtk/gtk_internal.h"
#include "windowkit/testing/test_driver.h"

// GTK, fontconfig and WebKit keep caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libfontconfig.so\nleak:libpango\n"
         "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\n"
         "leak:libwebkit2gtk-4.1.so\nleak:libjavascriptcoregtk-4.1.so\nleak:libsoup-3.0.so\n"
         "leak:libcairo.so\nleak:libharfbuzz.so\nleak:libatk\nleak:libdbus\nleak:libX11.so\n"
         "leak:libEGL\nleak:libGLX\nleak:libfreetype.so\n";
}

namespace core {
namespace {

std::string g_temp;
int g_quitsSeen = 0;  // quit messages the pump met: nothing of the client should post one

// Keeps what the desktop libraries write inside the test's folder and installs the display.
class DisplayEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/qiro-ui-gui-XXXXXX";
    g_temp = ::mkdtemp(pattern) ? pattern : "";
    ASSERT_FALSE(g_temp.empty());
    for (const char* sub : {"data", "config", "cache", "run", "cookies", "home", "app"}) {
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
    SetAppDirForTesting(win::detail::FromUtf8(g_temp + "/app"));
    DuiLib::CPaintManagerUI::SetResourcePath(L"" QIRO_DIST_DIR "/skin");
    DuiLib::CPaintManagerUI::SetResourceZip(L"qiroRes.ui");
    DuiLib::SelectDisplayBackend();
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(g_temp, ignored);
  }
};

::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);

// Handles the thread's messages (and with them GTK's events) until `done` or `ms` pass.
bool PumpUntil(const std::function<bool()>& done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    win::MSG msg;
    while (win::PeekMessage(&msg, nullptr, 0, 0, win::PM_REMOVE)) {
      if (msg.message == win::WM_QUIT) {
        ++g_quitsSeen;
        continue;
      }
      if (!DuiLib::CPaintManagerUI::TranslateMessage(&msg)) {
        win::TranslateMessage(&msg);
        win::DispatchMessage(&msg);
      }
    }
    if (done()) return true;
    if (DuiLib::gtkui::Loop* loop = DuiLib::gtkui::Loop::Get()) {
      loop->Wait(10);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return done();
}

void PumpFor(int ms) {
  PumpUntil([] { return false; }, ms);
}

std::string Screenshot(const char* name) {
  const std::string folder = QIRO_BINARY_DIR "/screenshots";
  std::filesystem::create_directories(folder);
  return folder + "/" + name;
}

class ClientOnDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (DuiLib::CurrentDisplayBackend() != DuiLib::DisplayBackend::kGtk) {
      GTEST_SKIP() << "no display: the GTK backend is not in use";
    }
    ASSERT_TRUE(site_.Start()) << site_.LastError();
    SiteConfig::SetPath(win::detail::FromUtf8(site_.SiteIni()));
    LoginSession::Free();
  }
  void TearDown() override {
    SiteConfig::SetPath(L"");
    LoginSession::Free();
  }
  devsite::Emulator site_;
};

TEST_F(ClientOnDisplay, MainWindowLoggedInWithItsHomePage) {
  // The member logs in on the site's login page (its form, sent as the page sends it).
  HttpClient client;
  HttpRequest login;
  login.url = L"http://" + SiteConfig::Host(L"main") +
              L"/qiro/login.php?member=demo&domain=devsite.qiro&nickname=%E6%BC%94%E7%A4%BA"
              L"%E7%94%A8%E6%88%B7&next=stay";
  ASSERT_EQ(0, client.Perform(login));
  ASSERT_EQ(L"demo", GetMemberId());

  LocalDb database(win::detail::FromUtf8(g_temp + "/app/"));
  MainWndOptions options;
  options.database = &database;
  options.endProcess = [](int) {};
  CMainWnd window(std::move(options));
  ASSERT_NE(nullptr, window.Create(nullptr, kMainWindowTitle, win::WS_OVERLAPPEDWINDOW | 0x10, 0));
  window.CenterWindow();
  window.ShowWindow();
  DuiLib::testing::UiDriver ui(window.PaintManager(), false);
  ASSERT_TRUE(PumpUntil([&] { return window.PaintManager().GetPaintCount() > 0; }, 20000));
  EXPECT_TRUE(ui.IsShown(L"loginOk"));
  EXPECT_EQ(L"演示用户", ui.Text(L"nickname"));
  // The home page comes from the emulator into the browser control.
  DuiLib::IWebBrowser2* browser = window.HomePage().GetBrowser();
  ASSERT_NE(nullptr, browser);
  ASSERT_TRUE(PumpUntil(
      [&] {
        DuiLib::IHTMLDocument2* document = nullptr;
        if (browser->get_Document(&document) != 0 || !document) return false;
        std::wstring url;
        document->get_URL(&url);
        document->Release();
        return url.find(L"/qiro/index2.html") != std::wstring::npos;
      },
      30000));
  PumpFor(1500);  // the page is drawn
  const std::string shot = Screenshot("main_window.png");
  ASSERT_TRUE(DuiLib::SaveScreenshot(window.GetHWND(), shot));
  EXPECT_GT(std::filesystem::file_size(shot), 10000u);

  // The upload tab with its toolbar.
  ui.Click(L"videoupload");
  PumpFor(500);
  ASSERT_TRUE(DuiLib::SaveScreenshot(window.GetHWND(), Screenshot("main_window_upload.png")));
  window.TimerJob::Stop();
  win::DestroyWindow(window.GetHWND());
}

TEST_F(ClientOnDisplay, LoginDialogShowsTheSitesLoginPage) {
  win::cookies::Remove(L"member_id", L"127.0.0.1", L"/");  // nobody is logged in
  bool shot = false;
  DuiLib::CPaintManagerUI::SetWindowInitObserver([&](DuiLib::CPaintManagerUI& pm) {
    if (!pm.FindControl(L"login_page")) return;
    const HWND dialog = pm.GetPaintWindow();
    // The page arrives; at its first second the dialog leaves its loading view.
    PumpUntil([&] { return !win::IsWindow(dialog) || pm.FindControl(L"login_wnd")->IsVisible(); },
              20000);
    PumpFor(1500);
    if (!win::IsWindow(dialog)) return;
    shot = DuiLib::SaveScreenshot(dialog, Screenshot("login_dialog.png"));
    DuiLib::testing::UiDriver(pm, false).Click(L"close");
  });
  CLogin login(nullptr);
  EXPECT_EQ(0, login.DoModal());
  DuiLib::CPaintManagerUI::SetWindowInitObserver(nullptr);
  EXPECT_TRUE(shot);
}

// ---- closing from the desktop ----

// The desktop's close (its close button, Alt+F4 when the window manager takes it) as a window
// manager sends it: GTK's close request of the window.
void CloseFromTheDesktop(HWND hwnd) {
  std::shared_ptr<DuiLib::gtkui::Mirror> mirror = DuiLib::gtkui::FindMirror(hwnd);
  ASSERT_TRUE(mirror && mirror->window);
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(mirror->window); }, 20000));
  gtk_window_close(GTK_WINDOW(mirror->window));
}

class ClosedByTheDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (DuiLib::CurrentDisplayBackend() != DuiLib::DisplayBackend::kGtk) {
      GTEST_SKIP() << "no display: the GTK backend is not in use";
    }
    g_quitsSeen = 0;
  }
};

// The main window takes the road of its own Alt+F4: with a task running it asks first, and a
// message box closed by the desktop closes only itself, answering 0; nothing ends the loop.
TEST_F(ClosedByTheDesktop, TheMainWindowAsksAndABoxClosesOnlyItself) {
  uitest::CallLog log;
  LocalDb database(win::detail::FromUtf8(g_temp + "/app"));
  std::vector<int> ends;
  MainWndOptions options;
  options.database = &database;
  options.statisticsThread = uitest::RecordingStatisticsThread;
  options.endProcess = [&](int code) { ends.push_back(code); };
  options.lists = [&](DuiLib::CPaintManagerUI&) {
    ListControllers lists;
    auto upload = std::make_unique<uitest::FakeUploadList>(log);
    upload->idle = false;  // a task runs
    lists.upload = std::move(upload);
    return lists;
  };
  CMainWnd window(std::move(options));
  ASSERT_NE(nullptr, window.Create(nullptr, kMainWindowTitle, win::WS_OVERLAPPEDWINDOW | 0x10, 0));
  window.ShowWindow();
  ASSERT_TRUE(PumpUntil([&] { return window.PaintManager().GetPaintCount() > 0; }, 20000));

  std::vector<std::wstring> captions;
  std::vector<HWND> owners;
  uitest::OnWindowInit closeTheBox([&](DuiLib::CPaintManagerUI& pm) {
    if (!pm.FindControl(L"cancle")) return;  // only the message box
    captions.push_back(DuiLib::testing::UiDriver(pm, false).Text(L"caption"));
    owners.push_back(win::GetWindow(pm.GetPaintWindow(), win::GW_OWNER));
    CloseFromTheDesktop(pm.GetPaintWindow());
  });
  CloseFromTheDesktop(window.GetHWND());
  ASSERT_TRUE(PumpUntil([&] { return !captions.empty(); }, 20000));
  PumpFor(300);
  EXPECT_EQ(std::vector<std::wstring>{L"关闭提示"}, captions);  // the busy question
  EXPECT_TRUE(ends.empty());                                    // answered by the close: stay
  EXPECT_TRUE(win::IsWindowVisible(window.GetHWND()));
  EXPECT_TRUE(win::IsWindowEnabled(window.GetHWND()));

  // A box of its own, closed by the desktop: it answers 0 and the program goes on.
  captions.clear();
  EXPECT_EQ(0, ShowMessageTip(window.GetHWND(), L"请求异常", L"x", 2, kTipInfo));
  EXPECT_EQ(std::vector<std::wstring>{L"请求异常"}, captions);
  EXPECT_EQ(window.GetHWND(), owners.back());
  PumpFor(300);
  EXPECT_EQ(0, g_quitsSeen);
  EXPECT_TRUE(win::IsWindow(window.GetHWND()));
  window.TimerJob::Stop();
  win::DestroyWindow(window.GetHWND());
}

}  // namespace
}  // namespace core
