// uibase::CDUIWnd: the base of every window of the client (main window, login dialog, settings
// dialog, message box, pop-up menus, album and preset dialogs).
//
// It ties a kit window to a paint manager of its own and turns window messages into calls of
// the virtual operations below, so a window replaces only what it needs. Every own window is
// borderless and of the class "nesa": it has no non-client area, is dragged by its layout's
// caption strip (not over buttons and options), sized by the paint manager's size-box margins
// (none while maximised) and shaped by its round-corner size. The base also answers the title
// bar's buttons ("closebtn", "minbtn", "maxbtn", "restorebtn") and, in the windows that
// register its message filter, Tab, Return and Escape (Escape closes the window with code 1).
//
// Dispatch (HandleMessage): the messages that have an operation of their own go to it with
// the handled flag set; when the operation leaves it set, its answer is the result. Everything
// else (and what they left unhandled) goes to HandleCustomMessage, then to the paint manager's
// MessageHandler, then to the default window procedure.
//
// SC_CLOSE from the system menu ends the message loop at once (quit code 0), without the
// question that other close paths of a window may ask.
//
// Beside the class: placeholder texts of input fields (SetRichEditHint, SetEditHint) and the
// width of a text in a font (MeasureTextWidth: pango with a display, the kit's fixed metric
// headless).
#pragma once

#include <string>

#include "platform/message.h"
#include "platform/window.h"
#include "windowkit/uilib.h"

namespace uibase {

using DuiLib::DWORD;
using DuiLib::HWND;
using DuiLib::LPARAM;
using DuiLib::LRESULT;
using DuiLib::POINT;
using DuiLib::RECT;
using DuiLib::SIZE;
using DuiLib::UINT;
using DuiLib::WPARAM;
using win::LONG;

// The window class of every own window.
inline constexpr const wchar_t* kOwnWindowClass = L"nesa";

// Placeholder colours of input fields.
constexpr DuiLib::DWORD kHintColour = 0xFF727272;
constexpr DuiLib::DWORD kInputColour = 0xFF323232;
constexpr DuiLib::DWORD kResetColour = 0xFF000000;

class CDUIWnd : public DuiLib::CWindowWnd,
                public virtual DuiLib::INotifyUI,
                public virtual DuiLib::IMessageFilterUI,
                public virtual DuiLib::IDialogBuilderCallback {
 public:
  CDUIWnd();
  ~CDUIWnd() override;

  const wchar_t* GetWindowClassName() const override;
  const wchar_t* GetSuperClassName() const override;
  UINT GetClassStyle() const override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  // Detaches the paint manager from the window: its filter and notifier go, the tree is reaped.
  void OnFinalMessage(HWND hwnd) override;

  virtual void InitWindow();
  virtual LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual LRESULT OnNcActivate(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual LRESULT OnNcCalcSize(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual LRESULT OnNcPaint(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual LRESULT OnNcHitTest(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual LRESULT OnGetMinMaxInfo(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual LRESULT OnMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual LRESULT OnKeyDown(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual LRESULT OnKillFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual LRESULT OnSetFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual LRESULT OnLButtonDown(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual LRESULT OnLButtonUp(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual LRESULT OnMouseMove(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  virtual LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled);
  // The kit's instance path followed by "skin", and the skin archive's name.
  virtual std::wstring GetSkinFolder();
  virtual std::wstring GetSkinFile();
  // Return: 1. Escape: asks the window to close with code 1, answers 1. Other keys: 0.
  virtual LRESULT ResponseDefaultKeyEvent(WPARAM key);
  virtual LRESULT HandleTabKey(WPARAM wParam, bool& bHandled);

  // INotifyUI: the title bar's buttons.
  void Notify(DuiLib::TNotifyUI& msg) override;
  // IMessageFilterUI: Tab, Return and Escape of a WM_KEYDOWN; the flag stays as it was.
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  // IDialogBuilderCallback: the client has no controls of its own.
  DuiLib::CControlUI* CreateControl(const std::wstring& className) override;

  DuiLib::CPaintManagerUI& PaintManager() { return m_PaintManager; }

 protected:
  // The creation pattern of every own window: caption bits cleared and clip bits added, the
  // paint manager Init'ed, `layout` built from the skin and attached, `this` registered as
  // notifier (and as message filter when `filter`). False when the layout cannot be built.
  bool BuildOwnLayout(const std::wstring& layout, bool filter);
  // Shows or hides a control of the layout by name; nothing when it is missing.
  void ShowControl(const wchar_t* name, bool visible);
  // For a dialog's HandleCustomMessage: Alt+F4 (WM_SYSKEYDOWN with F4 and the Alt bit) brings
  // `owner` to the top and destroys the window at once, marked handled; true when it was that.
  bool DestroyOnAltF4(UINT uMsg, WPARAM wParam, LPARAM lParam, HWND owner, bool& bHandled);

  DuiLib::CPaintManagerUI m_PaintManager;
};

// Placeholder handling of an input field; nothing without a control. With `reset` the field
// is emptied and its colour set to black first. Then: a text shows in the input colour (a
// field that shows the hint is emptied instead: the user starts typing); no text but a hint
// shows the hint in the hint colour; neither empties the field.
void SetRichEditHint(const std::wstring& hint, DuiLib::CRichEditUI* edit, const std::wstring& text,
                     bool reset);
void SetEditHint(const std::wstring& hint, DuiLib::CEditUI* edit, const std::wstring& text,
                 bool reset);

// The width in pixels of one line of `text` in the face at `fontHeight` pixels (weight 400);
// 0 when it cannot be measured (no device context, an empty text).
int MeasureTextWidth(const std::wstring& text, int fontHeight, win::HDC dc,
                     const std::wstring& faceName);

}  // namespace uibase

// The client's windows in namespace core use the same window types.
namespace core {
using uibase::DWORD;
using uibase::HWND;
using uibase::LPARAM;
using uibase::LRESULT;
using uibase::POINT;
using uibase::RECT;
using uibase::SIZE;
using uibase::UINT;
using uibase::WPARAM;
using win::UINT_PTR;
using win::WORD;
}  // namespace core
