#include "windowkit/testing/test_driver.h"

#include <deque>

#include "platform/menu.h"
#include "platform/shell_ui.h"

namespace DuiLib::testing {

namespace {

struct QuitState {
  bool seen = false;
  int code = 0;
};

thread_local QuitState tQuit;

LPARAM PointParam(POINT pt) { return win::MAKELPARAM(pt.x, pt.y); }

}  // namespace

// ---- UiDriver ----

UiDriver::UiDriver(CPaintManagerUI& manager, bool pump) : manager_(manager), pump_(pump) {}

void UiDriver::Pump() {
  win::MSG msg;
  while (win::PeekMessage(&msg, nullptr, 0, 0, win::PM_REMOVE)) {
    if (msg.message == win::WM_QUIT) {
      tQuit.seen = true;
      tQuit.code = static_cast<int>(msg.wParam);
      return;
    }
    if (!CPaintManagerUI::TranslateMessage(&msg)) {
      win::TranslateMessage(&msg);
      win::DispatchMessage(&msg);
    }
  }
}

bool UiDriver::QuitSeen() { return tQuit.seen; }

int UiDriver::QuitCode() { return tQuit.code; }

void UiDriver::ForgetQuit() { tQuit = QuitState{}; }

void UiDriver::Settle() {
  if (pump_) Pump();
}

bool UiDriver::Deliver(UINT message, WPARAM wParam, LPARAM lParam) {
  return win::DeliverInput(Window(), message, wParam, lParam) != win::FALSE;
}

CControlUI* UiDriver::Find(const std::wstring& name) const { return manager_.FindControl(name); }

bool UiDriver::ShownControl(CControlUI* control) const {
  for (CControlUI* c = control; c; c = c->GetParent()) {
    if (!c->IsVisible()) return false;
  }
  return control != nullptr;
}

bool UiDriver::PointOn(CControlUI* control, POINT& pt) const {
  manager_.DoLayout();
  if (!ShownControl(control)) return false;
  const RECT rc = control->GetPos();
  if (rc.right <= rc.left || rc.bottom <= rc.top) return false;
  // A point reaches the control when the control itself is hit there, or a part of it that
  // hands the mouse on (a label or layout inside a row: nothing below it takes the focus).
  auto reaches = [&](POINT p, bool exact) {
    CControlUI* hit = manager_.FindControl(p);
    if (hit == control) return true;
    if (exact) return false;
    for (CControlUI* c = hit; c; c = c->GetParent()) {
      if (c == control) return true;
      if (c->GetControlFlags() & UIFLAG_TABSTOP) return false;
    }
    return false;
  };
  // The centre first, then a grid over the control; first the control itself, then its parts.
  constexpr int kSteps = 8;
  for (bool exact : {true, false}) {
    const POINT centre{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    if (reaches(centre, exact)) {
      pt = centre;
      return true;
    }
    for (int i = 0; i <= kSteps; ++i) {
      for (int j = 0; j <= kSteps; ++j) {
        POINT p{rc.left + (rc.right - rc.left - 1) * j / kSteps,
                rc.top + (rc.bottom - rc.top - 1) * i / kSteps};
        if (reaches(p, exact)) {
          pt = p;
          return true;
        }
      }
    }
  }
  return false;
}

bool UiDriver::MouseAt(POINT pt, UINT down, UINT up, bool twice) {
  const HWND hwnd = Window();
  if (!hwnd) return false;
  POINT screen = pt;
  win::ClientToScreen(hwnd, &screen);
  lastHit_ = win::SendMessage(hwnd, win::WM_NCHITTEST, 0, PointParam(screen));
  const bool left = down == win::WM_LBUTTONDOWN;
  if (lastHit_ != win::HTCLIENT && lastHit_ != 0) {
    // A user pressing there grabs the caption or an edge: the window gets non-client input.
    const UINT ncDown = left ? win::WM_NCLBUTTONDOWN : win::WM_NCRBUTTONDOWN;
    const UINT ncUp = left ? win::WM_NCLBUTTONUP : win::WM_NCRBUTTONUP;
    Deliver(ncDown, static_cast<WPARAM>(lastHit_), PointParam(screen));
    Deliver(ncUp, static_cast<WPARAM>(lastHit_), PointParam(screen));
    Settle();
    return false;
  }
  const WPARAM held = left ? win::MK_LBUTTON : win::MK_RBUTTON;
  // A disabled window takes no input: nothing arrives.
  if (!Deliver(win::WM_MOUSEMOVE, 0, PointParam(pt))) return false;
  Deliver(down, held, PointParam(pt));
  Deliver(up, 0, PointParam(pt));
  if (twice) {
    Deliver(win::WM_LBUTTONDBLCLK, held, PointParam(pt));
    Deliver(up, 0, PointParam(pt));
  }
  Settle();
  return true;
}

bool UiDriver::Click(const std::wstring& name) {
  POINT pt;
  return PointOn(Find(name), pt) && MouseAt(pt, win::WM_LBUTTONDOWN, win::WM_LBUTTONUP, false);
}

bool UiDriver::DoubleClick(const std::wstring& name) {
  POINT pt;
  return PointOn(Find(name), pt) && MouseAt(pt, win::WM_LBUTTONDOWN, win::WM_LBUTTONUP, true);
}

bool UiDriver::RightClick(const std::wstring& name) {
  POINT pt;
  return PointOn(Find(name), pt) && MouseAt(pt, win::WM_RBUTTONDOWN, win::WM_RBUTTONUP, false);
}

bool UiDriver::ClickAt(POINT pt) {
  manager_.DoLayout();
  return MouseAt(pt, win::WM_LBUTTONDOWN, win::WM_LBUTTONUP, false);
}

bool UiDriver::Type(const std::wstring& name, const std::wstring& text) {
  CControlUI* field = Find(name);
  if (!field) return false;
  if (manager_.GetFocus() != field && !Click(name)) return false;
  if (manager_.GetFocus() != field) return false;
  for (wchar_t ch : text) Deliver(win::WM_CHAR, static_cast<WPARAM>(ch), 1);
  Settle();
  return true;
}

bool UiDriver::PressKey(int virtualKey, int modifiers) {
  if (!Window() || !win::IsWindowEnabled(Window())) return false;
  const bool alt = (modifiers & kAlt) != 0;
  if (modifiers & kShift) win::SetKeyDown(win::VK_SHIFT, true);
  if (modifiers & kControl) win::SetKeyDown(win::VK_CONTROL, true);
  if (alt) win::SetKeyDown(win::VK_MENU, true);
  const LPARAM flags = 1 | (alt ? win::KF_ALTDOWN_BIT : 0);
  const WPARAM key = static_cast<WPARAM>(virtualKey);
  Deliver(alt ? win::WM_SYSKEYDOWN : win::WM_KEYDOWN, key, flags);
  Deliver(alt ? win::WM_SYSKEYUP : win::WM_KEYUP, key, flags | (LPARAM(3) << 30));
  Settle();
  if (alt) win::SetKeyDown(win::VK_MENU, false);
  if (modifiers & kControl) win::SetKeyDown(win::VK_CONTROL, false);
  if (modifiers & kShift) win::SetKeyDown(win::VK_SHIFT, false);
  return true;
}

bool UiDriver::ChooseMenuItem(UINT id) {
  const HWND hwnd = Window();
  const win::HMENU menu = hwnd ? win::GetMenu(hwnd) : nullptr;
  if (!menu || !win::IsWindowEnabled(hwnd)) return false;
  const UINT state = win::GetMenuState(menu, id, win::MF_BYCOMMAND);
  constexpr UINT kNotChosen = win::MF_GRAYED | win::MF_DISABLED | win::MF_POPUP | win::MF_SEPARATOR;
  if (state == 0xFFFFFFFF || (state & kNotChosen)) return false;
  win::PostMessage(hwnd, win::WM_COMMAND, win::MAKEWPARAM(id, 0), 0);
  Settle();
  return true;
}

bool UiDriver::PickComboItem(const std::wstring& name, int index) {
  auto* combo = static_cast<CComboUI*>(Find(name) ? Find(name)->GetInterface(L"Combo") : nullptr);
  if (!combo || index < 0 || index >= combo->GetCount()) return false;
  if (!combo->IsDropped() && !Click(name)) return false;
  combo->SelectItem(index);
  Settle();
  return true;
}

bool UiDriver::PickComboItem(const std::wstring& name, const std::wstring& itemText) {
  auto* combo = static_cast<CComboUI*>(Find(name) ? Find(name)->GetInterface(L"Combo") : nullptr);
  if (!combo) return false;
  for (int i = 0; i < combo->GetCount(); ++i) {
    if (combo->GetItemAt(i)->GetText() == itemText) return PickComboItem(name, i);
  }
  return false;
}

std::wstring UiDriver::Text(const std::wstring& name) const {
  CControlUI* c = Find(name);
  return c ? c->GetText() : std::wstring();
}

std::wstring UiDriver::ToolTip(const std::wstring& name) const {
  CControlUI* c = Find(name);
  return c ? c->GetToolTip() : std::wstring();
}

bool UiDriver::IsShown(const std::wstring& name) const { return ShownControl(Find(name)); }

bool UiDriver::IsEnabled(const std::wstring& name) const {
  CControlUI* c = Find(name);
  return c && c->IsEnabled();
}

bool UiDriver::IsSelected(const std::wstring& name) const {
  CControlUI* c = Find(name);
  auto* option = c ? static_cast<COptionUI*>(c->GetInterface(L"Option")) : nullptr;
  return option && option->IsSelected();
}

DWORD UiDriver::TextColor(const std::wstring& name) const {
  CControlUI* c = Find(name);
  auto* label = c ? static_cast<CLabelUI*>(c->GetInterface(L"Label")) : nullptr;
  return label ? label->GetTextColor() : 0;
}

DWORD UiDriver::BkColor(const std::wstring& name) const {
  CControlUI* c = Find(name);
  return c ? c->GetBkColor() : 0;
}

DWORD UiDriver::BorderColor(const std::wstring& name) const {
  CControlUI* c = Find(name);
  return c ? c->GetBorderColor() : 0;
}

std::wstring UiDriver::BkImage(const std::wstring& name) const {
  CControlUI* c = Find(name);
  return c ? c->GetBkImage() : std::wstring();
}

std::wstring UiDriver::Dump() const {
  manager_.DoLayout();
  return Dump(manager_.GetRoot());
}

std::wstring UiDriver::Dump(CControlUI* root) {
  std::wstring out;
  if (!root) return out;
  CKitLock lock;
  struct Walker {
    std::wstring& out;
    void Line(CControlUI* c, int depth) {
      out.append(static_cast<size_t>(depth) * 2, L' ');
      out += c->GetClass();
      const std::wstring name = c->GetName();
      if (!name.empty()) out += L" \"" + name + L"\"";
      const std::wstring text = c->GetText();
      if (!text.empty()) out += L" text=\"" + text + L"\"";
      if (!c->IsVisible()) out += L" [hidden]";
      if (!c->IsEnabled()) out += L" [disabled]";
      auto* option = static_cast<COptionUI*>(c->GetInterface(L"Option"));
      if (option && option->IsSelected()) out += L" [selected]";
      if (c->IsFocused()) out += L" [focused]";
      const RECT r = c->GetPos();
      out += L" (" + std::to_wstring(r.left) + L"," + std::to_wstring(r.top) + L"," +
             std::to_wstring(r.right) + L"," + std::to_wstring(r.bottom) + L")\n";
      auto* container = static_cast<CContainerUI*>(c->GetInterface(L"Container"));
      if (!container) return;
      for (int i = 0; i < container->GetCount(); ++i) Line(container->GetItemAt(i), depth + 1);
    }
  } walker{out};
  walker.Line(root, 0);
  return out;
}

// ---- ModalAnswers ----

namespace {

struct Answer {
  bool close = false;
  UINT code = 0;
  std::wstring control;
};

struct AnswerQueue {
  std::mutex mutex;
  std::deque<Answer> answers;
  bool watching = false;
};

AnswerQueue& Answers() {
  static AnswerQueue queue;
  return queue;
}

void OnWindowInit(CPaintManagerUI& manager) {
  Answer answer;
  {
    std::lock_guard<std::mutex> lock(Answers().mutex);
    if (Answers().answers.empty()) return;
    answer = Answers().answers.front();
    Answers().answers.pop_front();
  }
  if (answer.close) {
    win::PostMessage(manager.GetPaintWindow(), win::WM_CLOSE, answer.code, 0);
  } else {
    // Inside the window's own (modal) loop: post only, that loop handles the input.
    UiDriver(manager, false).Click(answer.control);
  }
}

void Queue(Answer answer) {
  std::lock_guard<std::mutex> lock(Answers().mutex);
  Answers().answers.push_back(std::move(answer));
  if (!Answers().watching) {
    Answers().watching = true;
    CPaintManagerUI::SetWindowInitObserver(&OnWindowInit);
  }
}

}  // namespace

WhenWindowShown::WhenWindowShown(std::function<void(CPaintManagerUI&)> act) {
  CPaintManagerUI::SetWindowInitObserver(std::move(act));
}

WhenWindowShown::~WhenWindowShown() { CPaintManagerUI::SetWindowInitObserver(nullptr); }

void ModalAnswers::ClickNext(const std::wstring& name) {
  Answer a;
  a.control = name;
  Queue(std::move(a));
}

void ModalAnswers::CloseNext(UINT code) {
  Answer a;
  a.close = true;
  a.code = code;
  Queue(std::move(a));
}

void ModalAnswers::MessageBoxNext(int id) { win::ScriptMessageBoxAnswer(id); }

size_t ModalAnswers::Pending() {
  std::lock_guard<std::mutex> lock(Answers().mutex);
  return Answers().answers.size();
}

void ModalAnswers::Reset() {
  std::lock_guard<std::mutex> lock(Answers().mutex);
  Answers().answers.clear();
  if (Answers().watching) {
    Answers().watching = false;
    CPaintManagerUI::SetWindowInitObserver(nullptr);
  }
}

// ---- NotificationRecorder ----

NotificationRecorder::NotificationRecorder(CPaintManagerUI& manager) : manager_(manager) {
  manager_.AddNotifier(this);
}

NotificationRecorder::~NotificationRecorder() { manager_.RemoveNotifier(this); }

void NotificationRecorder::Notify(TNotifyUI& msg) {
  std::wstring entry = msg.sType + L":" + (msg.pSender ? msg.pSender->GetName() : std::wstring());
  std::lock_guard<std::mutex> lock(mutex_);
  seen_.push_back(std::move(entry));
}

std::vector<std::wstring> NotificationRecorder::Seen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return seen_;
}

std::wstring NotificationRecorder::Joined() const {
  std::wstring out;
  for (const std::wstring& s : Seen()) {
    if (!out.empty()) out += L' ';
    out += s;
  }
  return out;
}

void NotificationRecorder::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  seen_.clear();
}

}  // namespace DuiLib::testing
