#include "windowkit/label.h"

#include <algorithm>

#include "platform/message.h"
#include "windowkit/attributes.h"
#include "windowkit/paint_manager.h"

namespace DuiLib {

namespace {

bool PtIn(const RECT& rc, POINT pt) {
  return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}

}  // namespace

#define QIRO_KIT_MEMBER(Class, Type, Get, Set, member) \
  Type Class::Get() const {                            \
    CKitLock lock;                                     \
    return member;                                     \
  }                                                    \
  void Class::Set(Type value) {                        \
    CKitLock lock;                                     \
    member = value;                                    \
    Invalidate();                                      \
  }

#define QIRO_KIT_TEXT_MEMBER(Class, Get, Set, member) \
  std::wstring Class::Get() const {                   \
    CKitLock lock;                                    \
    return member;                                    \
  }                                                   \
  void Class::Set(const std::wstring& value) {        \
    CKitLock lock;                                    \
    member = value;                                   \
    Invalidate();                                     \
  }

// ---- CLabelUI ----

const wchar_t* CLabelUI::GetClass() const { return L"LabelUI"; }

void* CLabelUI::GetInterface(const std::wstring& name) {
  if (name == L"Label") return static_cast<CLabelUI*>(this);
  return CControlUI::GetInterface(name);
}

QIRO_KIT_MEMBER(CLabelUI, DWORD, GetTextColor, SetTextColor, textColor_)
QIRO_KIT_MEMBER(CLabelUI, DWORD, GetDisabledTextColor, SetDisabledTextColor, disabledTextColor_)
QIRO_KIT_MEMBER(CLabelUI, int, GetFont, SetFont, font_)
QIRO_KIT_MEMBER(CLabelUI, UINT, GetTextStyle, SetTextStyle, textStyle_)
QIRO_KIT_MEMBER(CLabelUI, RECT, GetTextPadding, SetTextPadding, textPadding_)
QIRO_KIT_MEMBER(CLabelUI, bool, IsShowHtml, SetShowHtml, showHtml_)

void CLabelUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  CKitLock lock;
  DWORD colour = 0;
  int number = 0;
  RECT rc{};
  bool flag = false;
  if (EqualsNoCase(name, L"textcolor") && ParseColor(value, colour)) {
    SetTextColor(colour);
  } else if (EqualsNoCase(name, L"disabledtextcolor") && ParseColor(value, colour)) {
    SetDisabledTextColor(colour);
  } else if (EqualsNoCase(name, L"font") && ParseInt(value, number)) {
    SetFont(number);
  } else if (EqualsNoCase(name, L"textpadding") && ParseRect(value, rc)) {
    SetTextPadding(rc);
  } else if (EqualsNoCase(name, L"showhtml") && ParseBool(value, flag)) {
    SetShowHtml(flag);
  } else if (EqualsNoCase(name, L"align")) {
    UINT style = textStyle_ & ~(DT_LEFT | DT_CENTER | DT_RIGHT);
    if (value.find(L"center") != std::wstring::npos) style |= DT_CENTER;
    if (value.find(L"right") != std::wstring::npos) style |= DT_RIGHT;
    SetTextStyle(style);
  } else if (EqualsNoCase(name, L"valign")) {
    UINT style = textStyle_ & ~(DT_VCENTER | DT_BOTTOM);
    if (value.find(L"vcenter") != std::wstring::npos || value.find(L"center") != std::wstring::npos)
      style |= DT_VCENTER;
    if (value.find(L"bottom") != std::wstring::npos) style |= DT_BOTTOM;
    SetTextStyle(style);
  } else if (EqualsNoCase(name, L"endellipsis") && ParseBool(value, flag)) {
    SetTextStyle(flag ? (textStyle_ | DT_END_ELLIPSIS) : (textStyle_ & ~DT_END_ELLIPSIS));
  } else if (EqualsNoCase(name, L"multiline") && ParseBool(value, flag)) {
    SetTextStyle(flag ? ((textStyle_ & ~DT_SINGLELINE) | DT_WORDBREAK)
                      : ((textStyle_ & ~DT_WORDBREAK) | DT_SINGLELINE));
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

// ---- CTextUI ----

CTextUI::CTextUI() { textStyle_ = DT_WORDBREAK; }

const wchar_t* CTextUI::GetClass() const { return L"TextUI"; }

void* CTextUI::GetInterface(const std::wstring& name) {
  if (name == L"Text") return static_cast<CTextUI*>(this);
  return CLabelUI::GetInterface(name);
}

// ---- CButtonUI ----

const wchar_t* CButtonUI::GetClass() const { return L"ButtonUI"; }

void* CButtonUI::GetInterface(const std::wstring& name) {
  if (name == L"Button") return static_cast<CButtonUI*>(this);
  return CLabelUI::GetInterface(name);
}

UINT CButtonUI::GetControlFlags() const {
  CKitLock lock;
  return (keyboardEnabled_ ? UIFLAG_TABSTOP : 0) | (enabled_ ? UIFLAG_SETCURSOR : 0);
}

bool CButtonUI::Activate() {
  if (!CLabelUI::Activate()) return false;
  SendNotify(DUI_MSGTYPE_CLICK);
  return true;
}

void CButtonUI::SetEnabled(bool enabled) {
  CKitLock lock;
  if (!enabled) {
    hot_ = false;
    pushed_ = false;
  }
  CLabelUI::SetEnabled(enabled);
}

void CButtonUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_KEYDOWN:
      if (IsKeyboardEnabled() && (event.chKey == win::VK_SPACE || event.chKey == win::VK_RETURN)) {
        Activate();
        return;
      }
      break;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK: {
      CKitLock lock;
      if (enabled_ && PtIn(pos_, event.ptMouse)) {
        pushed_ = true;
        Invalidate();
      }
      return;
    }
    case UIEVENT_BUTTONUP: {
      bool activate;
      {
        CKitLock lock;
        activate = pushed_ && PtIn(pos_, event.ptMouse);
        pushed_ = false;
        Invalidate();
      }
      if (activate) Activate();
      return;
    }
    case UIEVENT_MOUSEENTER: {
      CKitLock lock;
      if (enabled_) hot_ = true;
      Invalidate();
      return;
    }
    case UIEVENT_MOUSELEAVE: {
      CKitLock lock;
      hot_ = false;
      Invalidate();
      return;
    }
    default:
      break;
  }
  CLabelUI::DoEvent(event);
}

