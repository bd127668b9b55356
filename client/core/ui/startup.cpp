#include "client/core/ui/startup.h"

#include <curl/curl.h>

#include "client/core/app_dir.h"
#include "client/core/net/login_session.h"
#include "platform/com.h"
#include "platform/handle.h"
#include "platform/shell.h"
#include "platform/sync.h"

namespace core {

namespace {

// WS_OVERLAPPEDWINDOW with the low bit 0x10 the client adds; OnCreate then replaces it.
constexpr DWORD kMainWindowStyle = win::WS_OVERLAPPEDWINDOW | 0x10;

}  // namespace

void StartUpdater() {
  const std::wstring updater = GetAppDir() + L"updater.exe";
  win::ShellExecuteW(nullptr, L"open", updater.c_str(), nullptr, nullptr, win::SW_SHOWNORMAL);
}

int RunClient(ClientStart start) {
  win::HANDLE marker = win::OpenEvent(win::EVENT_ALL_ACCESS, win::FALSE, kInstanceEventName);
  bool first = false;
  if (!marker) {
    // A marker that cannot be made (no private runtime folder) leaves this one the first.
    marker = win::CreateEvent(nullptr, win::TRUE, win::FALSE, kInstanceEventName);
    first = !marker || win::GetLastError() != win::ERROR_ALREADY_EXISTS;
  }
  if (!first) {
    ForwardToFirstInstance(start.commandLine);
    win::CloseHandle(marker);
    return 1;
  }

  StartUpdater();
  curl_global_init(CURL_GLOBAL_ALL);
  if (win::FAILED(win::CoInitialize(nullptr))) {
    if (marker) win::CloseHandle(marker);
    return 0;
  }
  if (start.beforeWindows) start.beforeWindows();
  DuiLib::CPaintManagerUI::SetInstance(nullptr);
  DuiLib::CPaintManagerUI::SetResourcePath(GetAppDir() + L"skin");
  DuiLib::CPaintManagerUI::SetResourceZip(L"qiroRes.ui");
  SetLoginWindowRunner(RunLoginDialog);

  start.window.commandLine = start.commandLine;
  auto* window = new CMainWnd(std::move(start.window));
  if (window->Create(nullptr, kMainWindowTitle, kMainWindowStyle, 0)) {
    window->CenterWindow();
    window->ShowWindow();
    win::SetActiveWindow(window->GetHWND());
    win::SetForegroundWindow(window->GetHWND());
    if (start.onShown) start.onShown(*window);
    DuiLib::CPaintManagerUI::MessageLoop();
  }
  if (win::IsWindow(window->GetHWND())) win::DestroyWindow(window->GetHWND());
  delete window;
  SetLoginWindowRunner(nullptr);
  curl_global_cleanup();
  win::CoUninitialize();
  if (marker) win::CloseHandle(marker);
  return 0;
}

}  // namespace core
