#include "client/core/ui/duiwnd.h"

#include <wctype.h>

#include "platform/region.h"

namespace uibase {

namespace {

bool SameNoCase(const std::wstring& a, const wchar_t* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    if (towlower(a[i]) != towlower(b[i])) return false;
  }
  return i == a.size() && b[i] == 0;
}

bool IsButtonOrOption(DuiLib::CControlUI* control) {
  const std::wstring cls = control->GetClass();
  return SameNoCase(cls, L"ButtonUI") || SameNoCase(cls, L"OptionUI");
}

}  // namespace

CDUIWnd::CDUIWnd() = default;

CDUIWnd::~CDUIWnd() = default;

const wchar_t* CDUIWnd::GetWindowClassName() const { return kOwnWindowClass; }

const wchar_t* CDUIWnd::GetSuperClassName() const { return nullptr; }

UINT CDUIWnd::GetClassStyle() const { return win::CS_DBLCLKS; }

LRESULT CDUIWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  bool handled = true;
  switch (uMsg) {
    case win::WM_CREATE:
      result = OnCreate(uMsg, wParam, lParam, handled);
      break;
    case win::WM_DESTROY:
      result = OnDestroy(uMsg, wParam, lParam, handled);
      break;
    case win::WM_SIZE:
      result = OnSize(uMsg, wParam, lParam, handled);
      break;
    case win::WM_SETFOCUS:
      result = OnSetFocus(uMsg, wParam, lParam, handled);
      break;
    case win::WM_KILLFOCUS:
      result = OnKillFocus(uMsg, wParam, lParam, handled);
      break;
    case win::WM_CLOSE:
      result = OnClose(uMsg, wParam, lParam, handled);
      break;
    case win::WM_GETMINMAXINFO:
      result = OnGetMinMaxInfo(uMsg, wParam, lParam, handled);
      break;
    case win::WM_NCCALCSIZE:
      result = OnNcCalcSize(uMsg, wParam, lParam, handled);
      break;
    case win::WM_NCHITTEST:
      result = OnNcHitTest(uMsg, wParam, lParam, handled);
      break;
    case win::WM_NCPAINT:
      result = OnNcPaint(uMsg, wParam, lParam, handled);
      break;
    case win::WM_NCACTIVATE:
      result = OnNcActivate(uMsg, wParam, lParam, handled);
      break;
    case win::WM_KEYDOWN:
      result = OnKeyDown(uMsg, wParam, lParam, handled);
      break;
    case win::WM_SYSCOMMAND:
      result = OnSysCommand(uMsg, wParam, lParam, handled);
      break;
    case win::WM_MOUSEMOVE:
      result = OnMouseMove(uMsg, wParam, lParam, handled);
      break;
    case win::WM_LBUTTONDOWN:
      result = OnLButtonDown(uMsg, wParam, lParam, handled);
      break;
    case win::WM_LBUTTONUP:
      result = OnLButtonUp(uMsg, wParam, lParam, handled);
      break;
    case win::WM_MOUSEWHEEL:
      result = OnMouseWheel(uMsg, wParam, lParam, handled);
      break;
    default:
      handled = false;
      break;
  }
  if (handled) return result;

  result = HandleCustomMessage(uMsg, wParam, lParam, handled);
  if (handled) return result;

  if (m_PaintManager.MessageHandler(uMsg, wParam, lParam, result)) return result;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void CDUIWnd::OnFinalMessage(HWND /*hwnd*/) {
  m_PaintManager.RemovePreMessageFilter(this);
  m_PaintManager.RemoveNotifier(this);
  if (DuiLib::CControlUI* root = m_PaintManager.GetRoot()) m_PaintManager.ReapObjects(root);
}

void CDUIWnd::InitWindow() {}

LRESULT CDUIWnd::OnClose(UINT, WPARAM, LPARAM, bool& bHandled) {
  bHandled = false;
  return 0;
}

LRESULT CDUIWnd::OnDestroy(UINT, WPARAM, LPARAM, bool& bHandled) {
  bHandled = false;
  return 0;
}

LRESULT CDUIWnd::OnNcActivate(UINT, WPARAM wParam, LPARAM, bool& bHandled) {
  if (win::IsIconic(m_hWnd)) bHandled = false;
  return wParam == 0 ? 1 : 0;
}

LRESULT CDUIWnd::OnNcCalcSize(UINT, WPARAM, LPARAM, bool&) { return 0; }

LRESULT CDUIWnd::OnNcPaint(UINT, WPARAM, LPARAM, bool&) { return 0; }

