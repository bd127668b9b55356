// The main window over list doubles, headless: start-up, tabs, login labels, shape, tray,
// command lines, drops, clicks, custom messages, the exit paths and the power-off.
#include "client/core/ui/main_wnd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "client/core/server_config.h"
#include "client/core/ui/duilist.h"
#include "client/core/ui/startup.h"
#include "client/core/ui/tests/main_wnd_support.h"
#include "platform/region.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace core {
namespace {

using DuiLib::testing::ModalAnswers;
using DuiLib::testing::NotificationRecorder;
using DuiLib::testing::UiDriver;
using uitest::MainWindowTest;
using uitest::PumpUntil;
using uitest::StatisticsRecord;

std::vector<int> Codes() { return StatisticsRecord::Instance().Codes(); }

bool HasCode(int code) {
  for (int c : Codes()) {
    if (c == code) return true;
  }
  return false;
}

class MainWnd : public MainWindowTest {};

TEST_F(MainWnd, CreationBindsTheListsRestoresTheirRowsThenHandlesItsOwnCommandLine) {
  Open(L"/opt/qiro/qiro kivoqiro://&UpFile=|/v/a.mp4");
  const std::vector<std::wstring> expected = {L"upload.BindList videoupload_list",
                                              L"download.BindList videodownload_list",
                                              L"transform.BindList videotransform_list",
                                              L"photo.BindList photoupload_list",
                                              L"download.Init",
                                              L"transform.Init",
                                              L"photo.LoadTasks",
                                              L"upload.Init",
                                              L"upload.AddFiles /v/a.mp4|"};
  const auto calls = log_.Calls();
  ASSERT_GE(calls.size(), expected.size());
  EXPECT_EQ(expected, std::vector<std::wstring>(calls.begin(), calls.begin() + expected.size()));
  // The statistics thread started at "windowinit", after the command line: no code 20.
  ASSERT_TRUE(PumpUntil([&] { return window_->StatisticsSlot().threadId != 0; }));
  window_->PostStatisticsCode(kStatThreadStarted);
  ASSERT_TRUE(PumpUntil([] { return HasCode(kStatThreadStarted); }));
  EXPECT_FALSE(HasCode(kStatFilesFromCommandLine));
  // The home page opened in the browser control.
  auto* browser = static_cast<DuiLib::CRecordingBrowser*>(window_->HomePage().GetBrowser());
  ASSERT_NE(nullptr, browser);
  EXPECT_EQ(std::vector<std::wstring>{L"http://127.0.0.1:9/qiro/index2.html"},
            browser->Navigations());
}

TEST_F(MainWnd, FirstStartMakesTheSettingTableAndTheWorkFoldersLaterStartsMakeNone) {
  Open();
  for (const char* folder : {"Kivodownload", "Kivotransform", "Kivocache", "Kivotemp"}) {
    EXPECT_TRUE(std::filesystem::is_directory(app_.Path(folder))) << folder;
    std::filesystem::remove(app_.Path(folder));
  }
  window_.reset();
  Open();
  for (const char* folder : {"Kivodownload", "Kivotransform", "Kivocache", "Kivotemp"}) {
    EXPECT_FALSE(std::filesystem::exists(app_.Path(folder))) << folder;
  }
}

TEST_F(MainWnd, FailedSettingTableMakesNoFolders) {
  ASSERT_EQ(1, database_->Exec(L"PRAGMA query_only=1"));  // every write of the table fails
  Open();
  EXPECT_EQ(SettingTableInit::kFailed, window_->InitSettingTable());
  for (const char* folder : {"Kivodownload", "Kivotransform", "Kivocache", "Kivotemp"}) {
    EXPECT_FALSE(std::filesystem::exists(app_.Path(folder))) << folder;
  }
}

TEST_F(MainWnd, UpdaterIsOpenedFromTheProgramFolderAndMayBeMissing) {
  StartUpdater();
  const auto runs = shell_->Executions();
  ASSERT_EQ(1u, runs.size());
  EXPECT_EQ(L"open", runs[0].verb);
  EXPECT_EQ(app_.WidePath("updater.exe"), runs[0].file);
  EXPECT_EQ(L"", runs[0].parameters);
  EXPECT_LE(runs[0].result, 32);  // not there: an error that nobody looks at
}

TEST_F(MainWnd, SkinWithoutTheBrowserControlShowsNoHomePageAndTheRestWorks) {
  uitest::TempFolder skin;
  std::string layout = uitest::ProgramLayout("default.xml");
  const std::string ie = "name=\"ie\"";
  layout.replace(layout.find(ie), ie.size(), "name=\"no_ie\"");
  skin.Write("default.xml", layout);
  uitest::UseSkinFolder(skin.Path());
  Open();
  EXPECT_EQ(nullptr, window_->HomePage().GetBrowser());
  UiDriver ui = Ui();
  ASSERT_TRUE(ui.Click(L"videodownload"));
  EXPECT_EQ(1, static_cast<DuiLib::CTabLayoutUI*>(ui.Find(L"switch")->GetInterface(L"TabLayout"))
                   ->GetCurSel());
}

TEST_F(MainWnd, EachTabShowsItsToolbarAndPageAndAsksItsList) {
  Open();
  UiDriver ui = Ui();
  auto* tabs = static_cast<DuiLib::CTabLayoutUI*>(ui.Find(L"switch")->GetInterface(L"TabLayout"));
  const struct {
    const wchar_t* tab;
    int index;
    std::vector<const wchar_t*> hidden;
    bool clearEnabled;
    const wchar_t* clearTip;
    std::vector<std::wstring> calls;
    const wchar_t* listShown;
  } cases[] = {
      {L"videoupload",
       0,
       {L"selectPhoto", L"download_ok", L"play_address", L"vdown_empty", L"vtransform_empty",
        L"pupload_empty"},
       true,
       L"补充上传视频信息后才可以清空",
       {L"upload.UpdateClearButton", L"upload.ShowEmptyView 1"},
       L"videoupload_list"},
      {L"videodownload",
       1,
       {L"select", L"selectPhoto", L"vupload_empty", L"vtransform_empty", L"pupload_empty"},
       false,
       L"",
       {L"download.UpdateClearButton", L"download.ShowEmptyView 1"},
       L"videodownload_list"},
      {L"videotranform",
       2,
       {L"download_ok", L"play_address", L"selectPhoto", L"vupload_empty", L"vdown_empty",
        L"pupload_empty"},
       false,
       L"",
       {L"transform.UpdateClearButton", L"transform.ShowEmptyView 1"},
       L"videotransform_list"},
      {L"photoupload",
       3,
       {L"select", L"download_ok", L"play_address", L"vupload_empty", L"vdown_empty",
        L"vtransform_empty"},
       false,
       L"",
       {L"photo.UpdateClearButton", L"photo.ShowEmptyView 1"},
       L"photoupload_list"},
      {L"home",
       4,
       {L"select", L"selectPhoto", L"clear", L"download_ok", L"play_address", L"operator_bar",
        L"vupload_empty", L"vdown_empty", L"vtransform_empty", L"pupload_empty"},
       false,
       L"",
       {},
       L"homepage_list"},
  };
  for (int round = 0; round < 2; ++round) {  // a second selection applies the same again
    for (const auto& c : cases) {
      for (const wchar_t* name : c.hidden) ui.Find(name)->SetVisible(true);
      log_.Clear();
      if (round == 0) {
        ASSERT_TRUE(ui.Click(c.tab));
      } else {
        window_->PaintManager().SendNotify(ui.Find(c.tab), DuiLib::DUI_MSGTYPE_SELECTCHANGED);
        UiDriver::Pump();
      }
      const std::string what =
          std::string(round ? "again " : "") + std::string(c.tab, c.tab + wcslen(c.tab));
      EXPECT_EQ(c.index, tabs->GetCurSel()) << what;
      for (const wchar_t* name : c.hidden) {
        EXPECT_FALSE(ui.Find(name)->IsOwnVisible()) << what << " " << *name;
      }
      EXPECT_EQ(c.clearEnabled, ui.Find(L"clear")->IsEnabled()) << what;
      EXPECT_EQ(c.clearTip, ui.ToolTip(L"clear")) << what;
      EXPECT_EQ(c.calls, log_.Calls()) << what;
      EXPECT_TRUE(ui.IsShown(c.listShown)) << what;
    }
  }
}

TEST_F(MainWnd, TabWithoutItsListShowsTheEmptyView) {
  MainWndOptions options = Options();
  options.lists = nullptr;
  Open(std::move(options));
  UiDriver ui = Ui();
  // The empty views stand beside "switch", which gives way to them.
  for (const wchar_t* tab : {L"videoupload", L"videodownload", L"videotranform", L"photoupload"}) {
    ASSERT_TRUE(ui.Click(tab));
    const wchar_t* views[] = {L"vupload_empty", L"vdown_empty", L"vtransform_empty",
                              L"pupload_empty"};
    const int shown = static_cast<int>(
        static_cast<DuiLib::CTabLayoutUI*>(ui.Find(L"switch")->GetInterface(L"TabLayout"))
            ->GetCurSel());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(i == shown, ui.IsShown(views[i])) << *tab << " " << i;
    EXPECT_FALSE(ui.IsShown(L"switch")) << *tab;
  }
  ASSERT_TRUE(ui.Click(L"home"));
  EXPECT_FALSE(ui.IsShown(L"pupload_empty"));
  EXPECT_TRUE(ui.IsShown(L"homepage_list"));
  // Without lists the window is idle: closing asks nothing.
  win::PostMessage(Hwnd(), win::WM_CLOSE, 0, 0);
  UiDriver::Pump();
  EXPECT_EQ(std::vector<int>{1}, endCodes_);
}

TEST_F(MainWnd, LoginLabelsFollowTheNicknameCookie) {
  Open();
  UiDriver ui = Ui();
  EXPECT_TRUE(ui.IsShown(L"loginNo"));
  EXPECT_FALSE(ui.IsShown(L"loginOk"));
  EXPECT_FALSE(IsLoggedIn());

  LogIn(L"demo", L"%E6%BC%94%E7%A4%BA");  // "演示"
  log_.Clear();
  win::SendMessage(Hwnd(), kLoginSeenMessage, 0, 0);
  EXPECT_TRUE(ui.IsShown(L"loginOk"));
  EXPECT_FALSE(ui.IsShown(L"loginNo"));
  EXPECT_EQ(L"演示", ui.Text(L"nickname"));
  EXPECT_EQ(24, ui.Find(L"nickname")->GetFixedWidth());  // two characters of 12 pixels
  EXPECT_EQ(L"demo", LoginSession::MemberId());
  EXPECT_NE(std::wstring::npos, LoginSession::Cookies().find(L"member_id="));
  // Neither list had rows: the member's rows are loaded; the home tab shows no empty view.
  EXPECT_EQ((std::vector<std::wstring>{L"upload.Reload", L"photo.LoadTasks"}), log_.Calls());

  // With rows in a list only the labels and the session change.
  log_.Clear();
  photo_->rows = 2;
  win::SendMessage(Hwnd(), kLoginSeenMessage, 0, 0);
  EXPECT_TRUE(log_.Calls().empty());
}

TEST_F(MainWnd, AfterLoginOnTheUploadTabItsEmptyViewIsShown) {
  Open();
  ASSERT_TRUE(Ui().Click(L"videoupload"));
  log_.Clear();
  LogIn(L"demo", L"x");
  win::SendMessage(Hwnd(), kLoginSeenMessage, 0, 0);
  EXPECT_EQ(
      (std::vector<std::wstring>{L"upload.Reload", L"photo.LoadTasks", L"upload.ShowEmptyView 1"}),
      log_.Calls());
}

TEST_F(MainWnd, TopCornersAreRoundAndTheBottomStaysSquare) {
  Open();
  win::SetWindowPos(Hwnd(), nullptr, 0, 0, 920, 640, win::SWP_NOMOVE | win::SWP_NOZORDER);
  win::HRGN region = win::CreateRectRgn(0, 0, 0, 0);
  ASSERT_NE(win::ERROR, win::GetWindowRgn(Hwnd(), region));
  EXPECT_FALSE(win::PtInRegion(region, 0, 0));    // top-left corner cut
  EXPECT_FALSE(win::PtInRegion(region, 920, 0));  // top-right corner cut
  EXPECT_TRUE(win::PtInRegion(region, 0, 639));   // bottom corners square
  EXPECT_TRUE(win::PtInRegion(region, 919, 639));
  EXPECT_TRUE(win::PtInRegion(region, 460, 0));
  win::DeleteObject(region);
}

TEST_F(MainWnd, MinimiseGoesToTheTrayAndItsClickRestores) {
  Open();
  win::SendMessage(Hwnd(), win::WM_SYSCOMMAND, win::SC_MINIMIZE, 0);
  EXPECT_FALSE(win::IsWindowVisible(Hwnd()));
  auto icons = win::GetTrayIcons();
  ASSERT_EQ(1u, icons.size());
  EXPECT_EQ(Hwnd(), icons[0].hwnd);
  EXPECT_EQ(101u, icons[0].id);
  EXPECT_EQ(kTrayCallbackMessage, icons[0].callbackMessage);
  EXPECT_EQ(L"Kivo上传下载应用程序", icons[0].tip);
  EXPECT_EQ(L"可以点击这里打开程序主界面", icons[0].info);
  EXPECT_EQ(L"qiro提示", icons[0].infoTitle);
  EXPECT_EQ(3000u, icons[0].timeout);
  EXPECT_EQ(1, icons[0].balloonsShown);

  ASSERT_TRUE(win::ClickTrayIcon(Hwnd(), 101, win::WM_LBUTTONUP));
  UiDriver::Pump();
  EXPECT_TRUE(win::IsWindowVisible(Hwnd()));
  EXPECT_FALSE(win::IsIconic(Hwnd()));
  EXPECT_TRUE(win::GetTrayIcons().empty());
}

TEST_F(MainWnd, TrayMenuIsOneObjectItsChoicesRestoreOrExit) {
  Open();
  win::SendMessage(Hwnd(), win::WM_SYSCOMMAND, win::SC_MINIMIZE, 0);
  ASSERT_TRUE(win::ClickTrayIcon(Hwnd(), 101, win::WM_RBUTTONUP));
  UiDriver::Pump();
  ShellMenu* first = window_->TrayMenu();
  ASSERT_NE(nullptr, first);
  const HWND firstWindow = first->GetHWND();
  ASSERT_TRUE(win::ClickTrayIcon(Hwnd(), 101, win::WM_RBUTTONUP));
  UiDriver::Pump();
  ShellMenu* second = window_->TrayMenu();
  ASSERT_NE(nullptr, second);
  EXPECT_FALSE(win::IsWindow(firstWindow));  // the old menu and its window are gone
  RECT rc{};
  win::GetClientRect(second->GetHWND(), &rc);
  EXPECT_EQ(100, rc.right);
  EXPECT_EQ(52, rc.bottom);

  UiDriver menu(second->PaintManager());
  ASSERT_TRUE(menu.Click(L"shell_showwin"));
  EXPECT_TRUE(win::IsWindowVisible(Hwnd()));
  EXPECT_FALSE(win::IsWindow(second->GetHWND()));  // the menu closed itself

  win::SendMessage(Hwnd(), win::WM_SYSCOMMAND, win::SC_MINIMIZE, 0);
  ASSERT_TRUE(win::ClickTrayIcon(Hwnd(), 101, win::WM_RBUTTONUP));
  UiDriver::Pump();
  UiDriver again(window_->TrayMenu()->PaintManager());
  ASSERT_TRUE(again.Click(L"shell_close"));
  EXPECT_EQ(std::vector<int>{1}, endCodes_);
}

TEST_F(MainWnd, ForwardedCommandLinesReachTheListsAndTheirTabs) {
  Open();
  ASSERT_TRUE(PumpUntil([&] { return window_->StatisticsSlot().threadId != 0; }));
  UiDriver ui = Ui();
  auto* tabs = static_cast<DuiLib::CTabLayoutUI*>(ui.Find(L"switch")->GetInterface(L"TabLayout"));
  auto send = [&](const std::wstring& text) {
    const std::vector<char> buffer = BuildCopyDataBuffer(text);
    win::COPYDATASTRUCT data;
    data.cbData = kCopyDataBytes;
    data.lpData = const_cast<char*>(buffer.data());
    win::SendMessage(Hwnd(), win::WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    UiDriver::Pump();
  };
  log_.Clear();
  send(L"");
  EXPECT_TRUE(log_.Calls().empty());  // an empty text changes nothing

  send(L"qiro kivoqiro://&play=http://127.0.0.1:17080/v/1.html");
  EXPECT_EQ(1, tabs->GetCurSel());
  EXPECT_EQ(std::vector<std::wstring>{L"download.AddByUrl http://127.0.0.1:17080/v/1.html"},
            log_.Matching(L"download.AddByUrl"));
  ASSERT_TRUE(PumpUntil([] { return HasCode(kStatDownloadFromCommandLine); }));

  send(L"qiro picurl=/p/a.jpg|/");
  EXPECT_EQ(3, tabs->GetCurSel());
  EXPECT_EQ(std::vector<std::wstring>{L"photo.AddPhotos /p/a.jpg| 1"},
            log_.Matching(L"photo.AddPhotos"));
  ASSERT_TRUE(PumpUntil([] { return HasCode(kStatFilesFromCommandLine); }));

  // "/" alone is a list of one entry: the photo tab and its picker, with no path.
  ASSERT_TRUE(ui.Click(L"videoupload"));
  log_.Clear();
  send(L"kivoqiro://&picurl=/");
  EXPECT_EQ(3, tabs->GetCurSel());
  EXPECT_EQ(std::vector<std::wstring>{L"photo.AddPhotos  1"}, log_.Matching(L"photo.AddPhotos"));

  send(L"qiro disable_by_updater");  // the updater does not run: ignored
  EXPECT_TRUE(win::IsWindowEnabled(Hwnd()));
  win::HANDLE updater = win::CreateEvent(nullptr, win::TRUE, win::FALSE, kUpdaterEventName);
  ASSERT_NE(nullptr, updater);
  send(L"qiro disable_by_updater");
  EXPECT_FALSE(win::IsWindowEnabled(Hwnd()));
  win::CloseHandle(updater);
}

TEST_F(MainWnd, DroppedFilesGoByTheirFilterAndTheTab) {
  Open();
  window_->FilterTexts().SetVideo(BuildFilterText(L"mp4,flv", kVideoFilterName));
  window_->FilterTexts().SetPhoto(BuildFilterText(L"jpg,png", kPhotoFilterName));
  for (const char* name : {"a.mp4", "B.MP4", "c.jpg", "d.txt", "x.m", "noext"}) {
    app_.Write(std::string("drop/") + name, "x");
  }
  std::filesystem::create_directories(app_.Path("drop/folder.mp4"));
  auto path = [&](const char* name) { return app_.WidePath(std::string("drop/") + name); };
  UiDriver ui = Ui();
  auto* tabs = static_cast<DuiLib::CTabLayoutUI*>(ui.Find(L"switch")->GetInterface(L"TabLayout"));

  const struct {
    const wchar_t* tab;
    std::vector<const char*> files;
    std::vector<std::wstring> expected;
    int tabAfter;
  } cases[] = {
      {L"videoupload",
       {"a.mp4", "d.txt", "folder.mp4", "x.m", "noext", "missing.mp4"},
       {L"upload.AddFiles " + path("a.mp4") + L"|"},
       0},
      {L"videodownload", {"a.mp4"}, {}, 1},
      {L"videotranform",
       {"a.mp4", "B.MP4"},
       {L"transform.AddFilesFromDialog " + path("a.mp4") + L"|" + path("B.MP4") + L"|"},
       2},
      {L"videodownload", {"c.jpg"}, {L"photo.AddPhotos " + path("c.jpg") + L"| 1"}, 3},
      {L"videoupload",
       {"a.mp4", "c.jpg"},
       {L"upload.AddFiles " + path("a.mp4") + L"|", L"photo.AddPhotos " + path("c.jpg") + L"| 1"},
       3},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(ui.Click(c.tab));
    log_.Clear();
    std::vector<std::wstring> files;
    for (const char* f : c.files) files.push_back(path(f));
    ASSERT_TRUE(win::DropFiles(Hwnd(), files, POINT{100, 300}));
    UiDriver::Pump();
    std::vector<std::wstring> adds = log_.Matching(L"upload.AddFiles");
    for (const auto& prefix : {L"transform.AddFiles", L"photo.AddPhotos"}) {
      for (auto& call : log_.Matching(prefix)) adds.push_back(call);
    }
    EXPECT_EQ(c.expected, adds) << c.files.size();
    EXPECT_EQ(c.tabAfter, tabs->GetCurSel());
  }
}

TEST_F(MainWnd, ClicksOpenTheSitesPagesAndCountThem) {
  Open();
  ASSERT_TRUE(PumpUntil([&] { return window_->StatisticsSlot().threadId != 0; }));
  UiDriver ui = Ui();
  LoginSession::SetMemberId(L"demo");
  ASSERT_TRUE(ui.Click(L"help"));
  ASSERT_TRUE(ui.Click(L"feedback"));
  ASSERT_TRUE(ui.Click(L"register"));
  ASSERT_TRUE(ui.Click(L"logo2home"));
  ui.Find(L"loginOk")->SetVisible(true);
  ASSERT_TRUE(ui.Click(L"nickname"));
  LoginSession::SetMemberId(L"a.b/c");  // not a host name: the site's own
  ASSERT_TRUE(ui.Click(L"nickname"));
  std::vector<std::wstring> opened;
  for (const auto& e : shell_->Executions())
    opened.push_back(e.file + L" " + std::to_wstring(e.show));
  EXPECT_EQ((std::vector<std::wstring>{
                L"http://127.0.0.1:9/help/qiro/faq.html 5", L"http://127.0.0.1:9/index.php?cid=3 5",
                L"http://127.0.0.1:9/reg/ 1", L"http://127.0.0.1:9/ 1",
                L"http://demo.devsite.qiro 5", L"http://www.devsite.qiro 5"}),
            opened);
  ASSERT_TRUE(PumpUntil([] { return HasCode(kStatHelpOpened) && HasCode(kStatFeedbackOpened); }));
}

TEST_F(MainWnd, DownloadFieldsClearAndTheDialogsOfTheTitleBar) {
  int logins = 0, settings = 0;
  MainWndOptions options = Options();
  options.loginDialog = [&](HWND) {
    ++logins;
    return 0;
  };
  options.settingsDialog = [&](HWND) { ++settings; };
  Open(std::move(options));
  ASSERT_TRUE(PumpUntil([&] { return window_->StatisticsSlot().threadId != 0; }));
  UiDriver ui = Ui();
  ASSERT_TRUE(ui.Click(L"videodownload"));
  ui.Find(L"play_address")->SetVisible(true);
  ui.Find(L"download_ok")->SetVisible(true);
  ui.Find(L"play_address")->SetText(L"not an address");
  ASSERT_TRUE(ui.Click(L"download_ok"));
  ui.Find(L"play_address")->SetText(L"http://127.0.0.1:17080/v/2.html");
  ASSERT_TRUE(ui.Click(L"download_ok"));
  EXPECT_EQ(std::vector<std::wstring>{L"download.AddByUrl http://127.0.0.1:17080/v/2.html"},
            log_.Matching(L"download.AddByUrl"));

  ui.Find(L"clear")->SetVisible(true);
  ui.Find(L"clear")->SetEnabled(true);
  ASSERT_TRUE(ui.Click(L"clear"));
  EXPECT_EQ(std::vector<std::wstring>{L"download.ClearFinished"},
            log_.Matching(L"download.ClearFinished"));
  EXPECT_FALSE(ui.IsEnabled(L"clear"));  // the list enables it again when it has finished rows
  ASSERT_TRUE(ui.Click(L"videoupload"));
  ASSERT_TRUE(ui.Click(L"clear"));
  EXPECT_EQ(1u, log_.Matching(L"upload.ClearFinished").size());
  EXPECT_TRUE(ui.IsEnabled(L"clear"));

  ASSERT_TRUE(ui.Click(L"login"));
  ASSERT_TRUE(ui.Click(L"setting"));
  EXPECT_EQ(1, logins);
  EXPECT_EQ(1, settings);
  ASSERT_TRUE(PumpUntil([] {
    return HasCode(kStatDownloadFromAddressField) && HasCode(kStatClearClicked) &&
           HasCode(kStatLoginClicked) && HasCode(kStatSettingsClosed);
  }));
  int sixteen = 0;
  for (int c : Codes()) sixteen += c == kStatDownloadFromAddressField;
  EXPECT_EQ(1, sixteen);  // the text that was no address added nothing and counted nothing
}

TEST_F(MainWnd, SenderlessStatisticsAreForwardedAndOthersAreNot) {
  Open();
  ASSERT_TRUE(PumpUntil([&] { return window_->StatisticsSlot().threadId != 0; }));
  DuiLib::CPaintManagerUI& pm = window_->PaintManager();
  pm.SendNotify(pm.FindControl(L"help"), L"statistics", 5);
  for (int code : {3, 1, 4}) {
    std::thread([&pm, code] { pm.SendNotify(nullptr, L"statistics", code); }).join();
  }
  ASSERT_TRUE(PumpUntil([] { return Codes().size() >= 3; }));
  EXPECT_EQ((std::vector<int>{3, 1, 4}), Codes());
}

// The right button's menu only on the upload tab (its own tab: the next test), and a double
// click on the frame never maximises the window, which a plain window of its style does.
TEST_F(MainWnd, RightButtonElsewhereAndDoubleClickOnTheFrameDoNothing) {
  Open();
  NotificationRecorder seen(window_->PaintManager());
  ASSERT_TRUE(Ui().Click(L"videodownload"));
  seen.Clear();
  win::SendMessage(Hwnd(), win::WM_RBUTTONUP, 0, 0);
  EXPECT_EQ(L"", seen.Joined());
  EXPECT_EQ(0, win::SendMessage(Hwnd(), win::WM_NCLBUTTONDBLCLK, win::HTCAPTION, 0));
  EXPECT_FALSE(win::IsZoomed(Hwnd()));

  win::WNDCLASSW plainClass{};
  plainClass.lpfnWndProc = win::DefWindowProc;
  plainClass.lpszClassName = L"QiroPlainWindow";
  win::RegisterClass(&plainClass);
  const HWND plain = win::CreateWindowEx(0, L"QiroPlainWindow", L"plain", win::WS_OVERLAPPEDWINDOW,
                                         0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, plain);
  win::ShowWindow(plain, win::SW_SHOW);
  win::SendMessage(plain, win::WM_NCLBUTTONDBLCLK, win::HTCAPTION, 0);
  EXPECT_TRUE(win::IsZoomed(plain));
  win::DestroyWindow(plain);
}

TEST_F(MainWnd, SettingChangedAndUploadMenuNotifications) {
  Open();
  NotificationRecorder seen(window_->PaintManager());
  win::SendMessage(Hwnd(), kSettingChangedMessage, 0, 0);
  EXPECT_EQ(L"setting_changed:", seen.Joined());
  ASSERT_TRUE(Ui().Click(L"videoupload"));
  seen.Clear();
  win::SendMessage(Hwnd(), win::WM_RBUTTONUP, 0, 0);
  EXPECT_EQ(L"vupload_menu:", seen.Joined());
}

TEST_F(MainWnd, IdleExitEndsTheProcessWithOneAfterStoppingEverything) {
  Open();
  ASSERT_TRUE(PumpUntil([&] { return window_->StatisticsSlot().threadId != 0; }));
  LoginSession::SetCookies(L"member_id=x");
  // A worker reads the session while the client ends: it gets a whole text or an empty one.
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    while (!stop) {
      const std::wstring cookies = LoginSession::Cookies();
      EXPECT_TRUE(cookies.empty() || cookies == L"member_id=x");
    }
  });
  win::PostMessage(Hwnd(), win::WM_CLOSE, 0, 0);
  UiDriver::Pump();
  stop = true;
  worker.join();
  EXPECT_EQ(std::vector<int>{1}, endCodes_);
  EXPECT_TRUE(win::ShellDialogLog().empty());  // no question
  EXPECT_FALSE(win::IsWindowVisible(Hwnd()));
  EXPECT_FALSE(window_->IsRunning());
  EXPECT_EQ(L"", LoginSession::Cookies());
  EXPECT_TRUE(UiDriver::QuitSeen());
  ASSERT_TRUE(PumpUntil([] { return StatisticsRecord::Instance().quits == 1; }));
}

