// The cookie store, in place of the browser's shared store: InternetSetCookie,
// InternetGetCookie and InternetGetCookieEx, and the programmatic interface `win::cookies`
// through which the HTTP client and the browser control read and write the same cookies.
//
// Setting (InternetSetCookieW, cookies::StoreSetCookie) takes a Set-Cookie text for an
// http or https address: "name=value" (a text without '=' is a value with an empty name) and
// the attributes Expires (the cookie-date forms of RFC 6265), Max-Age (wins over Expires; 0 or
// less deletes), Domain (a leading dot is dropped; it must be the address's host or a suffix of
// it at a dot, and hold a dot itself unless it is the host; never a suffix of an IP address),
// Path (default: the address's folder), Secure and HttpOnly; other attributes are ignored. A
// cookie replaces the one of the same name, domain and path. An expired cookie deletes it.
//
// Reading (InternetGetCookieW, InternetGetCookieExW, cookies::CookieHeader) answers
// "name=value; name2=value2" for the cookies that match the address: a host-only cookie for
// exactly its host, a domain cookie for the domain and every host below it; a path that is the
// address's path or a folder of it; not expired; Secure ones only over https; HttpOnly ones
// only with INTERNET_COOKIE_HTTPONLY or the flag value 1, which the client passes for it.
// Longer paths come first, then older cookies. A named read answers "name=value" of that name.
// Buffer protocol: sizes in wide characters; a null buffer, or one too small (FALSE,
// ERROR_INSUFFICIENT_BUFFER), gets the size needed, terminating zero included; a successful
// copy sets the size to the text's length without the zero. No matching cookie: FALSE,
// ERROR_NO_MORE_ITEMS.
//
// Session cookies (set without Expires or Max-Age) are stored like the others with a session
// mark, so every process of the user sees them, and stay until cookies::ResetSession drops
// them (the start of a new browser session). Windows keeps them in the memory of one process.
//
// Storage: one file, cookies.txt, in the store folder (mode 0700, the file 0600). Every read
// reads the file again; every change is a read-modify-write under an flock of the folder,
// written atomically (temporary file, fsync, rename), so the processes and threads of the user
// share one store and lose no cookie. Expired cookies are purged at each change. Lines that
// cannot be read back are skipped. Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/wintypes.h"

namespace win {

constexpr DWORD INTERNET_COOKIE_HTTPONLY = 0x00002000;

constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;

// `cookieName` null or empty: `cookieData` holds "name=value; attributes"; otherwise it holds
// "value; attributes" of that name. FALSE with ERROR_INVALID_PARAMETER for a text that gives
// no cookie or a Domain the address may not set; ERROR_INTERNET_UNRECOGNIZED_SCHEME or
// ERROR_INTERNET_INVALID_URL for the address; ERROR_INTERNET_INTERNAL_ERROR when the store
// cannot be written.
BOOL InternetSetCookieW(LPCWSTR url, LPCWSTR cookieName, LPCWSTR cookieData);
// HttpOnly cookies are left out.
BOOL InternetGetCookieW(LPCWSTR url, LPCWSTR cookieName, LPWSTR cookieData, DWORD* size);
BOOL InternetGetCookieExW(LPCWSTR url, LPCWSTR cookieName, LPWSTR cookieData, DWORD* size,
                          DWORD flags, LPVOID reserved);

inline constexpr auto& InternetSetCookie = InternetSetCookieW;
inline constexpr auto& InternetGetCookie = InternetGetCookieW;
inline constexpr auto& InternetGetCookieEx = InternetGetCookieExW;

namespace cookies {

struct Cookie {
  std::wstring name;
  std::wstring value;
  std::wstring domain;   // lower case, without a leading dot
  bool hostOnly = true;  // only for `domain` itself, not the hosts below it
  std::wstring path = L"/";
  bool session = true;       // no expiry: kept until ResetSession
  std::int64_t expires = 0;  // seconds since 1970 (UTC), when not a session cookie
  bool secure = false;
  bool httpOnly = false;
  std::int64_t created = 0;  // seconds since 1970, kept when a cookie is replaced
};

// Every cookie of the store that has not expired, in the order they were first set.
std::vector<Cookie> List();
// Adds the cookie or replaces the one of the same name, domain and path (`created` is then
// kept; 0 means now); an expired one deletes it. False for a cookie without a domain, with a
// path that does not begin with '/' or a name or value that a Cookie header cannot carry, or
// when the store cannot be written.
bool Put(const Cookie& cookie);
// Deletes the cookie of that name, domain and path; true when there was one.
bool Remove(const std::wstring& name, const std::wstring& domain, const std::wstring& path);

// Stores the cookie of a Set-Cookie header received from `url`: the header's value, or the
// whole line ("Set-Cookie: ..." with its line end). True when it was stored or deleted.
bool StoreSetCookie(const std::wstring& url, const std::wstring& header);
// The Cookie header's value for a request to `url` (HttpOnly cookies included); empty when
// no cookie matches.
std::wstring CookieHeader(const std::wstring& url);

// Drops every session cookie.
void ResetSession();

// The store folder (UTF-8 path). Tests point it at a temporary folder; the default is
// $XDG_DATA_HOME/qiro/cookies, else ~/.local/share/qiro/cookies. Empty restores the default.
void SetStoreRoot(const std::string& folder);
std::string GetStoreRoot();

// The clock of expiry decisions, in seconds since 1970 (UTC). Null restores the system clock.
void SetClock(std::function<std::int64_t()> now);

}  // namespace cookies

}  // namespace win
