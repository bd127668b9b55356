// CSettingDlg: the settings window "设置中心" ("setting.xml"), opened by the main window's
// settings button. It shows and edits the row of the `setting` table (setting_table.h): the
// running limits of the upload, download and photo lists (combos of "1" to "5": the lists read
// item + 1), the download and conversion folders, the conversion's default format and size and
// whether to use them without asking, and the version.
//
// Six page buttons show five pages (the update button shows none). "apply_s" saves and is
// disabled once the save succeeded; "ok_s" saves and closes; "close", "cancle_s" and Alt+F4
// close without saving. A save posts kSettingChangedMessage (WM_USER+1) to the owner, which
// tells the lists ("setting_changed"). A combo's change enables "apply_s"; re-choosing the item
// it showed does not, and neither does the dialog's own filling of its combos (the kit sends
// "itemselect" at once on every selection, so those are ignored while the dialog fills). A
// chosen format refills the sizes and chooses the first, `vtsize` with it. A typed folder that
// does not exist is ignored at save time: the stored one stays.
#pragma once

#include <string>

#include "client/core/local_db.h"
#include "client/core/setting_table.h"
#include "client/core/ui/duiwnd.h"

namespace core {

class CSettingDlg : public uibase::CDUIWnd {
 public:
  // `database`: the `setting` table's (null: LocalDb::Instance()).
  explicit CSettingDlg(HWND owner, LocalDb* database = nullptr);
  ~CSettingDlg() override;

  // Runs the dialog modally over the owner; answers the modal result.
  int DoModal();
  // The first row into the record; false without a row or table (the table is then made).
  bool LoadSettings();
  // The controls into the record, the record into the table; true when stored (then the
  // owner is told).
  bool SaveSettings();

  LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  void Notify(DuiLib::TNotifyUI& msg) override;

  void InitControls();
  // The page of a page button.
  void ShowPage(const std::wstring& button);
  void FillFormatCombo();
  void FillSizeCombo(const std::wstring& formatKey, bool selectFirst);
  void SelectStoredFormatAndSize();

  const SettingRecord& Record() const { return record_; }

 private:
  DuiLib::CControlUI* Find(const wchar_t* name);
  DuiLib::CComboUI* Combo(const wchar_t* name);
  // Selects an item while the dialog's own "itemselect" is ignored.
  void SelectQuietly(DuiLib::CComboUI* combo, int index);
  void OnItemSelect(DuiLib::CControlUI* combo);
  void BrowseInto(const wchar_t* edit);
  void CloseWithoutSaving();
  LocalDb& Db() const;

  SettingRecord record_;
  HWND owner_;
  std::wstring lastComboText_;
  bool filling_ = false;
  LocalDb* database_;
};

// Shows the settings dialog over `owner` and waits for it (the main window's settings button).
void RunSettingsDialog(HWND owner);

}  // namespace core
