#include "client/core/logout.h"

#include "client/core/net/http_client.h"
#include "client/core/net/login_session.h"
#include "client/core/site_config.h"
#include "platform/handle.h"
#include "platform/thread.h"

namespace core {

std::wstring LogoutUrl() { return L"http://" + SiteConfig::Host(L"member") + L"/php/logout.php"; }

win::DWORD LogoutThread(void*) {
  HttpClient client;
  HttpRequest request;
  request.url = LogoutUrl();
  const int code = client.Perform(request);
  client.Close();
  if (code != 0) return static_cast<win::DWORD>(code);
  return request.status >= 400 ? static_cast<win::DWORD>(request.status) : 0;
}

LogoutResult RunLogout(win::DWORD waitMs) {
  win::HANDLE thread = win::CreateThread(nullptr, 0, LogoutThread, nullptr, 0, nullptr);
  if (!thread) return LogoutResult::kNoThread;

  win::DWORD exitCode = win::STILL_ACTIVE;
  const bool ended = win::WaitForSingleObject(thread, waitMs) == win::WAIT_OBJECT_0 &&
                     win::GetExitCodeThread(thread, &exitCode);
  if (!ended) win::TerminateThread(thread, 1);  // the late answer is dropped
  win::CloseHandle(thread);
  if (!ended) return LogoutResult::kTimedOut;
  if (exitCode != 0) return LogoutResult::kRequestFailed;
  if (!GetMemberId().empty()) return LogoutResult::kSessionKept;

  LoginSession::Clear();
  return LogoutResult::kLoggedOut;
}

}  // namespace core
