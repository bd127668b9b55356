#include "windowkit/list.h"

#include "platform/message.h"
#include "windowkit/paint_manager.h"

namespace DuiLib {

namespace {

IListItemUI* AsItem(CControlUI* control) { return dynamic_cast<IListItemUI*>(control); }

IListOwnerUI* OwnerOf(const CControlUI* item) {
  return dynamic_cast<IListOwnerUI*>(item->GetParent());
}

int IndexInParent(const CControlUI* item) {
  auto* parent = dynamic_cast<CContainerUI*>(item->GetParent());
  return parent ? parent->GetItemIndex(const_cast<CControlUI*>(item)) : -1;
}

// The owner's selection after the item at `removed` left it.
int SelectionAfterRemove(int selection, int removed) {
  if (removed < 0 || selection < 0) return selection;
  if (removed == selection) return -1;
  return removed < selection ? selection - 1 : selection;
}

// Moves an owner's selection from `current` to `index`: unselects the old item and selects the
// new one (without notifications). Answers the item now selected, or null. Kit lock held.
CControlUI* MoveSelection(CContainerUI& owner, int& current, int index) {
  if (CControlUI* old = owner.GetItemAt(current)) {
    if (IListItemUI* item = AsItem(old)) item->Select(false, false);
  }
  current = -1;
  CControlUI* next = owner.GetItemAt(index);
  IListItemUI* item = next ? AsItem(next) : nullptr;
  if (!item) return nullptr;
  item->Select(true, false);
  current = index;
  return next;
}

}  // namespace

// ---- CListUI ----

CListUI::CListUI() { vScrollEnabled_ = true; }

const wchar_t* CListUI::GetClass() const { return L"ListUI"; }

void* CListUI::GetInterface(const std::wstring& name) {
  if (name == L"List") return static_cast<CListUI*>(this);
  if (name == L"IListOwner") return static_cast<IListOwnerUI*>(this);
  return CVerticalLayoutUI::GetInterface(name);
}

bool CListUI::Remove(CControlUI* control, bool doNotDestroy) {
  CKitLock lock;
  const int index = GetItemIndex(control);
  if (!CVerticalLayoutUI::Remove(control, doNotDestroy)) return false;
  curSel_ = SelectionAfterRemove(curSel_, index);
  return true;
}

void CListUI::RemoveAll() {
  CKitLock lock;
  curSel_ = -1;
  CVerticalLayoutUI::RemoveAll();
}

int CListUI::GetCurSel() const {
  CKitLock lock;
  return curSel_;
}

bool CListUI::SelectItem(int index, bool takeFocus) {
  int old;
  CControlUI* selected;
  {
    CKitLock lock;
    if (index == curSel_) return index >= 0;
    old = curSel_;
    selected = MoveSelection(*this, curSel_, index);
    if (!selected) return false;
    EnsureVisible(index);
  }
  if (takeFocus) selected->SetFocus();
  SendNotify(DUI_MSGTYPE_ITEMSELECT, static_cast<WPARAM>(index), static_cast<LPARAM>(old));
  return true;
}

void CListUI::EnsureVisible(int index) {
  CKitLock lock;
  CControlUI* row = GetItemAt(index);
  if (!row) return;
  const RECT inner = InnerRect(pos_);
  const RECT r = row->GetPos();
  SIZE scroll = scrollPos_;
  if (r.top < inner.top) {
    scroll.cy -= inner.top - r.top;
  } else if (r.bottom > inner.bottom) {
    scroll.cy += r.bottom - inner.bottom;
  }
  if (scroll.cy != scrollPos_.cy) SetScrollPos(scroll);
}

void CListUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_SCROLLWHEEL) {
    CKitLock lock;
    const int notches = win::GET_WHEEL_DELTA_WPARAM(event.wParam) / win::WHEEL_DELTA;
    SetScrollPos({scrollPos_.cx, scrollPos_.cy - notches * 30});
    return;
  }
  CVerticalLayoutUI::DoEvent(event);
}

// ---- list items ----

template <class Base>
UINT CListItemUI<Base>::GetControlFlags() const {
  return UIFLAG_TABSTOP;
}

template <class Base>
bool CListItemUI<Base>::Activate() {
  if (!Base::Activate()) return false;
  this->SendNotify(DUI_MSGTYPE_ITEMACTIVATE);
  return true;
}

template <class Base>
void CListItemUI<Base>::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
      if (this->IsEnabled()) {
        this->SendNotify(DUI_MSGTYPE_ITEMCLICK);
        Select();
      }
      return;
    case UIEVENT_DBLCLICK:
      if (this->IsEnabled()) Activate();
      return;
    case UIEVENT_KEYDOWN:
      if (event.chKey == win::VK_RETURN && this->IsEnabled()) {
        Activate();
        return;
      }
      break;
    case UIEVENT_BUTTONUP:
    case UIEVENT_RBUTTONDOWN:
    case UIEVENT_RBUTTONUP:
      return;
    default:
      break;
  }
  Base::DoEvent(event);
}

