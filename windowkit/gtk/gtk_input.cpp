#include "windowkit/gtk/gtk_input.h"

#include <gdk/gdkkeysyms.h>

namespace DuiLib::gtkui {

namespace {

// Windows' codes for the punctuation keys of a US keyboard.
constexpr int VK_OEM_1 = 0xBA;       // ;:
constexpr int VK_OEM_PLUS = 0xBB;    // =+
constexpr int VK_OEM_COMMA = 0xBC;   // ,<
constexpr int VK_OEM_MINUS = 0xBD;   // -_
constexpr int VK_OEM_PERIOD = 0xBE;  // .>
constexpr int VK_OEM_2 = 0xBF;       // /?
constexpr int VK_OEM_3 = 0xC0;       // `~
constexpr int VK_OEM_4 = 0xDB;       // [{
constexpr int VK_OEM_5 = 0xDC;       // \|
constexpr int VK_OEM_6 = 0xDD;       // ]}
constexpr int VK_OEM_7 = 0xDE;       // '"
constexpr int VK_NUMPAD0 = 0x60;
constexpr int VK_MULTIPLY = 0x6A;
constexpr int VK_ADD = 0x6B;
constexpr int VK_SUBTRACT = 0x6D;
constexpr int VK_DECIMAL = 0x6E;
constexpr int VK_DIVIDE = 0x6F;
constexpr int VK_LWIN = 0x5B;
constexpr int VK_APPS = 0x5D;
constexpr int VK_NUMLOCK = 0x90;
constexpr int VK_SCROLL = 0x91;
constexpr int VK_SNAPSHOT = 0x2C;

}  // namespace

int VirtualKeyFromKeyval(guint keyval) {
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return static_cast<int>(keyval - GDK_KEY_a + 'A');
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return static_cast<int>(keyval - GDK_KEY_A + 'A');
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return static_cast<int>(keyval - GDK_KEY_0 + '0');
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) {
    return win::VK_F1 + static_cast<int>(keyval - GDK_KEY_F1);
  }
  if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) {
    return VK_NUMPAD0 + static_cast<int>(keyval - GDK_KEY_KP_0);
  }
  switch (keyval) {
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
    case GDK_KEY_KP_Tab:
      return win::VK_TAB;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      return win::VK_RETURN;
    case GDK_KEY_Escape:
      return win::VK_ESCAPE;
    case GDK_KEY_BackSpace:
      return win::VK_BACK;
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete:
      return win::VK_DELETE;
    case GDK_KEY_Insert:
    case GDK_KEY_KP_Insert:
      return win::VK_INSERT;
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home:
      return win::VK_HOME;
    case GDK_KEY_End:
    case GDK_KEY_KP_End:
      return win::VK_END;
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up:
      return win::VK_PRIOR;
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down:
      return win::VK_NEXT;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
      return win::VK_LEFT;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
      return win::VK_RIGHT;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
      return win::VK_UP;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
      return win::VK_DOWN;
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
      return win::VK_SPACE;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R:
      return win::VK_SHIFT;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R:
      return win::VK_CONTROL;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
    case GDK_KEY_Meta_L:
    case GDK_KEY_Meta_R:
    case GDK_KEY_ISO_Level3_Shift:
      return win::VK_MENU;
    case GDK_KEY_Super_L:
    case GDK_KEY_Super_R:
      return VK_LWIN;
    case GDK_KEY_Menu:
      return VK_APPS;
    case GDK_KEY_Pause:
      return win::VK_PAUSE;
    case GDK_KEY_Caps_Lock:
      return win::VK_CAPITAL;
    case GDK_KEY_Num_Lock:
      return VK_NUMLOCK;
    case GDK_KEY_Scroll_Lock:
      return VK_SCROLL;
    case GDK_KEY_Print:
      return VK_SNAPSHOT;
    case GDK_KEY_KP_Multiply:
      return VK_MULTIPLY;
    case GDK_KEY_KP_Add:
      return VK_ADD;
    case GDK_KEY_KP_Subtract:
      return VK_SUBTRACT;
    case GDK_KEY_KP_Decimal:
      return VK_DECIMAL;
    case GDK_KEY_KP_Divide:
      return VK_DIVIDE;
    case GDK_KEY_semicolon:
    case GDK_KEY_colon:
      return VK_OEM_1;
    case GDK_KEY_equal:
    case GDK_KEY_plus:
      return VK_OEM_PLUS;
    case GDK_KEY_comma:
    case GDK_KEY_less:
      return VK_OEM_COMMA;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
      return VK_OEM_MINUS;
    case GDK_KEY_period:
    case GDK_KEY_greater:
      return VK_OEM_PERIOD;
    case GDK_KEY_slash:
    case GDK_KEY_question:
      return VK_OEM_2;
    case GDK_KEY_grave:
    case GDK_KEY_asciitilde:
      return VK_OEM_3;
    case GDK_KEY_bracketleft:
    case GDK_KEY_braceleft:
      return VK_OEM_4;
    case GDK_KEY_backslash:
    case GDK_KEY_bar:
      return VK_OEM_5;
    case GDK_KEY_bracketright:
    case GDK_KEY_braceright:
      return VK_OEM_6;
    case GDK_KEY_apostrophe:
    case GDK_KEY_quotedbl:
      return VK_OEM_7;
    // Shifted digits of a US keyboard.
    case GDK_KEY_exclam:
      return '1';
    case GDK_KEY_at:
      return '2';
    case GDK_KEY_numbersign:
      return '3';
    case GDK_KEY_dollar:
      return '4';
    case GDK_KEY_percent:
      return '5';
    case GDK_KEY_asciicircum:
      return '6';
    case GDK_KEY_ampersand:
      return '7';
    case GDK_KEY_asterisk:
      return '8';
    case GDK_KEY_parenleft:
      return '9';
    case GDK_KEY_parenright:
      return '0';
    default:
      return 0;
  }
}

