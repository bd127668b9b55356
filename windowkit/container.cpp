#include "windowkit/container.h"

#include <algorithm>

#include "windowkit/attributes.h"
#include "windowkit/paint_manager.h"

namespace DuiLib {

namespace {

bool PtIn(const RECT& rc, POINT pt) {
  return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}

int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(v, std::max(lo, hi))); }

}  // namespace

// ---- CContainerUI ----

CContainerUI::CContainerUI() = default;

CContainerUI::~CContainerUI() {
  std::vector<CControlUI*> items;
  bool destroy;
  {
    CKitLock lock;
    items.swap(items_);
    destroy = autoDestroy_;
  }
  if (destroy) {
    for (CControlUI* c : items) delete c;
  }
}

const wchar_t* CContainerUI::GetClass() const { return L"ContainerUI"; }

void* CContainerUI::GetInterface(const std::wstring& name) {
  if (name == L"Container") return static_cast<CContainerUI*>(this);
  return CControlUI::GetInterface(name);
}

CControlUI* CContainerUI::GetItemAt(int index) const {
  CKitLock lock;
  if (index < 0 || index >= static_cast<int>(items_.size())) return nullptr;
  return items_[static_cast<size_t>(index)];
}

int CContainerUI::GetItemIndex(CControlUI* control) const {
  CKitLock lock;
  auto it = std::find(items_.begin(), items_.end(), control);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

bool CContainerUI::SetItemIndex(CControlUI* control, int index) {
  CKitLock lock;
  auto it = std::find(items_.begin(), items_.end(), control);
  if (it == items_.end() || index < 0 || index >= static_cast<int>(items_.size())) return false;
  items_.erase(it);
  items_.insert(items_.begin() + index, control);
  NeedUpdate();
  return true;
}

int CContainerUI::GetCount() const {
  CKitLock lock;
  return static_cast<int>(items_.size());
}

bool CContainerUI::Add(CControlUI* control) {
  CKitLock lock;
  return AddAt(control, static_cast<int>(items_.size()));
}

bool CContainerUI::AddAt(CControlUI* control, int index) {
  CKitLock lock;
  if (!control || control == this || index < 0 || index > static_cast<int>(items_.size())) {
    return false;
  }
  if (std::find(items_.begin(), items_.end(), control) != items_.end()) return false;
  items_.insert(items_.begin() + index, control);
  control->SetManager(manager_, this, manager_ != nullptr);
  control->SetInternVisible(IsVisible());
  NeedUpdate();
  return true;
}

bool CContainerUI::Remove(CControlUI* control, bool doNotDestroy) {
  CPaintManagerUI* manager;
  bool destroy;
  {
    CKitLock lock;
    auto it = std::find(items_.begin(), items_.end(), control);
    if (it == items_.end()) return false;
    items_.erase(it);
    manager = manager_;
    destroy = autoDestroy_ && !doNotDestroy;
    if (manager) manager->ReapObjects(control);
    control->SetManager(nullptr, nullptr, false);
    NeedUpdate();
    if (manager) manager->Invalidate(pos_);
  }
  if (destroy) {
    if (manager) {
      manager->AddDelayedCleanup(control);
    } else {
      delete control;
    }
  }
  return true;
}

bool CContainerUI::RemoveAt(int index, bool doNotDestroy) {
  CKitLock lock;
  CControlUI* control = GetItemAt(index);
  return control && Remove(control, doNotDestroy);
}

void CContainerUI::RemoveAll() {
  while (true) {
    CControlUI* last;
    {
      CKitLock lock;
      if (items_.empty()) return;
      last = items_.back();
    }
    Remove(last);
  }
}

bool CContainerUI::IsAutoDestroy() const {
  CKitLock lock;
  return autoDestroy_;
}

void CContainerUI::SetAutoDestroy(bool autoDestroy) {
  CKitLock lock;
  autoDestroy_ = autoDestroy;
}

RECT CContainerUI::GetInset() const {
  CKitLock lock;
  return inset_;
}

void CContainerUI::SetInset(RECT inset) {
  CKitLock lock;
  inset_ = inset;
  NeedUpdate();
}

int CContainerUI::GetChildPadding() const {
  CKitLock lock;
  return childPadding_;
}

void CContainerUI::SetChildPadding(int padding) {
  CKitLock lock;
  childPadding_ = padding;
  NeedUpdate();
}

bool CContainerUI::IsMouseChildEnabled() const {
  CKitLock lock;
  return mouseChildEnabled_;
}

void CContainerUI::SetMouseChildEnabled(bool enabled) {
  CKitLock lock;
  mouseChildEnabled_ = enabled;
}

void CContainerUI::EnableScrollBar(bool vertical, bool horizontal) {
  CKitLock lock;
  vScrollEnabled_ = vertical;
  hScrollEnabled_ = horizontal;
  if (!vertical) scrollPos_.cy = 0;
  if (!horizontal) scrollPos_.cx = 0;
  NeedUpdate();
}

SIZE CContainerUI::GetScrollPos() const {
  CKitLock lock;
  return scrollPos_;
}

void CContainerUI::SetScrollPos(SIZE pos) {
  CKitLock lock;
  scrollPos_ = {Clamp(pos.cx, 0, scrollRange_.cx), Clamp(pos.cy, 0, scrollRange_.cy)};
  SetPos(pos_);
}

SIZE CContainerUI::GetScrollRange() const {
  CKitLock lock;
  return scrollRange_;
}

RECT CContainerUI::InnerRect(RECT rc) const {
  RECT r{rc.left + inset_.left, rc.top + inset_.top, rc.right - inset_.right,
         rc.bottom - inset_.bottom};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

void CContainerUI::SetFloatPos(CControlUI* child, RECT rc) {
  SIZE xy = child->GetFixedXY();
  SIZE sz = child->EstimateSize({rc.right - rc.left, rc.bottom - rc.top});
  RECT r{rc.left + xy.cx, rc.top + xy.cy, rc.left + xy.cx + sz.cx, rc.top + xy.cy + sz.cy};
  child->SetPos(r);
}

bool CContainerUI::ClampScroll() {
  SIZE old = scrollPos_;
  scrollPos_ = {Clamp(scrollPos_.cx, 0, scrollRange_.cx), Clamp(scrollPos_.cy, 0, scrollRange_.cy)};
  return old.cx != scrollPos_.cx || old.cy != scrollPos_.cy;
}

void CContainerUI::SetPos(RECT rc) {
  CKitLock lock;
  CControlUI::SetPos(rc);
  RECT inner = InnerRect(pos_);
  for (CControlUI* c : items_) {
    if (!c->IsOwnVisible()) continue;
    if (c->IsFloat()) {
      SetFloatPos(c, pos_);
      continue;
    }
    RECT pad = c->GetPadding();
    c->SetPos({inner.left + pad.left, inner.top + pad.top, inner.right - pad.right,
               inner.bottom - pad.bottom});
  }
}

void CContainerUI::LayoutLine(RECT rc, bool vertical) {
  CKitLock lock;
  CControlUI::SetPos(rc);
  const RECT inner = InnerRect(pos_);
  const SIZE avail{inner.right - inner.left, inner.bottom - inner.top};
  const int availMain = vertical ? avail.cy : avail.cx;
  const int availCross = vertical ? avail.cx : avail.cy;

  struct Slot {
    CControlUI* control;
    int main;
    int cross;
    int padBefore, padAfter, padCrossBefore, padCrossAfter;
    int minMain, maxMain;
    bool stretch;
  };
  std::vector<Slot> slots;
  int used = 0;
  int stretchCount = 0;
  for (CControlUI* c : items_) {
    if (!c->IsOwnVisible()) continue;
    if (c->IsFloat()) {
      SetFloatPos(c, pos_);
      continue;
    }
    const SIZE sz = c->EstimateSize(avail);
    const RECT pad = c->GetPadding();
    Slot s{};
    s.control = c;
    s.padBefore = vertical ? pad.top : pad.left;
    s.padAfter = vertical ? pad.bottom : pad.right;
    s.padCrossBefore = vertical ? pad.left : pad.top;
    s.padCrossAfter = vertical ? pad.right : pad.bottom;
    s.minMain = vertical ? c->GetMinHeight() : c->GetMinWidth();
    s.maxMain = vertical ? c->GetMaxHeight() : c->GetMaxWidth();
    const int minCross = vertical ? c->GetMinWidth() : c->GetMinHeight();
    const int maxCross = vertical ? c->GetMaxWidth() : c->GetMaxHeight();
    s.main = vertical ? sz.cy : sz.cx;
    s.stretch = s.main == 0;
    if (s.stretch) {
      ++stretchCount;
    } else {
      s.main = Clamp(s.main, s.minMain, s.maxMain);
      used += s.main;
    }
    used += s.padBefore + s.padAfter;
    int cross = vertical ? sz.cx : sz.cy;
    if (cross == 0) cross = availCross - s.padCrossBefore - s.padCrossAfter;
    s.cross = Clamp(cross, minCross, maxCross);
    slots.push_back(s);
  }
  if (slots.size() > 1) used += childPadding_ * static_cast<int>(slots.size() - 1);

  // The room left over goes to the stretching children in equal parts.
  const int spare = std::max(0, availMain - used);
  int given = 0;
  int seen = 0;
  for (Slot& s : slots) {
    if (!s.stretch) continue;
    ++seen;
    int share = seen == stretchCount ? spare - given : spare / stretchCount;
    s.main = Clamp(share, s.minMain, s.maxMain);
    given += share;
  }

  int content = 0;
  for (const Slot& s : slots) content += s.padBefore + s.main + s.padAfter;
  if (slots.size() > 1) content += childPadding_ * static_cast<int>(slots.size() - 1);
  if (vertical) {
    scrollRange_.cy = vScrollEnabled_ ? std::max(0, content - availMain) : 0;
  } else {
    scrollRange_.cx = hScrollEnabled_ ? std::max(0, content - availMain) : 0;
  }
  ClampScroll();

  int cursor = vertical ? inner.top - scrollPos_.cy : inner.left - scrollPos_.cx;
  const int crossStart = vertical ? inner.left : inner.top;
  for (const Slot& s : slots) {
    cursor += s.padBefore;
    const int c0 = crossStart + s.padCrossBefore;
    RECT r = vertical ? RECT{c0, cursor, c0 + s.cross, cursor + s.main}
                      : RECT{cursor, c0, cursor + s.main, c0 + s.cross};
    s.control->SetPos(r);
    cursor += s.main + s.padAfter + childPadding_;
  }
}

void CContainerUI::SetVisible(bool visible) {
  CKitLock lock;
  CControlUI::SetVisible(visible);
  const bool shown = IsVisible();
  for (CControlUI* c : items_) c->SetInternVisible(shown);
}

void CContainerUI::SetInternVisible(bool visible) {
  CKitLock lock;
  CControlUI::SetInternVisible(visible);
  const bool shown = IsVisible();
  for (CControlUI* c : items_) c->SetInternVisible(shown);
}

void CContainerUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
  CKitLock lock;
  CControlUI::SetManager(manager, parent, init);
  for (CControlUI* c : items_) c->SetManager(manager, this, init);
}

CControlUI* CContainerUI::FindControlFromPoint(POINT pt) {
  CKitLock lock;
  if (!IsVisible() || !PtIn(pos_, pt)) return nullptr;
  if (mouseChildEnabled_) {
    const RECT inner = InnerRect(pos_);
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
      // Scrolled-out children are clipped to the inner area; floating ones are not.
      if (!(*it)->IsFloat() && !PtIn(inner, pt)) continue;
      if (CControlUI* hit = (*it)->FindControlFromPoint(pt)) return hit;
    }
  }
  return mouseEnabled_ ? this : nullptr;
}

