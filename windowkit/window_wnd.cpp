#include "windowkit/window_wnd.h"

#include <algorithm>

#include "platform/shell_ui.h"
#include "windowkit/paint_manager.h"

namespace DuiLib {

CWindowWnd::CWindowWnd() = default;

CWindowWnd::~CWindowWnd() = default;

HWND CWindowWnd::GetHWND() const { return m_hWnd; }

CWindowWnd::operator HWND() const { return m_hWnd; }

const wchar_t* CWindowWnd::GetSuperClassName() const { return nullptr; }

UINT CWindowWnd::GetClassStyle() const { return 0; }

bool CWindowWnd::RegisterWindowClass() {
  win::WNDCLASSEXW wc;
  wc.style = GetClassStyle();
  wc.lpfnWndProc = &CWindowWnd::WindowProc;
  wc.hInstance = CPaintManagerUI::GetInstance();
  wc.hCursor = win::LoadCursor(nullptr, win::IDC_ARROW);
  wc.lpszClassName = GetWindowClassName();
  if (win::RegisterClassEx(&wc) != 0) return true;
  return win::GetLastError() == win::ERROR_CLASS_ALREADY_EXISTS;
}

HWND CWindowWnd::Create(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle,
                        const RECT& rc, win::HMENU menu) {
  return Create(parent, name, style, exStyle, rc.left, rc.top, rc.right - rc.left,
                rc.bottom - rc.top, menu);
}

HWND CWindowWnd::Create(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle, int x, int y,
                        int cx, int cy, win::HMENU menu) {
  if (GetSuperClassName() != nullptr || !RegisterWindowClass()) return nullptr;
  HWND hwnd = win::CreateWindowEx(exStyle, GetWindowClassName(), name ? name : L"", style, x, y, cx,
                                  cy, parent, menu, CPaintManagerUI::GetInstance(), this);
  return hwnd ? m_hWnd : nullptr;
}

LRESULT CWindowWnd::WindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  CWindowWnd* self = nullptr;
  if (uMsg == win::WM_NCCREATE) {
    auto* cs = reinterpret_cast<win::CREATESTRUCTW*>(lParam);
    self = static_cast<CWindowWnd*>(cs->lpCreateParams);
    if (self) {
      self->m_hWnd = hwnd;
      win::SetWindowLongPtr(hwnd, win::GWLP_USERDATA, reinterpret_cast<win::LONG_PTR>(self));
    }
  } else {
    self = reinterpret_cast<CWindowWnd*>(win::GetWindowLongPtr(hwnd, win::GWLP_USERDATA));
    if (uMsg == win::WM_NCDESTROY && self) {
      LRESULT result = win::DefWindowProc(hwnd, uMsg, wParam, lParam);
      win::SetWindowLongPtr(hwnd, win::GWLP_USERDATA, 0);
      self->m_hWnd = nullptr;
      self->OnFinalMessage(hwnd);
      return result;
    }
  }
  if (self) return self->HandleMessage(uMsg, wParam, lParam);
  return win::DefWindowProc(hwnd, uMsg, wParam, lParam);
}

LRESULT CWindowWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return win::DefWindowProc(m_hWnd, uMsg, wParam, lParam);
}

void CWindowWnd::OnFinalMessage(HWND /*hwnd*/) {}

void CWindowWnd::ShowWindow(bool show, bool takeFocus) {
  if (!win::IsWindow(m_hWnd)) return;
  win::ShowWindow(m_hWnd,
                  show ? (takeFocus ? win::SW_SHOWNORMAL : win::SW_SHOWNOACTIVATE) : win::SW_HIDE);
}

