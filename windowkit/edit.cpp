#include "windowkit/edit.h"

#include <algorithm>

#include "platform/message.h"
#include "platform/shell_ui.h"
#include "windowkit/attributes.h"

namespace DuiLib {

// ---- CTextInputUI ----

CTextInputUI::CTextInputUI() = default;

UINT CTextInputUI::GetControlFlags() const {
  CKitLock lock;
  return (enabled_ && keyboardEnabled_ ? UIFLAG_TABSTOP : 0) | UIFLAG_SETCURSOR;
}

void CTextInputUI::SetText(const std::wstring& text) {
  CKitLock lock;
  text_ = text;
  selStart_ = selEnd_ = static_cast<long>(text_.size());
  Invalidate();
}

bool CTextInputUI::IsReadOnly() const {
  CKitLock lock;
  return readOnly_;
}

void CTextInputUI::SetReadOnly(bool readOnly) {
  CKitLock lock;
  readOnly_ = readOnly;
  Invalidate();
}

UINT CTextInputUI::GetMaxChar() const {
  CKitLock lock;
  return maxChar_;
}

void CTextInputUI::SetMaxChar(UINT maxChar) {
  CKitLock lock;
  maxChar_ = maxChar;
}

int CTextInputUI::GetTextLength() const {
  CKitLock lock;
  return static_cast<int>(text_.size());
}

void CTextInputUI::GetSel(long& start, long& end) const {
  CKitLock lock;
  start = selStart_;
  end = selEnd_;
}

void CTextInputUI::SetSel(long start, long end) {
  CKitLock lock;
  const long length = static_cast<long>(text_.size());
  if (start < 0) {
    selStart_ = selEnd_ = length;
  } else {
    if (end < 0 || end > length) end = length;
    start = std::min(start, length);
    selStart_ = std::min(start, end);
    selEnd_ = std::max(start, end);
  }
  Invalidate();
}

void CTextInputUI::SetSelAll() { SetSel(0, -1); }

void CTextInputUI::SetSelNone() { SetSel(-1, 0); }

std::wstring CTextInputUI::GetSelText() const {
  CKitLock lock;
  return text_.substr(static_cast<size_t>(selStart_), static_cast<size_t>(selEnd_ - selStart_));
}

bool CTextInputUI::ReplaceSelLocked(const std::wstring& text) {
  const size_t kept = text_.size() - static_cast<size_t>(selEnd_ - selStart_);
  std::wstring insert = text;
  if (kept + insert.size() > maxChar_) {
    insert.resize(maxChar_ > kept ? maxChar_ - kept : 0);
  }
  if (insert.empty() && selStart_ == selEnd_) return false;
  text_.replace(static_cast<size_t>(selStart_), static_cast<size_t>(selEnd_ - selStart_), insert);
  selStart_ = selEnd_ = selStart_ + static_cast<long>(insert.size());
  Invalidate();
  return true;
}

void CTextInputUI::ReplaceSel(const std::wstring& text) {
  CKitLock lock;
  ReplaceSelLocked(text);
}

void CTextInputUI::Copy() {
  std::wstring selection;
  {
    CKitLock lock;
    const CEditUI* edit = dynamic_cast<const CEditUI*>(this);
    if (selStart_ == selEnd_ || (edit && edit->IsPasswordMode())) return;
    selection = GetSelText();
  }
  win::SetClipboardText(selection);
}

void CTextInputUI::Cut() {
  {
    CKitLock lock;
    if (readOnly_) return;
  }
  Copy();
  Clear();
}

void CTextInputUI::Paste() {
  std::wstring text;
  if (!win::GetClipboardText(&text)) return;
  bool changed;
  {
    CKitLock lock;
    changed = !readOnly_ && ReplaceSelLocked(text);
  }
  if (changed) SendNotify(DUI_MSGTYPE_TEXTCHANGED);
}

void CTextInputUI::Clear() {
  bool changed;
  {
    CKitLock lock;
    changed = !readOnly_ && selStart_ != selEnd_ && ReplaceSelLocked(std::wstring());
  }
  if (changed) SendNotify(DUI_MSGTYPE_TEXTCHANGED);
}

bool CTextInputUI::Accepts(wchar_t ch) const { return ch >= 0x20; }

void CTextInputUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_BUTTONUP:
    case UIEVENT_DBLCLICK:
    case UIEVENT_RBUTTONDOWN:
    case UIEVENT_RBUTTONUP:
      return;  // the field itself takes the mouse
    case UIEVENT_CHAR: {
      const wchar_t ch = event.chKey;
      bool changed = false;
      bool sendReturn = false;
      {
        CKitLock lock;
        if (ch == L'\r') {
          if (TakesReturn()) {
            changed = !readOnly_ && ReplaceSelLocked(L"\n");
          } else {
            sendReturn = true;
          }
        } else if (ch == win::VK_BACK) {
          if (!readOnly_) {
            if (selStart_ == selEnd_ && selStart_ > 0) --selStart_;
            changed = selStart_ != selEnd_ && ReplaceSelLocked(std::wstring());
          }
        } else if (!readOnly_ && Accepts(ch)) {
          changed = ReplaceSelLocked(std::wstring(1, ch));
        }
      }
      if (sendReturn) SendNotify(DUI_MSGTYPE_RETURN);
      if (changed) SendNotify(DUI_MSGTYPE_TEXTCHANGED);
      return;
    }
    case UIEVENT_KEYDOWN: {
      bool changed = false;
      {
        CKitLock lock;
        const long length = static_cast<long>(text_.size());
        switch (static_cast<int>(event.chKey)) {
          case win::VK_DELETE:
            if (!readOnly_) {
              if (selStart_ == selEnd_ && selEnd_ < length) ++selEnd_;
              changed = selStart_ != selEnd_ && ReplaceSelLocked(std::wstring());
            }
            break;
          case win::VK_LEFT:
            selEnd_ = selStart_ == selEnd_ ? std::max(0L, selStart_ - 1) : selStart_;
            selStart_ = selEnd_;
            break;
          case win::VK_RIGHT:
            selStart_ = selStart_ == selEnd_ ? std::min(length, selEnd_ + 1) : selEnd_;
            selEnd_ = selStart_;
            break;
          case win::VK_HOME:
            selStart_ = selEnd_ = 0;
            break;
          case win::VK_END:
            selStart_ = selEnd_ = length;
            break;
          default:
            break;
        }
        Invalidate();
      }
      if (changed) SendNotify(DUI_MSGTYPE_TEXTCHANGED);
      return;
    }
    default:
      CLabelUI::DoEvent(event);
  }
}

void CTextInputUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  CKitLock lock;
  bool flag = false;
  int number = 0;
  if (EqualsNoCase(name, L"readonly") && ParseBool(value, flag)) {
    SetReadOnly(flag);
  } else if (EqualsNoCase(name, L"maxchar") && ParseInt(value, number) && number >= 0) {
    SetMaxChar(static_cast<UINT>(number));
  } else {
    CLabelUI::SetAttribute(name, value);
  }
}

// ---- CEditUI ----

const wchar_t* CEditUI::GetClass() const { return L"EditUI"; }

void* CEditUI::GetInterface(const std::wstring& name) {
  if (name == L"Edit") return static_cast<CEditUI*>(this);
  return CLabelUI::GetInterface(name);
}

bool CEditUI::IsPasswordMode() const {
  CKitLock lock;
  return password_;
}

void CEditUI::SetPasswordMode(bool password) {
  CKitLock lock;
  password_ = password;
  Invalidate();
}

bool CEditUI::IsNumberOnly() const {
  CKitLock lock;
  return numberOnly_;
}

void CEditUI::SetNumberOnly(bool numberOnly) {
  CKitLock lock;
  numberOnly_ = numberOnly;
}

bool CEditUI::Accepts(wchar_t ch) const {
  if (ch < 0x20) return false;
  return !numberOnly_ || (ch >= L'0' && ch <= L'9');
}

void CEditUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  CKitLock lock;
  bool flag = false;
  if (EqualsNoCase(name, L"password") && ParseBool(value, flag)) {
    SetPasswordMode(flag);
  } else if (EqualsNoCase(name, L"numberonly") && ParseBool(value, flag)) {
    SetNumberOnly(flag);
  } else {
    CTextInputUI::SetAttribute(name, value);
  }
}

// ---- CRichEditUI ----

CRichEditUI::CRichEditUI() {
  maxChar_ = 32767;
  textStyle_ = DT_WORDBREAK;
}

const wchar_t* CRichEditUI::GetClass() const { return L"RichEditUI"; }

void* CRichEditUI::GetInterface(const std::wstring& name) {
  if (name == L"RichEdit") return static_cast<CRichEditUI*>(this);
  return CLabelUI::GetInterface(name);
}

bool CRichEditUI::IsMultiLine() const {
  CKitLock lock;
  return multiLine_;
}

void CRichEditUI::SetMultiLine(bool multiLine) {
  CKitLock lock;
  multiLine_ = multiLine;
}

bool CRichEditUI::IsWantReturn() const {
  CKitLock lock;
  return wantReturn_;
}

void CRichEditUI::SetWantReturn(bool wantReturn) {
  CKitLock lock;
  wantReturn_ = wantReturn;
}

void CRichEditUI::SetLimitText(long limit) { SetMaxChar(limit < 0 ? 0 : static_cast<UINT>(limit)); }

long CRichEditUI::GetLimitText() const { return static_cast<long>(GetMaxChar()); }

bool CRichEditUI::TakesReturn() const { return multiLine_ && wantReturn_; }

void CRichEditUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  CKitLock lock;
  bool flag = false;
  if (EqualsNoCase(name, L"multiline") && ParseBool(value, flag)) {
    SetMultiLine(flag);
  } else if (EqualsNoCase(name, L"wantreturn") && ParseBool(value, flag)) {
    SetWantReturn(flag);
  } else {
    CTextInputUI::SetAttribute(name, value);
  }
}

}  // namespace DuiLib
