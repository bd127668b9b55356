#include "client/core/ui/shell_menu.h"

#include <algorithm>
#include <cstring>

namespace core {

namespace {

constexpr DWORD kSeparatorColour = 0xFFA3A3A3;
constexpr int kRichEditItemHeight = 18;
constexpr int kTrayItemHeight = 25;

template <size_t N>
void CopyText(wchar_t (&field)[N], const std::wstring& text) {
  const size_t n = std::min(text.size(), N - 1);
  std::fill(field, field + N, L'\0');
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), field);
}

}  // namespace

std::vector<MenuItem>& RichEditMenuItems() {
  static std::vector<MenuItem> items = {
      {L"richedit_cut", L"剪切", kMenuTextColour},
      {L"richedit_copy", L"复制", kMenuTextColour},
      {L"richedit_paste", L"粘贴", kMenuTextColour},
      {L"richedit_delete", L"删除", kMenuTextColour},
      {L"richedit_selectall", L"全选", kMenuTextColour},
  };
  return items;
}

const std::vector<MenuRow>& RichEditMenuLayout() {
  static const std::vector<MenuRow> rows = {
      {0, 0}, {1, 0}, {2, 0}, {3, 0}, {-1, kSeparatorColour}, {4, 0},
  };
  return rows;
}

const std::vector<MenuItem>& TrayMenuItems() {
  static const std::vector<MenuItem> items = {
      {L"shell_showwin", L"显示主窗口", kMenuTextColour},
      {L"shell_close", L"退出", kMenuTextColour},
  };
  return items;
}

// ---- CDUIMenu ----

bool CDUIMenu::AddRow(DuiLib::CListContainerElementUI* row, DuiLib::CLabelUI* label) {
  label->SetAttributeList(L"mouse=\"false\" align=\"center\"");
  if (!row->Add(label)) {
    delete label;
    delete row;
    return false;
  }
  if (!m_pMenuList || !m_pMenuList->Add(row)) {
    delete row;
    return false;
  }
  return true;
}

bool CDUIMenu::AddItem(const std::wstring& name, const std::wstring& text, int height,
                       DWORD colour) {
  if (!m_pMenuList) return false;
  auto* row = new DuiLib::CListContainerElementUI;
  row->SetName(name);
  row->SetAttributeList(L"height=\"" + std::to_wstring(height) + L"\" inset=\"0,0,0,0\"");
  auto* label = new DuiLib::CLabelUI;
  label->SetText(text);
  label->SetTextColor(colour);
  return AddRow(row, label);
}

bool CDUIMenu::AddSeparator(DWORD colour) {
  if (!m_pMenuList) return false;
  auto* row = new DuiLib::CListContainerElementUI;
  row->SetAttributeList(L"padding=\"2,0,2,0\" height=\"1\" inset=\"0,0,0,0\"");
  auto* label = new DuiLib::CLabelUI;
  label->SetBkColor(colour);
  return AddRow(row, label);
}

void CDUIMenu::PopupAt(int x, int y) {
  if (!m_hMenuWnd || !win::IsWindow(m_hMenuWnd)) return;
  win::SetForegroundWindow(m_hMenuWnd);
  win::SetWindowPos(m_hMenuWnd, win::HWND_TOPMOST, x, y, 0, 0,
                    win::SWP_NOSIZE | win::SWP_SHOWWINDOW);
}

void CDUIMenu::Reset() {
  m_hMenuWnd = nullptr;
  m_pMenuList = nullptr;
}

// ---- the pop-up window of both menus ----

CPopupMenuWnd::~CPopupMenuWnd() {
  // The window goes before the object: no message reaches a menu that is gone.
  if (win::IsWindow(m_hWnd)) win::DestroyWindow(m_hWnd);
}

bool CPopupMenuWnd::CreateMenuWindow() {
  m_hMenuWnd = Create(nullptr, L"", win::WS_POPUP, win::WS_EX_TOOLWINDOW);
  DuiLib::CControlUI* list = m_PaintManager.FindControl(L"shellList");
  m_pMenuList = list ? static_cast<DuiLib::CListUI*>(list->GetInterface(L"List")) : nullptr;
  return m_hMenuWnd && m_pMenuList;
}

LRESULT CPopupMenuWnd::OnCreate(UINT, WPARAM, LPARAM, bool&) {
  BuildOwnLayout(L"shellmenu.xml", false);
  return 0;
}