UINT CWindowWnd::ShowModal() {
  // The object may delete itself in OnFinalMessage: the loop uses local copies only.
  const HWND hwnd = m_hWnd;
  if (!win::IsWindow(hwnd)) return 0;
  const HWND owner = win::GetWindow(hwnd, win::GW_OWNER);
  UINT result = 0;
  win::ShowWindow(hwnd, win::SW_SHOWNORMAL);
  if (owner) win::EnableWindow(owner, win::FALSE);
  win::MSG msg;
  bool quit = false;
  // Messages posted to the thread itself wait for the thread's own loop, after this one.
  win::ThreadMessageKeeper threadMessages;
  while (win::IsWindow(hwnd)) {
    const win::BOOL got = win::GetMessage(&msg, nullptr, 0, 0);
    if (got == 0) {
      quit = true;
      break;
    }
    if (got < 0) break;
    if (threadMessages.Keep(msg)) continue;
    if (msg.message == win::WM_CLOSE && msg.hwnd == hwnd) {
      result = static_cast<UINT>(msg.wParam);
      if (owner) {
        win::EnableWindow(owner, win::TRUE);
        win::SetFocus(owner);
      }
    }
    if (!CPaintManagerUI::TranslateMessage(&msg)) {
      win::TranslateMessage(&msg);
      win::DispatchMessage(&msg);
    }
  }
  if (owner && win::IsWindow(owner)) {
    win::EnableWindow(owner, win::TRUE);
    win::SetFocus(owner);
  }
  if (quit) win::PostQuitMessage(static_cast<int>(msg.wParam));
  return result;
}

void CWindowWnd::Close(UINT ret) {
  if (!win::IsWindow(m_hWnd)) return;
  win::PostMessage(m_hWnd, win::WM_CLOSE, static_cast<WPARAM>(ret), 0);
}

void CWindowWnd::CenterWindow() {
  if (!win::IsWindow(m_hWnd)) return;
  RECT window{};
  win::GetWindowRect(m_hWnd, &window);
  win::MONITORINFO info;
  win::GetMonitorInfo(win::MonitorFromWindow(m_hWnd, win::MONITOR_DEFAULTTONEAREST), &info);
  const RECT area = info.rcWork;
  RECT center = area;
  const HWND owner = win::GetWindow(m_hWnd, win::GW_OWNER);
  if (owner && win::IsWindowVisible(owner) && !win::IsIconic(owner)) {
    win::GetWindowRect(owner, &center);
  }
  const int w = window.right - window.left;
  const int h = window.bottom - window.top;
  int x = (center.left + center.right) / 2 - w / 2;
  int y = (center.top + center.bottom) / 2 - h / 2;
  x = std::max<int>(area.left, std::min<int>(x, area.right - w));
  y = std::max<int>(area.top, std::min<int>(y, area.bottom - h));
  win::SetWindowPos(m_hWnd, nullptr, x, y, -1, -1,
                    win::SWP_NOSIZE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
}

void CWindowWnd::SetIcon(UINT resource) {
  if (!win::IsWindow(m_hWnd)) return;
  win::HICON icon = win::LoadIcon(CPaintManagerUI::GetInstance(),
                                  win::MAKEINTRESOURCEW(static_cast<WORD>(resource)));
  if (!icon) return;
  win::SendMessage(m_hWnd, win::WM_SETICON, win::ICON_BIG, reinterpret_cast<LPARAM>(icon));
  win::SendMessage(m_hWnd, win::WM_SETICON, win::ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

void CWindowWnd::ResizeClient(int cx, int cy) {
  if (!win::IsWindow(m_hWnd)) return;
  RECT rc{};
  if (!win::GetClientRect(m_hWnd, &rc)) return;
  if (cx != -1) rc.right = cx;
  if (cy != -1) rc.bottom = cy;
  const auto style = static_cast<DWORD>(win::GetWindowLong(m_hWnd, win::GWL_STYLE));
  const auto exStyle = static_cast<DWORD>(win::GetWindowLong(m_hWnd, win::GWL_EXSTYLE));
  win::AdjustWindowRectEx(&rc, style, win::FALSE, exStyle);
  win::SetWindowPos(m_hWnd, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
                    win::SWP_NOZORDER | win::SWP_NOMOVE | win::SWP_NOACTIVATE);
}

LRESULT CWindowWnd::SendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return win::SendMessage(m_hWnd, uMsg, wParam, lParam);
}

LRESULT CWindowWnd::PostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return win::PostMessage(m_hWnd, uMsg, wParam, lParam);
}

}  // namespace DuiLib
