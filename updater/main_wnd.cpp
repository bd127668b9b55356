#include "updater/main_wnd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cwchar>

#include "client/core/app_dir.h"
#include "client/core/instance_markers.h"
#include "client/core/statistics.h"
#include "client/core/text.h"
#include "platform/cmdline.h"
#include "platform/file.h"
#include "platform/handle.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "updater/client_process.h"
#include "updater/digest.h"
#include "updater/downloader.h"
#include "updater/update_check.h"

namespace updater {

namespace {

DuiLib::CControlUI* Control(DuiLib::CPaintManagerUI& manager, const wchar_t* name) {
  return manager.FindControl(name);
}

void DeletePackage(const std::wstring& path) { ::unlink(core::PathToOs(path).c_str()); }

}  // namespace

// ---- the document host ----

win::HRESULT CCustomBrowse::ShowContextMenu(win::DWORD, const win::POINT*) { return win::S_OK; }

win::HRESULT CCustomBrowse::TranslateAccelerator(const win::MSG*) { return win::S_OK; }

// ---- helpers ----

std::wstring FormatVersionLabel(unsigned version) {
  wchar_t text[64];
  std::swprintf(text, sizeof text / sizeof text[0], L"v%u.%u.%u.%u", version / 10000,
                (version % 10000) / 1000, (version % 1000) / 100, version % 100);
  return text;
}

std::int64_t GetLocalFileSize(const std::wstring& path) {
  const int fd = ::open(core::PathToOs(path).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat info {};
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  ::close(fd);
  return regular ? static_cast<std::int64_t>(info.st_size) : 0;
}

bool RunPackage(const std::wstring& path) {
  if (::chmod(core::PathToOs(path).c_str(), 0700) != 0) return false;
  std::wstring command = win::QuoteArgument(path);
  win::STARTUPINFOW startup;
  win::PROCESS_INFORMATION started;
  if (!win::CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, win::FALSE, 0, nullptr,
                           nullptr, &startup, &started)) {
    return false;
  }
  win::CloseHandle(started.hThread);
  win::CloseHandle(started.hProcess);
  return true;
}

// ---- the window ----

MainWnd::MainWnd(win::HWND owner, MainWndOptions options)
    : owner_(owner), options_(std::move(options)) {
  cancel_ = win::CreateEvent(nullptr, win::TRUE, win::FALSE, kCancelEventName);
  SetProcessEnd(options_.endProcess);
}

MainWnd::~MainWnd() {
  if (cancel_) win::SetEvent(cancel_);
  if (worker_) {
    win::DWORD code = 0;
    if (win::GetExitCodeThread(worker_, &code) && code == win::STILL_ACTIVE) {
      win::TerminateThread(worker_, 1);
    }
    win::CloseHandle(worker_);
  }
  if (cancel_) win::CloseHandle(cancel_);
  if (browser_) browser_->Release();
  if (win::IsWindow(m_hWnd)) {
    win::KillTimer(m_hWnd, kShowTimerId);
    win::DestroyWindow(m_hWnd);
  }
}

win::HWND MainWnd::CreateUpdateWindow() {
  return Create(owner_, core::kUpdaterWindowTitle, win::WS_OVERLAPPEDWINDOW, 0, 0, 0, kWindowWidth,
                kWindowHeight);
}

void MainWnd::ShowUpdateWindow() {
  if (!CreateUpdateWindow()) return;
  const std::wstring client = core::GetAppDir() + L"qiro.exe";
  if (TheUpdateInfo().force && win::GetFileAttributesW(win::ResolveProgramPath(client).c_str()) !=
                                   win::INVALID_FILE_ATTRIBUTES) {
    win::ShellExecuteW(nullptr, L"open", client.c_str(), L"disable_by_updater", nullptr,
                       win::SW_SHOW);
  }
  if (owner_) win::EnableWindow(owner_, win::FALSE);
  win::RECT window{};
  win::RECT work{};
  win::GetWindowRect(m_hWnd, &window);
  win::SystemParametersInfo(win::SPI_GETWORKAREA, 0, &work, 0);
  win::SetWindowPos(m_hWnd, win::HWND_TOPMOST, (work.right - window.right) / 2,
                    (work.bottom - window.bottom) / 2, 0, 0,
                    win::SWP_NOSIZE | win::SWP_NOOWNERZORDER);
  ShowModal();
}

win::LRESULT MainWnd::OnCreate(win::UINT, win::WPARAM, win::LPARAM, bool&) {
  // A skin without the layout makes no window (one nobody could read or close).
  if (!BuildOwnLayout(L"updater.xml", false)) return -1;
  SetIcon(kUpdaterIcon);
  return 1;
}

void MainWnd::Notify(DuiLib::TNotifyUI& msg) {
  const std::wstring name = msg.pSender ? msg.pSender->GetName() : std::wstring();
  if (msg.sType == DuiLib::DUI_MSGTYPE_WINDOWINIT) {
    OpenReleaseNotes();
    DuiLib::CControlUI* local = Control(m_PaintManager, L"local_version");
    DuiLib::CControlUI* remote = Control(m_PaintManager, L"remote_version");
    if (local && remote) {
      local->SetText(FormatVersionLabel(TheVersions().installed));
      remote->SetText(FormatVersionLabel(TheVersions().offered));
    }
    win::SetTimer(m_hWnd, kShowTimerId, kShowTimerMs, nullptr);
  } else if (msg.sType == DuiLib::DUI_MSGTYPE_CLICK) {
    if (name == L"close" || name == L"next_time") {
      PostMessage(win::WM_CLOSE);
    } else if (name == L"update_now") {
      StartDownload(msg.pSender);
    }
  } else if (msg.sType == L"progress_callback") {
    if (!progress_) {
      DuiLib::CControlUI* bar = Control(m_PaintManager, L"download_progress");
      progress_ = bar ? static_cast<DuiLib::CProgressUI*>(bar->GetInterface(L"Progress")) : nullptr;
    }
    if (progress_) progress_->SetValue(static_cast<int>(msg.wParam));
  }
}

void MainWnd::StartDownload(DuiLib::CControlUI* button) {
  DuiLib::CControlUI* welcome = Control(m_PaintManager, L"welcome");
  DuiLib::CControlUI* versions = Control(m_PaintManager, L"version_show");
  DuiLib::CControlUI* tip = Control(m_PaintManager, L"show_download_tip");
  DuiLib::CControlUI* progress = Control(m_PaintManager, L"progress_show");
  if (welcome && versions && tip && progress) {
    welcome->SetVisible(false);
    versions->SetVisible(false);
    tip->SetVisible(true);
    progress->SetVisible(true);
  }
  button->SetEnabled(false);
  worker_ = win::CreateThread(nullptr, 0, UpdateWorker, this, 0, nullptr);
}

void MainWnd::OpenReleaseNotes() {
  if (browser_) return;
  DuiLib::CControlUI* control = Control(m_PaintManager, L"web_link");
  auto* host =
      control ? static_cast<DuiLib::CActiveXUI*>(control->GetInterface(L"ActiveX")) : nullptr;
  if (!host || host->GetControl(&browser_) != win::S_OK || !browser_) {
    browser_ = nullptr;
    return;
  }
  const std::wstring notes = ReleaseNotesUrl();
  if (!notes.empty()) browser_->Navigate(notes);
  DuiLib::IHTMLDocument2* document = nullptr;
  if (browser_->get_Document(&document) == win::S_OK && document) {
    document->SetUIHandler(static_cast<CCustomBrowse*>(this));
    document->Release();
  }
}

void MainWnd::OnTimer() {
  if (shown_ || !browser_) return;
  DuiLib::IHTMLDocument2* document = nullptr;
  if (browser_->get_Document(&document) != win::S_OK || !document) return;
  document->SetUIHandler(static_cast<CCustomBrowse*>(this));
  document->Release();
  browser_->Refresh();
  ShowWindow(true, true);
  win::UpdateWindow(m_hWnd);
  win::KillTimer(m_hWnd, kShowTimerId);
  shown_ = true;
}

win::LRESULT MainWnd::HandleCustomMessage(win::UINT uMsg, win::WPARAM wParam, win::LPARAM,
                                          bool& bHandled) {
  if (uMsg == win::WM_CLOSE) {
    if (TheUpdateInfo().force) KillClientProcess(owner_);
    if (cancel_) win::SetEvent(cancel_);
    win::KillTimer(m_hWnd, kShowTimerId);
    bHandled = true;
    EndProcess(1);  // a running download ends with the process
    return 0;
  }
  if (uMsg == win::WM_TIMER && wParam == kShowTimerId) {
    OnTimer();
    bHandled = true;
    return 0;
  }
  bHandled = false;
  return 0;
}

// ---- the download ----

win::DWORD MainWnd::UpdateWorker(void* parameter) {
  if (auto* window = static_cast<MainWnd*>(parameter)) window->RunWorker();
  return 0;
}

namespace {

// Nothing runs unless the description named a well-formed digest and the file has it.
bool IsOfferedDigest(const std::wstring& digest) {
  const std::wstring& expected = TheUpdateInfo().packageMd5;
  return IsMd5Hex(expected) && digest == expected;
}

}  // namespace

bool MainWnd::PackageMatches(const std::wstring& path) const {
  Md5Digest digest(path, 1);
  return digest.Compute() && IsOfferedDigest(digest.GetDigest());
}

void MainWnd::RunWorker() {
  SendStatisticsPing(core::kStatUpdaterDownload);
  const std::wstring address = TheUpdateInfo().packageUrl;
  const std::wstring path = PackagePath();
  auto run = [this, &path] {
    if (options_.runPackage) {
      options_.runPackage(path);
    } else {
      RunPackage(path);
    }
  };
  if (IsOnUpdateHost(address) && !path.empty()) {
    CurlDownloader downloader;
    downloader.RestrictToOrigin(UpdateAddress(L"/"));
    core::TransferContext context;
    context.localPath = path;
    context.remotePath = address;
    remoteSize_ = downloader.QueryRemoteSize(address);
    context.remoteSize = remoteSize_;
    localSize_ = GetLocalFileSize(path);
    context.progressCallback = OnDownloadProgress;
    context.progressData = this;

    bool done = false;
    if (localSize_ == remoteSize_) {
      Md5Digest digest(path, 1);
      if (digest.Compute()) {
        if (IsOfferedDigest(digest.GetDigest())) {
          run();
          done = true;
        } else {
          DeletePackage(path);
          localSize_ = 0;
        }
      }  // a file that cannot be read is downloaded onto as it is
    } else {
      DeletePackage(path);
      localSize_ = 0;
    }
    if (!done) {
      int result = -1;
      for (int attempt = 0; attempt < kPackageDownloadAttempts && result != CURLE_OK; ++attempt) {
        result = downloader.DownloadWithProgress(&context);
      }
      if (result == CURLE_OK && PackageMatches(path)) run();
    }
  }
  PostMessage(win::WM_CLOSE);
}

int MainWnd::OnDownloadProgress(void* window, double downloadTotal, double downloadNow, double,
                                double) {
  auto* self = static_cast<MainWnd*>(window);
  if (!self) return 0;
  if (self->cancel_ && win::WaitForSingleObject(self->cancel_, 0) == win::WAIT_OBJECT_0) return -1;
  if (downloadTotal != 0 && downloadNow != 0) {
    const int percent = static_cast<int>(downloadNow * 100 / downloadTotal);
    if (percent != 0) {
      self->m_PaintManager.SendNotify(nullptr, L"progress_callback",
                                      static_cast<win::WPARAM>(percent), 0);
    }
  }
  return 0;
}

}  // namespace updater
