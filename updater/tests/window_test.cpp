// The update window and its base, headless with the kit's test driver: the labels and the
// release notes, "update_now", the progress callback, the close paths with the process's end
// recorded, the forced start of the client's "disable_by_updater", the owner, and the base's own
// modal loop.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "client/core/instance_markers.h"
#include "client/core/ui/tests/ui_test_support.h"
#include "platform/shell.h"
#include "platform/sync.h"
#include "updater/main_wnd.h"
#include "updater/tests/updater_test_support.h"
#include "updater/update_check.h"
#include "updater/wnd_base.h"

namespace updater {
namespace {

using DuiLib::testing::kAlt;
using DuiLib::testing::ModalAnswers;
using DuiLib::testing::UiDriver;

// A plain shown window of the test's thread, to own the window under test.
win::HWND MakeOwner() {
  win::WNDCLASSEXW wc;
  wc.lpfnWndProc = win::DefWindowProc;
  wc.lpszClassName = L"UpdaterTestOwner";
  win::RegisterClassEx(&wc);  // the second time it is there already
  const win::HWND owner =
      win::CreateWindowEx(0, L"UpdaterTestOwner", L"owner", win::WS_OVERLAPPEDWINDOW, 10, 10, 400,
                          300, nullptr, nullptr, nullptr, nullptr);
  win::ShowWindow(owner, win::SW_SHOWNORMAL);
  return owner;
}

class UpdateWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Nothing answers on the update and statistics hosts: the worker's requests fail at once.
    updatertest::WriteFile(folders_.app.Path("site.ini"),
                           "[hosts]\nupdate=127.0.0.1:1\nstats=127.0.0.1:1\n");
    core::SiteConfig::SetPath(folders_.app.WidePath("site.ini"));
    DuiLib::SetBrowserFactory(DuiLib::MakeRecordingBrowser);
    win::ResetShellUi();
    TheVersions() = Versions{20900, 123401};
    TheUpdateInfo().version = 123401;
    TheUpdateInfo().packageUrl = L"http://127.0.0.1:1/qiro2/pkg/qiro_123401.bin";
  }
  void TearDown() override {
    DuiLib::SetBrowserFactory(nullptr);
    core::SiteConfig::SetPath(L"");
    ModalAnswers::Reset();
    UiDriver::ForgetQuit();
  }

  MainWnd& Open(win::HWND owner = nullptr) { return windows_.Open(owner); }
  MainWndOptions Options() { return windows_.Options(); }

  updatertest::Folders folders_;
  updatertest::WindowHarness windows_;
  std::unique_ptr<MainWnd>& window_ = windows_.window;
  std::vector<win::UINT>& ends_ = windows_.ends;
  std::vector<std::wstring>& runs_ = windows_.runs;
};

TEST_F(UpdateWindowTest, ShowsBothVersionsAndTheReleaseNotesOfTheUpdateHost) {
  win::ManualClock clock;
  win::ScopedClock scoped(clock);
  MainWnd& window = Open();
  UiDriver ui(window.PaintManager());
  EXPECT_EQ(L"v2.0.9.0", ui.Text(L"local_version"));
  EXPECT_EQ(L"v12.3.4.1", ui.Text(L"remote_version"));
  EXPECT_TRUE(ui.IsShown(L"welcome"));
  EXPECT_TRUE(ui.IsShown(L"version_show"));
  EXPECT_FALSE(ui.IsShown(L"show_download_tip"));
  EXPECT_FALSE(ui.IsShown(L"progress_show"));

  wchar_t title[64] = {};
  win::GetWindowTextW(window.GetHWND(), title, 64);
  EXPECT_EQ(std::wstring(core::kUpdaterWindowTitle), title);
  wchar_t cls[64] = {};
  win::GetClassNameW(window.GetHWND(), cls, 64);
  EXPECT_EQ(std::wstring(core::kMainWindowClass), cls);

  auto* host = static_cast<DuiLib::CActiveXUI*>(ui.Find(L"web_link")->GetInterface(L"ActiveX"));
  DuiLib::IWebBrowser2* browser = nullptr;
  ASSERT_EQ(win::S_OK, host->GetControl(&browser));
  auto* recording = static_cast<DuiLib::CRecordingBrowser*>(browser);
  ASSERT_EQ(1u, recording->Navigations().size());
  EXPECT_EQ(L"http://127.0.0.1:1/qiro2/update/update.html", recording->Navigations()[0]);

  // The timer's first tick hooks the document and refreshes the page, once.
  clock.Advance(std::chrono::milliseconds(1000));
  UiDriver::Pump();
  EXPECT_EQ(1, recording->RefreshCount());
  DuiLib::IDocHostUIHandler* handler = recording->GetUIHandler();
  ASSERT_NE(nullptr, handler);
  EXPECT_EQ(win::S_OK, handler->ShowContextMenu(0, nullptr));    // no menu on the page
  EXPECT_EQ(win::S_OK, handler->TranslateAccelerator(nullptr));  // no keys for the page
  DuiLib::DOCHOSTUIINFO info;
  EXPECT_EQ(win::S_OK, handler->GetHostInfo(&info));
  EXPECT_EQ(core::kCustomBrowseHostFlags, info.dwFlags & core::kCustomBrowseHostFlags);
  clock.Advance(std::chrono::milliseconds(3000));
  UiDriver::Pump();
  EXPECT_EQ(1, recording->RefreshCount());
  browser->Release();

  // Enter and Escape do nothing; the base's title-bar buttons have no meaning here.
  EXPECT_TRUE(ui.PressKey(win::VK_ESCAPE));
  EXPECT_TRUE(ui.PressKey(win::VK_RETURN));
  EXPECT_TRUE(ends_.empty());
  EXPECT_TRUE(win::IsWindow(window.GetHWND()));
}

