#include "updater/wnd_base.h"

#include "platform/process.h"

namespace updater {

LRESULT CWndBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == kUserMessage5) {
    bool handled = true;
    const LRESULT result = OnUserMessage5(uMsg, wParam, lParam, handled);
    if (handled) return result;
  }
  return uibase::CDUIWnd::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CWndBase::OnUserMessage5(UINT, WPARAM, LPARAM, bool& bHandled) {
  bHandled = false;
  return 0;
}

void CWndBase::EndProcess(UINT code) {
  if (endProcess_) {
    endProcess_(code);
    return;
  }
  win::ExitProcess(code);
}

UINT CWndBase::ShowModal() {
  const HWND owner = win::GetWindow(m_hWnd, win::GW_OWNER);
  win::ShowWindow(m_hWnd, win::SW_SHOWNORMAL);
  if (owner) win::EnableWindow(owner, win::FALSE);
  auto giveBackOwner = [owner] {
    if (!owner) return;
    win::EnableWindow(owner, win::TRUE);
    win::SetFocus(owner);
  };
  UINT answer = 0;
  bool quit = false;
  win::MSG msg;
  while (win::IsWindow(m_hWnd)) {
    if (win::GetMessage(&msg, nullptr, 0, 0) <= 0) {
      quit = true;
      break;
    }
    if (msg.message == win::WM_CLOSE && msg.hwnd == m_hWnd) {
      giveBackOwner();
      answer = static_cast<UINT>(msg.wParam);
    }
    if (msg.message == win::WM_SYSKEYDOWN && msg.wParam == static_cast<WPARAM>(win::VK_F4) &&
        (msg.lParam & win::KF_ALTDOWN_BIT)) {
      PostMessage(win::WM_CLOSE, kAltF4Code);
    }
    if (!DuiLib::CPaintManagerUI::TranslateMessage(&msg)) {
      win::TranslateMessage(&msg);
      win::DispatchMessage(&msg);
    }
  }
  giveBackOwner();
  if (quit) EndProcess(1);
  return answer;
}

}  // namespace updater