TEST_F(MainWnd, BusyExitAsksAndCancelKeepsRunning) {
  Open();
  download_->idle = false;
  int boxes = 0;
  uitest::OnWindowInit answer([&](DuiLib::CPaintManagerUI& pm) {
    ++boxes;
    UiDriver box(pm, false);
    EXPECT_EQ(L"关闭提示", box.Text(L"caption"));
    EXPECT_EQ(L"有任务正在执行，是否关闭qiro?", box.Text(L"msg"));
    box.Click(L"cancle");
  });
  // Escape, Alt+F4 and the close button all ask.
  UiDriver ui = Ui();
  ui.PressKey(win::VK_ESCAPE);
  ui.PressKey(win::VK_F4, DuiLib::testing::kAlt);
  ASSERT_TRUE(ui.Click(L"closebtn"));
  EXPECT_EQ(3, boxes);
  EXPECT_TRUE(endCodes_.empty());
  EXPECT_TRUE(win::IsWindowVisible(Hwnd()));
  EXPECT_FALSE(UiDriver::QuitSeen());
}

TEST_F(MainWnd, SystemMenuCloseEndsTheLoopWithoutTheQuestion) {
  Open();
  upload_->idle = false;
  win::SendMessage(Hwnd(), win::WM_SYSCOMMAND, win::SC_CLOSE, 0);
  UiDriver::Pump();
  EXPECT_TRUE(UiDriver::QuitSeen());
  EXPECT_TRUE(endCodes_.empty());
  EXPECT_TRUE(win::IsWindow(Hwnd()));
}