CControlUI* CContainerUI::FindControlIf(const std::function<bool(CControlUI*)>& match,
                                        bool visibleOnly) {
  CKitLock lock;
  if (visibleOnly && !IsVisible()) return nullptr;
  if (match(this)) return this;
  for (CControlUI* c : items_) {
    if (CControlUI* found = c->FindControlIf(match, visibleOnly)) return found;
  }
  return nullptr;
}

void CContainerUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  CKitLock lock;
  RECT rc{};
  int number = 0;
  bool flag = false;
  if (EqualsNoCase(name, L"inset") && ParseRect(value, rc)) {
    SetInset(rc);
  } else if (EqualsNoCase(name, L"childpadding") && ParseInt(value, number)) {
    SetChildPadding(number);
  } else if (EqualsNoCase(name, L"mousechild") && ParseBool(value, flag)) {
    SetMouseChildEnabled(flag);
  } else if (EqualsNoCase(name, L"vscrollbar") && ParseBool(value, flag)) {
    EnableScrollBar(flag, hScrollEnabled_);
  } else if (EqualsNoCase(name, L"hscrollbar") && ParseBool(value, flag)) {
    EnableScrollBar(vScrollEnabled_, flag);
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

// ---- layouts ----

const wchar_t* CVerticalLayoutUI::GetClass() const { return L"VerticalLayoutUI"; }

void* CVerticalLayoutUI::GetInterface(const std::wstring& name) {
  if (name == L"VerticalLayout") return static_cast<CVerticalLayoutUI*>(this);
  return CContainerUI::GetInterface(name);
}

void CVerticalLayoutUI::SetPos(RECT rc) { LayoutLine(rc, true); }

const wchar_t* CHorizontalLayoutUI::GetClass() const { return L"HorizontalLayoutUI"; }

void* CHorizontalLayoutUI::GetInterface(const std::wstring& name) {
  if (name == L"HorizontalLayout") return static_cast<CHorizontalLayoutUI*>(this);
  return CContainerUI::GetInterface(name);
}

void CHorizontalLayoutUI::SetPos(RECT rc) { LayoutLine(rc, false); }

// ---- CTabLayoutUI ----

const wchar_t* CTabLayoutUI::GetClass() const { return L"TabLayoutUI"; }

void* CTabLayoutUI::GetInterface(const std::wstring& name) {
  if (name == L"TabLayout") return static_cast<CTabLayoutUI*>(this);
  return CContainerUI::GetInterface(name);
}

bool CTabLayoutUI::Add(CControlUI* control) {
  CKitLock lock;
  return AddAt(control, static_cast<int>(items_.size()));
}

bool CTabLayoutUI::AddAt(CControlUI* control, int index) {
  CKitLock lock;
  if (!CContainerUI::AddAt(control, index)) return false;
  if (curSel_ < 0 && control->IsOwnVisible()) {
    curSel_ = GetItemIndex(control);
  } else {
    if (curSel_ >= index) ++curSel_;
    control->SetVisible(false);
  }
  // A "selectedid" given before its child existed takes effect once the child is there.
  if (wantedSel_ >= 0 && wantedSel_ < static_cast<int>(items_.size())) {
    const int wanted = wantedSel_;
    wantedSel_ = -1;
    SelectItem(wanted);
  }
  return true;
}

bool CTabLayoutUI::Remove(CControlUI* control, bool doNotDestroy) {
  CKitLock lock;
  const int index = GetItemIndex(control);
  if (index < 0) return false;
  if (!CContainerUI::Remove(control, doNotDestroy)) return false;
  if (index == curSel_) {
    curSel_ = -1;
    if (!items_.empty()) SelectItem(std::min(index, static_cast<int>(items_.size()) - 1));
  } else if (index < curSel_) {
    --curSel_;
  }
  return true;
}

void CTabLayoutUI::RemoveAll() {
  CKitLock lock;
  curSel_ = -1;
  CContainerUI::RemoveAll();
  curSel_ = -1;
}

int CTabLayoutUI::GetCurSel() const {
  CKitLock lock;
  return curSel_;
}

bool CTabLayoutUI::SelectItem(int index) {
  CKitLock lock;
  if (index < 0 || index >= static_cast<int>(items_.size())) return false;
  curSel_ = index;
  for (size_t i = 0; i < items_.size(); ++i) items_[i]->SetVisible(static_cast<int>(i) == index);
  NeedUpdate();
  return true;
}

bool CTabLayoutUI::SelectItem(CControlUI* control) { return SelectItem(GetItemIndex(control)); }

void CTabLayoutUI::SetPos(RECT rc) { CContainerUI::SetPos(rc); }

void CTabLayoutUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  CKitLock lock;
  int number = 0;
  if (EqualsNoCase(name, L"selectedid") && ParseInt(value, number)) {
    wantedSel_ = SelectItem(number) ? -1 : number;
  } else {
    CContainerUI::SetAttribute(name, value);
  }
}

}  // namespace DuiLib
