// CMainWnd: the client's only top-level window.
//
// It shows the layout "default.xml": a title bar with the login state, five tabs ("home" and
// the four task lists), a toolbar whose buttons follow the tab, and the tab pages in the tab
// layout "switch". It owns the four list controllers (client/core/ui/list_controllers.h), the
// home page, the tray icon and the tray menu; keeps its top corners round; hides into the
// tray when minimised; and every 2 s has the lists store their rows (its TimerJob).
//
// Start (OnCreate): the layout, the login labels from the cookie store, the home page in the
// browser control "ie", the `setting` table (and the work folders on a first start), the list
// controls bound to their controllers and the lists' rows restored, then the process's own
// command line, handled as a forwarded one. At "windowinit" it accepts dropped files, starts
// the statistics thread (which first fetches the upload-server configuration) and the timer job.
//
// Messages and notifications (see the .cpp for the tables): forwarded command lines
// (WM_COPYDATA), the login dialog's WM_USER+2, the settings dialog's WM_USER+1, the tray
// icon's WM_USER+5, dropped files, the toolbar's and title bar's clicks, tab changes, and the
// lists' sender-less "statistics" and "shutdown".
//
// Ending: every close path but the system menu's Close (Escape, Alt+F4, the close button, the
// tray menu's exit) goes through ConfirmExit, which asks first while a list is busy, then
// stops the timer job and the statistics thread, forgets the session, ends the client's own
// encoders and ends the process at once with exit code 1 (_exit: no static destructor runs
// beside threads that still work). The system menu's Close ends the message loop; the entry
// point then destroys the window, which stops the timer job and ends the statistics thread
// (waiting for both) and detaches every list from its notifications before the lists go.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "client/core/local_db.h"
#include "client/core/logout.h"
#include "client/core/server_config.h"
#include "client/core/setting_table.h"
#include "client/core/statistics.h"
#include "client/core/task_thread.h"
#include "client/core/timer_job.h"
#include "client/core/ui/command_line.h"
#include "client/core/ui/duiwnd.h"
#include "client/core/ui/list_controllers.h"
#include "client/core/ui/login.h"
#include "client/core/ui/shell_menu.h"
#include "platform/shell_ui.h"

namespace core {

// Messages the main window takes from its own dialogs and its tray icon.
constexpr UINT kSettingChangedMessage = win::WM_USER + 1;

// The tab pages, by index of the tab layout "switch".
enum MainTab : int {
  kTabVideoUpload = 0,
  kTabVideoDownload = 1,
  kTabVideoTransform = 2,
  kTabPhotoUpload = 3,
  kTabHome = 4,
};

// What the main window is made with; every part has the program's default.
struct MainWndOptions {
  // The four list controllers; empty: none yet.
  ListFactory lists;
  // The process's own command line, handled at creation.
  std::wstring commandLine;
  // The database of the `setting` table (null: LocalDb::Instance()).
  LocalDb* database = nullptr;
  // The settings dialog, run modally over the main window (empty: none).
  std::function<void(HWND owner)> settingsDialog;
  // The login dialog, run modally over the main window.
  std::function<int(HWND owner)> loginDialog;
  // The statistics thread's procedure (StatisticsThread) and the process's end (_exit).
  win::LPTHREAD_START_ROUTINE statisticsThread = nullptr;
  std::function<void(int code)> endProcess;
  // Bound of the logout request.
  win::DWORD logoutWaitMs = kLogoutWaitMs;
};

class CMainWnd : public uibase::CDUIWnd, public CCustomBrowse, public TimerJob {
 public:
  explicit CMainWnd(MainWndOptions options = MainWndOptions());
  ~CMainWnd() override;

  LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  void Notify(DuiLib::TNotifyUI& msg) override;
  void OnTimer() override;

  void InitContent();
  // Creates the `setting` table with its default row (and the work folders) when missing.
  SettingTableInit InitSettingTable();
  void BindListControls();
  void ShowTabPage(int index);
  void OnTabSelected(DuiLib::TNotifyUI& msg);
  void RefreshLoginState();
  void UpdateLoginLabels(bool loggedIn, const std::wstring& nickname);
  // Answers 1.
  int HandleCommandLine(const std::wstring& text);
  void OnDropFiles(win::HDROP drop);
  // Never answers true: the process ends. False when the member kept the client running.
  bool ConfirmExit();
  void ShutdownWhenIdle();
  bool Logout();

  // For the tests and the entry point.
  IVideoUploadList* UploadList() const { return lists_.upload.get(); }
  IVideoDownloadList* DownloadList() const { return lists_.download.get(); }
  IVideoTransformList* TransformList() const { return lists_.transform.get(); }
  IPhotoUploadList* PhotoList() const { return lists_.photo.get(); }
  CHomePage& HomePage() { return home_; }
  const win::NOTIFYICONDATAW& TrayData() const { return tray_; }
  ShellMenu* TrayMenu() const { return trayMenu_.get(); }
  FileFilterTexts& FilterTexts() { return filters_; }
  const TaskThread& StatisticsSlot() const { return statistics_; }
  void PostStatisticsCode(int code);

 private:
  class CommandTarget;

  DuiLib::CControlUI* Find(const wchar_t* name) const;
  DuiLib::CTabLayoutUI* Switch();
  int CurrentTab();
  // Selects a tab option and sends "selectchanged" from it once (as a click would).
  void SelectTab(const wchar_t* option);
  void OnClick(DuiLib::TNotifyUI& msg, bool& toBase);
  void AddDownloadFromField(const wchar_t* field);
  void OpenAddress(const std::wstring& address, int show);
  void ShowTrayMenu();
  LRESULT AfterLogin();
  void StopServices();
  void EndStatisticsThread();
  bool AllListsIdle();
  void EndProcess(int code);

  MainWndOptions options_;
  // Held by OnTimer while it saves; the destructor takes it to wait for a running save.
  std::mutex timerMutex_;
  bool listsGone_ = false;
  TaskThread statistics_;  // the user-interface thread's
  // The statistics thread's id for the threads that post codes to it (workers send
  // "statistics"); 0 before it starts and once it is ended.
  std::atomic<win::DWORD> statisticsThreadId_{0};
  StatisticsContext statisticsContext_;
  ListControllers lists_;
  CHomePage home_;
  win::NOTIFYICONDATAW tray_;
  std::unique_ptr<ShellMenu> trayMenu_;
  FileFilterTexts filters_;
  std::unique_ptr<CommandTarget> commandTarget_;

  // The list controls found by BindListControls, by tab index.
  DuiLib::CListUI* listControls_[5] = {};
  // Controls looked up once, for the life of the window.
  struct Toolbar {
    bool looked = false;
    DuiLib::CTabLayoutUI* tabs = nullptr;
    DuiLib::CControlUI* select = nullptr;
    DuiLib::CControlUI* selectPhoto = nullptr;
    DuiLib::CControlUI* downloadOk = nullptr;
    DuiLib::CControlUI* playAddress = nullptr;
    DuiLib::CControlUI* clear = nullptr;
    DuiLib::CControlUI* operatorBar = nullptr;
  } toolbar_;
  bool switchLooked_ = false;
  DuiLib::CTabLayoutUI* switch_ = nullptr;
  std::mutex shutdownMutex_;  // guards the two below
  bool shutdownLooked_ = false;
  DuiLib::CControlUI* shutdown2_ = nullptr;
};

// A member id that is one plain DNS label (letters, digits, inner hyphens, at most 63).
bool IsPlainHostLabel(const std::wstring& text);

}  // namespace core
