#include "updater/wnd_base.h"

#include "platform/process.h"

namespace updater {

win::LRESULT CWndBase::HandleMessage(win::UINT uMsg, win::WPARAM wParam, win::LPARAM lParam) {
  if (uMsg == kUserMessage5) {
    bool handled = true;
    const win::LRESULT result = OnUserMessage5(uMsg, wParam, lParam, handled);
    if (handled) return result;
  }
  return uibase::CDUIWnd::HandleMessage(uMsg, wParam, lParam);
}

win::LRESULT CWndBase::OnUserMessage5(win::UINT, win::WPARAM, win::LPARAM, bool& bHandled) {
  bHandled = false;
  return 0;
}

void CWndBase::EndProcess(win::UINT code) {
  if (endProcess_) {
    endProcess_(code);
    return;
  }
  win::ExitProcess(code);
}

win::UINT CWndBase::ShowModal() {
  const win::HWND owner = win::GetWindow(m_hWnd, win::GW_OWNER);
  win::ShowWindow(m_hWnd, win::SW_SHOWNORMAL);
  if (owner) win::EnableWindow(owner, win::FALSE);
  auto giveBackOwner = [owner] {
    if (!owner) return;
    win::EnableWindow(owner, win::TRUE);
    win::SetFocus(owner);
  };
  win::UINT answer = 0;
  bool quit = false;
  win::MSG msg;
  while (win::IsWindow(m_hWnd)) {
    if (win::GetMessage(&msg, nullptr, 0, 0) <= 0) {
      quit = true;
      break;
    }
    if (msg.message == win::WM_CLOSE && msg.hwnd == m_hWnd) {
      giveBackOwner();
      answer = static_cast<win::UINT>(msg.wParam);
    }
    if (msg.message == win::WM_SYSKEYDOWN && msg.wParam == static_cast<win::WPARAM>(win::VK_F4) &&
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
