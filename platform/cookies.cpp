#include "platform/cookies.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include "platform/filestore.h"
#include "platform/fold.h"

namespace win {

namespace cookies {

namespace {

constexpr char kHeader[] = "qiro-cookies 1";
constexpr char kFile[] = "cookies.txt";

// --- settings: folder and clock ---

std::mutex g_settingsMutex;
std::string g_root;
std::function<std::int64_t()> g_clock;

std::string RootFolder() {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  return g_root.empty() ? detail::UserDataFolder("cookies") : g_root;
}

std::int64_t Now() {
  std::function<std::int64_t()> clock;
  {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    clock = g_clock;
  }
  if (clock) return clock();
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// --- text helpers ---

std::wstring Lower(std::wstring s) {
  for (wchar_t& c : s) {
    if (c >= L'A' && c <= L'Z') c = c - L'A' + L'a';
  }
  return s;
}

std::wstring Trim(const std::wstring& s) { return detail::TrimBlanks(s); }

std::vector<std::wstring> SplitOn(const std::wstring& s, wchar_t sep) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::wstring::npos ? at : at - start));
    if (at == std::wstring::npos) return parts;
    start = at + 1;
  }
}

// --- addresses ---

struct Url {
  bool secure = false;
  std::wstring host;  // lower case, no port
  std::wstring path;  // begins with '/'
};

bool ParseUrl(LPCWSTR text, Url& url, DWORD& error) {
  error = ERROR_INTERNET_INVALID_URL;
  if (!text) {
    error = ERROR_INVALID_PARAMETER;
    return false;
  }
  const std::wstring s = Trim(text);
  const size_t colon = s.find(L"://");
  if (colon == std::wstring::npos) return false;
  const std::wstring scheme = Lower(s.substr(0, colon));
  if (scheme != L"http" && scheme != L"https") {
    error = ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    return false;
  }
  url.secure = scheme == L"https";
  const size_t hostStart = colon + 3;
  const size_t hostEnd = s.find_first_of(L"/?#", hostStart);
  std::wstring authority =
      s.substr(hostStart, hostEnd == std::wstring::npos ? hostEnd : hostEnd - hostStart);
  const size_t at = authority.rfind(L'@');
  if (at != std::wstring::npos) authority.erase(0, at + 1);
  if (!authority.empty() && authority[0] == L'[') {
    const size_t close = authority.find(L']');
    if (close == std::wstring::npos) return false;
    authority.erase(close + 1);
  } else {
    const size_t port = authority.find(L':');
    if (port != std::wstring::npos) authority.erase(port);
  }
  while (!authority.empty() && authority.back() == L'.') authority.pop_back();
  if (authority.empty()) return false;
  for (const wchar_t c : authority) {
    if (c <= L' ' || c == L'\\' || c == L'%') return false;
  }
  url.host = Lower(authority);
  url.path = L"/";
  if (hostEnd != std::wstring::npos && s[hostEnd] == L'/') {
    const size_t pathEnd = s.find_first_of(L"?#", hostEnd);
    url.path = s.substr(hostEnd, pathEnd == std::wstring::npos ? pathEnd : pathEnd - hostEnd);
  }
  return true;
}

bool IsIpAddress(const std::wstring& host) {
  if (host.find(L':') != std::wstring::npos) return true;  // IPv6, in brackets
  const std::vector<std::wstring> parts = SplitOn(host, L'.');
  if (parts.size() != 4) return false;
  for (const std::wstring& p : parts) {
    if (p.empty() || p.size() > 3 || p.find_first_not_of(L"0123456789") != std::wstring::npos) {
      return false;
    }
  }
  return true;
}

bool DomainMatches(const std::wstring& host, const std::wstring& domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && !IsIpAddress(host) &&
         host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
         host[host.size() - domain.size() - 1] == L'.';
}

bool PathMatches(const std::wstring& requestPath, const std::wstring& cookiePath) {
  if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0) return false;
  return requestPath.size() == cookiePath.size() || cookiePath.back() == L'/' ||
         requestPath[cookiePath.size()] == L'/';
}

