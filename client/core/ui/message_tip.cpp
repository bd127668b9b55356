#include "client/core/ui/message_tip.h"

namespace core {

namespace {

constexpr DuiLib::DWORD kOverlappedWindow = 0x00CF0000;

}  // namespace

MessageTip::MessageTip() = default;

MessageTip::~MessageTip() {
  if (win::IsWindow(m_hWnd)) win::DestroyWindow(m_hWnd);
}

int MessageTip::DoModal(const std::wstring& caption, HWND owner, const std::wstring& text,
                        int buttons, int icon) {
  caption_ = caption.empty() ? L"提示" : caption;
  text_ = text;
  buttons_ = buttons;
  icon_ = icon;
  owner_ = owner;
  if (!Create(owner, L"", kOverlappedWindow, 0, 0, 0, 800, 572)) return 0;
  CenterWindow();
  return static_cast<int>(ShowModal());
}

LRESULT MessageTip::OnCreate(UINT, WPARAM, LPARAM, bool&) {
  // Without its layout the box could show nothing to close it by: it is not made at all.
  return BuildOwnLayout(L"tip.xml", false) ? 0 : -1;
}

LRESULT MessageTip::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
  if (DestroyOnAltF4(uMsg, wParam, lParam, owner_, bHandled)) return 0;
  if (uMsg == win::WM_NCLBUTTONDBLCLK) {
    bHandled = true;
    return 0;
  }
  return CDUIWnd::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

void MessageTip::Notify(DuiLib::TNotifyUI& msg) {
  if (msg.sType == DuiLib::DUI_MSGTYPE_WINDOWINIT) {
    ApplyContent();
    return;
  }
  if (msg.sType != DuiLib::DUI_MSGTYPE_CLICK || !msg.pSender) return;
  const std::wstring name = msg.pSender->GetName();
  if (name == L"close" || name == L"cancle") {
    Close(kTipAnswerCancel);
  } else if (name == L"ok") {
    Close(kTipAnswerOk);
  }
}

void MessageTip::ApplyContent() {
  DuiLib::CPaintManagerUI& pm = m_PaintManager;
  DuiLib::CControlUI* caption = pm.FindControl(L"caption");
  DuiLib::CControlUI* runOk = pm.FindControl(L"runOK");
  DuiLib::CControlUI* runError = pm.FindControl(L"runError");
  DuiLib::CControlUI* runInfo = pm.FindControl(L"runInfo");
  DuiLib::CControlUI* text = pm.FindControl(L"msg");
  DuiLib::CControlUI* ok = pm.FindControl(L"ok");
  DuiLib::CControlUI* cancel = pm.FindControl(L"cancle");
  if (!caption || !runOk || !runError || !runInfo || !text || !ok || !cancel) return;
  caption->SetText(caption_);
  text->SetText(text_);
  if (buttons_ == 1) {
    cancel->SetVisible(false);
  } else if (buttons_ == 2) {
    ok->SetVisible(true);
    cancel->SetVisible(true);
  }
  if (icon_ == kTipSuccess) {
    runOk->SetVisible(true);
  } else if (icon_ == kTipInfo) {
    runInfo->SetVisible(true);
  } else if (icon_ == kTipError) {
    runError->SetVisible(true);
  }
}

int ShowMessageTip(HWND owner, const std::wstring& caption, const std::wstring& text, int buttons,
                   int icon) {
  MessageTip tip;
  return tip.DoModal(caption, owner, text, buttons, icon);
}

}  // namespace core
