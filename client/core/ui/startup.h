// The start of the client's process (the program's entry point).
//
// RunClient decides whether another instance runs: when the marker event exists it hands its
// own command line to that instance's main window (ForwardToFirstInstance) and answers 1,
// whether or not a window was found. Otherwise it holds the marker, starts the updater, sets up
// libcurl, COM and the window kit (skin folder "skin" of the program folder, archive
// "qiroRes.ui"), shows the main window and runs the message loop; when the loop ends it
// destroys the window, releases what it set up and answers 0.
//
// Two instances started at the same moment cannot both become the first: when the marker
// turns out to exist already as it is created, the later one acts as a second instance.
#pragma once

#include <functional>
#include <string>

#include "client/core/ui/main_wnd.h"

namespace core {

// Asks the shell to open the program folder's "updater.exe" with no parameters; the answer is
// not looked at (a missing updater is no error).
void StartUpdater();

struct ClientStart {
  // The process's command line (program path first), as the system gives it.
  std::wstring commandLine;
  // The main window's options; its command line is `commandLine`.
  MainWndOptions window;
  // Called in the first instance before any window exists (the display's set-up); may be
  // empty.
  std::function<void()> beforeWindows;
  // Called with the main window once it is shown, before the message loop runs (the demo's
  // screenshot, tests); may be empty.
  std::function<void(CMainWnd&)> onShown;
};

int RunClient(ClientStart start);

}  // namespace core
