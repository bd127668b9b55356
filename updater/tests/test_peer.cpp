// A second process for the updater's tests, with the private runtime folder RUNTIME:
//
//   updater_test_peer RUNTIME client READY    a client: a window of class "nesa" titled as the
//                                             client's main window
//   updater_test_peer RUNTIME updater READY   a running updater: holds the updater's marker
//                                             event and shows its window ("nesa", "updater")
//                                             minimised
//
// Both write the file READY once their window exists and end after two minutes (a forgotten
// peer) or when their window is closed. Copied into a program folder as "qiro", the client is
// what the updater takes for the running client.
#include <cstdio>
#include <string>

#include "client/core/instance_markers.h"
#include "platform/message.h"
#include "platform/named.h"
#include "platform/sync.h"
#include "platform/window.h"

namespace {

win::LRESULT PeerProc(win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
  if (m == win::WM_TIMER) {
    win::DestroyWindow(h);
    return 0;
  }
  if (m == win::WM_DESTROY) {
    win::PostQuitMessage(0);
    return 0;
  }
  return win::DefWindowProc(h, m, w, l);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  win::SetPrivateRuntimeFolder(argv[1]);
  const std::string mode = argv[2];
  if (mode != "client" && mode != "updater") return 2;
  win::HANDLE marker = nullptr;
  if (mode == "updater") {
    marker = win::CreateEvent(nullptr, win::TRUE, win::FALSE, core::kUpdaterEventName);
    if (!marker) return 3;
  }
  win::WNDCLASSEXW wc;
  wc.lpfnWndProc = PeerProc;
  wc.lpszClassName = core::kMainWindowClass;
  win::RegisterClassEx(&wc);
  const wchar_t* title = mode == "client" ? core::kMainWindowTitle : core::kUpdaterWindowTitle;
  win::HWND h = win::CreateWindowEx(0, core::kMainWindowClass, title, win::WS_OVERLAPPEDWINDOW, 0,
                                    0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  if (!h) return 4;
  win::ShowWindow(h, mode == "client" ? win::SW_SHOWNORMAL : win::SW_MINIMIZE);
  win::SetTimer(h, 1, 120000, nullptr);
  if (std::FILE* ready = std::fopen(argv[3], "w")) std::fclose(ready);
  win::MSG msg;
  while (win::GetMessage(&msg, nullptr, 0, 0) > 0) win::DispatchMessage(&msg);
  if (marker) win::CloseHandle(marker);
  return 0;
}
