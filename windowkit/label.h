// Text controls and buttons: label, text, button, option, check box and progress bar.
//
// CLabelUI shows its text in a text colour and font, aligned inside its text padding.
// CButtonUI sends "click" when it is clicked (pressed and released inside it) or when Space or
// Return is pressed while it has the focus. COptionUI is a button that is selected or not: a
// click selects an option of a group (the other options of the group of the same paint manager
// are unselected) and toggles an option without group; each change of an option without
// group, and each selection of an option of a group, sends "selectchanged" after the "click".
// CCheckBoxUI is an option without group. CProgressUI shows a value between its minimum and
// maximum.
//
// A text colour of 0 means the skin's default text colour.
#pragma once

#include "windowkit/control.h"

namespace DuiLib {

// Text alignment flags (GetTextStyle), with the values of the Windows drawing flags.
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_BOTTOM = 0x0008;
constexpr UINT DT_WORDBREAK = 0x0010;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_END_ELLIPSIS = 0x8000;

class CLabelUI : public CControlUI {
 public:
  const wchar_t* GetClass() const override;
  void* GetInterface(const std::wstring& name) override;

  DWORD GetTextColor() const;
  void SetTextColor(DWORD colour);
  DWORD GetDisabledTextColor() const;
  void SetDisabledTextColor(DWORD colour);
  // A font id of the skin (<Font id=...>), -1 for the default font.
  int GetFont() const;
  void SetFont(int id);
  UINT GetTextStyle() const;
  void SetTextStyle(UINT style);
  RECT GetTextPadding() const;
  void SetTextPadding(RECT padding);
  bool IsShowHtml() const;
  void SetShowHtml(bool showHtml = true);
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;

 protected:
  DWORD textColor_ = 0;
  DWORD disabledTextColor_ = 0;
  int font_ = -1;
  UINT textStyle_ = DT_VCENTER | DT_SINGLELINE;
  RECT textPadding_{};
  bool showHtml_ = false;
};

class CTextUI : public CLabelUI {
 public:
  CTextUI();
  const wchar_t* GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
};

class CButtonUI : public CLabelUI {
 public:
  const wchar_t* GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  UINT GetControlFlags() const override;
  bool Activate() override;
  void DoEvent(TEventUI& event) override;
  void SetEnabled(bool enabled = true) override;

  std::wstring GetNormalImage() const;
  void SetNormalImage(const std::wstring& image);
  std::wstring GetHotImage() const;
  void SetHotImage(const std::wstring& image);
  std::wstring GetPushedImage() const;
  void SetPushedImage(const std::wstring& image);
  std::wstring GetFocusedImage() const;
  void SetFocusedImage(const std::wstring& image);
  std::wstring GetDisabledImage() const;
  void SetDisabledImage(const std::wstring& image);
  DWORD GetHotTextColor() const;
  void SetHotTextColor(DWORD colour);
  DWORD GetPushedTextColor() const;
  void SetPushedTextColor(DWORD colour);
  DWORD GetFocusedTextColor() const;
  void SetFocusedTextColor(DWORD colour);
  // Whether the mouse is over it, and whether it is held down.
  bool IsHot() const;
  bool IsPushed() const;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;

 protected:
  std::wstring normalImage_, hotImage_, pushedImage_, focusedImage_, disabledImage_;
  DWORD hotTextColor_ = 0;
  DWORD pushedTextColor_ = 0;
  DWORD focusedTextColor_ = 0;
  bool hot_ = false;
  bool pushed_ = false;
};

class COptionUI : public CButtonUI {
 public:
  ~COptionUI() override;
  const wchar_t* GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;
  bool Activate() override;

  std::wstring GetGroup() const;
  // Moves the option into a group of its paint manager (empty: no group).
  void SetGroup(const std::wstring& group);
  bool IsSelected() const;
  // Selects or unselects it; see the top of this file for the notification. With
  // `sendNotify` false nothing is sent.
  virtual void Selected(bool selected, bool sendNotify = true);
  std::wstring GetSelectedImage() const;
  void SetSelectedImage(const std::wstring& image);
  DWORD GetSelectedTextColor() const;
  void SetSelectedTextColor(DWORD colour);
  DWORD GetSelectedBkColor() const;
  void SetSelectedBkColor(DWORD colour);
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;

 protected:
  std::wstring group_;
  bool selected_ = false;
  std::wstring selectedImage_;
  DWORD selectedTextColor_ = 0;
  DWORD selectedBkColor_ = 0;
};

class CCheckBoxUI : public COptionUI {
 public:
  const wchar_t* GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  bool GetCheck() const;
  void SetCheck(bool check, bool sendNotify = true);
};

class CProgressUI : public CLabelUI {
 public:
  const wchar_t* GetClass() const override;
  void* GetInterface(const std::wstring& name) override;

  int GetMinValue() const;
  void SetMinValue(int value);
  int GetMaxValue() const;
  void SetMaxValue(int value);
  int GetValue() const;
  // Kept within the minimum and maximum.
  void SetValue(int value);
  bool IsHorizontal() const;
  void SetHorizontal(bool horizontal = true);
  std::wstring GetForeImage() const;
  void SetForeImage(const std::wstring& image);
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;

 protected:
  int min_ = 0;
  int max_ = 100;
  int value_ = 0;
  bool horizontal_ = true;
  std::wstring foreImage_;
};

}  // namespace DuiLib