template <class Base>
IListOwnerUI* CListItemUI<Base>::GetOwner() const {
  return OwnerOf(this);
}

template <class Base>
int CListItemUI<Base>::GetIndex() const {
  return IndexInParent(this);
}

template <class Base>
bool CListItemUI<Base>::IsSelected() const {
  CKitLock lock;
  return selected_;
}

template <class Base>
bool CListItemUI<Base>::Select(bool select, bool trigger) {
  {
    CKitLock lock;
    if (!this->enabled_) return false;
    if (selected_ == select) return true;
    selected_ = select;
    this->Invalidate();
  }
  IListOwnerUI* owner = GetOwner();
  if (select && trigger && owner) owner->SelectItem(GetIndex());
  return true;
}

template class CListItemUI<CVerticalLayoutUI>;
template class CListItemUI<CLabelUI>;

const wchar_t* CListContainerElementUI::GetClass() const { return L"ListContainerElementUI"; }

void* CListContainerElementUI::GetInterface(const std::wstring& name) {
  if (name == L"ListContainerElement") return static_cast<CListContainerElementUI*>(this);
  if (name == L"ListItem") return static_cast<IListItemUI*>(this);
  return CVerticalLayoutUI::GetInterface(name);
}

const wchar_t* CListLabelElementUI::GetClass() const { return L"ListLabelElementUI"; }

void* CListLabelElementUI::GetInterface(const std::wstring& name) {
  if (name == L"ListLabelElement") return static_cast<CListLabelElementUI*>(this);
  if (name == L"ListItem") return static_cast<IListItemUI*>(this);
  return CLabelUI::GetInterface(name);
}

// ---- CComboUI ----

const wchar_t* CComboUI::GetClass() const { return L"ComboUI"; }

void* CComboUI::GetInterface(const std::wstring& name) {
  if (name == L"Combo") return static_cast<CComboUI*>(this);
  if (name == L"IListOwner") return static_cast<IListOwnerUI*>(this);
  return CContainerUI::GetInterface(name);
}

UINT CComboUI::GetControlFlags() const {
  CKitLock lock;
  return enabled_ ? UIFLAG_TABSTOP : 0;
}

std::wstring CComboUI::GetText() const {
  CKitLock lock;
  CControlUI* item = GetItemAt(curSel_);
  return item ? item->GetText() : std::wstring();
}

bool CComboUI::Remove(CControlUI* control, bool doNotDestroy) {
  CKitLock lock;
  const int index = GetItemIndex(control);
  if (!CContainerUI::Remove(control, doNotDestroy)) return false;
  curSel_ = SelectionAfterRemove(curSel_, index);
  Invalidate();
  return true;
}

void CComboUI::RemoveAll() {
  CKitLock lock;
  curSel_ = -1;
  CContainerUI::RemoveAll();
  Invalidate();
}

int CComboUI::GetCurSel() const {
  CKitLock lock;
  return curSel_;
}

bool CComboUI::SelectItem(int index, bool /*takeFocus*/) {
  int old;
  {
    CKitLock lock;
    dropped_ = false;
    if (index == curSel_) return index >= 0;
    old = curSel_;
    if (!MoveSelection(*this, curSel_, index)) {
      Invalidate();
      return false;
    }
    Invalidate();
  }
  SendNotify(DUI_MSGTYPE_ITEMSELECT, static_cast<WPARAM>(index), static_cast<LPARAM>(old));
  return true;
}

bool CComboUI::IsDropped() const {
  CKitLock lock;
  return dropped_;
}

void CComboUI::CloseDropDown() {
  CKitLock lock;
  dropped_ = false;
  Invalidate();
}

bool CComboUI::Activate() {
  if (!CContainerUI::Activate()) return false;
  {
    CKitLock lock;
    if (dropped_) return true;
    dropped_ = true;
    Invalidate();
  }
  SendNotify(DUI_MSGTYPE_DROPDOWN);
  return true;
}

void CComboUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
      if (IsEnabled()) Activate();
      return;
    case UIEVENT_BUTTONUP:
    case UIEVENT_DBLCLICK:
      return;
    case UIEVENT_KILLFOCUS:
      CloseDropDown();
      break;
    case UIEVENT_KEYDOWN: {
      const int current = GetCurSel();
      switch (static_cast<int>(event.chKey)) {
        case win::VK_UP:
          if (current > 0) SelectItem(current - 1);
          return;
        case win::VK_DOWN:
          if (current + 1 < GetCount()) SelectItem(current + 1);
          return;
        case win::VK_ESCAPE:
          CloseDropDown();
          return;
        case win::VK_F4:
          Activate();
          return;
        default:
          break;
      }
      break;
    }
    default:
      break;
  }
  CContainerUI::DoEvent(event);
}

void CComboUI::SetPos(RECT rc) { CControlUI::SetPos(rc); }

CControlUI* CComboUI::FindControlFromPoint(POINT pt) {
  return CControlUI::FindControlFromPoint(pt);
}

}  // namespace DuiLib
