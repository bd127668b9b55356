#include "client/core/text.h"

#include <atomic>
#include <cstring>
#include <new>

#include "platform/codepage.h"
#include "platform/utf8.h"

namespace core {

namespace {

constexpr unsigned kGbk = 936;

std::atomic<bool> g_runtimeChs{false};

std::string UpToZero(const std::string& bytes) { return std::string(bytes.c_str()); }
std::wstring UpToZero(const std::wstring& text) { return std::wstring(text.c_str()); }

int HexValue(char c, bool lowerCaseToo) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (lowerCaseToo && c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string Decode(const std::string& text, bool lowerCaseToo) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      // A "%" takes the two characters after it; when they are not hex digits the three are
      // copied as they stand.
      const int high = HexValue(text[i + 1], lowerCaseToo);
      const int low = HexValue(text[i + 2], lowerCaseToo);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
      } else {
        out.append(text, i, 3);
      }
      i += 2;
      continue;
    }
    out.push_back(c == '+' ? ' ' : c);
  }
  return out;
}

// Valid UTF-8 in which every non-ASCII character takes exactly three bytes.
bool IsThreeByteUtf8(const std::string& text) {
  if (text.empty()) return true;
  if (win::MultiByteToWideChar(win::CP_UTF8, win::MB_ERR_INVALID_CHARS, text.c_str(), -1, nullptr,
                               0) <= 0) {
    return false;
  }
  for (unsigned char c : text) {
    if (c >= 0xC0 && (c & 0xF0) != 0xE0) return false;
  }
  return true;
}

template <typename String>
void Split(std::vector<String>& list, const String& text, const String& separator) {
  if (text.empty()) return;
  list.clear();
  if (separator.empty()) {
    list.push_back(text);
    return;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t found = text.find(separator, start);
    if (found == String::npos) {
      list.push_back(text.substr(start));
      return;
    }
    list.push_back(text.substr(start, found - start));
    start = found + separator.size();
  }
}

}  // namespace

std::wstring Utf8ToWide(const std::string& utf8) { return win::Utf8ToWide(UpToZero(utf8)); }
std::string WideToUtf8(const std::wstring& wide) { return win::WideToUtf8(wide); }
std::string WideToAnsi(const std::wstring& wide) { return win::ToCodePage(win::CP_ACP, wide); }
std::string AnsiToUtf8(const std::string& ansi) {
  return win::WideToUtf8(win::FromCodePage(win::CP_ACP, ansi));
}
std::string Utf8ToAnsi(const std::string& utf8) {
  return win::ToCodePage(win::CP_ACP, win::Utf8ToWide(utf8));
}

std::string WideToMb(const std::wstring& wide) {
  std::string bytes;
  TryWideToMb(wide, bytes);
  return bytes;
}

