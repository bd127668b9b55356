// MessageTip: the client's own modal message box, drawn from the skin layout "tip.xml".
//
// Every question and error the client shows goes through ShowMessageTip: a caption ("提示"
// when empty), a text, one button (OK) or two (OK and cancel), and a picture chosen by the
// program's own icon codes (16 success, 32 information, 48 error; any other shows none). It
// answers 1 for OK, 2 for cancel or the close button, and 0 when the box was closed with Alt+F4
// (which also brings the owner to the front). The call blocks in the kit's modal loop, so the
// owner's messages keep flowing while the box is open.
//
// Controls of "tip.xml": labels "caption" and "msg", buttons "ok", "cancle" and "close",
// pictures "runOK", "runInfo" and "runError". When one of the first seven is missing the box
// shows the layout's own texts; its buttons still answer. A skin without "tip.xml" shows no box
// (there would be nothing to close it by) and the answer is 0.
#pragma once

#include <string>

#include "client/core/ui/duiwnd.h"

namespace core {

// Icon codes of the message box.
constexpr int kTipSuccess = 16;
constexpr int kTipInfo = 32;
constexpr int kTipError = 48;

// Answers of the message box.
constexpr int kTipAnswerOk = 1;
constexpr int kTipAnswerCancel = 2;
constexpr int kTipAnswerAltF4 = 0;

class MessageTip : public uibase::CDUIWnd {
 public:
  MessageTip();
  ~MessageTip() override;

  int DoModal(const std::wstring& caption, HWND owner, const std::wstring& text, int buttons,
              int icon);

  LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  void Notify(DuiLib::TNotifyUI& msg) override;

 private:
  void ApplyContent();

  std::wstring caption_;
  std::wstring text_;
  int buttons_ = 1;
  int icon_ = kTipInfo;
  HWND owner_ = nullptr;
};

int ShowMessageTip(HWND owner, const std::wstring& caption, const std::wstring& text,
                   int buttons = 1, int icon = kTipInfo);

}  // namespace core
