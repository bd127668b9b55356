// A second process for the cross-process window tests.
//
//   window_peer FOLDER serve OUTFILE   shows a window of class "nesa" titled "QiroPeer"; each
//                                      WM_COPYDATA is written to OUTFILE (after a pause, so a
//                                      sender that returned early would find no file) and
//                                      answered with 0x5151 + cbData; a WM_COMMAND with
//                                      0x2000 + its id. Ends on WM_CLOSE.
//   window_peer FOLDER send TITLE      sends WM_COPYDATA "hello" to the window of class
//                                      "QiroTestHandler" titled TITLE; exit code 0 when it
//                                      answered 77, 3 when no such window was found, 4 else.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/message.h"
#include "platform/named.h"
#include "platform/window.h"

namespace {

std::string g_outFile;

win::LRESULT PeerProc(win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
  using namespace win;
  if (m == WM_COPYDATA) {
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(l);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string tmp = g_outFile + ".part";
    if (FILE* f = std::fopen(tmp.c_str(), "wb")) {
      if (cds->cbData) std::fwrite(cds->lpData, 1, cds->cbData, f);
      std::fclose(f);
      std::rename(tmp.c_str(), g_outFile.c_str());
    }
    return 0x5151 + static_cast<LRESULT>(cds->cbData);
  }
  if (m == WM_COMMAND) return 0x2000 + static_cast<LRESULT>(w & 0xFFFF);
  if (m == WM_TIMER) {  // a forgotten peer ends by itself
    DestroyWindow(h);
    return 0;
  }
  if (m == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProc(h, m, w, l);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace win;
  if (argc != 4) return 2;
  SetPrivateRuntimeFolder(argv[1]);
  const std::string mode = argv[2];
  if (mode == "serve") {
    g_outFile = argv[3];
    WNDCLASSEXW wc;
    wc.lpfnWndProc = PeerProc;
    wc.lpszClassName = L"nesa";
    RegisterClassEx(&wc);
    HWND h = CreateWindowEx(0, L"nesa", L"QiroPeer", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                            nullptr, nullptr, nullptr);
    if (!h) return 5;
    SetTimer(h, 1, 120000, nullptr);
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
    return 0;
  }
  if (mode == "send") {
    const std::string narrow = argv[3];
    const std::wstring title(narrow.begin(), narrow.end());
    HWND target = FindWindow(L"QiroTestHandler", title.c_str());
    if (!target) return 3;
    char hello[] = "hello";
    COPYDATASTRUCT cds;
    cds.cbData = 5;
    cds.lpData = hello;
    return SendMessage(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)) == 77 ? 0 : 4;
  }
  return 2;
}
