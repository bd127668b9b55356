// Basic types of the window kit: notifications, the receivers of notifications and window
// messages, control events, and the kit lock.
//
// Every control tree is guarded by one process-wide recursive lock (the kit lock). Each
// operation of a control takes it for its own duration, so a worker thread may change a row
// (texts, colours, visibility, progress) while the user-interface thread lays out and paints.
// Hold a CKitLock yourself to make several changes appear at once. The kit never sends a
// notification while it holds the lock, so receivers may take their own locks freely; do not
// send notifications (or call operations that send them, such as COptionUI::Selected or
// CComboUI::SelectItem) while you hold a CKitLock.
#pragma once

#include <mutex>
#include <string>

#include "platform/wintypes.h"

namespace DuiLib {

using win::BOOL;
using win::DWORD;
using win::HINSTANCE;
using win::HWND;
using win::LPARAM;
using win::LRESULT;
using win::POINT;
using win::RECT;
using win::SIZE;
using win::UINT;
using win::UINT_PTR;
using win::WORD;
using win::WPARAM;

class CControlUI;
class CPaintManagerUI;

// Notification types that the kit itself sends.
inline constexpr const wchar_t* DUI_MSGTYPE_WINDOWINIT = L"windowinit";
inline constexpr const wchar_t* DUI_MSGTYPE_CLICK = L"click";
inline constexpr const wchar_t* DUI_MSGTYPE_SELECTCHANGED = L"selectchanged";
inline constexpr const wchar_t* DUI_MSGTYPE_ITEMSELECT = L"itemselect";
inline constexpr const wchar_t* DUI_MSGTYPE_ITEMCLICK = L"itemclick";
inline constexpr const wchar_t* DUI_MSGTYPE_ITEMACTIVATE = L"itemactivate";
inline constexpr const wchar_t* DUI_MSGTYPE_DROPDOWN = L"dropdown";
inline constexpr const wchar_t* DUI_MSGTYPE_SETFOCUS = L"setfocus";
inline constexpr const wchar_t* DUI_MSGTYPE_KILLFOCUS = L"killfocus";
inline constexpr const wchar_t* DUI_MSGTYPE_TEXTCHANGED = L"textchanged";
inline constexpr const wchar_t* DUI_MSGTYPE_RETURN = L"return";
inline constexpr const wchar_t* DUI_MSGTYPE_VALUECHANGED = L"valuechanged";

// One notification: its type, the control that sent it (null for sender-less ones), two
// values whose meaning the type gives, and where the mouse was and when (GetTickCount).
struct TNotifyUI {
  std::wstring sType;
  CControlUI* pSender = nullptr;
  DWORD dwTimestamp = 0;
  POINT ptMouse{};
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// A receiver of notifications (CPaintManagerUI::AddNotifier).
class INotifyUI {
 public:
  virtual void Notify(TNotifyUI& msg) = 0;

 public:
  virtual ~INotifyUI() = default;
};

// A receiver of window messages: a pre-message filter sees queued messages before they are
// dispatched (CPaintManagerUI::TranslateMessage), a message filter sees every message the
// paint manager handles. Setting bHandled stops the message there, with the answer returned.
class IMessageFilterUI {
 public:
  virtual LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) = 0;

 public:
  virtual ~IMessageFilterUI() = default;
};

// Input events that the paint manager hands to a control's DoEvent.
enum UIEVENT_TYPE {
  UIEVENT_MOUSEMOVE = 1,
  UIEVENT_MOUSELEAVE,
  UIEVENT_MOUSEENTER,
  UIEVENT_BUTTONDOWN,
  UIEVENT_BUTTONUP,
  UIEVENT_RBUTTONDOWN,
  UIEVENT_RBUTTONUP,
  UIEVENT_DBLCLICK,
  UIEVENT_SCROLLWHEEL,
  UIEVENT_KEYDOWN,
  UIEVENT_KEYUP,
  UIEVENT_CHAR,
  UIEVENT_SETFOCUS,
  UIEVENT_KILLFOCUS,
  UIEVENT_TIMER,
};

struct TEventUI {
  int Type = 0;
  CControlUI* pSender = nullptr;
  DWORD dwTimestamp = 0;
  POINT ptMouse{};
  wchar_t chKey = 0;
  WORD wKeyState = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// The kit lock (see the top of this file).
std::recursive_mutex& KitMutex();

class CKitLock {
 public:
  CKitLock() : lock_(KitMutex()) {}
  CKitLock(const CKitLock&) = delete;
  CKitLock& operator=(const CKitLock&) = delete;

 private:
  std::lock_guard<std::recursive_mutex> lock_;
};

}  // namespace DuiLib
