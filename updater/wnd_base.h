// CWndBase: the base of the updater's window, the client's window base (uibase::CDUIWnd,
// client/core/ui/duiwnd.h) with the updater's differences.
//
// - Message 1029 (WM_USER + 5) has an operation of its own, OnUserMessage5, dispatched like the
//   messages of the base's first step; the base leaves it unhandled.
// - ShowModal is its own loop. It shows the window normally and disables the owner, then reads
//   the thread's messages while the window exists: a WM_CLOSE addressed to this window enables
//   and focuses the owner again and its wParam becomes the answer, before it is dispatched;
//   Alt+F4 (WM_SYSKEYDOWN of F4 with the Alt bit) posts WM_CLOSE with 2; every message passes
//   the kit's translation and is otherwise translated and dispatched. After the loop the owner
//   is enabled and focused; when the loop ended on a quit message, the process ends with 1.
// - The skin folder and archive are set once for the process; the window's own layout names
//   its file.
#pragma once

#include <functional>

#include "client/core/ui/duiwnd.h"

namespace updater {

constexpr win::UINT kUserMessage5 = win::WM_USER + 5;
// The code Alt+F4 closes the window with.
constexpr win::UINT kAltF4Code = 2;

class CWndBase : public uibase::CDUIWnd {
 public:
  win::LRESULT HandleMessage(win::UINT uMsg, win::WPARAM wParam, win::LPARAM lParam) override;
  virtual win::LRESULT OnUserMessage5(win::UINT uMsg, win::WPARAM wParam, win::LPARAM lParam,
                                      bool& bHandled);
  // See the top of this file.
  virtual win::UINT ShowModal();

  // How the process ends (win::ExitProcess unless a test records it).
  void SetProcessEnd(std::function<void(win::UINT code)> end) { endProcess_ = std::move(end); }
  void EndProcess(win::UINT code);

 private:
  std::function<void(win::UINT code)> endProcess_;
};

}  // namespace updater
