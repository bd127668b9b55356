#include "client/media/ui/transform_select_dlg.h"

#include "client/core/conversion_presets.h"
#include "client/core/setting_table.h"
#include "client/core/ui/preset_combos.h"

namespace media {

using uibase::LPARAM;
using uibase::LRESULT;
using uibase::UINT;
using uibase::WPARAM;

namespace {

constexpr DuiLib::DWORD kOverlappedWindow = 0x00CF0000;

}  // namespace

CTransformSelectDlg::CTransformSelectDlg(core::LocalDb* database) : database_(database) {}

CTransformSelectDlg::~CTransformSelectDlg() {
  if (win::IsWindow(m_hWnd)) win::DestroyWindow(m_hWnd);
}

int CTransformSelectDlg::DoModal(win::HWND parent) {
  if (!Create(parent, L"TransformSelect_dialog", kOverlappedWindow, 0)) return 0;
  CenterWindow();
  return static_cast<int>(ShowModal());
}

std::wstring CTransformSelectDlg::GetParamString() const {
  return GetFormatParam() + L"|" + GetSizeParam();
}
std::wstring CTransformSelectDlg::GetFormatParam() const { return core::MarkFormatParam(format); }
std::wstring CTransformSelectDlg::GetSizeParam() const { return core::MarkSizeParam(size); }

DuiLib::CComboUI* CTransformSelectDlg::Combo(const wchar_t* name) {
  return core::AsCombo(m_PaintManager.FindControl(name));
}

LRESULT CTransformSelectDlg::OnCreate(UINT, WPARAM, LPARAM, bool&) {
  // Without its layout the dialog could show nothing to close it by: it is not made at all.
  if (!BuildOwnLayout(L"transform_selectdlg.xml", false)) return -1;
  core::SetComboBorder(Combo(L"fomat_select"));
  core::SetComboBorder(Combo(L"size_select"));
  FillFormatCombo();
  ApplyStoredDefaults();
  return 0;
}

void CTransformSelectDlg::FillFormatCombo() {
  DuiLib::CComboUI* combo = Combo(L"fomat_select");
  if (!combo) return;
  core::FillFormatItems(combo);
  combo->SelectItem(0);  // its "itemselect" fills the sizes
}

void CTransformSelectDlg::FillSizeCombo(const std::wstring& formatKey) {
  DuiLib::CComboUI* combo = Combo(L"size_select");
  if (formatKey.empty() || !combo) return;
  core::FillSizeItems(combo, formatKey);
  combo->SelectItem(0);
}

void CTransformSelectDlg::ApplyStoredDefaults() {
  std::wstring folder, storedFormat, storedSize;
  int useDefaults = 0;
  if (!core::LoadTransformDefaults(&folder, &storedFormat, &storedSize, &useDefaults,
                                   database_ ? *database_ : core::LocalDb::Instance())) {
    FillFormatCombo();
    return;
  }
  if (DuiLib::CComboUI* formats = Combo(L"fomat_select")) {
    formats->SelectItem(core::FindComboItem(
        formats, storedFormat.substr(std::min<size_t>(2, storedFormat.size())), false));
  }
  if (DuiLib::CComboUI* sizes = Combo(L"size_select")) {
    sizes->SelectItem(core::FindComboItem(
        sizes, storedSize.substr(std::min<size_t>(2, storedSize.size())), true));
  }
}

LRESULT CTransformSelectDlg::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam,
                                                 bool& bHandled) {
  if (uMsg == win::WM_NCLBUTTONDBLCLK) {
    bHandled = true;  // no maximising by a double click on the caption
    return 0;
  }
  if (uMsg == win::WM_SYSKEYDOWN && wParam == static_cast<WPARAM>(win::VK_F4) &&
      (lParam & win::KF_ALTDOWN_BIT)) {
    // Handled here: left to the default handling it would also become a system-menu close,
    // which ends the whole client's message loop.
    Close(2);
    bHandled = true;
    return 0;
  }
  return CDUIWnd::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

void CTransformSelectDlg::Notify(DuiLib::TNotifyUI& msg) {
  if (!msg.pSender) return;
  const std::wstring name = msg.pSender->GetName();
  if (msg.sType == DuiLib::DUI_MSGTYPE_ITEMSELECT) {
    if (name == L"fomat_select") {
      format = core::SelectedItemName(Combo(L"fomat_select"));
      FillSizeCombo(format);
    } else if (name == L"size_select") {
      size = core::SelectedItemName(Combo(L"size_select"));
    }
    return;
  }
  if (msg.sType != DuiLib::DUI_MSGTYPE_CLICK) return;
  if (name == L"close") {
    Close(2);
  } else if (name == L"ok_s") {
    DuiLib::CComboUI* formats = Combo(L"fomat_select");
    DuiLib::CComboUI* sizes = Combo(L"size_select");
    if (!formats || !sizes) return;
    if (formats->GetCurSel() >= 0) format = formats->GetText();
    if (sizes->GetCurSel() >= 0) size = core::SelectedItemName(sizes);
    Close(1);
  } else if (name == L"default_select1" || name == L"default_select2") {
    remember = name == L"default_select1";
    ShowControl(L"default_select1", !remember);
    ShowControl(L"default_select2", remember);
  }
}

}  // namespace media
