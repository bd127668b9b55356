#include "client/core/net/login_session.h"

#include <mutex>
#include <new>
#include <vector>

#include "client/core/site_config.h"
#include "client/core/text.h"
#include "platform/codepage.h"
#include "platform/cookies.h"

namespace core {
namespace {

struct SessionTexts {
  std::mutex lock;
  std::wstring cookies;
  std::wstring memberId;
  LoginWindowRunner loginWindow;
};

SessionTexts& Session() {
  static SessionTexts* session = new SessionTexts;  // lives until exit, also for late readers
  return *session;
}

bool AllocInto(std::wstring& target, std::size_t n) {
  try {
    std::wstring fresh(n, L'\0');
    target.swap(fresh);
    return true;
  } catch (const std::bad_alloc&) {
    target.clear();
    return false;
  }
}

// The text up to its first zero character (what a zeroed buffer shows).
std::wstring Visible(const std::wstring& text) { return std::wstring(text.c_str()); }

// Cookie text as the site writes it: URL-encoded UTF-8, read back through the ANSI code page.
std::wstring DecodeCookieText(const std::string& decoded) {
  return win::FromCodePage(936, Utf8ToAnsi(decoded));
}

}  // namespace

std::wstring LoginSession::Cookies() {
  std::lock_guard<std::mutex> hold(Session().lock);
  return Visible(Session().cookies);
}

std::wstring LoginSession::MemberId() {
  std::lock_guard<std::mutex> hold(Session().lock);
  return Visible(Session().memberId);
}

void LoginSession::SetCookies(const std::wstring& text) {
  std::lock_guard<std::mutex> hold(Session().lock);
  Session().cookies = text;
}

void LoginSession::SetMemberId(const std::wstring& id) {
  std::lock_guard<std::mutex> hold(Session().lock);
  Session().memberId = id;
}

bool LoginSession::AllocCookies(std::size_t n) {
  std::lock_guard<std::mutex> hold(Session().lock);
  return AllocInto(Session().cookies, n);
}

bool LoginSession::AllocMemberId(std::size_t n) {
  std::lock_guard<std::mutex> hold(Session().lock);
  return AllocInto(Session().memberId, n);
}

void LoginSession::FreeCookies() {
  std::lock_guard<std::mutex> hold(Session().lock);
  std::wstring().swap(Session().cookies);
}

void LoginSession::Clear() {
  std::lock_guard<std::mutex> hold(Session().lock);
  Session().cookies.assign(Session().cookies.size(), L'\0');
  Session().memberId.assign(Session().memberId.size(), L'\0');
}

void LoginSession::Free() {
  std::lock_guard<std::mutex> hold(Session().lock);
  std::wstring().swap(Session().cookies);
  std::wstring().swap(Session().memberId);
}

std::wstring InternetGetCookieString(const std::wstring& url, const std::wstring& name) {
  try {
    std::vector<wchar_t> buffer(2, L'\0');
    win::DWORD size = 0;
    const wchar_t* cookieName = name.empty() ? nullptr : name.c_str();
    // The store reports the size it needs; a few rounds cover a cookie that grows meanwhile.
    for (int round = 0; round < 8; ++round) {
      if (win::InternetGetCookieExW(url.c_str(), cookieName, buffer.data(), &size, 1, nullptr)) {
        break;
      }
      if (win::GetLastError() != win::ERROR_INSUFFICIENT_BUFFER) break;
      buffer.assign(static_cast<std::size_t>(size) + 1, L'\0');
      size = static_cast<win::DWORD>(buffer.size());
    }
    buffer.back() = L'\0';
    return std::wstring(buffer.data());
  } catch (const std::bad_alloc&) {
    return std::wstring();
  }
}

std::wstring GetCookie(const std::wstring& url, const std::wstring& name) {
  return InternetGetCookieString(url, name);
}

std::wstring GetCookieFor(const std::wstring& name, const std::wstring& url) {
  return GetCookie(url, name);
}

bool SetCookie(const std::wstring& url, const std::wstring& cookieText) {
  return win::InternetSetCookieW(url.c_str(), nullptr, cookieText.c_str()) != 0;
}

std::wstring GetMemberId() {
  const std::wstring cookie = GetCookie(SiteConfig::HomePageUrl(), L"member_id");
  const std::wstring text = DecodeCookieText(UrlDecode(WideToMbString(cookie)));
  const std::size_t equals = text.find(L'=');
  const std::size_t at = text.find(L'@');
  if (equals == std::wstring::npos || at == std::wstring::npos || at < equals) return L"";
  return text.substr(equals + 1, at - equals - 1);
}

std::wstring GetUserNickname() {
  const std::wstring cookie = GetCookie(SiteConfig::HomePageUrl(), L"user_nickname");
  if (cookie.empty()) return L"";
  const std::string bytes = WideToMbString(cookie);
  if (bytes.empty()) return L"";
  const std::wstring text = DecodeCookieText(UrlDecodeUpperHex(bytes));
  const std::size_t equals = text.find(L'=');
  return equals == std::wstring::npos ? L"" : text.substr(equals + 1);
}

bool IsLoggedIn() { return !LoginSession::Cookies().empty(); }

void SetLoginWindowRunner(LoginWindowRunner runner) {
  std::lock_guard<std::mutex> hold(Session().lock);
  Session().loginWindow = std::move(runner);
}

bool EnsureLogin(win::HWND owner) {
  if (!LoginSession::MemberId().empty()) return true;
  if (!LoginSession::Cookies().empty()) {
    const std::wstring id = GetMemberId();
    if (!id.empty()) {
      LoginSession::SetMemberId(id);
      return true;
    }
  }
  LoginWindowRunner loginWindow;
  {
    std::lock_guard<std::mutex> hold(Session().lock);
    loginWindow = Session().loginWindow;
  }
  if (!loginWindow) return false;
  loginWindow(owner);
  const std::wstring id = GetMemberId();
  if (id.empty()) return false;
  LoginSession::SetMemberId(id);
  return true;
}

}  // namespace core
