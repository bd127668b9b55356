// The window kit on a real screen: the GTK backend.
//
// SelectDisplayBackend picks how the process shows its windows. With a display (and without
// QIRO_HEADLESS=1) it initialises GTK with the checking call, so that a missing or refused
// display never ends the process, and installs the GTK backend on the calling thread, which
// becomes the user-interface thread: its message loops (the kit's MessageLoop, modal loops,
// waits inside SendMessage) run GTK's main loop while they wait, so GTK events, WebKit and the
// thread's message queue are carried together. Otherwise the headless backend stays.
//
// With the GTK backend:
// - every top-level window of the window manager is mirrored by an undecorated GTK window
//   (position, size, show state, title, top-most, region as shape); windows of any thread are
//   shown, GTK itself is only touched on the user-interface thread;
// - the kit draws each window with cairo and pango into a backing picture on the window's own
//   thread (skin images through stb_image), which GTK puts on screen;
// - mouse, keyboard, text input (IME included) and focus become window messages; the hit test
//   (WM_NCHITTEST) starts move drags (HTCAPTION) and resize drags (edges and corners);
// - the work area comes from the monitors; the browser control is a WebKitGTK view whose
//   cookies are kept in step with the platform cookie store; the tray icon, the file and
//   folder choosers, the message box, dropped files and the clipboard are GTK's.
// See windowkit/gtk/README.md for what differs from Windows.
#pragma once

#include <string>

#include "platform/wintypes.h"

namespace DuiLib {

enum class DisplayBackend { kHeadless, kGtk };

// Chooses and installs the backend (see above). `argc` and `argv` may be null; GTK removes its
// own options from them. Call once, on the user-interface thread, before any window is made.
// Calling again answers the backend in use.
DisplayBackend SelectDisplayBackend(int* argc = nullptr, char*** argv = nullptr);
DisplayBackend CurrentDisplayBackend();

// Writes a PNG picture of what the screen shows of the window (null: the whole screen), as
// the display has it now. False when the GTK backend is not in use or the file cannot be
// written. Call on the user-interface thread.
bool SaveScreenshot(win::HWND hwnd, const std::string& pngPath);

}  // namespace DuiLib