QIRO_KIT_TEXT_MEMBER(CButtonUI, GetNormalImage, SetNormalImage, normalImage_)
QIRO_KIT_TEXT_MEMBER(CButtonUI, GetHotImage, SetHotImage, hotImage_)
QIRO_KIT_TEXT_MEMBER(CButtonUI, GetPushedImage, SetPushedImage, pushedImage_)
QIRO_KIT_TEXT_MEMBER(CButtonUI, GetFocusedImage, SetFocusedImage, focusedImage_)
QIRO_KIT_TEXT_MEMBER(CButtonUI, GetDisabledImage, SetDisabledImage, disabledImage_)
QIRO_KIT_MEMBER(CButtonUI, DWORD, GetHotTextColor, SetHotTextColor, hotTextColor_)
QIRO_KIT_MEMBER(CButtonUI, DWORD, GetPushedTextColor, SetPushedTextColor, pushedTextColor_)
QIRO_KIT_MEMBER(CButtonUI, DWORD, GetFocusedTextColor, SetFocusedTextColor, focusedTextColor_)

bool CButtonUI::IsHot() const {
  CKitLock lock;
  return hot_;
}

bool CButtonUI::IsPushed() const {
  CKitLock lock;
  return pushed_;
}

void CButtonUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  CKitLock lock;
  DWORD colour = 0;
  if (EqualsNoCase(name, L"normalimage")) {
    SetNormalImage(value);
  } else if (EqualsNoCase(name, L"hotimage")) {
    SetHotImage(value);
  } else if (EqualsNoCase(name, L"pushedimage")) {
    SetPushedImage(value);
  } else if (EqualsNoCase(name, L"focusedimage")) {
    SetFocusedImage(value);
  } else if (EqualsNoCase(name, L"disabledimage")) {
    SetDisabledImage(value);
  } else if (EqualsNoCase(name, L"hottextcolor") && ParseColor(value, colour)) {
    SetHotTextColor(colour);
  } else if (EqualsNoCase(name, L"pushedtextcolor") && ParseColor(value, colour)) {
    SetPushedTextColor(colour);
  } else if (EqualsNoCase(name, L"focusedtextcolor") && ParseColor(value, colour)) {
    SetFocusedTextColor(colour);
  } else {
    CLabelUI::SetAttribute(name, value);
  }
}

// ---- COptionUI ----

COptionUI::~COptionUI() {
  CKitLock lock;
  if (manager_ && !group_.empty()) manager_->RemoveOptionGroup(group_, this);
}

const wchar_t* COptionUI::GetClass() const { return L"OptionUI"; }

void* COptionUI::GetInterface(const std::wstring& name) {
  if (name == L"Option") return static_cast<COptionUI*>(this);
  return CButtonUI::GetInterface(name);
}

void COptionUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
  CKitLock lock;
  if (manager_ && manager_ != manager && !group_.empty()) {
    manager_->RemoveOptionGroup(group_, this);
  }
  CButtonUI::SetManager(manager, parent, init);
  if (init && manager_ && !group_.empty()) manager_->AddOptionGroup(group_, this);
}

bool COptionUI::Activate() {
  if (!CButtonUI::Activate()) return false;
  bool grouped;
  bool selected;
  {
    CKitLock lock;
    grouped = !group_.empty();
    selected = selected_;
  }
  Selected(grouped ? true : !selected);
  return true;
}

std::wstring COptionUI::GetGroup() const {
  CKitLock lock;
  return group_;
}