TEST_F(MainWnd, ShutdownWhenIdleOnlyWithThePowerOffChosenAndEveryListIdle) {
  Open();
  ASSERT_TRUE(PumpUntil([&] { return window_->StatisticsSlot().threadId != 0; }));
  DuiLib::CPaintManagerUI& pm = window_->PaintManager();
  LoginSession::SetCookies(L"member_id=x");
  pm.SendNotify(nullptr, L"shutdown");  // not chosen
  ASSERT_TRUE(Ui().Click(L"shutdown1"));
  EXPECT_TRUE(Ui().IsShown(L"shutdown2"));
  photo_->idle = false;
  std::thread([&pm] { pm.SendNotify(nullptr, L"shutdown"); }).join();  // a list is busy
  EXPECT_TRUE(shell_->PowerOffs().empty());
  photo_->idle = true;
  std::thread([&pm] { pm.SendNotify(nullptr, L"shutdown"); }).join();
  const auto offs = shell_->PowerOffs();
  ASSERT_EQ(1u, offs.size());
  EXPECT_EQ(5u, offs[0].flags);
  EXPECT_EQ(0x80020003u, offs[0].reason);
  EXPECT_EQ(L"", LoginSession::Cookies());
  EXPECT_FALSE(window_->IsRunning());
  ASSERT_TRUE(PumpUntil([] { return StatisticsRecord::Instance().quits == 1; }));
  EXPECT_TRUE(HasCode(kStatShutdownAfterTasks));  // sent before the thread's quit
}