wchar_t ControlCharFromKeyval(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      return L'\r';
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
    case GDK_KEY_KP_Tab:
      return L'\t';
    case GDK_KEY_BackSpace:
      return L'\b';
    case GDK_KEY_Escape:
      return 0x1B;
    default:
      return 0;
  }
}

win::WPARAM MouseKeyFlags(guint state) {
  win::WPARAM flags = 0;
  if (state & GDK_BUTTON1_MASK) flags |= win::MK_LBUTTON;
  if (state & GDK_BUTTON2_MASK) flags |= win::MK_MBUTTON;
  if (state & GDK_BUTTON3_MASK) flags |= win::MK_RBUTTON;
  if (state & GDK_SHIFT_MASK) flags |= win::MK_SHIFT;
  if (state & GDK_CONTROL_MASK) flags |= win::MK_CONTROL;
  return flags;
}

KeyMessage MakeKeyMessage(int virtualKey, guint16 hardwareKeycode, guint state, bool press,
                          bool repeat) {
  const bool alt = (state & GDK_MOD1_MASK) != 0 || virtualKey == win::VK_MENU;
  const bool sys = alt || virtualKey == win::VK_F10;
  KeyMessage k;
  k.wParam = static_cast<win::WPARAM>(virtualKey);
  if (press) {
    k.message = sys ? win::WM_SYSKEYDOWN : win::WM_KEYDOWN;
  } else {
    k.message = sys ? win::WM_SYSKEYUP : win::WM_KEYUP;
  }
  // X key codes are the evdev codes plus 8; evdev codes of the main block equal the PC's.
  const unsigned scan = hardwareKeycode >= 8 ? (hardwareKeycode - 8u) & 0xFFu : 0u;
  win::LPARAM l = 1 | static_cast<win::LPARAM>(scan) << 16 | win::KF_CHARS_DELIVERED_BIT;
  if (alt) l |= win::KF_ALTDOWN_BIT;
  if (press && repeat) l |= win::LPARAM(1) << 30;
  if (!press) l |= win::LPARAM(3) << 30;
  k.lParam = l;
  return k;
}

bool EdgeFromHitTest(win::LRESULT hit, GdkWindowEdge* edge) {
  switch (hit) {
    case win::HTLEFT:
      *edge = GDK_WINDOW_EDGE_WEST;
      return true;
    case win::HTRIGHT:
      *edge = GDK_WINDOW_EDGE_EAST;
      return true;
    case win::HTTOP:
      *edge = GDK_WINDOW_EDGE_NORTH;
      return true;
    case win::HTBOTTOM:
      *edge = GDK_WINDOW_EDGE_SOUTH;
      return true;
    case win::HTTOPLEFT:
      *edge = GDK_WINDOW_EDGE_NORTH_WEST;
      return true;
    case win::HTTOPRIGHT:
      *edge = GDK_WINDOW_EDGE_NORTH_EAST;
      return true;
    case win::HTBOTTOMLEFT:
      *edge = GDK_WINDOW_EDGE_SOUTH_WEST;
      return true;
    case win::HTBOTTOMRIGHT:
      *edge = GDK_WINDOW_EDGE_SOUTH_EAST;
      return true;
    default:
      return false;
  }
}

const char* CursorNameForResource(int resource) {
  switch (resource) {
    case 32513:
      return "text";
    case 32514:
      return "wait";
    case 32515:
      return "crosshair";
    case 32642:
      return "nwse-resize";
    case 32643:
      return "nesw-resize";
    case 32644:
      return "ew-resize";
    case 32645:
      return "ns-resize";
    case 32646:
      return "move";
    case 32649:
      return "pointer";
    default:
      return "default";
  }
}

const char* CursorNameForHitTest(win::LRESULT hit) {
  switch (hit) {
    case win::HTLEFT:
    case win::HTRIGHT:
      return "ew-resize";
    case win::HTTOP:
    case win::HTBOTTOM:
      return "ns-resize";
    case win::HTTOPLEFT:
    case win::HTBOTTOMRIGHT:
      return "nwse-resize";
    case win::HTTOPRIGHT:
    case win::HTBOTTOMLEFT:
      return "nesw-resize";
    default:
      return "default";
  }
}

}  // namespace DuiLib::gtkui
