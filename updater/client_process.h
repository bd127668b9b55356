// The running client as the updater sees it: found to own the update window, ended when a
// forced update closes.
//
// The client is a process of this user whose image is the updater's folder + "qiro" (the
// ".exe" of the client's name dropped, platform/process.h): a program of the same name
// elsewhere, or another user's, is never taken for it. Windows are the layer's, across the
// processes of the user (platform/window.h).
#pragma once

#include "platform/window.h"
#include "platform/wintypes.h"

namespace updater {

// Enables "SeDebugPrivilege" on the process's token (the layer records it); false when the
// token cannot be opened or the change is refused.
bool EnableDebugPrivilege();
// The first client process of the process list; 0 when there is none or the list cannot be
// read.
win::DWORD FindClientProcessId();
// The first top-level window of the process, from the top of the z-order down; null for none
// (and for process 0).
win::HWND FindTopWindowOfProcess(win::DWORD processId);
// The owner of the update window: up to 19 tries of the two above, 500 ms apart on the
// platform's clock (about 9.5 s); null when no try found a window.
win::HWND WaitForClientWindow();
// Terminates the client with exit code 1: the process of `owner` when that is a client
// process, else the first client process that can be opened. 0 when the process list cannot
// be read, else 1.
int KillClientProcess(win::HWND owner);

}  // namespace updater
