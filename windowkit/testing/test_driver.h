// The test driver of the window kit: plays a user in front of a kit window, headless or not.
//
// Input goes the way a user's does: mouse and key messages are handed to the window manager
// (win::DeliverInput, so a disabled window gets nothing), come back through the thread's queue,
// the kit's pre-message filters and the window procedure, and so cause the same notifications
// a real click or key would ("click", "selectchanged", "itemclick", "itemactivate", "setfocus",
// "killfocus", "textchanged", "return", "dropdown", "itemselect", ...). A click first asks the
// window's hit test (WM_NCHITTEST): a point the window answers as caption or edge gets the
// non-client messages instead, as it would on a screen. After each action the driver handles
// the calling thread's messages until none is left (see Pump), unless it was made with
// pumping off (inside a modal loop, whose own loop then handles them).
//
// Use it on the thread that owns the window. Controls are named as in the layout; an action
// on a control that is missing or not shown answers false and delivers nothing.
//
// ModalAnswers answers windows that are still to come: the next kit window that appears
// (sends "windowinit"), typically a modal box opened by the action under test, is clicked on
// a named control or closed with a code; the system message box is answered by the platform's
// script (win::ScriptMessageBoxAnswer).
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/message.h"
#include "platform/window.h"
#include "windowkit/uilib.h"

namespace DuiLib::testing {

// Modifier keys held during PressKey.
constexpr int kAlt = 1;
constexpr int kShift = 2;
constexpr int kControl = 4;

class UiDriver {
 public:
  explicit UiDriver(CPaintManagerUI& manager, bool pump = true);

  CPaintManagerUI& Manager() const { return manager_; }
  HWND Window() const { return manager_.GetPaintWindow(); }

  // Handles the calling thread's queued messages (sent, posted, paints, due timers) until none
  // is left. A quit message stops it and is remembered (QuitSeen), not posted again.
  static void Pump();
  static bool QuitSeen();
  static int QuitCode();
  static void ForgetQuit();

  // ---- input ----
  bool Click(const std::wstring& name);
  bool DoubleClick(const std::wstring& name);
  bool RightClick(const std::wstring& name);
  // A click at a client point (whatever is there).
  bool ClickAt(POINT pt);
  // Clicks the field (which gives it the focus) and types the text, one WM_CHAR per character.
  bool Type(const std::wstring& name, const std::wstring& text);
  // A key press on the window: WM_KEYDOWN and WM_KEYUP (with Alt: WM_SYSKEYDOWN and
  // WM_SYSKEYUP with lParam bit 29), with the modifiers held.
  bool PressKey(int virtualKey, int modifiers = 0);
  // Chooses the item of the window's menu bar (platform/window.h SetMenu) with this command id,
  // as a click on it does: WM_COMMAND (the id in the low word, 0 in the high word, lParam 0).
  // False, and nothing is sent, when the window has no menu or is disabled, or the item is
  // missing, greyed, disabled, a separator or a pop-up.
  bool ChooseMenuItem(UINT id);
  // Opens the combo as a click does and chooses an item, as a click on it in the drop-down
  // does; false when the combo or the item is missing.
  bool PickComboItem(const std::wstring& name, int index);
  bool PickComboItem(const std::wstring& name, const std::wstring& itemText);

  // ---- reading ----
  CControlUI* Find(const std::wstring& name) const;
  std::wstring Text(const std::wstring& name) const;
  std::wstring ToolTip(const std::wstring& name) const;
  // Visible and every container above it visible.
  bool IsShown(const std::wstring& name) const;
  bool IsEnabled(const std::wstring& name) const;
  bool IsSelected(const std::wstring& name) const;
  DWORD TextColor(const std::wstring& name) const;
  DWORD BkColor(const std::wstring& name) const;
  DWORD BorderColor(const std::wstring& name) const;
  std::wstring BkImage(const std::wstring& name) const;
  // The answer of the window's hit test for the last click (HTCLIENT, HTCAPTION, ...).
  LRESULT LastHitTest() const { return lastHit_; }

  // The tree as text, one control per line, indented by depth:
  //   ClassName "name" text="..." [hidden] [disabled] [selected] [focused] (l,t,r,b)
  std::wstring Dump() const;
  static std::wstring Dump(CControlUI* root);

 private:
  bool ShownControl(CControlUI* control) const;
  bool PointOn(CControlUI* control, POINT& pt) const;
  bool MouseAt(POINT pt, UINT down, UINT up, bool twice);
  bool Deliver(UINT message, WPARAM wParam, LPARAM lParam);
  void Settle();

  CPaintManagerUI& manager_;
  bool pump_;
  LRESULT lastHit_ = 0;
};

// Runs `act` on the window's thread for every kit window that sends "windowinit" (shown and
// laid out) while it lives, as a user acting on what appears. It holds the paint managers'
// one window-init observer: ModalAnswers wait meanwhile.
class WhenWindowShown {
 public:
  explicit WhenWindowShown(std::function<void(CPaintManagerUI&)> act);
  ~WhenWindowShown();
  WhenWindowShown(const WhenWindowShown&) = delete;
  WhenWindowShown& operator=(const WhenWindowShown&) = delete;
};

// Answers for windows that appear later; see the top of this file.
class ModalAnswers {
 public:
  // The next kit window to appear gets a click on its control `name`.
  static void ClickNext(const std::wstring& name);
  // The next kit window to appear is closed with `code` (WM_CLOSE, as Close does).
  static void CloseNext(UINT code);
  // The next system message box answers `id` (IDOK, IDCANCEL, ...).
  static void MessageBoxNext(int id);
  // Answers not yet used.
  static size_t Pending();
  // Forgets the answers not yet used and stops watching.
  static void Reset();
};

// Records the notifications of a paint manager as "type:sender-name" (":" alone for no
// sender), from any thread, while it lives.
class NotificationRecorder : public INotifyUI {
 public:
  explicit NotificationRecorder(CPaintManagerUI& manager);
  ~NotificationRecorder();
  NotificationRecorder(const NotificationRecorder&) = delete;
  NotificationRecorder& operator=(const NotificationRecorder&) = delete;

  void Notify(TNotifyUI& msg) override;
  std::vector<std::wstring> Seen() const;
  // Seen, joined with blanks.
  std::wstring Joined() const;
  void Clear();

 private:
  CPaintManagerUI& manager_;
  mutable std::mutex mutex_;
  std::vector<std::wstring> seen_;
};

}  // namespace DuiLib::testing