TEST_F(UpdateWindowTest, UpdateNowSwitchesToTheProgressAndStartsOneWorker) {
  MainWnd& window = Open();
  UiDriver ui(window.PaintManager());
  ASSERT_TRUE(ui.Click(L"update_now"));
  EXPECT_FALSE(ui.IsEnabled(L"update_now"));
  EXPECT_FALSE(ui.IsShown(L"welcome"));
  EXPECT_FALSE(ui.IsShown(L"version_show"));
  EXPECT_TRUE(ui.IsShown(L"show_download_tip"));
  EXPECT_TRUE(ui.IsShown(L"progress_show"));
  const win::HANDLE worker = window.WorkerThread();
  ui.Click(L"update_now");  // disabled: no second press
  EXPECT_EQ(worker, window.WorkerThread());
  // Nothing answers on the update host: the worker closes the window, which ends the process.
  windows_.WaitForWorker();
  EXPECT_EQ(std::vector<win::UINT>{1}, ends_);
  EXPECT_TRUE(runs_.empty());
}

TEST_F(UpdateWindowTest, EveryClosePathEndsTheProcessWithOneAndSetsTheCancelEvent) {
  for (const wchar_t* button : {L"close", L"next_time"}) {
    SCOPED_TRACE(button);
    ends_.clear();
    MainWnd& window = Open();
    win::HANDLE cancel = win::OpenEvent(win::SYNCHRONIZE, win::FALSE, kCancelEventName);
    ASSERT_NE(nullptr, cancel);
    EXPECT_NE(win::WAIT_OBJECT_0, win::WaitForSingleObject(cancel, 0));
    UiDriver ui(window.PaintManager());
    ASSERT_TRUE(ui.Click(button));
    EXPECT_EQ(std::vector<win::UINT>{1}, ends_);
    EXPECT_EQ(win::WAIT_OBJECT_0, win::WaitForSingleObject(cancel, 0));
    win::CloseHandle(cancel);
    window_.reset();
  }
}

TEST_F(UpdateWindowTest, ProgressIsAPercentageAndNeverZero) {
  MainWnd& window = Open();
  updatertest::ProgressLog log(window.PaintManager());
  struct Case {
    double total, now;
    int sent;  // -1: nothing sent
  };
  const Case cases[] = {{200, 100, 50},  {200, 1, -1}, {0, 5, -1},        {200, 0, -1},
                        {200, 200, 100}, {3, 1, 33},   {1e9, 9.99e8, 99}, {300, 2.99, -1}};
  for (const Case& c : cases) {
    const std::size_t before = log.Values().size();
    EXPECT_EQ(0, MainWnd::OnDownloadProgress(&window, c.total, c.now, 0, 0));
    const auto values = log.Values();
    if (c.sent < 0) {
      EXPECT_EQ(before, values.size()) << c.total << " " << c.now;
    } else {
      ASSERT_EQ(before + 1, values.size()) << c.total << " " << c.now;
      EXPECT_EQ(c.sent, values.back());
    }
  }
  EXPECT_EQ(0, log.Senders());  // the notification has no sender
  UiDriver ui(window.PaintManager());
  auto* bar = static_cast<DuiLib::CProgressUI*>(ui.Find(L"download_progress"));
  EXPECT_EQ(99, bar->GetValue());
  EXPECT_EQ(0, MainWnd::OnDownloadProgress(nullptr, 200, 100, 0, 0));

  // Once the cancel event is set the transfer is stopped and nothing more is shown.
  win::HANDLE cancel = win::OpenEvent(win::EVENT_ALL_ACCESS, win::FALSE, kCancelEventName);
  ASSERT_NE(nullptr, cancel);
  win::SetEvent(cancel);
  const std::size_t before = log.Values().size();
  EXPECT_EQ(-1, MainWnd::OnDownloadProgress(&window, 200, 150, 0, 0));
  EXPECT_EQ(before, log.Values().size());
  win::CloseHandle(cancel);
}