std::wstring DefaultPath(const std::wstring& path) {
  const size_t last = path.rfind(L'/');
  if (path.empty() || path[0] != L'/' || last == 0) return L"/";
  return path.substr(0, last);
}

// --- cookie dates (RFC 6265, section 5.1.1) ---

bool IsDelimiter(wchar_t c) {
  return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) ||
         (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// Reads 1 to `maxDigits` digits at the start of `t`; false when there are none or too many.
bool LeadingNumber(const std::wstring& t, size_t& pos, size_t minDigits, size_t maxDigits,
                   int& value) {
  const size_t start = pos;
  value = 0;
  while (pos < t.size() && t[pos] >= L'0' && t[pos] <= L'9' && pos - start < maxDigits + 1) {
    value = value * 10 + (t[pos] - L'0');
    ++pos;
  }
  const size_t n = pos - start;
  return n >= minDigits && n <= maxDigits;
}

std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool ParseCookieDate(const std::wstring& text, std::int64_t& seconds) {
  static const wchar_t* const kMonths[] = {L"jan", L"feb", L"mar", L"apr", L"may", L"jun",
                                           L"jul", L"aug", L"sep", L"oct", L"nov", L"dec"};
  bool haveTime = false, haveDay = false, haveMonth = false, haveYear = false;
  int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
  std::vector<std::wstring> tokens;
  std::wstring token;
  for (const wchar_t c : text + L" ") {
    if (IsDelimiter(c)) {
      if (!token.empty()) tokens.push_back(token);
      token.clear();
    } else {
      token.push_back(c);
    }
  }
  for (const std::wstring& t : tokens) {
    size_t pos = 0;
    int h = 0, mi = 0, s = 0, n = 0;
    if (!haveTime && LeadingNumber(t, pos, 1, 2, h) && pos < t.size() && t[pos] == L':' &&
        LeadingNumber(t, ++pos, 1, 2, mi) && pos < t.size() && t[pos] == L':' &&
        LeadingNumber(t, ++pos, 1, 2, s) && (pos == t.size() || t[pos] < L'0' || t[pos] > L'9')) {
      haveTime = true;
      hour = h, minute = mi, second = s;
      continue;
    }
    pos = 0;
    if (!haveDay && LeadingNumber(t, pos, 1, 2, n) &&
        (pos == t.size() || t[pos] < L'0' || t[pos] > L'9')) {
      haveDay = true;
      day = n;
      continue;
    }
    if (!haveMonth && t.size() >= 3) {
      const std::wstring prefix = Lower(t.substr(0, 3));
      bool found = false;
      for (int m = 0; m < 12 && !found; ++m) {
        if (prefix == kMonths[m]) {
          found = true;
          month = m + 1;
        }
      }
      if (found) {
        haveMonth = true;
        continue;
      }
    }
    pos = 0;
    if (!haveYear && LeadingNumber(t, pos, 2, 4, n) &&
        (pos == t.size() || t[pos] < L'0' || t[pos] > L'9')) {
      haveYear = true;
      year = n;
    }
  }
  if (year >= 70 && year <= 99) year += 1900;
  if (year >= 0 && year <= 69) year += 2000;
  if (!haveTime || !haveDay || !haveMonth || !haveYear) return false;
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int monthDays = month == 2 && !leap ? 28 : kDays[month - 1];
  if (day < 1 || day > monthDays || year < 1601 || hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  seconds = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
            hour * 3600 + minute * 60 + second;
  return true;
}

// --- Set-Cookie texts ---

// A name and value that a Cookie header can carry: no ';', no control character, no '=' in
// the name.
bool Transportable(const Cookie& c) {
  for (const wchar_t ch : c.name + c.value) {
    if (ch < 0x20 || ch == 0x7F || ch == L';') return false;
  }
  return c.name.find(L'=') == std::wstring::npos && !(c.name.empty() && c.value.empty());
}

// Parses a Set-Cookie text for `url` into a cookie; false when it gives none or sets a
// domain the address may not.
bool ParseSetCookie(const Url& url, const std::wstring& text, std::int64_t now, Cookie& c) {
  const std::vector<std::wstring> parts = SplitOn(text, L';');
  const std::wstring pair = parts[0];
  const size_t eq = pair.find(L'=');
  c.name = eq == std::wstring::npos ? L"" : Trim(pair.substr(0, eq));
  c.value = Trim(eq == std::wstring::npos ? pair : pair.substr(eq + 1));
  if (!Transportable(c)) return false;
  bool haveMaxAge = false, haveExpires = false;
  std::int64_t maxAgeExpiry = 0, expiresAt = 0;
  std::wstring domain;
  c.path = DefaultPath(url.path);
  for (size_t i = 1; i < parts.size(); ++i) {
    const size_t aeq = parts[i].find(L'=');
    const std::wstring name = Lower(Trim(parts[i].substr(0, aeq)));
    const std::wstring value = aeq == std::wstring::npos ? L"" : Trim(parts[i].substr(aeq + 1));
    if (name == L"expires") {
      std::int64_t t = 0;
      if (ParseCookieDate(value, t)) {
        haveExpires = true;
        expiresAt = t;
      }
    } else if (name == L"max-age") {
      const bool negative = !value.empty() && value[0] == L'-';
      const std::wstring digits = negative ? value.substr(1) : value;
      if (!digits.empty() && digits.find_first_not_of(L"0123456789") == std::wstring::npos) {
        haveMaxAge = true;
        const std::int64_t delta =
            digits.size() > 12 ? 999999999999LL : std::stoll(digits);  // no overflow
        maxAgeExpiry = negative || delta == 0 ? std::int64_t{-1} : now + delta;
      }
    } else if (name == L"domain") {
      if (!value.empty()) domain = Lower(value[0] == L'.' ? value.substr(1) : value);
    } else if (name == L"path") {
      c.path = !value.empty() && value[0] == L'/' ? value : DefaultPath(url.path);
    } else if (name == L"secure") {
      c.secure = true;
    } else if (name == L"httponly") {
      c.httpOnly = true;
    }
  }
  c.session = !haveMaxAge && !haveExpires;
  c.expires = haveMaxAge ? maxAgeExpiry : haveExpires ? expiresAt : 0;
  if (domain.empty()) {
    c.hostOnly = true;
    c.domain = url.host;
  } else {
    if (!DomainMatches(url.host, domain)) return false;
    // Without a list of public suffixes, a domain of one label may only be the host itself.
    if (domain.find(L'.') == std::wstring::npos && domain != url.host) return false;
    c.hostOnly = false;
    c.domain = domain;
  }
  return true;
}

// --- the store file ---

bool Expired(const Cookie& c, std::int64_t now) { return !c.session && c.expires <= now; }

void DropExpired(std::vector<Cookie>& list, std::int64_t now) {
  list.erase(
      std::remove_if(list.begin(), list.end(), [now](const Cookie& c) { return Expired(c, now); }),
      list.end());
}

bool SameKey(const Cookie& a, const Cookie& b) {
  return a.name == b.name && a.domain == b.domain && a.path == b.path;
}

std::string Serialize(const std::vector<Cookie>& list) {
  std::string out = std::string(kHeader) + "\n";
  for (const Cookie& c : list) {
    out += detail::EscapeField(c.name) + "\t" + detail::EscapeField(c.value) + "\t" +
           detail::EscapeField(c.domain) + "\t" + (c.hostOnly ? "1" : "0") + "\t" +
           detail::EscapeField(c.path) + "\t" + (c.session ? "s" : std::to_string(c.expires)) +
           "\t" + (c.secure ? "1" : "0") + "\t" + (c.httpOnly ? "1" : "0") + "\t" +
           std::to_string(c.created) + "\n";
  }
  return out;
}

bool ParseInt64(const std::string& s, std::int64_t& v) {
  if (s.empty() || s.size() > 19) return false;
  size_t i = s[0] == '-' ? 1 : 0;
  if (i == s.size()) return false;
  v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  if (s[0] == '-') v = -v;
  return true;
}

bool ParseFlag(const std::string& field, bool& flag) {
  flag = field == "1";
  return field == "0" || field == "1";
}

bool ParseLine(const std::string& line, Cookie& c) {
  const std::vector<std::string> f = detail::SplitFields(line);
  if (f.size() != 9) return false;
  c.session = f[5] == "s";
  if (!c.session && !ParseInt64(f[5], c.expires)) return false;
  return detail::UnescapeField(f[0], c.name) && detail::UnescapeField(f[1], c.value) &&
         detail::UnescapeField(f[2], c.domain) && ParseFlag(f[3], c.hostOnly) &&
         detail::UnescapeField(f[4], c.path) && ParseFlag(f[6], c.secure) &&
         ParseFlag(f[7], c.httpOnly) && ParseInt64(f[8], c.created) && !c.domain.empty() &&
         !c.path.empty() && c.path[0] == L'/';
}

// Reads the store; unreadable lines are skipped.
std::vector<Cookie> Load(const std::string& folder) {
  std::vector<Cookie> list;
  std::string text;
  if (detail::ReadWholeFile(folder + "/" + kFile, text) != detail::ReadStatus::kOk) return list;
  const std::vector<std::string> lines = detail::SplitLines(text);
  if (lines.empty() || lines[0] != kHeader) return list;
  for (size_t i = 1; i < lines.size(); ++i) {
    Cookie c;
    if (ParseLine(lines[i], c)) list.push_back(std::move(c));
  }
  return list;
}

// Runs one change of the store under its lock: `change` edits the list (expired cookies are
// already gone) and answers whether anything is to be written. False when the store cannot be
// written.
bool Change(const std::function<bool(std::vector<Cookie>&)>& change) {
  const std::string folder = RootFolder();
  if (!detail::MakeFolders(folder, 0700)) return false;
  detail::FolderLock lock(folder);
  if (!lock.Held()) return false;
  std::vector<Cookie> list = Load(folder);
  const std::int64_t now = Now();
  const size_t before = list.size();
  DropExpired(list, now);
  const bool changed = change(list);
  if (!changed && list.size() == before) return true;
  return detail::WriteFileAtomically(folder + "/" + kFile, Serialize(list), 0600);
}

// Adds or replaces a cookie (deletes it when expired) in the store.
bool Store(Cookie cookie) {
  return Change([&cookie](std::vector<Cookie>& list) {
    const std::int64_t now = Now();
    auto old =
        std::find_if(list.begin(), list.end(), [&](const Cookie& c) { return SameKey(c, cookie); });
    if (Expired(cookie, now)) {
      if (old == list.end()) return false;
      list.erase(old);
      return true;
    }
    if (old != list.end()) {
      cookie.created = old->created;
      *old = std::move(cookie);
    } else {
      if (cookie.created == 0) cookie.created = now;
      list.push_back(std::move(cookie));
    }
    return true;
  });
}

// The cookie text for a request to `url`: `name` (empty: all), HttpOnly ones when asked.
std::wstring Matching(const Url& url, const std::wstring& name, bool withHttpOnly) {
  const std::int64_t now = Now();
  std::vector<Cookie> found;
  for (Cookie& c : Load(RootFolder())) {
    if (Expired(c, now) || (!name.empty() && c.name != name)) continue;
    if (c.hostOnly ? url.host != c.domain : !DomainMatches(url.host, c.domain)) continue;
    if (!PathMatches(url.path, c.path) || (c.secure && !url.secure)) continue;
    if (c.httpOnly && !withHttpOnly) continue;
    found.push_back(std::move(c));
  }
  std::stable_sort(found.begin(), found.end(), [](const Cookie& a, const Cookie& b) {
    if (a.path.size() != b.path.size()) return a.path.size() > b.path.size();
    return a.created < b.created;
  });
  std::wstring text;
  for (const Cookie& c : found) {
    if (!text.empty()) text += L"; ";
    text += c.name.empty() ? c.value : c.name + L"=" + c.value;
  }
  return text;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

std::vector<Cookie> List() {
  std::vector<Cookie> list = Load(RootFolder());
  DropExpired(list, Now());
  return list;
}

bool Put(const Cookie& cookie) {
  if (cookie.domain.empty() || cookie.path.empty() || cookie.path[0] != L'/' ||
      !Transportable(cookie)) {
    return false;
  }
  Cookie c = cookie;
  c.domain = Lower(c.domain[0] == L'.' ? c.domain.substr(1) : c.domain);
  return !c.domain.empty() && Store(std::move(c));
}

bool Remove(const std::wstring& name, const std::wstring& domain, const std::wstring& path) {
  bool removed = false;
  Cookie key;
  key.name = name;
  key.domain = Lower(!domain.empty() && domain[0] == L'.' ? domain.substr(1) : domain);
  key.path = path;
  const bool written = Change([&](std::vector<Cookie>& list) {
    auto it =
        std::find_if(list.begin(), list.end(), [&](const Cookie& c) { return SameKey(c, key); });
    if (it == list.end()) return false;
    list.erase(it);
    removed = true;
    return true;
  });
  return written && removed;
}

bool StoreSetCookie(const std::wstring& url, const std::wstring& header) {
  std::wstring text;
  for (const wchar_t c : header) {
    if (c != L'\r' && c != L'\n') text.push_back(c);
  }
  const std::wstring prefix = L"set-cookie:";
  if (Lower(text.substr(0, prefix.size())) == prefix) text.erase(0, prefix.size());
  return InternetSetCookieW(url.c_str(), nullptr, text.c_str()) == TRUE;
}

std::wstring CookieHeader(const std::wstring& url) {
  Url u;
  DWORD error = 0;
  return ParseUrl(url.c_str(), u, error) ? Matching(u, L"", true) : std::wstring();
}

void ResetSession() {
  Change([](std::vector<Cookie>& list) {
    const size_t before = list.size();
    list.erase(std::remove_if(list.begin(), list.end(), [](const Cookie& c) { return c.session; }),
               list.end());
    return list.size() != before;
  });
}

void SetStoreRoot(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  g_root = folder;
}

std::string GetStoreRoot() { return RootFolder(); }

void SetClock(std::function<std::int64_t()> now) {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  g_clock = std::move(now);
}

}  // namespace cookies

BOOL InternetSetCookieW(LPCWSTR url, LPCWSTR cookieName, LPCWSTR cookieData) {
  using namespace cookies;
  Url u;
  DWORD error = 0;
  if (!ParseUrl(url, u, error)) return Fail(error);
  if (!cookieData) return Fail(ERROR_INVALID_PARAMETER);
  std::wstring text = cookieData;
  if (cookieName && *cookieName) text = std::wstring(cookieName) + L"=" + text;
  Cookie c;
  if (!ParseSetCookie(u, text, Now(), c)) return Fail(ERROR_INVALID_PARAMETER);
  if (!Store(std::move(c))) return Fail(ERROR_INTERNET_INTERNAL_ERROR);
  return TRUE;
}

BOOL InternetGetCookieExW(LPCWSTR url, LPCWSTR cookieName, LPWSTR cookieData, DWORD* size,
                          DWORD flags, LPVOID /*reserved*/) {
  using namespace cookies;
  Url u;
  DWORD error = 0;
  if (!ParseUrl(url, u, error)) return Fail(error);
  if (!size) return Fail(ERROR_INVALID_PARAMETER);
  const bool withHttpOnly = (flags & (INTERNET_COOKIE_HTTPONLY | 1)) != 0;
  const std::wstring text = Matching(u, cookieName ? cookieName : L"", withHttpOnly);
  if (text.empty()) return Fail(ERROR_NO_MORE_ITEMS);
  const auto needed = static_cast<DWORD>(text.size() + 1);
  if (!cookieData) {
    *size = needed;
    return TRUE;
  }
  if (*size < needed) {
    *size = needed;
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(cookieData, text.c_str(), needed * sizeof(wchar_t));
  *size = needed - 1;
  return TRUE;
}

BOOL InternetGetCookieW(LPCWSTR url, LPCWSTR cookieName, LPWSTR cookieData, DWORD* size) {
  return InternetGetCookieExW(url, cookieName, cookieData, size, 0, nullptr);
}

}  // namespace win
