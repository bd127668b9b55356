// The member's login session and the shared cookie store.
//
// The member signs in on the site's own page in the browser control; the client keeps two
// texts of that login: the site's whole cookie text, sent with every request of the HTTP
// client, and the member id taken from the "member_id" cookie. Both are guarded by one lock and
// every reader gets a copy, so a logout or exit on one thread never pulls a text from under a
// worker that reads it.
//
// The cookie readers and writer go to the persistent cookie store that the browser control,
// the HTTP client and the crash reporter share (platform/cookies.h). The site's home page
// address, for which the member's cookies are read, is a setting (site.ini).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/wintypes.h"

namespace core {

class LoginSession {
 public:
  // Copies of the two texts ("" when absent).
  static std::wstring Cookies();
  static std::wstring MemberId();
  static void SetCookies(const std::wstring& text);
  static void SetMemberId(const std::wstring& id);

  // Replace a text by n zero characters (reads as empty); false when memory is exhausted, and
  // the text is then absent.
  static bool AllocCookies(std::size_t n);
  static bool AllocMemberId(std::size_t n);
  // Releases the cookie text (not logged in any more).
  static void FreeCookies();
  // Logging out: both texts become empty.
  static void Clear();
  // Closing the main window: both texts are released.
  static void Free();
};

// The store's text for an address: "name=value" of a named cookie, every cookie of the address
// ("a=1; b=2") for an empty name; "" when there is none or the store refuses.
std::wstring GetCookie(const std::wstring& url, const std::wstring& name);
std::wstring GetCookieFor(const std::wstring& name, const std::wstring& url);
std::wstring InternetGetCookieString(const std::wstring& url, const std::wstring& name);
// Stores a cookie text (with its attributes) for the address; the store's answer.
bool SetCookie(const std::wstring& url, const std::wstring& cookieText);

// The member id: the decoded "member_id" cookie of the home page up to its first "@"; "" when
// the cookie is absent or holds no "@" after its "=".
std::wstring GetMemberId();
// The decoded "user_nickname" cookie (URL-encoded UTF-8; escapes in either case of hex digits).
std::wstring GetUserNickname();
// True when the session's cookie text is non-empty.
bool IsLoggedIn();

// Shows the login window modally over `owner` and returns when it has closed. The main window
// installs the real one; tests install a fake.
using LoginWindowRunner = std::function<void(win::HWND owner)>;
void SetLoginWindowRunner(LoginWindowRunner runner);

// True when a member id is known afterwards: the session's id; else, when the session's
// cookies are set, GetMemberId; else GetMemberId after the login window (run on the
// user-interface thread) has closed. The id found is kept in the session. False, without a
// message, when the member did not log in (or no login window is installed).
bool EnsureLogin(win::HWND owner);

}  // namespace core