TEST_F(UpdateWindowTest, ShowUpdateWindowDisablesTheOwnerStartsTheForcedClientAndCentres) {
  struct Case {
    const char* name;
    bool force;
    bool clientThere;
    bool started;
  };
  const Case cases[] = {{"forced, the client there", true, true, true},
                        {"forced, no client", true, false, false},
                        {"not forced", false, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ends_.clear();
    std::filesystem::remove(folders_.app.Path("qiro"));
    if (c.clientThere) {
      updatertest::WriteFile(folders_.app.Path("qiro"), "#!/bin/sh\n");
      ::chmod(folders_.app.Path("qiro").c_str(), 0755);
    }
    TheUpdateInfo().force = c.force;
    win::ShellRecorder shell;

    const win::HWND owner = MakeOwner();

    bool ownerEnabledMeanwhile = true;
    win::RECT placed{};
    bool topmost = false;
    uitest::OnWindowInit watch([&](DuiLib::CPaintManagerUI& pm) {
      ownerEnabledMeanwhile = win::IsWindowEnabled(owner) != 0;
      win::GetWindowRect(pm.GetPaintWindow(), &placed);
      topmost =
          (win::GetWindowLong(pm.GetPaintWindow(), win::GWL_EXSTYLE) & win::WS_EX_TOPMOST) != 0;
      EXPECT_EQ(owner, win::GetWindow(pm.GetPaintWindow(), win::GW_OWNER));
      UiDriver(pm, false).Click(L"next_time");
    });
    window_ = std::make_unique<MainWnd>(owner, Options());
    window_->ShowUpdateWindow();

    EXPECT_EQ(std::vector<win::UINT>{1}, ends_);
    EXPECT_FALSE(ownerEnabledMeanwhile);
    EXPECT_TRUE(win::IsWindowEnabled(owner));  // given back when the loop ended
    EXPECT_TRUE(topmost);
    win::RECT work{};
    win::SystemParametersInfo(win::SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_EQ((work.right - kWindowWidth) / 2, placed.left);
    EXPECT_EQ((work.bottom - kWindowHeight) / 2, placed.top);
    EXPECT_EQ(kWindowWidth, placed.right - placed.left);
    EXPECT_EQ(kWindowHeight, placed.bottom - placed.top);

    const auto runs = shell.Executions();
    ASSERT_EQ(c.started ? 1u : 0u, runs.size());
    if (c.started) {
      EXPECT_EQ(folders_.app.WidePath("qiro.exe"), runs[0].file);
      EXPECT_EQ(L"disable_by_updater", runs[0].parameters);
      EXPECT_EQ(L"open", runs[0].verb);
      ASSERT_FALSE(runs[0].command.empty());
      EXPECT_EQ(folders_.app.WidePath("qiro"), runs[0].command[0]);
    }
    window_.reset();
    win::DestroyWindow(owner);
  }
}

// A window of the base alone, with a layout of its own.
class BareWindow : public CWndBase {
 public:
  win::LRESULT OnCreate(win::UINT, win::WPARAM, win::LPARAM, bool&) override {
    return BuildOwnLayout(L"updater.xml", false) ? 0 : -1;
  }
  win::LRESULT OnUserMessage5(win::UINT, win::WPARAM wParam, win::LPARAM, bool& bHandled) override {
    user5 = static_cast<int>(wParam);
    bHandled = true;
    return 55;
  }
  int user5 = 0;
};

TEST_F(UpdateWindowTest, TheBaseLoopAnswersAltF4WithTwoAndEndsTheProcessOnAQuit) {
  BareWindow window;
  std::vector<win::UINT> ended;
  window.SetProcessEnd([&ended](win::UINT code) { ended.push_back(code); });
  ASSERT_NE(nullptr, window.Create(nullptr, L"bare", win::WS_OVERLAPPEDWINDOW, 0, 0, 0, 330, 257));
  EXPECT_EQ(55, window.SendMessage(kUserMessage5, 7, 0));
  EXPECT_EQ(7, window.user5);

  // Alt+F4 closes the window with 2; the owner is given back.
  {
    const win::HWND owner = MakeOwner();
    BareWindow owned;
    owned.SetProcessEnd([&ended](win::UINT code) { ended.push_back(code); });
    ASSERT_NE(nullptr, owned.Create(owner, L"owned", win::WS_OVERLAPPEDWINDOW, 0, 0, 0, 330, 257));
    bool disabled = false;
    uitest::OnWindowInit watch([&](DuiLib::CPaintManagerUI& pm) {
      disabled = !win::IsWindowEnabled(owner);
      UiDriver(pm, false).PressKey(win::VK_F4, kAlt);
    });
    EXPECT_EQ(kAltF4Code, owned.ShowModal());
    EXPECT_TRUE(disabled);
    EXPECT_TRUE(win::IsWindowEnabled(owner));
    EXPECT_TRUE(ended.empty());
    UiDriver::Pump();  // the system command that Alt+F4 also makes asks for a quit
    UiDriver::ForgetQuit();
    win::DestroyWindow(owner);
  }

  // A quit message ends the loop and the process, with 1.
  win::PostQuitMessage(0);
  window.ShowModal();
  EXPECT_EQ(std::vector<win::UINT>{1}, ended);
  win::DestroyWindow(window.GetHWND());
}

}  // namespace
}  // namespace updater
