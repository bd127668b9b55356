#include "windowkit/control.h"

#include <algorithm>
#include <vector>

#include "windowkit/attributes.h"
#include "windowkit/paint_manager.h"

namespace DuiLib {

std::recursive_mutex& KitMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

namespace {

bool PtIn(const RECT& rc, POINT pt) {
  return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}

}  // namespace

CControlUI::CControlUI() = default;

CControlUI::~CControlUI() {
  CPaintManagerUI* manager;
  {
    CKitLock lock;
    manager = manager_;
  }
  if (manager) manager->UnregisterControl(this);
}

std::wstring CControlUI::GetName() const {
  CKitLock lock;
  return name_;
}

void CControlUI::SetName(const std::wstring& name) {
  CKitLock lock;
  if (name_ == name) return;
  std::wstring old = name_;
  name_ = name;
  if (manager_) manager_->RenameControl(this, old);
}

const wchar_t* CControlUI::GetClass() const { return L"ControlUI"; }

void* CControlUI::GetInterface(const std::wstring& name) {
  return name == L"Control" ? this : nullptr;
}

UINT CControlUI::GetControlFlags() const { return 0; }

CPaintManagerUI* CControlUI::GetManager() const {
  CKitLock lock;
  return manager_;
}

CControlUI* CControlUI::GetParent() const {
  CKitLock lock;
  return parent_;
}

void CControlUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
  CKitLock lock;
  if (manager_ && manager_ != manager) manager_->UnregisterControl(this);
  manager_ = manager;
  parent_ = parent;
  if (init && manager_) manager_->RegisterControl(this);
}

std::wstring CControlUI::GetText() const {
  CKitLock lock;
  return text_;
}

void CControlUI::SetText(const std::wstring& text) {
  CKitLock lock;
  if (text_ == text) return;
  text_ = text;
  Invalidate();
}

std::wstring CControlUI::GetToolTip() const {
  CKitLock lock;
  return toolTip_;
}

void CControlUI::SetToolTip(const std::wstring& text) {
  CKitLock lock;
  toolTip_ = text;
}

std::wstring CControlUI::GetUserData() const {
  CKitLock lock;
  return userData_;
}

void CControlUI::SetUserData(const std::wstring& text) {
  CKitLock lock;
  userData_ = text;
}

UINT_PTR CControlUI::GetTag() const {
  CKitLock lock;
  return tag_;
}

void CControlUI::SetTag(UINT_PTR tag) {
  CKitLock lock;
  tag_ = tag;
}

#define QIRO_KIT_PROPERTY(Type, Get, Set, member) \
  Type CControlUI::Get() const {                  \
    CKitLock lock;                                \
    return member;                                \
  }                                               \
  void CControlUI::Set(Type value) {              \
    CKitLock lock;                                \
    member = value;                               \
    Invalidate();                                 \
  }

QIRO_KIT_PROPERTY(DWORD, GetBkColor, SetBkColor, bkColor_)
QIRO_KIT_PROPERTY(DWORD, GetBkColor2, SetBkColor2, bkColor2_)
QIRO_KIT_PROPERTY(DWORD, GetBorderColor, SetBorderColor, borderColor_)
QIRO_KIT_PROPERTY(DWORD, GetFocusBorderColor, SetFocusBorderColor, focusBorderColor_)
QIRO_KIT_PROPERTY(int, GetBorderSize, SetBorderSize, borderSize_)
QIRO_KIT_PROPERTY(SIZE, GetBorderRound, SetBorderRound, borderRound_)
#undef QIRO_KIT_PROPERTY

std::wstring CControlUI::GetBkImage() const {
  CKitLock lock;
  return bkImage_;
}

void CControlUI::SetBkImage(const std::wstring& image) {
  CKitLock lock;
  if (bkImage_ == image) return;
  bkImage_ = image;
  Invalidate();
}

RECT CControlUI::GetPos() const {
  CKitLock lock;
  return pos_;
}

void CControlUI::SetPos(RECT rc) {
  CKitLock lock;
  if (rc.right < rc.left) rc.right = rc.left;
  if (rc.bottom < rc.top) rc.bottom = rc.top;
  pos_ = rc;
  Invalidate();
}

int CControlUI::GetWidth() const {
  CKitLock lock;
  return pos_.right - pos_.left;
}

int CControlUI::GetHeight() const {
  CKitLock lock;
  return pos_.bottom - pos_.top;
}

RECT CControlUI::GetPadding() const {
  CKitLock lock;
  return padding_;
}

void CControlUI::SetPadding(RECT padding) {
  CKitLock lock;
  padding_ = padding;
  NeedParentUpdate();
}