LRESULT CDUIWnd::OnNcHitTest(UINT, WPARAM, LPARAM lParam, bool&) {
  POINT pt{win::GET_X_LPARAM(lParam), win::GET_Y_LPARAM(lParam)};
  win::ScreenToClient(m_hWnd, &pt);
  RECT client{};
  win::GetClientRect(m_hWnd, &client);

  if (!win::IsZoomed(m_hWnd)) {
    const RECT box = m_PaintManager.GetSizeBox();
    if (pt.y < client.top + box.top) {
      if (pt.x < client.left + box.left) return win::HTTOPLEFT;
      if (pt.x > client.right - box.right) return win::HTTOPRIGHT;
      return win::HTTOP;
    }
    if (pt.y > client.bottom - box.bottom) {
      if (pt.x < client.left + box.left) return win::HTBOTTOMLEFT;
      if (pt.x > client.right - box.right) return win::HTBOTTOMRIGHT;
      return win::HTBOTTOM;
    }
    if (pt.x < client.left + box.left) return win::HTLEFT;
    if (pt.x > client.right - box.right) return win::HTRIGHT;
  }

  const RECT caption = m_PaintManager.GetCaptionRect();
  if (pt.x >= client.left + caption.left && pt.x < client.right - caption.right &&
      pt.y >= caption.top && pt.y < caption.bottom) {
    DuiLib::CControlUI* control = m_PaintManager.FindControl(pt);
    if (control && !IsButtonOrOption(control)) return win::HTCAPTION;
  }
  return win::HTCLIENT;
}

