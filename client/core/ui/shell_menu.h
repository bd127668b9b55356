// The tray icon and the two skinned pop-up menus.
//
// Minimised, the main window leaves the taskbar for a tray icon (tip "Kivo上传下载应用程序", a
// 3-second balloon "可以点击这里打开程序主界面" under "qiro提示"); a click on the icon restores the
// window, a right click opens ShellMenu (show the main window, exit). RichEditMenu offers cut,
// copy, paste, delete and select-all for the upload list's text fields; cut, copy and delete
// are grey and do nothing while nothing is selected.
//
// Both menus are borderless pop-up windows of the window base whose items are rows added at
// run time to the list "shellList" of "shellmenu.xml". A menu closes itself after a choice or
// when it loses the focus; the object lives on until its owner deletes it, and deleting it
// destroys a window that is still open. A choice of ShellMenu reaches its owner as a sender-
// less notification "menu_" + the item's name ("menu_shell_showwin", "menu_shell_close").
#pragma once

#include <string>
#include <vector>

#include "client/core/ui/duiwnd.h"
#include "platform/shell_ui.h"

namespace core {

// A row of the menus' item tables: the item control's name, its caption and its colour.
struct MenuItem {
  std::wstring name;
  std::wstring text;
  DWORD colour;
};

// A row of a menu's layout: an item of its table, or a separator of a colour.
struct MenuRow {
  int item;  // index into the table, -1 for a separator
  DWORD separatorColour;
};

constexpr DWORD kMenuTextColour = 0xFF000000;
constexpr DWORD kMenuGreyColour = 0xFFA3A3A3;

// The two tables and layouts, filled before anything else runs.
std::vector<MenuItem>& RichEditMenuItems();
const std::vector<MenuRow>& RichEditMenuLayout();
const std::vector<MenuItem>& TrayMenuItems();

class CDUIMenu {
 public:
  // A row named `name` holding a centred label; true when both were added.
  bool AddItem(const std::wstring& name, const std::wstring& text, int height, DWORD colour);
  // A 1-pixel row whose label is filled with `colour`.
  bool AddSeparator(DWORD colour);
  // Foreground, top-most at (x, y), shown.
  void PopupAt(int x, int y);
  void Reset();

 protected:
  bool AddRow(DuiLib::CListContainerElementUI* row, DuiLib::CLabelUI* label);

  HWND m_hMenuWnd = nullptr;
  DuiLib::CListUI* m_pMenuList = nullptr;
};

// What both menus share: the window made from "shellmenu.xml", closed when the focus goes
// elsewhere, and destroyed (when still open) before the object.
class CPopupMenuWnd : public CDUIMenu, public uibase::CDUIWnd {
 public:
  ~CPopupMenuWnd() override;

  LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  LRESULT OnKillFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

 protected:
  // Creates the pop-up window and finds its list; false when either is missing.
  bool CreateMenuWindow();
};

class RichEditMenu : public CPopupMenuWnd {
 public:
  void Show(DuiLib::CRichEditUI* target, int x, int y);
  // Cut, copy and delete only while the target has a selection; the rest always.
  bool IsItemEnabled(const std::wstring& name) const;
  void Notify(DuiLib::TNotifyUI& msg) override;

 private:
  DuiLib::CRichEditUI* target_ = nullptr;
};

class ShellMenu : public CPopupMenuWnd {
 public:
  // Opens with its bottom-right corner at (x, y); `owner` receives the choice.
  void Show(DuiLib::INotifyUI* owner, int x, int y);
  void Notify(DuiLib::TNotifyUI& msg) override;

 private:
  DuiLib::INotifyUI* owner_ = nullptr;
};

// ---- the tray icon ----

constexpr UINT kTrayIconId = 101;
constexpr UINT kTrayCallbackMessage = win::WM_USER + 5;
constexpr WORD kMainIconResource = 101;
inline constexpr const wchar_t* kTrayTip = L"Kivo上传下载应用程序";
inline constexpr const wchar_t* kTrayBalloon = L"可以点击这里打开程序主界面";

// Zero-filled, size 956, flags NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO, balloon title
// "qiro提示" shown for 3000 ms, tip "Kivoqiro2.0".
void InitTrayIconData(win::NOTIFYICONDATAW& data);
// Copies the tip (at most 127 characters) and the balloon text (at most 255).
void SetTrayTexts(win::NOTIFYICONDATAW& data, const std::wstring& tip, const std::wstring& balloon);
// Deletes the icon from the tray and zero-fills the data.
void RemoveTrayIcon(win::NOTIFYICONDATAW& data);

}  // namespace core