SIZE CControlUI::GetFixedXY() const {
  CKitLock lock;
  return fixedXY_;
}

void CControlUI::SetFixedXY(SIZE xy) {
  CKitLock lock;
  fixedXY_ = xy;
  NeedParentUpdate();
}

#define QIRO_KIT_SIZE_PROPERTY(Get, Set, member) \
  int CControlUI::Get() const {                  \
    CKitLock lock;                               \
    return member;                               \
  }                                              \
  void CControlUI::Set(int value) {              \
    CKitLock lock;                               \
    if (value < 0) value = 0;                    \
    if (member == value) return;                 \
    member = value;                              \
    NeedParentUpdate();                          \
  }

QIRO_KIT_SIZE_PROPERTY(GetFixedWidth, SetFixedWidth, fixedSize_.cx)
QIRO_KIT_SIZE_PROPERTY(GetFixedHeight, SetFixedHeight, fixedSize_.cy)
QIRO_KIT_SIZE_PROPERTY(GetMinWidth, SetMinWidth, minSize_.cx)
QIRO_KIT_SIZE_PROPERTY(GetMaxWidth, SetMaxWidth, maxSize_.cx)
QIRO_KIT_SIZE_PROPERTY(GetMinHeight, SetMinHeight, minSize_.cy)
QIRO_KIT_SIZE_PROPERTY(GetMaxHeight, SetMaxHeight, maxSize_.cy)
#undef QIRO_KIT_SIZE_PROPERTY

bool CControlUI::IsFloat() const {
  CKitLock lock;
  return float_;
}

void CControlUI::SetFloat(bool floating) {
  CKitLock lock;
  if (float_ == floating) return;
  float_ = floating;
  NeedParentUpdate();
}

SIZE CControlUI::EstimateSize(SIZE /*available*/) {
  CKitLock lock;
  return fixedSize_;
}

bool CControlUI::IsVisible() const {
  CKitLock lock;
  return visible_ && internVisible_;
}

bool CControlUI::IsOwnVisible() const {
  CKitLock lock;
  return visible_;
}

void CControlUI::SetVisible(bool visible) {
  CKitLock lock;
  if (visible_ == visible) return;
  bool wasVisible = visible_ && internVisible_;
  visible_ = visible;
  if (!visible && focused_ && manager_) manager_->DropFocus(this);
  if (wasVisible != (visible_ && internVisible_)) NeedParentUpdate();
}

void CControlUI::SetInternVisible(bool visible) {
  CKitLock lock;
  internVisible_ = visible;
  if (!visible && focused_ && manager_) manager_->DropFocus(this);
}

bool CControlUI::IsEnabled() const {
  CKitLock lock;
  return enabled_;
}

void CControlUI::SetEnabled(bool enabled) {
  CKitLock lock;
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Invalidate();
}

bool CControlUI::IsMouseEnabled() const {
  CKitLock lock;
  return mouseEnabled_;
}

void CControlUI::SetMouseEnabled(bool enabled) {
  CKitLock lock;
  mouseEnabled_ = enabled;
}

bool CControlUI::IsKeyboardEnabled() const {
  CKitLock lock;
  return keyboardEnabled_;
}

void CControlUI::SetKeyboardEnabled(bool enabled) {
  CKitLock lock;
  keyboardEnabled_ = enabled;
}

bool CControlUI::IsFocused() const {
  CKitLock lock;
  return focused_;
}

void CControlUI::SetFocus() {
  CPaintManagerUI* manager = GetManager();
  if (manager) manager->SetFocus(this);
}

CControlUI* CControlUI::FindControlFromPoint(POINT pt) {
  CKitLock lock;
  if (!visible_ || !internVisible_ || !PtIn(pos_, pt)) return nullptr;
  return mouseEnabled_ ? this : nullptr;
}

CControlUI* CControlUI::FindControlIf(const std::function<bool(CControlUI*)>& match,
                                      bool visibleOnly) {
  CKitLock lock;
  if (visibleOnly && !(visible_ && internVisible_)) return nullptr;
  return match(this) ? this : nullptr;
}

bool CControlUI::Activate() {
  CKitLock lock;
  return visible_ && internVisible_ && enabled_;
}

void CControlUI::DoEvent(TEventUI& event) {
  CControlUI* parent = GetParent();
  switch (event.Type) {
    case UIEVENT_SETFOCUS: {
      CKitLock lock;
      focused_ = true;
      Invalidate();
      return;
    }
    case UIEVENT_KILLFOCUS: {
      CKitLock lock;
      focused_ = false;
      Invalidate();
      return;
    }
    case UIEVENT_SCROLLWHEEL:
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_BUTTONUP:
    case UIEVENT_DBLCLICK:
    case UIEVENT_RBUTTONDOWN:
    case UIEVENT_RBUTTONUP:
      // Mouse input a control does not use goes to its container, as a row does for the
      // labels inside it.
      if (parent) parent->DoEvent(event);
      return;
    default:
      return;
  }
}

void CControlUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  CKitLock lock;
  RECT rc{};
  SIZE sz{};
  DWORD colour = 0;
  bool flag = false;
  int number = 0;
  if (EqualsNoCase(name, L"name")) {
    SetName(value);
  } else if (EqualsNoCase(name, L"text")) {
    SetText(value);
  } else if (EqualsNoCase(name, L"tooltip")) {
    SetToolTip(value);
  } else if (EqualsNoCase(name, L"userdata")) {
    SetUserData(value);
  } else if (EqualsNoCase(name, L"pos") && ParseRect(value, rc)) {
    SetFixedXY({rc.left, rc.top});
    SetFixedWidth(rc.right - rc.left);
    SetFixedHeight(rc.bottom - rc.top);
  } else if (EqualsNoCase(name, L"padding") && ParseRect(value, rc)) {
    SetPadding(rc);
  } else if (EqualsNoCase(name, L"width") && ParseInt(value, number)) {
    SetFixedWidth(number);
  } else if (EqualsNoCase(name, L"height") && ParseInt(value, number)) {
    SetFixedHeight(number);
  } else if (EqualsNoCase(name, L"minwidth") && ParseInt(value, number)) {
    SetMinWidth(number);
  } else if (EqualsNoCase(name, L"maxwidth") && ParseInt(value, number)) {
    SetMaxWidth(number);
  } else if (EqualsNoCase(name, L"minheight") && ParseInt(value, number)) {
    SetMinHeight(number);
  } else if (EqualsNoCase(name, L"maxheight") && ParseInt(value, number)) {
    SetMaxHeight(number);
  } else if (EqualsNoCase(name, L"bkcolor") && ParseColor(value, colour)) {
    SetBkColor(colour);
  } else if (EqualsNoCase(name, L"bkcolor2") && ParseColor(value, colour)) {
    SetBkColor2(colour);
  } else if (EqualsNoCase(name, L"bordercolor") && ParseColor(value, colour)) {
    SetBorderColor(colour);
  } else if (EqualsNoCase(name, L"focusbordercolor") && ParseColor(value, colour)) {
    SetFocusBorderColor(colour);
  } else if (EqualsNoCase(name, L"bordersize") && ParseInt(value, number)) {
    SetBorderSize(number);
  } else if (EqualsNoCase(name, L"borderround") && ParseSize(value, sz)) {
    SetBorderRound(sz);
  } else if (EqualsNoCase(name, L"bkimage")) {
    SetBkImage(value);
  } else if (EqualsNoCase(name, L"visible") && ParseBool(value, flag)) {
    SetVisible(flag);
  } else if (EqualsNoCase(name, L"enabled") && ParseBool(value, flag)) {
    SetEnabled(flag);
  } else if (EqualsNoCase(name, L"mouse") && ParseBool(value, flag)) {
    SetMouseEnabled(flag);
  } else if (EqualsNoCase(name, L"keyboard") && ParseBool(value, flag)) {
    SetKeyboardEnabled(flag);
  } else if (EqualsNoCase(name, L"float") && ParseBool(value, flag)) {
    SetFloat(flag);
  } else {
    customAttributes_[name] = value;
  }
}

bool CControlUI::SetAttributeList(const std::wstring& list) {
  std::vector<std::pair<std::wstring, std::wstring>> pairs;
  if (!ParseAttributeList(list, pairs)) return false;
  for (const auto& [name, value] : pairs) SetAttribute(name, value);
  return true;
}

std::wstring CControlUI::GetCustomAttribute(const std::wstring& name) const {
  CKitLock lock;
  auto it = customAttributes_.find(name);
  return it == customAttributes_.end() ? std::wstring() : it->second;
}

void CControlUI::Invalidate() {
  CKitLock lock;
  if (manager_) manager_->Invalidate(pos_);
}

void CControlUI::NeedLayout() {
  CKitLock lock;
  if (manager_) manager_->NeedUpdate();
}

void CControlUI::NeedUpdate() { NeedLayout(); }

void CControlUI::NeedParentUpdate() { NeedLayout(); }

void CControlUI::SendNotify(const wchar_t* type, WPARAM wParam, LPARAM lParam) {
  CPaintManagerUI* manager = GetManager();
  if (manager) manager->SendNotify(this, type, wParam, lParam);
}

}  // namespace DuiLib