void COptionUI::SetGroup(const std::wstring& group) {
  CKitLock lock;
  if (group_ == group) return;
  if (manager_ && !group_.empty()) manager_->RemoveOptionGroup(group_, this);
  group_ = group;
  if (manager_ && !group_.empty()) {
    manager_->AddOptionGroup(group_, this);
    // Joining a group keeps at most one option of it selected.
    if (selected_) {
      for (CControlUI* other : manager_->GetOptionGroup(group_)) {
        auto* option = dynamic_cast<COptionUI*>(other);
        if (option && option != this) option->Selected(false, false);
      }
    }
  }
}

bool COptionUI::IsSelected() const {
  CKitLock lock;
  return selected_;
}

void COptionUI::Selected(bool selected, bool sendNotify) {
  CPaintManagerUI* manager;
  bool send;
  {
    CKitLock lock;
    if (selected_ == selected) return;
    selected_ = selected;
    Invalidate();
    manager = manager_;
    if (manager && !group_.empty()) {
      send = selected;
      if (selected) {
        for (CControlUI* other : manager->GetOptionGroup(group_)) {
          auto* option = dynamic_cast<COptionUI*>(other);
          if (option && option != this) option->Selected(false, false);
        }
      }
    } else {
      send = true;
    }
  }
  if (send && sendNotify && manager) manager->SendNotify(this, DUI_MSGTYPE_SELECTCHANGED);
}

QIRO_KIT_TEXT_MEMBER(COptionUI, GetSelectedImage, SetSelectedImage, selectedImage_)
QIRO_KIT_MEMBER(COptionUI, DWORD, GetSelectedTextColor, SetSelectedTextColor, selectedTextColor_)
QIRO_KIT_MEMBER(COptionUI, DWORD, GetSelectedBkColor, SetSelectedBkColor, selectedBkColor_)

void COptionUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  CKitLock lock;
  DWORD colour = 0;
  bool flag = false;
  if (EqualsNoCase(name, L"group")) {
    SetGroup(value);
  } else if (EqualsNoCase(name, L"selected") && ParseBool(value, flag)) {
    Selected(flag, false);
  } else if (EqualsNoCase(name, L"selectedimage")) {
    SetSelectedImage(value);
  } else if (EqualsNoCase(name, L"selectedtextcolor") && ParseColor(value, colour)) {
    SetSelectedTextColor(colour);
  } else if (EqualsNoCase(name, L"selectedbkcolor") && ParseColor(value, colour)) {
    SetSelectedBkColor(colour);
  } else {
    CButtonUI::SetAttribute(name, value);
  }
}

// ---- CCheckBoxUI ----

const wchar_t* CCheckBoxUI::GetClass() const { return L"CheckBoxUI"; }

void* CCheckBoxUI::GetInterface(const std::wstring& name) {
  if (name == L"CheckBox") return static_cast<CCheckBoxUI*>(this);
  return COptionUI::GetInterface(name);
}

bool CCheckBoxUI::GetCheck() const { return IsSelected(); }

void CCheckBoxUI::SetCheck(bool check, bool sendNotify) { Selected(check, sendNotify); }

// ---- CProgressUI ----

const wchar_t* CProgressUI::GetClass() const { return L"ProgressUI"; }

void* CProgressUI::GetInterface(const std::wstring& name) {
  if (name == L"Progress") return static_cast<CProgressUI*>(this);
  return CLabelUI::GetInterface(name);
}

int CProgressUI::GetMinValue() const {
  CKitLock lock;
  return min_;
}

void CProgressUI::SetMinValue(int value) {
  CKitLock lock;
  min_ = value;
  if (max_ < min_) max_ = min_;
  value_ = std::max(min_, std::min(value_, max_));
  Invalidate();
}

int CProgressUI::GetMaxValue() const {
  CKitLock lock;
  return max_;
}

void CProgressUI::SetMaxValue(int value) {
  CKitLock lock;
  max_ = value;
  if (min_ > max_) min_ = max_;
  value_ = std::max(min_, std::min(value_, max_));
  Invalidate();
}

int CProgressUI::GetValue() const {
  CKitLock lock;
  return value_;
}

void CProgressUI::SetValue(int value) {
  CKitLock lock;
  value = std::max(min_, std::min(value, max_));
  if (value_ == value) return;
  value_ = value;
  Invalidate();
}

QIRO_KIT_MEMBER(CProgressUI, bool, IsHorizontal, SetHorizontal, horizontal_)
QIRO_KIT_TEXT_MEMBER(CProgressUI, GetForeImage, SetForeImage, foreImage_)

void CProgressUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  CKitLock lock;
  int number = 0;
  bool flag = false;
  if (EqualsNoCase(name, L"min") && ParseInt(value, number)) {
    SetMinValue(number);
  } else if (EqualsNoCase(name, L"max") && ParseInt(value, number)) {
    SetMaxValue(number);
  } else if (EqualsNoCase(name, L"value") && ParseInt(value, number)) {
    SetValue(number);
  } else if (EqualsNoCase(name, L"hor") && ParseBool(value, flag)) {
    SetHorizontal(flag);
  } else if (EqualsNoCase(name, L"foreimage")) {
    SetForeImage(value);
  } else {
    CLabelUI::SetAttribute(name, value);
  }
}

#undef QIRO_KIT_MEMBER
#undef QIRO_KIT_TEXT_MEMBER

}  // namespace DuiLib
