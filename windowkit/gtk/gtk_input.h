// How GTK's input becomes window messages: key codes, modifier flags and message parameters.
// Pure functions, usable without a display.
#pragma once

#include <gdk/gdk.h>

#include "platform/message.h"

namespace DuiLib::gtkui {

// The virtual-key code of a GDK key value ('A'..'Z' and '0'..'9' for letters and digits of
// any case, VK_* for the rest); 0 for keys that have none.
int VirtualKeyFromKeyval(guint keyval);

// The control character that Windows types for a key that an input method does not type:
// '\r' for Return, '\t' for Tab, '\b' for Backspace, 0x1B for Escape; 0 for every other key.
wchar_t ControlCharFromKeyval(guint keyval);

// MK_* flags of a GDK modifier state (buttons, Shift, Control).
win::WPARAM MouseKeyFlags(guint state);

// The key message and its lParam for a key press or release: WM_SYSKEYDOWN / WM_SYSKEYUP
// while Alt is held and for F10, else WM_KEYDOWN / WM_KEYUP; lParam holds the repeat count 1,
// the scan code, the Alt bit, the repeat bit (an auto-repeated press), the release bits and
// KF_CHARS_DELIVERED_BIT (the input method delivers the characters).
struct KeyMessage {
  win::UINT message = 0;
  win::WPARAM wParam = 0;
  win::LPARAM lParam = 0;
};
KeyMessage MakeKeyMessage(int virtualKey, guint16 hardwareKeycode, guint state, bool press,
                          bool repeat);

// The GDK edge of a sizing hit-test answer (HTLEFT ... HTBOTTOMRIGHT); false for other answers.
bool EdgeFromHitTest(win::LRESULT hit, GdkWindowEdge* edge);

// The cursor name (CSS names, as gdk_cursor_new_from_name takes them) of a system cursor
// resource number (IDC_*), or of a sizing hit-test answer; "default" for anything else.
const char* CursorNameForResource(int resource);
const char* CursorNameForHitTest(win::LRESULT hit);

}  // namespace DuiLib::gtkui
