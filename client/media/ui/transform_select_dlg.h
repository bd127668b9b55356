// CTransformSelectDlg: the preset dialog ("transform_selectdlg.xml"), in which the member
// chooses the output format and size of the videos being added to the conversion list, and
// whether that choice is used from now on without asking.
//
// The format combo "fomat_select" lists the container keys of the presets, the size combo
// "size_select" the sizes of the chosen format by description (each named by its size key);
// the stored defaults of the `setting` table are selected when they still exist, else the
// first items. "ok_s" closes with 1 and the choice, "close" and Alt+F4 with 2. The pair
// "default_select1" (unticked) / "default_select2" (ticked) acts as one check box: `remember`.
// A double click on the caption does nothing.
//
//     CTransformSelectDlg dialog;
//     if (dialog.DoModal(mainWindow) == 1) {
//       params = dialog.GetParamString();  // "$fmp4|$uvga"
//       if (dialog.remember) ...           // store the choice with the use-defaults flag
//     }
#pragma once

#include <string>

#include "client/core/local_db.h"
#include "client/core/ui/duiwnd.h"

namespace media {

class CTransformSelectDlg : public uibase::CDUIWnd {
 public:
  // `database`: where the stored defaults are read (null: LocalDb::Instance()).
  explicit CTransformSelectDlg(core::LocalDb* database = nullptr);
  ~CTransformSelectDlg() override;

  // Runs the dialog modally over `parent`: 1 for "ok_s", 2 for "close" or Alt+F4 (0 when the
  // window cannot be made).
  int DoModal(win::HWND parent);

  // "$f" + format + "|" + "$u" + size; the format item; the size item.
  std::wstring GetParamString() const;
  std::wstring GetFormatParam() const;
  std::wstring GetSizeParam() const;

  uibase::LRESULT OnCreate(uibase::UINT uMsg, uibase::WPARAM wParam, uibase::LPARAM lParam,
                           bool& bHandled) override;
  uibase::LRESULT HandleCustomMessage(uibase::UINT uMsg, uibase::WPARAM wParam,
                                      uibase::LPARAM lParam, bool& bHandled) override;
  void Notify(DuiLib::TNotifyUI& msg) override;

  // The formats (the first selected), the sizes of a format (the first selected), and the
  // stored defaults selected.
  void FillFormatCombo();
  void FillSizeCombo(const std::wstring& formatKey);
  void ApplyStoredDefaults();

  bool remember = false;
  std::wstring format;
  std::wstring size;

 private:
  DuiLib::CComboUI* Combo(const wchar_t* name);

  core::LocalDb* database_;
};

}  // namespace media
