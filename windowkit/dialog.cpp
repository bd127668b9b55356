#include "windowkit/dialog.h"

#include <cwchar>
#include <string>

#include "platform/shell_ui.h"
#include "platform/utf8.h"
#include "windowkit/builder.h"
#include "windowkit/label.h"

namespace DuiLib {

namespace {

CWinApp* g_app = nullptr;

// The id a control's name stands for; 0 for a name that is not a number.
int ControlId(const std::wstring& name) {
  if (name.empty() || name.size() > 5) return 0;
  int id = 0;
  for (wchar_t c : name) {
    if (c < L'0' || c > L'9') return 0;
    id = id * 10 + (c - L'0');
  }
  return id;
}

bool IsOption(CControlUI* control) { return control->GetInterface(L"Option") != nullptr; }

}  // namespace

// ---- CWinApp ----

CWinApp::CWinApp() { g_app = this; }

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return win::TRUE; }

int CWinApp::ExitInstance() { return 0; }

int CWinApp::Run(int argc, char** argv) {
  std::wstring commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += L' ';
    commandLine += win::detail::FromUtf8(argv[i]);  // a path's bytes kept, UTF-8 or not
  }
  return Run(commandLine);
}

int CWinApp::Run(const std::wstring& commandLine) {
  m_lpCmdLine = commandLine;
  if (InitInstance()) CPaintManagerUI::MessageLoop();
  return ExitInstance();
}

CWinApp* AfxGetApp() { return g_app; }

// ---- data exchange ----

void DDX_Text(CDataExchange* dx, int id, std::wstring& value) {
  CControlUI* control = dx->m_pDlgWnd->GetDlgItem(id);
  if (!control) return;
  if (dx->m_bSaveAndValidate) {
    value = control->GetText();
  } else {
    control->SetText(value);
  }
}

void DDX_Check(CDataExchange* dx, int id, BOOL& value) {
  CControlUI* control = dx->m_pDlgWnd->GetDlgItem(id);
  auto* box = control ? static_cast<CCheckBoxUI*>(control->GetInterface(L"CheckBox")) : nullptr;
  if (!box) return;
  if (dx->m_bSaveAndValidate) {
    value = box->GetCheck() ? win::TRUE : win::FALSE;
  } else {
    box->SetCheck(value != win::FALSE, false);
  }
}

// ---- CDialog ----

CDialog::CDialog(const DialogTemplate& dialogTemplate, HWND parent)
    : template_(dialogTemplate), parent_(parent) {}

CDialog::~CDialog() {
  if (win::IsWindow(m_hWnd)) win::DestroyWindow(m_hWnd);
}

const wchar_t* CDialog::GetWindowClassName() const { return L"#32770"; }

win::INT_PTR CDialog::DoModal() {
  ended_ = false;
  stayHidden_ = false;
  result_ = 0;
  if (!Create(parent_, template_.caption, template_.style, template_.exStyle)) return -1;
  const HWND hwnd = m_hWnd;
  paintManager_.DoLayout();
  OnInitDialog();
  if (!ended_) {
    if (!stayHidden_ && !win::IsWindowVisible(hwnd)) win::ShowWindow(hwnd, win::SW_SHOWNORMAL);
    if (parent_) win::EnableWindow(parent_, win::FALSE);
  }
  win::MSG msg{};
  bool quit = false;
  while (!ended_ && win::IsWindow(hwnd)) {
    const win::BOOL got = win::GetMessage(&msg, nullptr, 0, 0);
    if (got == 0) {
      quit = true;
      break;
    }
    if (got < 0) break;
    if (!CPaintManagerUI::TranslateMessage(&msg)) {
      win::TranslateMessage(&msg);
      win::DispatchMessage(&msg);
    }
  }
  if (parent_ && win::IsWindow(parent_)) {
    win::EnableWindow(parent_, win::TRUE);
    win::SetFocus(parent_);
  }
  if (win::IsWindow(hwnd)) win::DestroyWindow(hwnd);
  if (quit) win::PostQuitMessage(static_cast<int>(msg.wParam));
  return result_;
}

void CDialog::EndDialog(int result) {
  result_ = result;
  ended_ = true;
  // Wakes the modal loop, which destroys the window outside of the handler that ended it.
  if (win::IsWindow(m_hWnd)) win::PostMessage(m_hWnd, win::WM_NULL, 0, 0);
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx{this, saveAndValidate};
  DoDataExchange(&dx);
  return win::TRUE;
}

CControlUI* CDialog::GetDlgItem(int id) const {
  return paintManager_.FindControl(std::to_wstring(id));
}

void CDialog::SetDlgItemText(int id, const std::wstring& text) {
  if (CControlUI* control = GetDlgItem(id)) control->SetText(text);
}