TEST_F(MainWnd, RefusedShutdownPrivilegeKeepsTheMachineRunning) {
  Open();
  shell_->RefusePrivilege(win::SE_SHUTDOWN_NAME);
  ASSERT_TRUE(Ui().Click(L"shutdown1"));
  LoginSession::SetCookies(L"member_id=x");
  window_->PaintManager().SendNotify(nullptr, L"shutdown");
  EXPECT_TRUE(shell_->PowerOffs().empty());
  EXPECT_EQ(L"member_id=x", LoginSession::Cookies());
}

TEST_F(MainWnd, DestroyedWindowWaitsForARunningSaveBeforeTheListsGo) {
  win::ManualClock clock;
  win::ScopedClock useClock(clock);
  std::atomic<bool> inSave{false}, release{false};
  Open();
  transform_->onSave = [&] {
    inSave = true;
    for (int i = 0; i < 1000 && !release; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    log_.Add(L"save ended");
  };
  ASSERT_TRUE(window_->IsRunning());
  for (int i = 0; i < 2000 && !inSave; ++i) {
    clock.Advance(std::chrono::milliseconds(2000));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(inSave);
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1800));  // past the stop's bound
    release = true;
  });
  window_.reset();
  releaser.join();
  const auto calls = log_.Calls();
  auto at = [&](const std::wstring& call) {
    return std::find(calls.begin(), calls.end(), call) - calls.begin();
  };
  EXPECT_LT(at(L"save ended"), at(L"transform.destroyed"));
  EXPECT_LT(at(L"photo.destroyed"),
            at(L"upload.destroyed"));  // photo, conversion, download, upload
  EXPECT_LT(at(L"transform.destroyed"), at(L"download.destroyed"));
}

