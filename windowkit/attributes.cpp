#include "windowkit/attributes.h"

#include "platform/codepage.h"

#include <cwctype>

namespace DuiLib {

namespace {

bool ParseHex(const std::wstring& digits, win::DWORD& out) {
  if (digits.empty() || digits.size() > 8) return false;
  win::DWORD v = 0;
  for (wchar_t c : digits) {
    int d;
    if (c >= L'0' && c <= L'9') {
      d = c - L'0';
    } else if (c >= L'a' && c <= L'f') {
      d = c - L'a' + 10;
    } else if (c >= L'A' && c <= L'F') {
      d = c - L'A' + 10;
    } else {
      return false;
    }
    v = (v << 4) | static_cast<win::DWORD>(d);
  }
  out = v;
  return true;
}

std::wstring Trim(const std::wstring& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::iswspace(s[b])) ++b;
  while (e > b && std::iswspace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool ParseInts(const std::wstring& text, int* out, size_t count) {
  size_t start = 0;
  for (size_t i = 0; i < count; ++i) {
    size_t comma = text.find(L',', start);
    if ((comma == std::wstring::npos) != (i + 1 == count)) return false;
    std::wstring part =
        text.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
    if (!ParseInt(part, out[i])) return false;
    start = comma + 1;
  }
  return true;
}

}  // namespace

bool ParseColor(const std::wstring& text, win::DWORD& colour) {
  std::wstring t = Trim(text);
  if (!t.empty() && t[0] == L'#') {
    t.erase(0, 1);
  } else if (t.size() > 2 && t[0] == L'0' && (t[1] == L'x' || t[1] == L'X')) {
    t.erase(0, 2);
  } else {
    return false;
  }
  win::DWORD v = 0;
  if (!ParseHex(t, v)) return false;
  if (t.size() == 6) {
    v |= 0xFF000000u;
  } else if (t.size() != 8) {
    return false;
  }
  colour = v;
  return true;
}

bool ParseInt(const std::wstring& text, int& value) {
  std::wstring t = Trim(text);
  if (t.empty()) return false;
  size_t i = 0;
  bool negative = false;
  if (t[0] == L'-' || t[0] == L'+') {
    negative = t[0] == L'-';
    i = 1;
  }
  if (i == t.size()) return false;
  long long v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < L'0' || t[i] > L'9') return false;
    v = v * 10 + (t[i] - L'0');
    if (v > 0x7FFFFFFFLL) return false;
  }
  value = static_cast<int>(negative ? -v : v);
  return true;
}

bool ParseRect(const std::wstring& text, win::RECT& rect) {
  int v[4];
  if (!ParseInts(text, v, 4)) return false;
  rect = {v[0], v[1], v[2], v[3]};
  return true;
}

bool ParseSize(const std::wstring& text, win::SIZE& size) {
  int v[2];
  if (!ParseInts(text, v, 2)) return false;
  size = {v[0], v[1]};
  return true;
}

bool ParseBool(const std::wstring& text, bool& value) {
  std::wstring t = Trim(text);
  if (EqualsNoCase(t, L"true") || t == L"1") {
    value = true;
    return true;
  }
  if (EqualsNoCase(t, L"false") || t == L"0") {
    value = false;
    return true;
  }
  return false;
}

std::wstring FormatColor(win::DWORD colour) {
  static const wchar_t kDigits[] = L"0123456789ABCDEF";
  std::wstring s = L"#";
  for (int shift = 28; shift >= 0; shift -= 4) s += kDigits[(colour >> shift) & 0xF];
  return s;
}

bool ParseAttributeList(const std::wstring& list,
                        std::vector<std::pair<std::wstring, std::wstring>>& pairs) {
  std::vector<std::pair<std::wstring, std::wstring>> out;
  size_t i = 0;
  const size_t n = list.size();
  while (true) {
    while (i < n && std::iswspace(list[i])) ++i;
    if (i == n) break;
    size_t nameStart = i;
    while (i < n && list[i] != L'=' && !std::iswspace(list[i])) ++i;
    std::wstring name = list.substr(nameStart, i - nameStart);
    while (i < n && std::iswspace(list[i])) ++i;
    if (name.empty() || i == n || list[i] != L'=') return false;
    ++i;
    while (i < n && std::iswspace(list[i])) ++i;
    if (i == n || (list[i] != L'"' && list[i] != L'\'')) return false;
    wchar_t quote = list[i++];
    size_t close = list.find(quote, i);
    if (close == std::wstring::npos) return false;
    out.emplace_back(std::move(name), list.substr(i, close - i));
    i = close + 1;
  }
  pairs = std::move(out);
  return true;
}

bool EqualsNoCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  }
  return true;
}

std::wstring Utf8ToWide(const std::string& text) { return win::Utf8ToWide(text); }

std::string WideToUtf8(const std::wstring& text) { return win::WideToUtf8(text); }

}  // namespace DuiLib
