#include "updater/win_main.h"

#include <curl/curl.h>

#include "client/core/app_dir.h"
#include "client/core/instance_markers.h"
#include "platform/com.h"
#include "platform/handle.h"
#include "platform/shell_ui.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "updater/client_process.h"
#include "updater/update_check.h"

namespace updater {

namespace {

void BringToFront(win::HWND window) {
  if (!window || !win::IsWindow(window)) return;
  win::ShowWindow(window, win::SW_SHOWNORMAL);
  win::BringWindowToTop(window);
  win::SetForegroundWindow(window);
}

win::HWND RunningUpdateWindow() {
  return win::FindWindowW(core::kMainWindowClass, core::kUpdaterWindowTitle);
}

}  // namespace

void HandleCommandLineWithoutUpdate(const std::wstring& commandLine) {
  if (commandLine.empty() || commandLine.rfind(L"update", 0) == 0) return;
  win::MessageBoxW(nullptr, L"没有可用更新", L"升级提示", win::MB_OK | win::MB_ICONINFORMATION);
}

int RunUpdater(const std::wstring& commandLine, MainWndOptions options) {
  if (!CheckForUpdate()) {
    HandleCommandLineWithoutUpdate(commandLine);
    return 1;
  }
  const win::HWND running = RunningUpdateWindow();
  win::HANDLE marker = win::OpenEvent(win::EVENT_ALL_ACCESS, win::FALSE, core::kUpdaterEventName);
  if (!marker) {
    marker = win::CreateEvent(nullptr, win::TRUE, win::FALSE, core::kUpdaterEventName);
    // Two updaters that looked at the same moment: the later one to make it gives way.
    if (marker && win::GetLastError() == win::ERROR_ALREADY_EXISTS) {
      win::CloseHandle(marker);
      BringToFront(RunningUpdateWindow());
      return 1;
    }
  } else {
    win::CloseHandle(marker);
    BringToFront(running);
    return 1;
  }

  DuiLib::CPaintManagerUI::SetInstance(nullptr);
  DuiLib::CPaintManagerUI::SetResourcePath(core::GetAppDir() + L"skin");
  DuiLib::CPaintManagerUI::SetResourceZip(L"qiroRes.ui");
  if (win::FAILED(win::CoInitialize(nullptr))) {
    if (marker) win::CloseHandle(marker);
    return 0;
  }
  curl_global_init(CURL_GLOBAL_WIN32);

  auto* window = new MainWnd(WaitForClientWindow(), std::move(options));
  window->ShowUpdateWindow();

  curl_global_cleanup();
  win::CoUninitialize();
  delete window;
  if (marker) win::CloseHandle(marker);
  return 0;
}

int WinMain(win::HINSTANCE, win::HINSTANCE, const std::wstring& commandLine, int) {
  return RunUpdater(commandLine);
}

}  // namespace updater
