#include "launchers/common/site.h"

#include <mutex>

#include "launchers/common/com_module.h"
#include "platform/profile.h"

namespace launchers {

namespace {

std::mutex g_mutex;
std::wstring g_iniPath;  // empty: the library's folder

wchar_t LowerAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c; }

std::wstring Lower(std::wstring text) {
  for (auto& c : text) c = LowerAscii(c);
  return text;
}

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Letters, digits, '-' and '.': the characters of a host name as a page's address carries it.
bool IsHostName(const std::wstring& host) {
  if (host.empty()) return false;
  for (wchar_t c : host) {
    if (!((c >= L'a' && c <= L'z') || IsDigit(c) || c == L'-' || c == L'.')) return false;
  }
  return true;
}

// Four decimal parts of at most three digits, or a bracketed IPv6 address.
bool IsIpAddress(const std::wstring& host) {
  if (host.size() > 2 && host.front() == L'[' && host.back() == L']') return true;
  int parts = 0;
  int digits = 0;
  for (wchar_t c : host) {
    if (IsDigit(c)) {
      if (++digits > 3) return false;
    } else if (c == L'.' && digits > 0) {
      ++parts;
      digits = 0;
    } else {
      return false;
    }
  }
  return digits > 0 && parts == 3;
}

// The host of an http or https address in lower case, without user, password and port; empty
// when the address has no readable host.
std::wstring HostOf(const std::wstring& address) {
  const std::wstring scheme = AddressScheme(address);
  if (scheme != L"http" && scheme != L"https") return std::wstring();
  std::size_t at = scheme.size() + 1;
  if (address.compare(at, 2, L"//") != 0) return std::wstring();
  at += 2;
  // The authority ends where the path, query or fragment begins; browsers read a backslash as
  // a slash here.
  const std::size_t end = address.find_first_of(L"/\\?#", at);
  std::wstring authority = address.substr(at, end == std::wstring::npos ? end : end - at);
  const std::size_t user = authority.rfind(L'@');
  if (user != std::wstring::npos) authority.erase(0, user + 1);
  std::wstring host;
  std::wstring port;
  if (!authority.empty() && authority[0] == L'[') {
    const std::size_t close = authority.find(L']');
    if (close == std::wstring::npos) return std::wstring();
    host = authority.substr(0, close + 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != L':') return std::wstring();
      port = authority.substr(close + 2);
    }
  } else {
    const std::size_t colon = authority.find(L':');
    host = authority.substr(0, colon);
    if (colon != std::wstring::npos) port = authority.substr(colon + 1);
  }
  for (wchar_t c : port) {
    if (!IsDigit(c)) return std::wstring();
  }
  host = Lower(host);
  return IsIpAddress(host) || IsHostName(host) ? host : std::wstring();
}

}  // namespace

std::wstring SiteIniPath() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_iniPath.empty()) return g_iniPath;
  }
  return ModuleFolder() + L"site.ini";
}

void SetSiteIniPath(const std::wstring& path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_iniPath = path;
}

std::wstring SiteDomain() {
  wchar_t domain[256];
  win::GetPrivateProfileStringW(L"site", L"domain", L"", domain, 256, SiteIniPath().c_str());
  return domain;
}

std::wstring AddressScheme(const std::wstring& text) {
  const std::size_t colon = text.find(L':');
  if (colon == std::wstring::npos || colon < 2) return std::wstring();
  for (std::size_t i = 0; i < colon; ++i) {
    const wchar_t c = LowerAscii(text[i]);
    const bool letter = c >= L'a' && c <= L'z';
    if (!letter && (i == 0 || !(IsDigit(c) || c == L'+' || c == L'-' || c == L'.'))) {
      return std::wstring();
    }
  }
  return Lower(text.substr(0, colon));
}

bool IsWebAddress(const std::wstring& text) {
  const std::wstring scheme = AddressScheme(text);
  return scheme == L"http" || scheme == L"https";
}

bool IsClientAddress(const std::wstring& text) { return AddressScheme(text) == kClientScheme; }

bool IsSitePage(const std::wstring& page, const std::wstring& domain) {
  const std::wstring site = Lower(domain);
  const std::wstring host = HostOf(page);
  if (site.empty() || host.empty()) return false;
  if (host == site) return true;
  if (IsIpAddress(site) || IsIpAddress(host)) return false;
  return host.size() > site.size() + 1 &&
         host.compare(host.size() - site.size(), site.size(), site) == 0 &&
         host[host.size() - site.size() - 1] == L'.';
}

}  // namespace launchers
