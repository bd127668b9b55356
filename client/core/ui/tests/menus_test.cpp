// The two pop-up menus, the tray icon data and the document host.
#include <gtest/gtest.h>

#include "client/core/ui/login.h"
#include "client/core/ui/shell_menu.h"
#include "client/core/ui/tests/ui_test_support.h"
#include "platform/shell_ui.h"

namespace core {
namespace {

using DuiLib::testing::NotificationRecorder;
using DuiLib::testing::UiDriver;

// The window of the rich-edit field the menu acts on.
class FieldWnd : public uibase::CDUIWnd {
 public:
  ~FieldWnd() override {
    if (win::IsWindow(m_hWnd)) win::DestroyWindow(m_hWnd);
  }
  LRESULT OnCreate(UINT, WPARAM, LPARAM, bool&) override {
    return BuildOwnLayout(
               L"<Window size=\"300,200\"><VerticalLayout><RichEdit name=\"intro\"/>"
               L"<Label name=\"outside\" text=\"x\"/></VerticalLayout></Window>",
               false)
               ? 0
               : -1;
  }
  DuiLib::CRichEditUI* Field() {
    return static_cast<DuiLib::CRichEditUI*>(
        m_PaintManager.FindControl(L"intro")->GetInterface(L"RichEdit"));
  }
};

class Menus : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::UseProgramSkin();
    win::ResetShellUi();
    ASSERT_NE(nullptr, field_.Create(nullptr, L"field", win::WS_OVERLAPPEDWINDOW, 0));
    field_.ShowWindow();
    UiDriver::Pump();
  }
  void TearDown() override { win::ResetShellUi(); }
  FieldWnd field_;
};

TEST_F(Menus, RichEditMenuGreysWhatNeedsASelectionAndThoseItemsDoNothing) {
  field_.Field()->SetText(L"标题文字");
  RichEditMenu menu;
  menu.Show(field_.Field(), 50, 50);
  UiDriver::Pump();
  ASSERT_TRUE(win::IsWindowVisible(menu.GetHWND()));
  RECT rc{};
  win::GetClientRect(menu.GetHWND(), &rc);
  EXPECT_EQ(85, rc.right);
  EXPECT_EQ(5 * 18 + 1 + 2, rc.bottom);
  const struct {
    const wchar_t* item;
    DWORD colour;
  } colours[] = {{L"richedit_cut", kMenuGreyColour},
                 {L"richedit_copy", kMenuGreyColour},
                 {L"richedit_paste", kMenuTextColour},
                 {L"richedit_delete", kMenuGreyColour},
                 {L"richedit_selectall", kMenuTextColour}};
  UiDriver ui(menu.PaintManager());
  for (const auto& c : colours) {
    DuiLib::CControlUI* row = ui.Find(c.item);
    ASSERT_NE(nullptr, row) << c.item;
    auto* label = static_cast<DuiLib::CLabelUI*>(
        static_cast<DuiLib::CContainerUI*>(row->GetInterface(L"Container"))->GetItemAt(0));
    EXPECT_EQ(c.colour, label->GetTextColor()) << c.item;
  }
  ASSERT_TRUE(ui.Click(L"richedit_cut"));
  EXPECT_TRUE(win::IsWindow(menu.GetHWND()));  // a grey item leaves the menu open
  EXPECT_EQ(L"标题文字", field_.Field()->GetText());
  ASSERT_TRUE(ui.Click(L"richedit_selectall"));
  EXPECT_FALSE(win::IsWindow(menu.GetHWND()));
  long start = 0, end = 0;
  field_.Field()->GetSel(start, end);
  EXPECT_EQ(0, start);
  EXPECT_EQ(4, end);

  // With a selection, cut takes it to the clipboard.
  RichEditMenu second;
  second.Show(field_.Field(), 50, 50);
  UiDriver::Pump();
  ASSERT_TRUE(UiDriver(second.PaintManager()).Click(L"richedit_cut"));
  std::wstring clip;
  ASSERT_TRUE(win::GetClipboardText(&clip));
  EXPECT_EQ(L"标题文字", clip);
  EXPECT_EQ(L"", field_.Field()->GetText());
}

TEST_F(Menus, MenuClosesWhenTheFocusGoesElsewhereAndItsObjectMayOutliveIt) {
  RichEditMenu menu;
  menu.Show(field_.Field(), 10, 10);
  UiDriver::Pump();
  ASSERT_TRUE(win::IsWindow(menu.GetHWND()));
  win::SetFocus(field_.GetHWND());  // a click outside
  UiDriver::Pump();
  EXPECT_FALSE(win::IsWindow(menu.GetHWND()));
}

