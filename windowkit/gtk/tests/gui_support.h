// Shared parts of the display tests: the display set-up, pumping the user-interface thread,
// a kit window built from a skin layout, and real input through the X server's test
// extension (XTest), so events come back through GTK as a user's would.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "windowkit/gtk/display.h"
#include "windowkit/uilib.h"

namespace DuiLib::guitest {

// Skips the test when no display could be opened (the headless backend is in use).
#define QIRO_NEED_DISPLAY()                                                    \
  do {                                                                         \
    if (::DuiLib::CurrentDisplayBackend() != ::DuiLib::DisplayBackend::kGtk) { \
      GTEST_SKIP() << "no display: the GTK backend is not in use";             \
    }                                                                          \
  } while (0)

// The test's private temporary folder (made by the environment).
const std::string& TempDir();

// Handles the thread's messages and GTK's events until `done` holds or `ms` pass.
bool PumpUntil(const std::function<bool()>& done, int ms = 20000);
// Handles them for `ms` milliseconds.
void PumpFor(int ms);

// A window of the kit built from a layout of the skin, at a place on the screen. It answers
// the hit test as the client's window base does: sizing edges from the layout's size box,
// the caption strip (less its buttons and options) as HTCAPTION.
class LayoutWindow : public CWindowWnd, public INotifyUI {
 public:
  explicit LayoutWindow(std::wstring layout) : layout_(std::move(layout)) {}
  ~LayoutWindow() override;
  // Creates and shows the window; waits until it has been painted and shown.
  bool Open(int x, int y);
  const wchar_t* GetWindowClassName() const override { return L"QiroGuiTestWindow"; }
  UINT GetClassStyle() const override { return win::CS_DBLCLKS; }
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void Notify(TNotifyUI& msg) override;

  CPaintManagerUI& Manager() { return manager_; }
  CControlUI* Find(const std::wstring& name) { return manager_.FindControl(name); }
  // The screen point at the middle of a control (or at an offset into it).
  win::POINT ScreenPointOf(const std::wstring& name, int dx = -1, int dy = -1);
  // Notifications seen, as "type:sender".
  std::vector<std::wstring> Seen() const;
  bool Saw(const std::wstring& entry) const;

 private:
  std::wstring layout_;
  CPaintManagerUI manager_;
  mutable std::mutex mutex_;
  std::vector<std::wstring> seen_;
};

// Real input through XTest (screen coordinates).
namespace x {
void MoveTo(int x, int y);
void Button(int button, bool press);
void Click(int x, int y, int button = 1);
// Presses at `from`, moves in steps to `to` and releases there.
void Drag(win::POINT from, win::POINT to);
// Types ASCII text key by key (with Shift where the character needs it).
void Type(const std::string& text);
// Presses and releases a key given by its X key symbol, with modifiers held (XK_* symbols).
void Key(unsigned long keysym, const std::vector<unsigned long>& modifiers = {});
// Types a key symbol that no key of the keyboard has (an accented letter, a CJK character),
// by lending it a spare key code for the moment, as a keyboard layout would.
void TypeSymbol(unsigned long keysym);
}  // namespace x

}  // namespace DuiLib::guitest
