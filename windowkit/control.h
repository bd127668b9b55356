// CControlUI: the base of every control of a layout.
//
// A control has a name (found by CPaintManagerUI::FindControl), a text and a tool-tip, a tag
// (an integer wide enough for a pointer: the lists keep their task there), colours, a
// background image, a position given by its container's layout, and the states visible,
// enabled, mouse-enabled and focused. Visibility has two parts: a control's own flag
// (SetVisible) and its internal visibility (SetInternVisible), which its container sets from
// its own visibility; IsVisible is true only when both are.
//
// Every operation takes the kit lock (windowkit/kit_types.h). Getters answer copies.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "windowkit/kit_types.h"

namespace DuiLib {

// Control flags (GetControlFlags).
constexpr UINT UIFLAG_TABSTOP = 0x01;
constexpr UINT UIFLAG_SETCURSOR = 0x02;

class CControlUI {
 public:
  CControlUI();
  CControlUI(const CControlUI&) = delete;
  CControlUI& operator=(const CControlUI&) = delete;
  virtual ~CControlUI();

  // ---- identity ----
  virtual std::wstring GetName() const;
  virtual void SetName(const std::wstring& name);
  // The class name: "ControlUI", "ButtonUI", "ListContainerElementUI", ...
  virtual const wchar_t* GetClass() const;
  // The control seen as the named interface ("Control", "Button", "Option", "Container",
  // "List", "ListItem", ...), or null when it is not one.
  virtual void* GetInterface(const std::wstring& name);
  virtual UINT GetControlFlags() const;

  // ---- place in the tree ----
  CPaintManagerUI* GetManager() const;
  CControlUI* GetParent() const;
  // Attaches this control (and, for containers, its children) to a paint manager and parent.
  // With `init` the manager learns its name (FindControl) and option group.
  virtual void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true);

  // ---- texts and data ----
  virtual std::wstring GetText() const;
  virtual void SetText(const std::wstring& text);
  std::wstring GetToolTip() const;
  void SetToolTip(const std::wstring& text);
  std::wstring GetUserData() const;
  void SetUserData(const std::wstring& text);
  UINT_PTR GetTag() const;
  void SetTag(UINT_PTR tag);

  // ---- colours, border and background image ----
  DWORD GetBkColor() const;
  void SetBkColor(DWORD colour);
  DWORD GetBkColor2() const;
  void SetBkColor2(DWORD colour);
  DWORD GetBorderColor() const;
  void SetBorderColor(DWORD colour);
  DWORD GetFocusBorderColor() const;
  void SetFocusBorderColor(DWORD colour);
  int GetBorderSize() const;
  void SetBorderSize(int size);
  SIZE GetBorderRound() const;
  void SetBorderRound(SIZE round);
  // The image description: a file name in the skin, or "file='x.png' source='l,t,r,b' ...".
  std::wstring GetBkImage() const;
  void SetBkImage(const std::wstring& image);

  // ---- position and size ----
  RECT GetPos() const;
  // Places the control; containers lay out their children inside.
  virtual void SetPos(RECT rc);
  int GetWidth() const;
  int GetHeight() const;
  RECT GetPadding() const;
  void SetPadding(RECT padding);
  // The offset of a floating control from its parent's top-left corner.
  SIZE GetFixedXY() const;
  void SetFixedXY(SIZE xy);
  // 0 means "take what the container offers" (stretch).
  int GetFixedWidth() const;
  void SetFixedWidth(int cx);
  int GetFixedHeight() const;
  void SetFixedHeight(int cy);
  int GetMinWidth() const;
  void SetMinWidth(int cx);
  int GetMaxWidth() const;
  void SetMaxWidth(int cx);
  int GetMinHeight() const;
  void SetMinHeight(int cy);
  int GetMaxHeight() const;
  void SetMaxHeight(int cy);
  bool IsFloat() const;
  void SetFloat(bool floating);
  // The size the control wants inside `available`; 0 in a dimension means stretch.
  virtual SIZE EstimateSize(SIZE available);

  // ---- states ----
  virtual bool IsVisible() const;
  virtual void SetVisible(bool visible = true);
  virtual void SetInternVisible(bool visible = true);
  // The control's own visibility flag, whatever its container's.
  bool IsOwnVisible() const;
  virtual bool IsEnabled() const;
  virtual void SetEnabled(bool enabled = true);
  virtual bool IsMouseEnabled() const;
  virtual void SetMouseEnabled(bool enabled = true);
  virtual bool IsKeyboardEnabled() const;
  virtual void SetKeyboardEnabled(bool enabled = true);
  virtual bool IsFocused() const;
  // Gives this control the keyboard focus of its paint manager.
  virtual void SetFocus();

  // ---- search ----
  // The innermost visible, mouse-enabled control under `pt` in this subtree, or null.
  virtual CControlUI* FindControlFromPoint(POINT pt);
  // The first control of this subtree (this one first, then depth-first in child order) that
  // `match` accepts; with `visibleOnly` hidden subtrees are skipped.
  virtual CControlUI* FindControlIf(const std::function<bool(CControlUI*)>& match,
                                    bool visibleOnly = false);

  // ---- behaviour ----
  // What a click (or Return on the focused control) does; false when the control is hidden
  // or disabled. The base does nothing further.
  virtual bool Activate();
  // Input from the paint manager.
  virtual void DoEvent(TEventUI& event);

  // ---- attributes ----
  // Sets one layout attribute by name; unknown names are kept as custom attributes.
  virtual void SetAttribute(const std::wstring& name, const std::wstring& value);
  // Applies a list of name="value" pairs in order; false (nothing applied) when malformed.
  bool SetAttributeList(const std::wstring& list);
  // A custom attribute (one the control does not know), empty when absent.
  std::wstring GetCustomAttribute(const std::wstring& name) const;

  // ---- repainting ----
  // Asks for a repaint of the control's area.
  void Invalidate();
  // Asks the container to lay out again (the control's size changed).
  void NeedParentUpdate();
  // Asks for this control's own layout to be done again.
  void NeedUpdate();

 protected:
  // Sends a notification from this control on its manager (never under the kit lock).
  void SendNotify(const wchar_t* type, WPARAM wParam = 0, LPARAM lParam = 0);
  // Lets the manager lay out again at the next paint; call with the kit lock held or not.
  void NeedLayout();

  CPaintManagerUI* manager_ = nullptr;
  CControlUI* parent_ = nullptr;
  std::wstring name_;
  std::wstring text_;
  std::wstring toolTip_;
  std::wstring userData_;
  UINT_PTR tag_ = 0;
  DWORD bkColor_ = 0;
  DWORD bkColor2_ = 0;
  DWORD borderColor_ = 0;
  DWORD focusBorderColor_ = 0;
  int borderSize_ = 0;
  SIZE borderRound_{};
  std::wstring bkImage_;
  RECT pos_{};
  RECT padding_{};
  SIZE fixedXY_{};
  SIZE fixedSize_{};
  SIZE minSize_{};
  SIZE maxSize_{9999, 9999};
  bool float_ = false;
  bool visible_ = true;
  bool internVisible_ = true;
  bool enabled_ = true;
  bool mouseEnabled_ = true;
  bool keyboardEnabled_ = true;
  bool focused_ = false;
  std::map<std::wstring, std::wstring> customAttributes_;
};

}  // namespace DuiLib
