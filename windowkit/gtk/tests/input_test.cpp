// GTK input as window messages: key codes, key message parameters, edges and cursors.
#include "windowkit/gtk/gtk_input.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

namespace DuiLib::gtkui {
namespace {

TEST(KeyMapping, KeysTheClientTestsHaveTheirWindowsCodes) {
  const struct {
    guint keyval;
    int vk;
  } cases[] = {
      {GDK_KEY_Tab, win::VK_TAB},
      {GDK_KEY_ISO_Left_Tab, win::VK_TAB},
      {GDK_KEY_Return, win::VK_RETURN},
      {GDK_KEY_KP_Enter, win::VK_RETURN},
      {GDK_KEY_Escape, win::VK_ESCAPE},
      {GDK_KEY_F4, win::VK_F4},
      {GDK_KEY_F12, win::VK_F12},
      {GDK_KEY_BackSpace, win::VK_BACK},
      {GDK_KEY_Delete, win::VK_DELETE},
      {GDK_KEY_Left, win::VK_LEFT},
      {GDK_KEY_End, win::VK_END},
      {GDK_KEY_a, 'A'},
      {GDK_KEY_Z, 'Z'},
      {GDK_KEY_7, '7'},
      {GDK_KEY_exclam, '1'},
      {GDK_KEY_space, win::VK_SPACE},
      {GDK_KEY_Shift_R, win::VK_SHIFT},
      {GDK_KEY_Control_L, win::VK_CONTROL},
      {GDK_KEY_Alt_L, win::VK_MENU},
      {GDK_KEY_KP_3, 0x63},
      {GDK_KEY_comma, 0xBC},
      {GDK_KEY_Cyrillic_a, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(VirtualKeyFromKeyval(c.keyval), c.vk) << c.keyval;
}

TEST(KeyMapping, OnlyReturnTabBackspaceAndEscapeTypeControlCharacters) {
  EXPECT_EQ(ControlCharFromKeyval(GDK_KEY_Return), L'\r');
  EXPECT_EQ(ControlCharFromKeyval(GDK_KEY_Tab), L'\t');
  EXPECT_EQ(ControlCharFromKeyval(GDK_KEY_BackSpace), L'\b');
  EXPECT_EQ(ControlCharFromKeyval(GDK_KEY_Escape), wchar_t(0x1B));
  EXPECT_EQ(ControlCharFromKeyval(GDK_KEY_Delete), wchar_t(0));
  EXPECT_EQ(ControlCharFromKeyval(GDK_KEY_a), wchar_t(0));
}

TEST(KeyMessages, AltMakesSystemKeysWithTheAltBit) {
  const KeyMessage altF4 = MakeKeyMessage(win::VK_F4, 70, GDK_MOD1_MASK, true, false);
  EXPECT_EQ(altF4.message, win::WM_SYSKEYDOWN);
  EXPECT_EQ(altF4.wParam, static_cast<win::WPARAM>(win::VK_F4));
  EXPECT_TRUE(altF4.lParam & win::KF_ALTDOWN_BIT);
  EXPECT_TRUE(altF4.lParam & win::KF_CHARS_DELIVERED_BIT);
  EXPECT_EQ((altF4.lParam >> 16) & 0xFF, 62);

  const KeyMessage tab = MakeKeyMessage(win::VK_TAB, 23, 0, true, false);
  EXPECT_EQ(tab.message, win::WM_KEYDOWN);
  EXPECT_FALSE(tab.lParam & win::KF_ALTDOWN_BIT);
  EXPECT_EQ(tab.lParam & 0xFFFF, 1);

  const KeyMessage repeat = MakeKeyMessage('A', 38, 0, true, true);
  EXPECT_TRUE(repeat.lParam & (win::LPARAM(1) << 30));
  const KeyMessage up = MakeKeyMessage('A', 38, 0, false, false);
  EXPECT_EQ(up.message, win::WM_KEYUP);
  EXPECT_EQ((up.lParam >> 30) & 3, 3);
  EXPECT_EQ(MakeKeyMessage(win::VK_F10, 76, 0, true, false).message, win::WM_SYSKEYDOWN);
  EXPECT_EQ(MakeKeyMessage(win::VK_MENU, 64, 0, false, false).message, win::WM_SYSKEYUP);
}

TEST(MouseFlags, ButtonsAndModifiersBecomeMkFlags) {
  EXPECT_EQ(MouseKeyFlags(GDK_BUTTON1_MASK | GDK_SHIFT_MASK), win::MK_LBUTTON | win::MK_SHIFT);
  EXPECT_EQ(MouseKeyFlags(GDK_BUTTON3_MASK | GDK_CONTROL_MASK), win::MK_RBUTTON | win::MK_CONTROL);
  EXPECT_EQ(MouseKeyFlags(0), 0u);
}

TEST(HitTests, EdgesStartResizeDragsAndShowSizingCursors) {
  GdkWindowEdge edge;
  ASSERT_TRUE(EdgeFromHitTest(win::HTBOTTOMRIGHT, &edge));
  EXPECT_EQ(edge, GDK_WINDOW_EDGE_SOUTH_EAST);
  ASSERT_TRUE(EdgeFromHitTest(win::HTTOP, &edge));
  EXPECT_EQ(edge, GDK_WINDOW_EDGE_NORTH);
  EXPECT_FALSE(EdgeFromHitTest(win::HTCAPTION, &edge));
  EXPECT_FALSE(EdgeFromHitTest(win::HTCLIENT, &edge));
  EXPECT_STREQ(CursorNameForHitTest(win::HTLEFT), "ew-resize");
  EXPECT_STREQ(CursorNameForHitTest(win::HTTOPRIGHT), "nesw-resize");
  EXPECT_STREQ(CursorNameForHitTest(win::HTCLIENT), "default");
  EXPECT_STREQ(CursorNameForResource(32513), "text");
  EXPECT_STREQ(CursorNameForResource(32649), "pointer");
}

}  // namespace
}  // namespace DuiLib::gtkui
