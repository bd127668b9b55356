// The updater's start (WinMain), in this order:
//   1. CheckForUpdate (update_check.h). Nothing newer: the command-line rule below, answer 1.
//   2. Another updater holds the marker event (core::kUpdaterEventName): its window ("nesa",
//      "updater") is shown normally and brought to the front; answer 1.
//   3. Hold the marker until the end; the window kit reads "qiroRes.ui" in the program
//      folder's "skin"; COM (failure: answer 0 without a window) and libcurl are set up.
//   4. Wait for the client's window (WaitForClientWindow, client_process.h), which then owns
//      the update window, and run that window (MainWnd::ShowUpdateWindow); closing it ends the
//      process with 1. Should it return: release what was set up, answer 0.
//
// The command-line rule of a run without an update: an empty text, or one that begins with
// "update", ends silently; any other text shows "没有可用更新" first. No deliverable starts the
// updater with an argument: the client starts it with none at every start.
#pragma once

#include <string>

#include "platform/wintypes.h"
#include "updater/main_wnd.h"

namespace updater {

// `commandLine` holds the arguments, without the program.
int WinMain(win::HINSTANCE instance, win::HINSTANCE previous, const std::wstring& commandLine,
            int show);
// WinMain with the window's options (tests).
int RunUpdater(const std::wstring& commandLine, MainWndOptions options = MainWndOptions());

// The command-line rule above.
void HandleCommandLineWithoutUpdate(const std::wstring& commandLine);

}  // namespace updater