LRESULT CPopupMenuWnd::OnKillFocus(UINT, WPARAM wParam, LPARAM, bool& bHandled) {
  if (reinterpret_cast<HWND>(wParam) != m_hWnd) PostMessage(win::WM_CLOSE);
  bHandled = true;
  return 0;
}

LRESULT CPopupMenuWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam,
                                           bool& bHandled) {
  if (uMsg == win::WM_KILLFOCUS) return OnKillFocus(uMsg, wParam, lParam, bHandled);
  bHandled = false;
  return 0;
}

// ---- RichEditMenu ----

void RichEditMenu::Show(DuiLib::CRichEditUI* target, int x, int y) {
  if (!target) return;
  target_ = target;
  if (!CreateMenuWindow()) return;
  int height = 0;
  auto& items = RichEditMenuItems();
  for (const MenuRow& row : RichEditMenuLayout()) {
    if (row.item < 0) {
      AddSeparator(row.separatorColour);
      height += 1;
      continue;
    }
    MenuItem& item = items[static_cast<size_t>(row.item)];
    item.colour = IsItemEnabled(item.name) ? kMenuTextColour : kMenuGreyColour;
    AddItem(item.name, item.text, kRichEditItemHeight, item.colour);
    height += kRichEditItemHeight;
  }
  ResizeClient(85, height + 2);
  PopupAt(x, y);
}

bool RichEditMenu::IsItemEnabled(const std::wstring& name) const {
  if (name == L"richedit_cut" || name == L"richedit_copy" || name == L"richedit_delete") {
    if (!target_) return false;
    long start = 0, end = 0;
    target_->GetSel(start, end);
    return start < end;
  }
  return true;
}

void RichEditMenu::Notify(DuiLib::TNotifyUI& msg) {
  if (msg.sType != DuiLib::DUI_MSGTYPE_ITEMCLICK || !msg.pSender || !target_) return;
  const std::wstring name = msg.pSender->GetName();
  if (name.empty() || !IsItemEnabled(name)) return;
  if (name == L"richedit_cut") {
    target_->Cut();
  } else if (name == L"richedit_copy") {
    target_->Copy();
  } else if (name == L"richedit_paste") {
    target_->Paste();
  } else if (name == L"richedit_delete") {
    target_->Clear();
  } else if (name == L"richedit_selectall") {
    target_->SetSel(0, -1);
  } else {
    return;
  }
  PostMessage(win::WM_CLOSE);
}

// ---- ShellMenu ----

void ShellMenu::Show(DuiLib::INotifyUI* owner, int x, int y) {
  if (!owner) return;
  owner_ = owner;
  m_PaintManager.AddNotifier(owner_);
  if (!CreateMenuWindow()) return;
  for (const MenuItem& item : TrayMenuItems()) {
    AddItem(item.name, item.text, kTrayItemHeight, item.colour);
  }
  ResizeClient(100, 52);
  RECT rc{};
  win::GetWindowRect(m_hMenuWnd, &rc);
  PopupAt(x - (rc.right - rc.left), y - (rc.bottom - rc.top));
}

void ShellMenu::Notify(DuiLib::TNotifyUI& msg) {
  if (msg.sType != DuiLib::DUI_MSGTYPE_ITEMCLICK || !msg.pSender) return;
  if (owner_) m_PaintManager.SendNotify(nullptr, L"menu_" + msg.pSender->GetName());
  PostMessage(win::WM_CLOSE);
}

// ---- the tray icon ----

void InitTrayIconData(win::NOTIFYICONDATAW& data) {
  data = win::NOTIFYICONDATAW();
  data.cbSize = 956;
  data.uFlags = win::NIF_MESSAGE | win::NIF_ICON | win::NIF_TIP | win::NIF_INFO;
  CopyText(data.szInfoTitle, L"qiro提示");
  data.uTimeout = 3000;
  data.dwInfoFlags = 0;
  CopyText(data.szTip, L"Kivoqiro2.0");
}

void SetTrayTexts(win::NOTIFYICONDATAW& data, const std::wstring& tip,
                  const std::wstring& balloon) {
  CopyText(data.szTip, tip);
  CopyText(data.szInfo, balloon);
}

void RemoveTrayIcon(win::NOTIFYICONDATAW& data) {
  if (data.hWnd) win::Shell_NotifyIconW(win::NIM_DELETE, &data);
  data = win::NOTIFYICONDATAW();
  data.cbSize = 0;
}

}  // namespace core
