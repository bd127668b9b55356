// Text input: the single-line edit and the rich edit.
//
// Both keep their text with a selection (start and end, in characters; the caret is at the
// end). While one has the keyboard focus, typed characters (WM_CHAR) replace the selection,
// Backspace and Delete remove the selection or one character, Left, Right, Home and End move
// the caret; each change by the user sends "textchanged". Return sends "return", except in a
// multi-line rich edit that wants returns, where it starts a new line. A read-only field
// takes no typing. SetText replaces the text without a notification and puts the caret at
// the end.
//
// Cut, Copy and Paste use the text clipboard of the platform (platform/shell_ui.h).
#pragma once

#include "windowkit/label.h"

namespace DuiLib {

class CTextInputUI : public CLabelUI {
 public:
  UINT GetControlFlags() const override;
  void SetText(const std::wstring& text) override;
  void DoEvent(TEventUI& event) override;

  bool IsReadOnly() const;
  void SetReadOnly(bool readOnly = true);
  // The most characters the user can type in (text set by SetText is not cut).
  UINT GetMaxChar() const;
  void SetMaxChar(UINT maxChar);
  int GetTextLength() const;

  // Selection: start and end in characters. SetSel(0, -1) selects everything; an end of -1
  // (or beyond the text) means the end of the text; a start of -1 removes the selection and
  // puts the caret at the end.
  void GetSel(long& start, long& end) const;
  void SetSel(long start, long end);
  void SetSelAll();
  void SetSelNone();
  std::wstring GetSelText() const;
  // Replaces the selection with `text` (a caret inside the text: inserts there).
  void ReplaceSel(const std::wstring& text);

  // Clipboard and editing operations on the selection. Clear deletes the selection.
  void Cut();
  void Copy();
  void Paste();
  void Clear();

  void SetAttribute(const std::wstring& name, const std::wstring& value) override;

 protected:
  CTextInputUI();
  // What a typed Return does; true when it was taken as a line break.
  virtual bool TakesReturn() const { return false; }
  // Whether a typed character may go in (number-only edits take digits only).
  virtual bool Accepts(wchar_t ch) const;
  // Replaces the selection; false when nothing changed. Kit lock held.
  bool ReplaceSelLocked(const std::wstring& text);

  long selStart_ = 0;
  long selEnd_ = 0;
  bool readOnly_ = false;
  UINT maxChar_ = 255;
};

class CEditUI : public CTextInputUI {
 public:
  const wchar_t* GetClass() const override;
  void* GetInterface(const std::wstring& name) override;

  bool IsPasswordMode() const;
  void SetPasswordMode(bool password = true);
  bool IsNumberOnly() const;
  void SetNumberOnly(bool numberOnly = true);
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;

 protected:
  bool Accepts(wchar_t ch) const override;

 private:
  bool password_ = false;
  bool numberOnly_ = false;
};

class CRichEditUI : public CTextInputUI {
 public:
  CRichEditUI();
  const wchar_t* GetClass() const override;
  void* GetInterface(const std::wstring& name) override;

  bool IsMultiLine() const;
  void SetMultiLine(bool multiLine = true);
  bool IsWantReturn() const;
  void SetWantReturn(bool wantReturn = true);
  // The rich edit's limit of characters (the same as SetMaxChar).
  void SetLimitText(long limit);
  long GetLimitText() const;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;

 protected:
  bool TakesReturn() const override;

 private:
  bool multiLine_ = false;
  bool wantReturn_ = false;
};

}  // namespace DuiLib
