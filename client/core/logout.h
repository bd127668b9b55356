// The member's logout: the site's logout script, asked on a thread of its own.
//
// RunLogout starts LogoutThread, which GETs http://<member host>/php/logout.php with the
// member's cookies (the site answers by expiring "member_id"), and waits for it at most
// `waitMs` (kLogoutWaitMs, 20 s, in the program). The logout succeeded only when the request
// completed with a status below 400 and the cookie store holds no "member_id" any more; then
// the LoginSession texts are emptied. A request still running when the wait ends is stopped
// and its answer dropped.
//
// CMainWnd::Logout shows the failure box (kLogoutFailedCaption, kLogoutFailedText, one button,
// icon 48) when ShowsLogoutFailure says so, and on success shows the logged-out labels:
//
//   const core::LogoutResult result = core::RunLogout();
//   if (core::ShowsLogoutFailure(result)) ShowMessageTip(..., 1, 48);
//   if (result != core::LogoutResult::kLoggedOut) return false;
//   UpdateLoginLabels(false, L"");
//   return true;
//
// RunLogout blocks the calling thread (the user-interface thread) while it waits.
#pragma once

#include <string>

#include "platform/wintypes.h"

namespace core {

constexpr win::DWORD kLogoutWaitMs = 20000;
constexpr const wchar_t* kLogoutFailedCaption = L"退出失败";
constexpr const wchar_t* kLogoutFailedText = L"HTTP访问出错，请检查网络环境是否正常";

enum class LogoutResult {
  kLoggedOut,      // the site dropped "member_id"; the session texts are emptied
  kRequestFailed,  // a transfer failure, or a status of 400 or more
  kTimedOut,       // no answer within the wait
  kSessionKept,    // the site answered, but "member_id" is still set
  kNoThread,       // the request thread could not be made
};

// Every failure but a thread that could not be made is shown to the member.
inline bool ShowsLogoutFailure(LogoutResult result) {
  return result != LogoutResult::kLoggedOut && result != LogoutResult::kNoThread;
}

// http://<member host>/php/logout.php
std::wstring LogoutUrl();

// The request thread's procedure (no parameter). Its exit code: 0 when the exchange completed
// with a status below 400, the libcurl code when it failed, else the HTTP status.
win::DWORD LogoutThread(void* parameter);

LogoutResult RunLogout(win::DWORD waitMs = kLogoutWaitMs);

}  // namespace core
