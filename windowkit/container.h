// Containers and layouts.
//
// CContainerUI holds child controls in order and owns them (unless SetAutoDestroy(false)).
// Its inset is the margin inside its own rectangle; each child's padding is the margin around
// that child; the child padding is the gap between two children.
//
// Layouts (SetPos places the container, which then places its visible children):
// - CContainerUI: every child takes the whole inner area (less its padding).
// - CVerticalLayoutUI: children from top to bottom. A child with a fixed height takes it; the
//   height left over is shared equally by the children without one (the last takes the
//   rounding rest), each within its minimum and maximum. A child without a fixed width takes
//   the inner width. With the vertical scroll bar enabled, content taller than the inner area
//   scrolls (SetScrollPos).
// - CHorizontalLayoutUI: the same from left to right.
// - CTabLayoutUI: one child shown at a time (SelectItem), each with the whole inner area.
// A floating child (float="true") is placed at its fixed offset from the container's top-left
// corner with its fixed size, outside the flow.
//
// A child hidden by SetVisible(false) takes no room. Hiding a container makes its children
// internally invisible (IsVisible false) without changing their own flags.
#pragma once

#include <vector>

#include "windowkit/control.h"

namespace DuiLib {

class CContainerUI : public CControlUI {
 public:
  CContainerUI();
  ~CContainerUI() override;

  const wchar_t* GetClass() const override;
  void* GetInterface(const std::wstring& name) override;

  // ---- children ----
  CControlUI* GetItemAt(int index) const;
  int GetItemIndex(CControlUI* control) const;
  bool SetItemIndex(CControlUI* control, int index);
  int GetCount() const;
  virtual bool Add(CControlUI* control);
  virtual bool AddAt(CControlUI* control, int index);
  // Takes the child out of the container and destroys it (later, when the tree has a paint
  // manager), unless `doNotDestroy` or auto-destroy is off. False when it is not a child.
  virtual bool Remove(CControlUI* control, bool doNotDestroy = false);
  virtual bool RemoveAt(int index, bool doNotDestroy = false);
  virtual void RemoveAll();
  bool IsAutoDestroy() const;
  void SetAutoDestroy(bool autoDestroy);

  // ---- layout ----
  RECT GetInset() const;
  void SetInset(RECT inset);
  int GetChildPadding() const;
  void SetChildPadding(int padding);
  bool IsMouseChildEnabled() const;
  void SetMouseChildEnabled(bool enabled = true);
  void EnableScrollBar(bool vertical = true, bool horizontal = false);
  SIZE GetScrollPos() const;
  void SetScrollPos(SIZE pos);
  // The largest scroll position (0, 0 when the content fits).
  SIZE GetScrollRange() const;
  void SetPos(RECT rc) override;

  // ---- state ----
  void SetVisible(bool visible = true) override;
  void SetInternVisible(bool visible = true) override;
  void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;
  CControlUI* FindControlFromPoint(POINT pt) override;
  CControlUI* FindControlIf(const std::function<bool(CControlUI*)>& match,
                            bool visibleOnly = false) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;

 protected:
  // The inner area: the rectangle less the inset.
  RECT InnerRect(RECT rc) const;
  // Places a floating child relative to `rc`.
  void SetFloatPos(CControlUI* child, RECT rc);
  // Lays out the children along one axis; `vertical` picks the axis.
  void LayoutLine(RECT rc, bool vertical);
  // Keeps the scroll position within the range after a layout; answers whether it changed.
  bool ClampScroll();

  std::vector<CControlUI*> items_;
  RECT inset_{};
  int childPadding_ = 0;
  bool autoDestroy_ = true;
  bool mouseChildEnabled_ = true;
  bool vScrollEnabled_ = false;
  bool hScrollEnabled_ = false;
  SIZE scrollPos_{};
  SIZE scrollRange_{};
};

class CVerticalLayoutUI : public CContainerUI {
 public:
  const wchar_t* GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  void SetPos(RECT rc) override;
};

class CHorizontalLayoutUI : public CContainerUI {
 public:
  const wchar_t* GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  void SetPos(RECT rc) override;
};

class CTabLayoutUI : public CContainerUI {
 public:
  const wchar_t* GetClass() const override;
  void* GetInterface(const std::wstring& name) override;

  // The first visible child added becomes the current one; later ones are hidden.
  bool Add(CControlUI* control) override;
  bool AddAt(CControlUI* control, int index) override;
  bool Remove(CControlUI* control, bool doNotDestroy = false) override;
  void RemoveAll() override;
  int GetCurSel() const;
  // Shows child `index` and hides the others; false for an index outside the children.
  virtual bool SelectItem(int index);
  bool SelectItem(CControlUI* control);
  void SetPos(RECT rc) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;

 private:
  int curSel_ = -1;
  int wantedSel_ = -1;
};

}  // namespace DuiLib
