#include "client/core/ui/login.h"

#include <atomic>

#include "client/core/net/login_session.h"
#include "client/core/site_config.h"

namespace core {

namespace {

std::atomic<bool> g_memberPageHandedOver{false};

constexpr win::HRESULT kS_OK = 0;

}  // namespace

// ---- addresses ----

std::wstring LoginPageUrl() {
  return L"http://" + SiteConfig::Host(L"main") + L"/qiro/login_v5.html";
}

std::wstring MemberHomeUrl() { return L"http://" + SiteConfig::Host(L"member") + L"/index.php"; }

// ---- CLogin ----

CLogin::CLogin(HWND owner) : owner_(owner) {}

CLogin::~CLogin() {
  if (win::IsWindow(m_hWnd)) win::DestroyWindow(m_hWnd);
  if (browser_) browser_->Release();
  if (document_) document_->Release();
}

void CLogin::ResetMemberPageHandOverForTesting() { g_memberPageHandedOver = false; }

int CLogin::DoModal() {
  if (!Create(owner_, L"用户登录", win::WS_OVERLAPPEDWINDOW, 0)) return 0;
  CenterWindow();
  return RunModalLoop();
}

LRESULT CLogin::OnCreate(UINT, WPARAM, LPARAM, bool&) {
  BuildOwnLayout(L"login.xml", true);
  CreateBrowser();
  return 1;
}

void CLogin::CreateBrowser() {
  if (browser_) return;
  auto* host = static_cast<DuiLib::CActiveXUI*>(
      m_PaintManager.FindControl(L"login_page")
          ? m_PaintManager.FindControl(L"login_page")->GetInterface(L"ActiveX")
          : nullptr);
  loadPage_ = m_PaintManager.FindControl(L"load_page");
  loginWnd_ = m_PaintManager.FindControl(L"login_wnd");
  if (!host || host->GetControl(&browser_) != kS_OK || !browser_) {
    browser_ = nullptr;
    return;
  }
  if (loadPage_ && loginWnd_) {
    loadPage_->SetVisible(true);
    loginWnd_->SetVisible(false);
  }
  browser_->Navigate(LoginPageUrl());
  DuiLib::IHTMLDocument2* document = nullptr;
  if (browser_->get_Document(&document) == kS_OK && document) {
    SetDocument(document);
    document_->SetUIHandler(this);
    browser_->Navigate(LoginPageUrl());
  }
}

void CLogin::SetDocument(DuiLib::IHTMLDocument2* document) {
  if (document_) document_->Release();
  document_ = document;
}

void CLogin::Notify(DuiLib::TNotifyUI& msg) {
  if (msg.sType == DuiLib::DUI_MSGTYPE_WINDOWINIT) {
    win::SetTimer(m_hWnd, kLoginTimerId, kLoginTimerMs, nullptr);
    return;
  }
  if (msg.sType == DuiLib::DUI_MSGTYPE_CLICK && msg.pSender && msg.pSender->GetName() == L"close") {
    BringOwnerToTop();
    PostMessage(win::WM_CLOSE, 2);
    win::DestroyWindow(m_hWnd);
  }
}

void CLogin::BringOwnerToTop() {
  if (owner_ && win::IsWindow(owner_)) win::BringWindowToTop(owner_);
}

LRESULT CLogin::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == win::WM_NCLBUTTONDBLCLK) return 0;
  if (uMsg == win::WM_SYSKEYDOWN && wParam == static_cast<WPARAM>(win::VK_F4) &&
      (lParam & win::KF_ALTDOWN_BIT)) {
    BringOwnerToTop();
    win::DestroyWindow(m_hWnd);
    return 1;
  }
  if (uMsg == win::WM_TIMER) {
    AttachUiHandler();
    if (win::IsWindow(m_hWnd)) CheckLoginDone();
    if (!win::IsWindow(m_hWnd)) return 0;
  }
  return CDUIWnd::HandleMessage(uMsg, wParam, lParam);
}

void CLogin::AttachUiHandler() {
  if (uiHandlerAttached_ || !browser_) return;
  DuiLib::IHTMLDocument2* document = nullptr;
  if (browser_->get_Document(&document) != kS_OK || !document) return;
  document->SetUIHandler(this);
  document->Release();
  uiHandlerAttached_ = true;
  browser_->Navigate(LoginPageUrl());
  win::ShowWindow(m_hWnd, win::SW_SHOW);
  win::UpdateWindow(m_hWnd);
  if (loadPage_ && loginWnd_) {
    loadPage_->SetVisible(false);
    loginWnd_->SetVisible(true);
  }
}

void CLogin::CheckLoginDone() {
  if (!GetMemberId().empty()) {
    win::KillTimer(m_hWnd, kLoginTimerId);
    if (owner_) {
      win::PostMessage(owner_, kLoginSeenMessage, 0, 0);
      BringOwnerToTop();
    }
    PostMessage(win::WM_CLOSE, 1);
  }
  if (!browser_ || g_memberPageHandedOver) return;
  DuiLib::IHTMLDocument2* document = nullptr;
  if (browser_->get_Document(&document) != kS_OK || !document) return;
  SetDocument(document);
  std::wstring address;
  document_->get_URL(&address);
  if (address.find(MemberHomeUrl()) == std::wstring::npos) return;
  win::KillTimer(m_hWnd, kLoginTimerId);
  g_memberPageHandedOver = true;
  browser_->Navigate(address, DuiLib::navOpenInNewWindow, L"_BLANK");
  if (owner_ && win::IsWindow(owner_)) win::PostMessage(owner_, kLoginSeenMessage, 0, 0);
  BringOwnerToTop();
  win::DestroyWindow(m_hWnd);
}

int CLogin::RunModalLoop() {
  const HWND dialog = m_hWnd;
  const HWND owner = win::GetWindow(dialog, win::GW_OWNER);
  if (owner) win::EnableWindow(owner, win::FALSE);
  win::ShowWindow(dialog, win::SW_SHOWNORMAL);
  int result = 0;
  bool quit = false;
  win::MSG msg;
  win::ThreadMessageKeeper threadMessages;  // for the thread's own loop, after this one
  while (win::IsWindow(dialog)) {
    const win::BOOL got = win::GetMessage(&msg, nullptr, 0, 0);
    if (got == 0) {
      quit = true;
      break;
    }
    if (got < 0) break;
    if (threadMessages.Keep(msg)) continue;
    if (msg.message == win::WM_CLOSE && msg.hwnd == dialog) {
      result = static_cast<int>(msg.wParam);
      if (owner) {
        win::EnableWindow(owner, win::TRUE);
        win::SetFocus(owner);
      }
    } else if (msg.message == win::WM_SYSKEYDOWN && msg.wParam == static_cast<WPARAM>(win::VK_F4) &&
               (msg.lParam & win::KF_ALTDOWN_BIT)) {
      win::PostMessage(dialog, win::WM_CLOSE, 2, 0);
    }
    if (!DuiLib::CPaintManagerUI::TranslateMessage(&msg)) {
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

void RunLoginDialog(HWND owner) {
  CLogin login(owner);
  login.DoModal();
}

// ---- CHomePage ----

CHomePage::CHomePage() = default;

CHomePage::~CHomePage() {
  if (browser_) browser_->Release();
}

void CHomePage::SetBrowser(DuiLib::IWebBrowser2* browser) {
  if (browser_) browser_->Release();
  browser_ = browser;
}

}  // namespace core
