// MainWnd: the update window, and the package download behind its "update now" button.
//
// A small skinned window over "updater.xml" (class "nesa", title "updater", 330 x 257, top-most,
// centred in the work area, owned by the client's window when one was found). It shows the
// release notes of the update host in the kit's browser ("web_link"), the installed and the
// offered version as "v%d.%d.%d.%d" ("local_version", "remote_version": 20900 is v2.0.9.0) and
// three buttons:
//   "update_now"  hides "welcome" and "version_show", shows "show_download_tip" and
//                 "progress_show", disables itself and starts UpdateWorker on a thread;
//   "next_time", "close"  post WM_CLOSE.
// Every close (these buttons, Alt+F4, the worker's end) ends the process with 1; a forced
// update first ends the client (KillClientProcess). The system menu's Close posts a quit
// message instead, which ends the process with 1 too, without ending the client. A forced
// update also starts the program folder's "qiro.exe disable_by_updater" as the window opens,
// so that the running client disables its main window. Enter and Escape do nothing here.
//
// UpdateWorker sends statistics code 21, then makes the package in the temporary folder the
// offered one: a file as long as the update host reports whose digest matches runs at once;
// otherwise the file goes and up to 3 downloads with progress fetch it anew from the update
// host ("progress_callback" notifications, the percentage in wParam, never 0). The package runs
// only when its MD5 equals the description's 32 lower-case hex digits: it is made executable
// by its owner alone (0700) and started directly with its path as its only argument, never
// through a shell or the desktop's opener. Then the worker posts WM_CLOSE. Setting the named
// event "nesa_updater_event" makes a running download stop (the progress callback answers -1).
#pragma once

#include <functional>
#include <string>

#include "client/core/progress.h"
#include "client/core/ui/custom_browse.h"
#include "updater/wnd_base.h"

namespace updater {

// The cancel event of the package download.
inline constexpr const wchar_t* kCancelEventName = L"nesa_updater_event";
constexpr win::UINT_PTR kShowTimerId = 1;
constexpr win::UINT kShowTimerMs = 1000;
constexpr win::UINT kUpdaterIcon = 102;
constexpr int kWindowWidth = 330;
constexpr int kWindowHeight = 257;
constexpr int kPackageDownloadAttempts = 3;

// The document host of the release notes: the page gets no context menu and no accelerator
// keys (both answer S_OK); everything else is the client's host.
class CCustomBrowse : public core::CCustomBrowse {
 public:
  win::HRESULT ShowContextMenu(win::DWORD id, const win::POINT* pt) override;
  win::HRESULT TranslateAccelerator(const win::MSG* msg) override;
};

// "v%d.%d.%d.%d" of v / 10000, (v mod 10000) / 1000, (v mod 1000) / 100 and v mod 100.
std::wstring FormatVersionLabel(unsigned version);
// The size of a file that can be opened for reading and writing; 0 otherwise.
std::int64_t GetLocalFileSize(const std::wstring& path);
// Makes the package executable by its owner alone and starts it with its path as the only
// argument; false when either fails.
bool RunPackage(const std::wstring& path);

struct MainWndOptions {
  // How the process ends (empty: win::ExitProcess).
  std::function<void(win::UINT code)> endProcess;
  // How a tested package is started (empty: RunPackage).
  std::function<bool(const std::wstring& path)> runPackage;
};

class MainWnd : public CWndBase, public CCustomBrowse {
 public:
  explicit MainWnd(win::HWND owner, MainWndOptions options = MainWndOptions());
  ~MainWnd() override;

  // Creates the window, starts the client's "disable_by_updater" when forced, disables the
  // owner, centres the window in the top-most band and runs ShowModal.
  void ShowUpdateWindow();
  // Creates the window at 0, 0 with its size (ShowUpdateWindow's first step); null on failure.
  win::HWND CreateUpdateWindow();

  win::LRESULT OnCreate(win::UINT uMsg, win::WPARAM wParam, win::LPARAM lParam,
                        bool& bHandled) override;
  win::LRESULT HandleCustomMessage(win::UINT uMsg, win::WPARAM wParam, win::LPARAM lParam,
                                   bool& bHandled) override;
  void Notify(DuiLib::TNotifyUI& msg) override;

  void OpenReleaseNotes();
  void OnTimer();

  // The worker's procedure: `parameter` is the window; answers 0.
  static win::DWORD UpdateWorker(void* parameter);
  // libcurl's progress callback of the package download: 0 to go on, -1 to stop.
  static int OnDownloadProgress(void* window, double downloadTotal, double downloadNow,
                                double uploadTotal, double uploadNow);

  std::int64_t RemoteSize() const { return remoteSize_; }
  std::int64_t LocalSize() const { return localSize_; }
  win::HANDLE WorkerThread() const { return worker_; }

 private:
  void StartDownload(DuiLib::CControlUI* button);
  void RunWorker();
  bool PackageMatches(const std::wstring& path) const;

  DuiLib::IWebBrowser2* browser_ = nullptr;
  std::int64_t remoteSize_ = 0;
  std::int64_t localSize_ = 0;
  win::HANDLE cancel_ = nullptr;
  win::HWND owner_ = nullptr;
  win::HANDLE worker_ = nullptr;
  MainWndOptions options_;
  DuiLib::CProgressUI* progress_ = nullptr;
  bool shown_ = false;
};

}  // namespace updater