std::wstring CDialog::GetDlgItemText(int id) const {
  CControlUI* control = GetDlgItem(id);
  return control ? control->GetText() : std::wstring();
}

BOOL CDialog::GetDlgItemWindowRect(int id, RECT* rect) const {
  CControlUI* control = GetDlgItem(id);
  if (!control || !rect) return win::FALSE;
  const RECT pos = control->GetPos();
  POINT topLeft{pos.left, pos.top};
  POINT bottomRight{pos.right, pos.bottom};
  win::ClientToScreen(m_hWnd, &topLeft);
  win::ClientToScreen(m_hWnd, &bottomRight);
  *rect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
  return win::TRUE;
}

UINT_PTR CDialog::SetTimer(UINT_PTR id, UINT elapse) {
  return win::SetTimer(m_hWnd, id, elapse, nullptr);
}

BOOL CDialog::KillTimer(UINT_PTR id) { return win::KillTimer(m_hWnd, id); }

void CDialog::GetWindowRect(RECT* rect) const { win::GetWindowRect(m_hWnd, rect); }

void CDialog::MoveWindow(const RECT& rect, BOOL repaint) {
  win::MoveWindow(m_hWnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                  repaint);
}

BOOL CDialog::OnInitDialog() {
  UpdateData(win::FALSE);
  return win::TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM) {
  switch (win::LOWORD(wParam)) {
    case win::IDOK:
      OnOK();
      return win::TRUE;
    case win::IDCANCEL:
      OnCancel();
      return win::TRUE;
    default:
      return win::FALSE;
  }
}

void CDialog::OnOK() {
  UpdateData(win::TRUE);
  EndDialog(win::IDOK);
}

void CDialog::OnCancel() { EndDialog(win::IDCANCEL); }

void CDialog::OnClose() { OnCancel(); }

void CDialog::OnTimer(UINT_PTR) {}

LRESULT CDialog::KeyFilter::MessageHandler(UINT message, WPARAM wParam, LPARAM lParam,
                                           bool& handled) {
  win::MSG msg{};
  msg.hwnd = dialog_->m_hWnd;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  if (dialog_->PreTranslateMessage(&msg)) handled = true;
  return 0;
}

BOOL CDialog::PreTranslateMessage(win::MSG* msg) {
  if (!template_.dialogKeys || msg->message != win::WM_KEYDOWN) return win::FALSE;
  if (msg->wParam == static_cast<WPARAM>(win::VK_ESCAPE)) {
    SendMessage(win::WM_COMMAND, win::MAKEWPARAM(win::IDCANCEL, BN_CLICKED), 0);
    return win::TRUE;
  }
  if (msg->wParam == static_cast<WPARAM>(win::VK_RETURN)) {
    SendMessage(win::WM_COMMAND, win::MAKEWPARAM(win::IDOK, BN_CLICKED), 0);
    return win::TRUE;
  }
  return win::FALSE;
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case win::WM_CREATE: {
      paintManager_.Init(m_hWnd);
      CDialogBuilder builder;
      CControlUI* root = builder.Create(template_.layout, nullptr, &paintManager_);
      if (!root || !paintManager_.AttachDialog(root)) return -1;
      paintManager_.AddNotifier(this);
      paintManager_.AddPreMessageFilter(&keyFilter_);
      return 0;
    }
    case win::WM_COMMAND: {
      CControlUI* control = lParam == 0 ? GetDlgItem(win::LOWORD(wParam)) : nullptr;
      if (control) {
        // From outside: as a click on the control (which comes back here from Notify).
        if (control->IsVisible() && control->IsEnabled()) control->Activate();
        return 0;
      }
      OnCommand(wParam, lParam);
      return 0;
    }
    case win::WM_CLOSE:
      OnClose();
      return 0;
    default:
      break;
  }
  LRESULT result = 0;
  if (paintManager_.MessageHandler(message, wParam, lParam, result)) return result;
  if (message == win::WM_TIMER) {
    OnTimer(wParam);
    return 0;
  }
  return win::DefWindowProc(m_hWnd, message, wParam, lParam);
}

LRESULT CDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return WindowProc(message, wParam, lParam);
}

void CDialog::Notify(TNotifyUI& msg) {
  if (!msg.pSender) return;
  const bool option = IsOption(msg.pSender);
  const bool command =
      option ? msg.sType == DUI_MSGTYPE_SELECTCHANGED : msg.sType == DUI_MSGTYPE_CLICK;
  if (!command) return;
  const int id = ControlId(msg.pSender->GetName());
  if (id == 0) return;
  SendMessage(win::WM_COMMAND, win::MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(m_hWnd));
}

}  // namespace DuiLib