bool TryWideToMb(const std::wstring& wide, std::string& bytes) {
  g_runtimeChs.store(true, std::memory_order_relaxed);
  bytes.clear();
  const std::wstring text = UpToZero(wide);
  if (text.empty()) return true;
  const int length = static_cast<int>(text.size());
  const int size =
      win::WideCharToMultiByte(kGbk, 0, text.c_str(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return false;
  std::string out(static_cast<std::size_t>(size), '\0');
  win::BOOL usedDefault = win::FALSE;
  if (win::WideCharToMultiByte(kGbk, 0, text.c_str(), length, out.data(), size, nullptr,
                               &usedDefault) != size ||
      usedDefault) {
    return false;
  }
  bytes.swap(out);
  return true;
}

std::string RuntimeWideToMb(const std::wstring& wide) {
  const std::wstring text = UpToZero(wide);
  if (RuntimeLocaleIsChs()) return win::ToCodePage(kGbk, text);
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text)
    out.push_back(static_cast<unsigned>(c) <= 0xFF ? static_cast<char>(c) : '?');
  return out;
}

std::wstring MbToWide(const std::string& bytes) {
  const std::string text = UpToZero(bytes);
  if (RuntimeLocaleIsChs()) return win::FromCodePage(kGbk, text);
  std::wstring out;
  out.reserve(text.size());
  for (unsigned char c : text) out.push_back(static_cast<wchar_t>(c));
  return out;
}

bool RuntimeLocaleIsChs() { return g_runtimeChs.load(std::memory_order_relaxed); }
void ResetRuntimeLocaleForTesting() { g_runtimeChs.store(false, std::memory_order_relaxed); }

void GbkToCString(const char* bytes, std::size_t count, std::wstring& target) {
  if (!bytes || count == 0) return;
  target = win::FromCodePage(kGbk, std::string(bytes, count));
}

std::wstring StdToCString(const std::string& gbk) {
  std::wstring out;
  GbkToCString(gbk.data(), gbk.size(), out);
  return out;
}

std::string CStringToStd(const std::wstring& text) { return win::ToCodePage(kGbk, text); }

std::unique_ptr<char[]> CStringToGbk(const std::wstring& text) {
  if (text.empty()) return nullptr;
  const std::string gbk = win::ToCodePage(kGbk, text);
  const std::size_t size = 2 * text.size() + 1;
  std::unique_ptr<char[]> buffer(new char[size]());
  std::memcpy(buffer.get(), gbk.data(), gbk.size() < size ? gbk.size() : size - 1);
  return buffer;
}

std::size_t AnsiLength(const std::wstring& text) { return WideToAnsi(text).size(); }

wchar_t* AllocZeroedWideBuffer(std::size_t count) {
  return new (std::nothrow) wchar_t[count + 1]();
}

void FreeWideBuffer(wchar_t*& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

std::string PathToOs(const std::wstring& path) { return win::detail::ToUtf8(path); }

std::string UrlEncode(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (unsigned char b : bytes) {
    if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
      out.push_back(static_cast<char>(b));
    } else {
      out.push_back('%');
      out.push_back(kHex[b / 16]);
      out.push_back(kHex[b % 16]);
    }
  }
  return out;
}

std::wstring UrlEncodeCString(const std::wstring& text) {
  const std::string encoded = UrlEncodeToString(text);
  return std::wstring(encoded.begin(), encoded.end());
}

std::string UrlEncodeToString(const std::wstring& text) {
  return UrlEncode(win::ToCodePage(kGbk, text));
}

std::string UrlDecode(const std::string& text) { return Decode(text, true); }
// The site's cookies use upper-case escapes, but a lower-case one is the same byte: both are
// decoded.
std::string UrlDecodeUpperHex(const std::string& text) { return Decode(text, true); }

bool DecodeUrlUtf8ToAnsi(const std::string& text, std::string& ansi) {
  std::string decoded = UrlDecode(text);
  if (decoded.size() > 4095) decoded.resize(4095);
  decoded = UpToZero(decoded);
  if (!IsThreeByteUtf8(decoded)) return false;
  ansi = win::ToCodePage(win::CP_ACP, win::Utf8ToWide(decoded));
  return true;
}

bool DecodeUrlUtf8ToCString(const std::string& text, std::wstring& out) {
  std::string ansi;
  if (!DecodeUrlUtf8ToAnsi(text, ansi)) return false;
  out = win::FromCodePage(kGbk, ansi);
  return true;
}

void SplitWide(std::vector<std::wstring>& list, const std::wstring& text,
               const std::wstring& separator) {
  Split(list, text, separator);
}

void SplitNarrow(std::vector<std::string>& list, const std::string& text,
                 const std::string& separator) {
  Split(list, text, separator);
}

void SplitByBar(const std::wstring& text, std::vector<std::wstring>& list) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(L'|', start);
    if (end == std::wstring::npos) end = text.size();
    if (end > start) list.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

void ExtractValue(const std::wstring& terminator, const std::wstring& key, std::wstring& output,
                  const std::wstring& source) {
  if (source.empty() || key.empty() || terminator.empty()) return;
  const std::size_t at = source.find(key);
  if (at == std::wstring::npos) return;
  const std::size_t begin = at + key.size();
  const std::size_t end = source.find(terminator, begin);
  output = source.substr(begin, end == std::wstring::npos ? std::wstring::npos : end - begin);
}

void RemoveBlanks(std::wstring& text) {
  std::wstring kept;
  kept.reserve(text.size());
  for (wchar_t c : text) {
    if (c != L' ' && c != L'\t' && c != L'\n' && c != L'\r') kept.push_back(c);
  }
  text.swap(kept);
}

bool IsNumeric(const std::wstring& text) {
  if (text.empty()) return false;
  std::size_t i = 0;
  if (text[i] == L'-') ++i;
  while (i < text.size() && text[i] == L' ') ++i;
  bool any = false;
  for (; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c == L'.' || c == L',') return false;
    if (c < L'0' || c > L'9') break;
    any = true;
  }
  return any;
}

}  // namespace core