LRESULT CDUIWnd::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, bool& bHandled) {
  auto* info = reinterpret_cast<win::MINMAXINFO*>(lParam);
  if (info) {
    win::MONITORINFO monitor;
    win::GetMonitorInfo(win::MonitorFromWindow(m_hWnd, win::MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT work = monitor.rcWork;
    info->ptMaxPosition = POINT{0, 0};
    info->ptMaxSize = POINT{work.right - work.left, work.bottom - work.top};
  }
  bHandled = false;
  return 0;
}

LRESULT CDUIWnd::OnMouseWheel(UINT, WPARAM, LPARAM, bool& bHandled) {
  bHandled = false;
  return 0;
}

LRESULT CDUIWnd::OnSize(UINT, WPARAM, LPARAM, bool& bHandled) {
  const SIZE corner = m_PaintManager.GetRoundCorner();
  if (!win::IsIconic(m_hWnd) && (corner.cx != 0 || corner.cy != 0)) {
    RECT rc{};
    win::GetWindowRect(m_hWnd, &rc);
    win::HRGN region = win::CreateRoundRectRgn(0, 0, rc.right - rc.left + 1, rc.bottom - rc.top + 1,
                                               corner.cx, corner.cy);
    win::SetWindowRgn(m_hWnd, region, win::TRUE);
  }
  bHandled = false;
  return 0;
}

LRESULT CDUIWnd::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
  if ((wParam & 0xFFF0) == win::SC_CLOSE) {
    bHandled = true;
    win::PostQuitMessage(0);
    return 0;
  }
  const bool wasZoomed = win::IsZoomed(m_hWnd) != 0;
  const LRESULT result = CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  const bool zoomed = win::IsZoomed(m_hWnd) != 0;
  if (zoomed != wasZoomed) {
    ShowControl(L"maxbtn", !zoomed);
    ShowControl(L"restorebtn", zoomed);
  }
  return result;
}

LRESULT CDUIWnd::OnCreate(UINT, WPARAM, LPARAM, bool&) {
  const LONG style = win::GetWindowLong(m_hWnd, win::GWL_STYLE);
  win::SetWindowLong(m_hWnd, win::GWL_STYLE,
                     static_cast<LONG>((static_cast<DWORD>(style) & 0xFF3FFFFFu) | 0x06000000u));
  m_PaintManager.Init(m_hWnd);
  DuiLib::CDialogBuilder builder;
  DuiLib::CControlUI* root = builder.Create(GetSkinFile(), this, &m_PaintManager);
  if (!root) return -1;
  m_PaintManager.AttachDialog(root);
  m_PaintManager.AddNotifier(this);
  RECT rc{};
  win::GetClientRect(m_hWnd, &rc);
  win::SetWindowPos(
      m_hWnd, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
      win::SWP_FRAMECHANGED | win::SWP_NOMOVE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
  m_PaintManager.AddPreMessageFilter(this);
  InitWindow();
  return 0;
}

LRESULT CDUIWnd::OnKeyDown(UINT, WPARAM, LPARAM, bool& bHandled) {
  bHandled = false;
  return 0;
}

LRESULT CDUIWnd::OnKillFocus(UINT, WPARAM, LPARAM, bool& bHandled) {
  bHandled = false;
  return 0;
}

LRESULT CDUIWnd::OnSetFocus(UINT, WPARAM, LPARAM, bool& bHandled) {
  bHandled = false;
  return 0;
}

LRESULT CDUIWnd::OnLButtonDown(UINT, WPARAM, LPARAM, bool& bHandled) {
  bHandled = false;
  return 0;
}

LRESULT CDUIWnd::OnLButtonUp(UINT, WPARAM, LPARAM, bool& bHandled) {
  bHandled = false;
  return 0;
}

LRESULT CDUIWnd::OnMouseMove(UINT, WPARAM, LPARAM, bool& bHandled) {
  bHandled = false;
  return 0;
}

LRESULT CDUIWnd::HandleCustomMessage(UINT, WPARAM, LPARAM, bool& bHandled) {
  bHandled = false;
  return 0;
}

std::wstring CDUIWnd::GetSkinFolder() {
  return DuiLib::CPaintManagerUI::GetInstancePath() + L"skin";
}

std::wstring CDUIWnd::GetSkinFile() { return L"qiroRes.ui"; }

LRESULT CDUIWnd::ResponseDefaultKeyEvent(WPARAM key) {
  if (key == static_cast<WPARAM>(win::VK_RETURN)) return 1;
  if (key == static_cast<WPARAM>(win::VK_ESCAPE)) {
    if (win::IsWindow(m_hWnd)) Close(1);
    return 1;
  }
  return 0;
}

LRESULT CDUIWnd::HandleTabKey(WPARAM, bool& bHandled) {
  bHandled = false;
  return 0;
}

void CDUIWnd::Notify(DuiLib::TNotifyUI& msg) {
  if (msg.sType != DuiLib::DUI_MSGTYPE_CLICK || !msg.pSender) return;
  const std::wstring name = msg.pSender->GetName();
  if (SameNoCase(name, L"closebtn")) {
    win::PostQuitMessage(0);
  } else if (SameNoCase(name, L"minbtn")) {
    SendMessage(win::WM_SYSCOMMAND, win::SC_MINIMIZE, 0);
  } else if (SameNoCase(name, L"maxbtn")) {
    SendMessage(win::WM_SYSCOMMAND, win::SC_MAXIMIZE, 0);
  } else if (SameNoCase(name, L"restorebtn")) {
    SendMessage(win::WM_SYSCOMMAND, win::SC_RESTORE, 0);
  }
}

LRESULT CDUIWnd::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) {
  if (uMsg != win::WM_KEYDOWN) return 0;
  if (wParam == static_cast<WPARAM>(win::VK_TAB)) {
    bool tabHandled = bHandled;
    return HandleTabKey(wParam, tabHandled);
  }
  if (wParam == static_cast<WPARAM>(win::VK_RETURN) ||
      wParam == static_cast<WPARAM>(win::VK_ESCAPE)) {
    return ResponseDefaultKeyEvent(wParam);
  }
  return 0;
}

DuiLib::CControlUI* CDUIWnd::CreateControl(const std::wstring&) { return nullptr; }

bool CDUIWnd::BuildOwnLayout(const std::wstring& layout, bool filter) {
  const LONG style = win::GetWindowLong(m_hWnd, win::GWL_STYLE);
  win::SetWindowLong(m_hWnd, win::GWL_STYLE,
                     static_cast<LONG>((static_cast<DWORD>(style) & 0xFF3FFFFFu) | 0x06000000u));
  m_PaintManager.Init(m_hWnd);
  DuiLib::CDialogBuilder builder;
  DuiLib::CControlUI* root = builder.Create(layout, nullptr, &m_PaintManager);
  if (!root) return false;
  m_PaintManager.AttachDialog(root);
  m_PaintManager.AddNotifier(this);
  if (filter) m_PaintManager.AddPreMessageFilter(this);
  return true;
}

void CDUIWnd::ShowControl(const wchar_t* name, bool visible) {
  if (DuiLib::CControlUI* control = m_PaintManager.FindControl(name)) control->SetVisible(visible);
}

bool CDUIWnd::DestroyOnAltF4(UINT uMsg, WPARAM wParam, LPARAM lParam, HWND owner, bool& bHandled) {
  if (uMsg != win::WM_SYSKEYDOWN || wParam != static_cast<WPARAM>(win::VK_F4) ||
      !(lParam & win::KF_ALTDOWN_BIT)) {
    return false;
  }
  if (owner && win::IsWindow(owner)) win::BringWindowToTop(owner);
  win::DestroyWindow(m_hWnd);
  bHandled = true;
  return true;
}

namespace {

template <typename Edit>
void ApplyHint(const std::wstring& hint, Edit* edit, const std::wstring& text, bool reset) {
  if (!edit) return;
  if (reset) {
    edit->SetText(L"");
    edit->SetTextColor(kResetColour);
  }
  if (!text.empty()) {
    if (edit->GetTextColor() != kHintColour) {
      edit->SetText(text);
    } else {
      edit->SetText(L"");
    }
    edit->SetTextColor(kInputColour);
  } else if (!hint.empty()) {
    edit->SetText(hint);
    edit->SetTextColor(kHintColour);
  } else {
    edit->SetText(L"");
    edit->SetTextColor(kInputColour);
  }
}

}  // namespace

void SetRichEditHint(const std::wstring& hint, DuiLib::CRichEditUI* edit, const std::wstring& text,
                     bool reset) {
  ApplyHint(hint, edit, text, reset);
}

void SetEditHint(const std::wstring& hint, DuiLib::CEditUI* edit, const std::wstring& text,
                 bool reset) {
  ApplyHint(hint, edit, text, reset);
}

int MeasureTextWidth(const std::wstring& text, int fontHeight, win::HDC dc,
                     const std::wstring& faceName) {
  if (!dc || text.empty()) return 0;
  DuiLib::TFontInfo font;
  font.face = faceName;
  font.size = fontHeight;
  const SIZE extent = DuiLib::MeasureText(text, font);
  return extent.cx > 0 ? extent.cx : 0;
}

}  // namespace uibase