TEST_F(Menus, ShellMenuSendsItsChoiceToItsOwnerAndPopsUpAboveTheCursor) {
  auto* menu = new ShellMenu;
  std::vector<std::wstring> seen;
  struct Owner : DuiLib::INotifyUI {
    std::vector<std::wstring>* seen;
    void Notify(DuiLib::TNotifyUI& msg) override {
      if (!msg.pSender) seen->push_back(msg.sType);
    }
  } owner;
  owner.seen = &seen;
  menu->Show(&owner, 600, 500);
  UiDriver::Pump();
  RECT rc{};
  win::GetWindowRect(menu->GetHWND(), &rc);
  EXPECT_EQ(500, rc.left);
  EXPECT_EQ(448, rc.top);
  EXPECT_EQ(600, rc.right);
  EXPECT_EQ(500, rc.bottom);
  const HWND window = menu->GetHWND();
  ASSERT_TRUE(UiDriver(menu->PaintManager()).Click(L"shell_close"));
  EXPECT_EQ(std::vector<std::wstring>{L"menu_shell_close"}, seen);
  EXPECT_FALSE(win::IsWindow(window));

  // An object deleted while its window is open takes the window with it.
  auto* open = new ShellMenu;
  open->Show(&owner, 300, 300);
  const HWND openWindow = open->GetHWND();
  ASSERT_TRUE(win::IsWindow(openWindow));
  delete open;
  EXPECT_FALSE(win::IsWindow(openWindow));
  delete menu;
}

// Without the list the menu's window is made but nothing is added and nothing pops up.
TEST_F(Menus, SkinWithoutTheListAddsNoItemsAndPopsNothingUp) {
  uitest::TempFolder skin;
  skin.Write("shellmenu.xml", "<Window size=\"100,52\"><VerticalLayout name=\"x\"/></Window>");
  uitest::UseSkinFolder(skin.Path());
  struct : DuiLib::INotifyUI {
    void Notify(DuiLib::TNotifyUI&) override {}
  } owner;
  ShellMenu menu;
  menu.Show(&owner, 200, 200);
  UiDriver::Pump();
  ASSERT_TRUE(win::IsWindow(menu.GetHWND()));
  EXPECT_FALSE(win::IsWindowVisible(menu.GetHWND()));
  EXPECT_EQ(nullptr, menu.PaintManager().FindControl(L"shell_close"));
  EXPECT_EQ(nullptr, menu.PaintManager().FindControl(L"shell_showwin"));

  // With the list the same menu pops up with its items: the checks above can tell.
  uitest::UseProgramSkin();
  ShellMenu shown;
  shown.Show(&owner, 200, 200);
  UiDriver::Pump();
  EXPECT_TRUE(win::IsWindowVisible(shown.GetHWND()));
  EXPECT_NE(nullptr, shown.PaintManager().FindControl(L"shell_close"));
}

TEST(TrayData, TextsAndTheirLimits) {
  win::NOTIFYICONDATAW data;
  InitTrayIconData(data);
  EXPECT_EQ(956u, data.cbSize);
  EXPECT_EQ(win::NIF_MESSAGE | win::NIF_ICON | win::NIF_TIP | win::NIF_INFO, data.uFlags);
  EXPECT_EQ(std::wstring(L"qiro提示"), data.szInfoTitle);
  EXPECT_EQ(3000u, data.uTimeout);
  EXPECT_EQ(std::wstring(L"Kivoqiro2.0"), data.szTip);
  SetTrayTexts(data, std::wstring(200, L'a'), std::wstring(300, L'b'));
  EXPECT_EQ(std::wstring(127, L'a'), data.szTip);
  EXPECT_EQ(std::wstring(255, L'b'), data.szInfo);
  RemoveTrayIcon(data);
  EXPECT_EQ(0u, data.cbSize);
  EXPECT_EQ(0u, data.uFlags);
}

TEST(CustomBrowse, AnswersItsTwoInterfacesAndNeverDeletesItself) {
  CCustomBrowse host;
  void* out = reinterpret_cast<void*>(1);
  const win::IID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(win::E_NOINTERFACE, host.QueryInterface(other, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(win::E_NOINTERFACE, host.QueryInterface(win::IID_IDispatch, &out));
  EXPECT_EQ(win::E_INVALIDARG, host.QueryInterface(win::IID_IUnknown, nullptr));
  EXPECT_EQ(0, host.QueryInterface(IID_IDocHostUIHandler, &out));
  EXPECT_EQ(static_cast<DuiLib::IDocHostUIHandler*>(&host), out);
  EXPECT_EQ(0, host.QueryInterface(win::IID_IUnknown, &out));
  EXPECT_EQ(1u, host.Release());  // two references were added
  EXPECT_EQ(0u, host.Release());  // and the object lives on: it belongs to its window
  DuiLib::DOCHOSTUIINFO info;
  info.dwFlags = 0x1;
  EXPECT_EQ(0, host.GetHostInfo(&info));
  EXPECT_EQ(20u, info.cbSize);
  EXPECT_EQ(0x0020000Du, info.dwFlags);
  EXPECT_EQ(1, host.ShowContextMenu(0, nullptr));
  EXPECT_EQ(1, host.TranslateAccelerator(nullptr));
}

}  // namespace
}  // namespace core