// The statistics thread ends, and is waited for however long that takes, before any list goes:
// its configuration fetch writes into them.
TEST_F(MainWnd, DestroyedWindowEndsTheStatisticsThreadBeforeTheListsGo) {
  static uitest::CallLog* log = nullptr;
  static std::atomic<bool> began{false};
  log = &log_;
  began = false;
  MainWndOptions options = Options();
  // A fetch that goes on writing for a while after the stop was asked, past its bound.
  options.statisticsThread = [](void* parameter) -> win::DWORD {
    auto* context = static_cast<StatisticsContext*>(parameter);
    began = true;
    while (win::CheckPoint()) win::Sleep(1);
    for (int i = 0; i < 30; ++i) {
      context->config.setPhotoServer(PhotoServer{L"late", L"21", 1});
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    log->Add(L"statistics ended");
    return 0;
  };
  const win::DWORD savedBound = win::ThreadStopTimeout();
  win::SetThreadStopTimeout(50);
  Open(std::move(options));
  ASSERT_TRUE(PumpUntil([&] { return began.load(); }));
  window_.reset();
  win::SetThreadStopTimeout(savedBound);
  const auto calls = log_.Calls();
  auto at = [&](const std::wstring& call) {
    return std::find(calls.begin(), calls.end(), call) - calls.begin();
  };
  ASSERT_LT(at(L"statistics ended"), static_cast<std::ptrdiff_t>(calls.size()));
  EXPECT_LT(at(L"statistics ended"), at(L"photo.destroyed"));
  EXPECT_EQ(30u, log_.Matching(L"photo.SetPhotoServer late:21").size());
}

// A task of the list base that RenderRowStatus can draw.
struct RowTask {
  int state = 0;
  std::wstring message;
};

// What a list on the real list base heard, kept outside it so that it can be read after the
// list is gone.
struct Hearing {
  std::atomic<int> heard{0};
  std::atomic<bool> dying{false}, heardWhileDying{false}, senderDone{false};
};

// An upload list on the real list base whose destruction takes a while (its tasks go one by
// one) while another list's worker keeps reporting.
class SlowlyDestroyedList : public uitest::FakeUploadList, public IListContorlUI<RowTask> {
 public:
  SlowlyDestroyedList(uitest::CallLog& log, DuiLib::CPaintManagerUI& pm, Hearing* hearing)
      : FakeUploadList(log), IListContorlUI<RowTask>(&pm), hearing_(hearing) {}
  ~SlowlyDestroyedList() override {
    hearing_->dying = true;
    for (int i = 0; i < 2000 && !hearing_->senderDone; ++i) win::Sleep(5);
  }
  void Notify(DuiLib::TNotifyUI&) override {
    ++hearing_->heard;
    if (hearing_->dying) hearing_->heardWhileDying = true;
  }

 private:
  Hearing* hearing_;
};

// The main window detaches every list before it destroys any: a list half destroyed hears no
// notification of the others' workers.
TEST_F(MainWnd, AListBeingDestroyedHearsNoNotification) {
  Hearing hearing;
  MainWndOptions options = Options();
  options.lists = [&](DuiLib::CPaintManagerUI& pm) {
    ListControllers lists;
    lists.upload = std::make_unique<SlowlyDestroyedList>(log_, pm, &hearing);
    return lists;
  };
  Open(std::move(options));
  DuiLib::CPaintManagerUI* pm = &window_->PaintManager();
  std::thread worker([&] {
    // Before the window goes, and on while the list is being destroyed.
    for (int whileDying = 0; whileDying < 20;) {
      pm->SendNotify(nullptr, L"success", 0, 0);
      if (hearing.dying) ++whileDying;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    hearing.senderDone = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return hearing.heard > 0; }));  // it does hear them
  window_.reset();
  worker.join();
  EXPECT_FALSE(hearing.heardWhileDying);
}

// Workers report "statistics" and "shutdown" while the window starts its statistics thread;
// the codes posted once it runs reach it.
TEST_F(MainWnd, WorkersPostCodesAndAskToShutDownWhileTheWindowStarts) {
  window_ = std::make_unique<CMainWnd>(Options());
  DuiLib::CPaintManagerUI* pm = &window_->PaintManager();
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w) {
    workers.emplace_back([&, w] {
      while (!stop) {
        pm->SendNotify(nullptr, w == 0 ? L"shutdown" : L"statistics", kStatClearClicked, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ASSERT_NE(nullptr,
            window_->Create(nullptr, kMainWindowTitle, win::WS_OVERLAPPEDWINDOW | 0x10, 0));
  window_->ShowWindow();
  ASSERT_TRUE(PumpUntil([&] { return window_->StatisticsSlot().threadId != 0; }));
  EXPECT_TRUE(PumpUntil([] { return HasCode(kStatClearClicked); }));
  stop = true;
  for (auto& t : workers) t.join();
  EXPECT_TRUE(shell_->PowerOffs().empty());  // the power-off was never chosen
}

TEST_F(MainWnd, TimerSavesTheListsInItsOrder) {
  Open();
  log_.Clear();
  {
    win::ManualClock clock;  // the half-second rest after the saves passes at once
    win::ScopedClock useClock(clock);
    window_->OnTimer();
  }
  EXPECT_EQ((std::vector<std::wstring>{L"transform.SaveTasks", L"photo.SaveTasks",
                                       L"download.SaveTasks", L"upload.SaveTasks"}),
            log_.Calls());
}

TEST(MainWndHostLabel, OnlyPlainDnsLabelsMakeAHostName) {
  EXPECT_TRUE(IsPlainHostLabel(L"demo"));
  EXPECT_TRUE(IsPlainHostLabel(L"a-1"));
  EXPECT_TRUE(IsPlainHostLabel(std::wstring(63, L'a')));
  for (const wchar_t* bad : {L"", L"-a", L"a-", L"a.b", L"a/b", L"a b", L"用户", L"a@b", L"a:80"}) {
    EXPECT_FALSE(IsPlainHostLabel(bad)) << bad;
  }
  EXPECT_FALSE(IsPlainHostLabel(std::wstring(64, L'a')));
}

}  // namespace
}  // namespace core
