// CWindowWnd: a window of the platform's window manager driven by a C++ object.
//
// A subclass names its window class (GetWindowClassName, registered on first use with
// GetClassStyle) and handles messages in HandleMessage; the window procedure hands every
// message to it, from WM_NCCREATE on, and calls OnFinalMessage after WM_NCDESTROY (the object
// may delete itself there). The default HandleMessage answers with the default window
// procedure.
//
// ShowModal shows the window, disables its owner and runs a message loop until the window is
// destroyed; it answers the code given to Close (the wParam of the WM_CLOSE that reached the
// window through the loop), 0 when the window went another way. The owner is enabled again
// (and gets the focus) before the window goes, so it can be activated. A quit message ends
// the loop and is posted again for the loop outside.
#pragma once

#include "platform/message.h"
#include "platform/shell_ui.h"
#include "platform/window.h"
#include "windowkit/kit_types.h"

namespace DuiLib {

class CWindowWnd {
 public:
  CWindowWnd();
  CWindowWnd(const CWindowWnd&) = delete;
  CWindowWnd& operator=(const CWindowWnd&) = delete;
  virtual ~CWindowWnd();

  HWND GetHWND() const;
  operator HWND() const;

  // Registers the window class (GetWindowClassName, GetClassStyle); true when it exists.
  bool RegisterWindowClass();
  HWND Create(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle, const RECT& rc,
              win::HMENU menu = nullptr);
  HWND Create(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle,
              int x = win::CW_USEDEFAULT, int y = win::CW_USEDEFAULT, int cx = win::CW_USEDEFAULT,
              int cy = win::CW_USEDEFAULT, win::HMENU menu = nullptr);

  void ShowWindow(bool show = true, bool takeFocus = true);
  UINT ShowModal();
  // Posts WM_CLOSE with the code (ShowModal's answer).
  void Close(UINT ret = win::IDOK);
  // Centres the window over its owner, or in the work area when it has none (or the owner is
  // hidden or minimised), kept inside the work area.
  void CenterWindow();
  // Sets the big and small icon from an icon resource number.
  void SetIcon(UINT resource);
  // Sizes the window so that its client area is cx x cy (-1 keeps that dimension).
  void ResizeClient(int cx = -1, int cy = -1);
  LRESULT SendMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
  LRESULT PostMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);

  virtual const wchar_t* GetWindowClassName() const = 0;
  // A super class is not supported here: Create fails when this answers a name.
  virtual const wchar_t* GetSuperClassName() const;
  virtual UINT GetClassStyle() const;
  virtual LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
  virtual void OnFinalMessage(HWND hwnd);

 protected:
  static LRESULT WindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

  HWND m_hWnd = nullptr;
};

}  // namespace DuiLib
