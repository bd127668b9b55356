#include "client/core/ui/setting_dlg.h"

#include <sys/stat.h>

#include "client/core/app_dir.h"
#include "client/core/conversion_presets.h"
#include "client/core/file_helpers.h"
#include "client/core/instance_markers.h"
#include "client/core/site_config.h"
#include "client/core/text.h"
#include "client/core/ui/main_wnd.h"
#include "client/core/ui/preset_combos.h"
#include "platform/shell.h"

namespace core {
namespace {

constexpr DuiLib::DWORD kOverlappedWindow = 0x00CF0000;

// Page button -> page ("software_update_s" has none).
constexpr const wchar_t* kPages[][2] = {
    {L"video_upload_s", L"video_upload_setting"},
    {L"video_download_s", L"video_download_setting"},
    {L"photo_upload_s", L"photo_upload_setting"},
    {L"app_about_s", L"about_setting"},
    {L"video_transform_s", L"video_transform_setting"},
    {L"software_update_s", nullptr},
};

bool IsFolder(const std::wstring& path) {
  struct stat info {};
  return !path.empty() && ::stat(PathToOs(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::wstring WithoutMarker(const std::wstring& item) {
  return item.size() > 2 ? item.substr(2) : std::wstring();
}

}  // namespace

CSettingDlg::CSettingDlg(HWND owner, LocalDb* database) : owner_(owner), database_(database) {}

CSettingDlg::~CSettingDlg() {
  if (win::IsWindow(m_hWnd)) win::DestroyWindow(m_hWnd);
}

LocalDb& CSettingDlg::Db() const { return database_ ? *database_ : LocalDb::Instance(); }

DuiLib::CControlUI* CSettingDlg::Find(const wchar_t* name) {
  return m_PaintManager.FindControl(name);
}

DuiLib::CComboUI* CSettingDlg::Combo(const wchar_t* name) { return AsCombo(Find(name)); }

int CSettingDlg::DoModal() {
  if (!Create(owner_, L"设置中心", kOverlappedWindow, 0)) return 0;
  CenterWindow();
  return static_cast<int>(ShowModal());
}

LRESULT CSettingDlg::OnCreate(UINT, WPARAM, LPARAM, bool&) {
  return BuildOwnLayout(L"setting.xml", false) ? 0 : -1;
}

bool CSettingDlg::LoadSettings() { return LoadSettingRow(&record_, Db()); }

void CSettingDlg::SelectQuietly(DuiLib::CComboUI* combo, int index) {
  if (!combo) return;
  const bool was = filling_;
  filling_ = true;
  combo->SelectItem(index);
  filling_ = was;
}

void CSettingDlg::InitControls() {
  if (DuiLib::CComboUI* upload = Combo(L"vu_task_select")) {
    upload->SetVisible(true);
    SelectQuietly(upload, record_.vmaxupload);
  }
  if (DuiLib::CControlUI* folder = Find(L"vt_save_path")) folder->SetText(record_.vtsavepath);
  if (DuiLib::CControlUI* folder = Find(L"vd_save_path")) {
    std::wstring shown = record_.vdsavepath;
    if (shown.empty()) {
      shown = GetAppDir() + kDownloadDirName;
      if (!IsFolder(shown) && ::mkdir(PathToOs(shown).c_str(), 0755) == 0) {
        record_.vdsavepath = shown;
      }
    }
    folder->SetText(shown);
  }
  if (DuiLib::CControlUI* version = Find(L"Qiroversion")) {
    version->SetText(L"版本：" + FormatVersion());
  }
  for (const wchar_t* name : {L"vu_task_select", L"vd_task_select", L"ph_task_combo",
                              L"vt_format_select", L"vt_size_select"}) {
    SetComboBorder(Find(name));
  }
}

void CSettingDlg::ShowPage(const std::wstring& button) {
  for (const auto& page : kPages) {
    if (page[1]) ShowControl(page[1], false);
  }
  for (const auto& page : kPages) {
    if (button == page[0] && page[1]) ShowControl(page[1], true);
  }
  if (button == L"video_download_s" || button == L"photo_upload_s") {
    const bool download = button == L"video_download_s";
    DuiLib::CComboUI* combo = Combo(download ? L"vd_task_select" : L"ph_task_combo");
    if (combo && combo->GetCurSel() < 0) {
      SelectQuietly(combo, download ? record_.vmaxdownload : record_.pmaxupload);
    }
    SetComboBorder(combo);
  } else if (button == L"video_transform_s") {
    FillFormatCombo();
    SelectStoredFormatAndSize();
    ShowControl(L"popup_trans_setting2", record_.vtdefault != 0);
    ShowControl(L"popup_trans_setting1", record_.vtdefault == 0);
    SetComboBorder(Find(L"vt_format_select"));
    SetComboBorder(Find(L"vt_size_select"));
  }
}

void CSettingDlg::FillFormatCombo() {
  const bool was = filling_;
  filling_ = true;
  FillFormatItems(Combo(L"vt_format_select"));
  filling_ = was;
}

void CSettingDlg::FillSizeCombo(const std::wstring& formatKey, bool selectFirst) {
  DuiLib::CComboUI* sizes = Combo(L"vt_size_select");
  const bool was = filling_;
  filling_ = true;
  FillSizeItems(sizes, formatKey);
  if (selectFirst && sizes) sizes->SelectItem(0);
  filling_ = was;
}

void CSettingDlg::SelectStoredFormatAndSize() {
  DuiLib::CComboUI* formats = Combo(L"vt_format_select");
  if (!formats) return;
  SelectQuietly(formats, FindComboItem(formats, WithoutMarker(record_.vtfomat), false));
  FillSizeCombo(SelectedItemName(formats), false);
  DuiLib::CComboUI* sizes = Combo(L"vt_size_select");
  SelectQuietly(sizes, FindComboItem(sizes, WithoutMarker(record_.vtsize), true));
}

bool CSettingDlg::SaveSettings() {
  auto limit = [this](const wchar_t* name, int* value) {
    DuiLib::CComboUI* combo = Combo(name);
    if (combo && combo->GetCurSel() >= 0) *value = combo->GetCurSel();
  };
  limit(L"vu_task_select", &record_.vmaxupload);
  limit(L"vd_task_select", &record_.vmaxdownload);
  limit(L"ph_task_combo", &record_.pmaxupload);
  auto folder = [this](const wchar_t* name, std::wstring* value) {
    DuiLib::CControlUI* edit = Find(name);
    if (edit && IsFolder(edit->GetText())) *value = edit->GetText();
  };
  folder(L"vd_save_path", &record_.vdsavepath);
  folder(L"vt_save_path", &record_.vtsavepath);
  DuiLib::CControlUI* ticked = Find(L"popup_trans_setting2");
  record_.vtdefault = ticked && ticked->IsVisible() ? 1 : 0;
  if (!SaveSettingRow(record_, Db())) return false;
  if (owner_) win::PostMessage(owner_, kSettingChangedMessage, 0, 0);
  return true;
}

void CSettingDlg::OnItemSelect(DuiLib::CControlUI* sender) {
  if (filling_) return;
  DuiLib::CComboUI* combo = AsCombo(sender);
  if (!combo) return;
  if (combo->GetText() != lastComboText_) {
    if (DuiLib::CControlUI* apply = Find(L"apply_s")) apply->SetEnabled(true);
  }
  const std::wstring name = sender->GetName();
  if (name == L"vt_format_select") {
    const std::wstring key = SelectedItemName(combo);
    FillSizeCombo(key, true);
    record_.vtfomat = MarkFormatParam(key);
    record_.vtsize = MarkSizeParam(SelectedItemName(Combo(L"vt_size_select")));
  } else if (name == L"vt_size_select") {
    record_.vtsize = MarkSizeParam(SelectedItemName(combo));
  }
}

void CSettingDlg::BrowseInto(const wchar_t* name) {
  DuiLib::CControlUI* edit = Find(name);
  if (!edit) return;
  win::BROWSEINFOW info{};
  std::wstring chosen;
  if (BrowseForFolder(&info, chosen, m_hWnd, edit->GetText())) edit->SetText(chosen);
}

void CSettingDlg::CloseWithoutSaving() {
  if (owner_ && win::IsWindow(owner_)) {
    win::SetActiveWindow(owner_);
    win::SetForegroundWindow(owner_);
  }
  Close(2);
}

void CSettingDlg::Notify(DuiLib::TNotifyUI& msg) {
  const std::wstring& type = msg.sType;
  if (type == DuiLib::DUI_MSGTYPE_WINDOWINIT) {
    if (LoadSettings()) InitControls();
    return;
  }
  if (!msg.pSender) return;
  const std::wstring name = msg.pSender->GetName();
  if (type == DuiLib::DUI_MSGTYPE_DROPDOWN) {
    if (DuiLib::CComboUI* combo = AsCombo(msg.pSender)) lastComboText_ = combo->GetText();
    return;
  }
  if (type == DuiLib::DUI_MSGTYPE_ITEMSELECT) {
    OnItemSelect(msg.pSender);
    return;
  }
  if (type != DuiLib::DUI_MSGTYPE_CLICK) return;
  if (name == L"close" || name == L"cancle_s") {
    CloseWithoutSaving();
  } else if (name == L"apply_s") {
    // Disabled only once the change is stored: a failed save can be applied again.
    if (SaveSettings()) msg.pSender->SetEnabled(false);
  } else if (name == L"ok_s") {
    SaveSettings();
    if (HWND main = win::FindWindow(nullptr, kMainWindowTitle)) win::BringWindowToTop(main);
    Close(1);
  } else if (name == L"vd_path_select") {
    BrowseInto(L"vd_save_path");
  } else if (name == L"vt_path_select") {
    BrowseInto(L"vt_save_path");
  } else if (name == L"popup_trans_setting1" || name == L"popup_trans_setting2") {
    record_.vtdefault = name == L"popup_trans_setting1" ? 1 : 0;
    ShowControl(L"popup_trans_setting1", record_.vtdefault == 0);
    ShowControl(L"popup_trans_setting2", record_.vtdefault != 0);
  } else if (name == L"home_url") {
    win::ShellExecuteW(m_hWnd, L"open", SiteConfig::HomePageUrl().c_str(), nullptr, nullptr,
                       win::SW_SHOWNORMAL);
  } else {
    for (const auto& page : kPages) {
      if (name == page[0]) ShowPage(name);
    }
  }
}

LRESULT CSettingDlg::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
  if (uMsg == win::WM_NCLBUTTONDBLCLK) {
    bHandled = true;
    return 0;
  }
  if (DestroyOnAltF4(uMsg, wParam, lParam, owner_, bHandled)) return 0;
  return CDUIWnd::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

void RunSettingsDialog(HWND owner) {
  CSettingDlg dialog(owner);
  dialog.DoModal();
}

}  // namespace core
