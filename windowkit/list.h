// Lists and combos.
//
// CListUI is a vertical list of rows that scrolls. Its items are the rows: any control may be
// a row, and the rows that know they are list items (IListItemUI) can be selected. A row built
// from a layout is a CListContainerElementUI (class "ListContainerElementUI"): a container
// whose children are laid out from top to bottom and whose tag usually holds the row's data.
// Pressing the mouse on a row (or on a control inside it that does not take the mouse itself,
// such as a label) sends "itemclick" from the row and selects it; a double click sends
// "itemactivate". Selecting another row sends "itemselect" from the list (wParam the new index,
// lParam the old one).
//
// CComboUI holds its choices as items (usually CListLabelElementUI, with a name, a text and a
// tag) and shows the chosen one. A click opens its drop-down ("dropdown"); SelectItem chooses
// an item, closes the drop-down and, when the choice changed, sends "itemselect" from the combo
// (wParam the new index, lParam the old one) before it returns. Up and Down choose the
// neighbouring item while the combo has the focus. GetText answers the chosen item's text.
#pragma once

#include "windowkit/container.h"
#include "windowkit/label.h"

namespace DuiLib {

class IListOwnerUI {
 public:
  virtual int GetCurSel() const = 0;
  // Selects the item at index (-1: none); true when that item is now selected.
  virtual bool SelectItem(int index, bool takeFocus = false) = 0;

 public:
  virtual ~IListOwnerUI() = default;
};

class IListItemUI {
 public:
  // The list or combo the item belongs to (its container), or null.
  virtual IListOwnerUI* GetOwner() const = 0;
  // The item's index in its owner, -1 outside one.
  virtual int GetIndex() const = 0;
  virtual bool IsSelected() const = 0;
  // Marks the item selected; with `trigger`, the owner selects it (and notifies).
  virtual bool Select(bool select = true, bool trigger = true) = 0;

 public:
  virtual ~IListItemUI() = default;
};

class CListUI : public CVerticalLayoutUI, public IListOwnerUI {
 public:
  CListUI();
  const wchar_t* GetClass() const override;
  void* GetInterface(const std::wstring& name) override;

  bool Remove(CControlUI* control, bool doNotDestroy = false) override;
  void RemoveAll() override;
  int GetCurSel() const override;
  bool SelectItem(int index, bool takeFocus = false) override;
  // Scrolls so that row `index` is in view.
  void EnsureVisible(int index);
  void DoEvent(TEventUI& event) override;

 private:
  int curSel_ = -1;
};

// What every list item does: pressed it sends "itemclick" and has its owner select it, double
// clicked (or Return while focused) it sends "itemactivate". `Base` is the control it is.
template <class Base>
class CListItemUI : public Base, public IListItemUI {
 public:
  UINT GetControlFlags() const override;
  bool Activate() override;
  void DoEvent(TEventUI& event) override;

  IListOwnerUI* GetOwner() const override;
  int GetIndex() const override;
  bool IsSelected() const override;
  bool Select(bool select = true, bool trigger = true) override;

 private:
  bool selected_ = false;
};

class CListContainerElementUI : public CListItemUI<CVerticalLayoutUI> {
 public:
  const wchar_t* GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
};

class CListLabelElementUI : public CListItemUI<CLabelUI> {
 public:
  const wchar_t* GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
};

extern template class CListItemUI<CVerticalLayoutUI>;
extern template class CListItemUI<CLabelUI>;

class CComboUI : public CContainerUI, public IListOwnerUI {
 public:
  const wchar_t* GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  UINT GetControlFlags() const override;

  // The chosen item's text (empty when none is chosen).
  std::wstring GetText() const override;
  bool Remove(CControlUI* control, bool doNotDestroy = false) override;
  void RemoveAll() override;
  int GetCurSel() const override;
  bool SelectItem(int index, bool takeFocus = false) override;
  bool IsDropped() const;
  void CloseDropDown();

  bool Activate() override;
  void DoEvent(TEventUI& event) override;
  void SetPos(RECT rc) override;
  // The combo takes the mouse itself: its items are not under it.
  CControlUI* FindControlFromPoint(POINT pt) override;

 private:
  int curSel_ = -1;
  bool dropped_ = false;
};

}  // namespace DuiLib
