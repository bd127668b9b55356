#include "platform/codepage.h"

#include <iconv.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <vector>

namespace win {

namespace {

std::atomic<UINT> g_ansiCodePage{936};

constexpr char32_t kReplacement = 0xFFFD;

// The GBK tables, built once from iconv's "CP936": pair (lead << 8 | trail) -> character, and
// character (BMP) -> byte code (one byte below 0x100, else lead << 8 | trail). 0 = unassigned.
struct GbkTables {
  std::vector<char32_t> decode = std::vector<char32_t>(0x10000, 0);
  std::vector<std::uint16_t> encode = std::vector<std::uint16_t>(0x10000, 0);
  bool ok = false;
};

bool IconvOne(iconv_t cd, const unsigned char* bytes, size_t count, char32_t* out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char in[2] = {static_cast<char>(bytes[0]), count > 1 ? static_cast<char>(bytes[1]) : '\0'};
  char* inp = in;
  size_t inLeft = count;
  char32_t result[2] = {0, 0};
  char* outp = reinterpret_cast<char*>(result);
  size_t outLeft = sizeof(result);
  if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1)) return false;
  if (inLeft != 0 || outLeft != sizeof(result) - sizeof(char32_t)) return false;
  *out = result[0];
  return true;
}

const GbkTables& Gbk() {
  static GbkTables* tables = [] {
    auto* t = new GbkTables;  // kept to the process end: no exit-order issues
    iconv_t cd = iconv_open("UTF-32LE", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-32LE", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) return t;
    for (unsigned c = 0; c < 0x80; ++c) {
      t->decode[c] = c;
      t->encode[c] = static_cast<std::uint16_t>(c);
    }
    // 0x80 is the one single byte above ASCII that CP936 assigns (the euro sign); it goes
    // first so that the euro encodes to it. 0xFF starts nothing (iconv's U+3000 is not kept).
    const unsigned char euro = 0x80;
    char32_t ch = 0;
    if (IconvOne(cd, &euro, 1, &ch) && ch <= 0xFFFF) {
      t->decode[0x80] = ch;
      t->encode[ch] = 0x80;
    }
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
        if (trail == 0x7F) continue;
        const unsigned char pair[2] = {static_cast<unsigned char>(lead),
                                       static_cast<unsigned char>(trail)};
        if (!IconvOne(cd, pair, 2, &ch) || ch == 0 || ch > 0xFFFF) continue;
        const unsigned code = lead << 8 | trail;
        t->decode[code] = ch;
        if (t->encode[ch] == 0) t->encode[ch] = static_cast<std::uint16_t>(code);
      }
    }
    iconv_close(cd);
    t->ok = true;
    return t;
  }();
  return *tables;
}

bool IsGbkLead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
bool IsGbkTrail(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

// Resolves the aliases to a real code page; 0 when the page is not supported.
UINT Resolve(UINT codePage) {
  if (codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP) {
    codePage = g_ansiCodePage.load(std::memory_order_relaxed);
  }
  if (codePage == CP_UTF8) return codePage;
  if (codePage == 936 && Gbk().ok) return codePage;
  return 0;
}

// Appends the characters of UTF-8 bytes; false (and stops) at the first invalid part when
// `strict`, else each maximal invalid part becomes U+FFFD.
bool DecodeUtf8(const unsigned char* s, size_t n, bool strict, std::wstring& out) {
  size_t i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      out.push_back(static_cast<wchar_t>(b));
      ++i;
      continue;
    }
    int need = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the first continuation byte
    char32_t cp = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      cp = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;  // no overlong forms
      if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      cp = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    }
    size_t j = i + 1;
    bool valid = need > 0;
    for (int k = 0; valid && k < need; ++k, ++j) {
      const unsigned char c = j < n ? s[j] : 0;
      const unsigned char min = k == 0 ? lo : 0x80, max = k == 0 ? hi : 0xBF;
      if (j >= n || c < min || c > max) {
        valid = false;
        break;
      }
      cp = cp << 6 | (c & 0x3F);
    }
    if (!valid) {
      if (strict) return false;
      out.push_back(static_cast<wchar_t>(kReplacement));
      i = j > i + 1 ? j : i + 1;
      continue;
    }
    out.push_back(static_cast<wchar_t>(cp));
    i = j;
  }
  return true;
}

bool DecodeGbk(const unsigned char* s, size_t n, bool strict, std::wstring& out) {
  const GbkTables& t = Gbk();
  size_t i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    char32_t ch = 0;
    size_t used = 1;
    if (b < 0x80) {
      ch = b;
    } else if (IsGbkLead(b) && i + 1 < n && IsGbkTrail(s[i + 1])) {
      ch = t.decode[b << 8 | s[i + 1]];
      used = 2;  // an unassigned pair is one bad character
    } else {
      ch = t.decode[b];  // 0x80, or 0 for a lone lead byte and 0xFF
    }
    if (ch == 0 && b != 0) {
      if (strict) return false;
      ch = U'?';
    }
    out.push_back(static_cast<wchar_t>(ch));
    i += used;
  }
  return true;
}

// The next character of wide text: a valid surrogate pair is read as one character; a lone
// surrogate or a value outside Unicode answers `bad`.
char32_t NextChar(const wchar_t* w, size_t n, size_t& i, bool& bad) {
  const auto c = static_cast<char32_t>(w[i++]);
  bad = false;
  if (c >= 0xD800 && c <= 0xDBFF && i < n) {
    const auto d = static_cast<char32_t>(w[i]);
    if (d >= 0xDC00 && d <= 0xDFFF) {
      ++i;
      return 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
    }
  }
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) bad = true;
  return c;
}

void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | c >> 6));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | c >> 12));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | c >> 18));
    out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool EncodeUtf8(const wchar_t* w, size_t n, bool strict, std::string& out) {
  size_t i = 0;
  while (i < n) {
    bool bad = false;
    const char32_t c = NextChar(w, n, i, bad);
    if (bad && strict) return false;
    AppendUtf8(bad ? kReplacement : c, out);
  }
  return true;
}

void EncodeGbk(const wchar_t* w, size_t n, const std::string& defaultChar, bool& usedDefault,
               std::string& out) {
  const GbkTables& t = Gbk();
  size_t i = 0;
  while (i < n) {
    bool bad = false;
    const char32_t c = NextChar(w, n, i, bad);
    const std::uint16_t code = !bad && c <= 0xFFFF ? t.encode[c] : 0;
    if (code == 0 && c != 0) {
      out += defaultChar;
      usedDefault = true;
    } else if (code < 0x100) {
      out.push_back(static_cast<char>(code));
    } else {
      out.push_back(static_cast<char>(code >> 8));
      out.push_back(static_cast<char>(code & 0xFF));
    }
  }
}

// The default character of a GBK conversion: the first character of the caller's text.
std::string GbkDefaultChar(LPCSTR given) {
  if (!given) return "?";
  const auto b = static_cast<unsigned char>(given[0]);
  if (IsGbkLead(b) && IsGbkTrail(static_cast<unsigned char>(given[1]))) {
    return std::string(given, 2);
  }
  return std::string(1, given[0]);
}

template <typename Char>
int CopyOut(const std::basic_string<Char>& text, Char* out, int outSize) {
  if (text.size() > static_cast<size_t>(INT_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int needed = static_cast<int>(text.size());
  if (outSize == 0) return needed;
  if (needed > outSize) {
    std::memcpy(out, text.data(), static_cast<size_t>(outSize) * sizeof(Char));
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(out, text.data(), text.size() * sizeof(Char));
  return needed;
}

int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength,
                        LPWSTR wide, int wideSize) {
  if (!multiByte || multiByteLength == 0 || multiByteLength < -1 || wideSize < 0 ||
      (wideSize > 0 && !wide)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const UINT cp = Resolve(codePage);
  if (cp == 0) return Fail(ERROR_INVALID_PARAMETER);
  const DWORD allowed =
      cp == CP_UTF8 ? MB_ERR_INVALID_CHARS
                    : MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
  if ((flags & ~allowed) != 0 ||
      (flags & (MB_PRECOMPOSED | MB_COMPOSITE)) == (MB_PRECOMPOSED | MB_COMPOSITE)) {
    return Fail(ERROR_INVALID_FLAGS);
  }
  const size_t n =
      multiByteLength == -1 ? std::strlen(multiByte) + 1 : static_cast<size_t>(multiByteLength);
  const bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(multiByte);
  std::wstring text;
  text.reserve(n);
  const bool ok =
      cp == CP_UTF8 ? DecodeUtf8(bytes, n, strict, text) : DecodeGbk(bytes, n, strict, text);
  if (!ok) return Fail(ERROR_NO_UNICODE_TRANSLATION);
  return CopyOut(text, wide, wideSize);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR multiByte,
                        int multiByteSize, LPCSTR defaultChar, BOOL* usedDefaultChar) {
  if (!wide || wideLength == 0 || wideLength < -1 || multiByteSize < 0 ||
      (multiByteSize > 0 && !multiByte)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const UINT cp = Resolve(codePage);
  if (cp == 0) return Fail(ERROR_INVALID_PARAMETER);
  const size_t n = wideLength == -1 ? std::wcslen(wide) + 1 : static_cast<size_t>(wideLength);
  std::string text;
  text.reserve(n * 2);
  if (cp == CP_UTF8) {
    if ((flags & ~WC_ERR_INVALID_CHARS) != 0) return Fail(ERROR_INVALID_FLAGS);
    if (defaultChar || usedDefaultChar) return Fail(ERROR_INVALID_PARAMETER);
    if (!EncodeUtf8(wide, n, (flags & WC_ERR_INVALID_CHARS) != 0, text)) {
      return Fail(ERROR_NO_UNICODE_TRANSLATION);
    }
  } else {
    const DWORD allowed =
        WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_NO_BEST_FIT_CHARS;
    if ((flags & ~allowed) != 0) return Fail(ERROR_INVALID_FLAGS);
    bool used = false;
    EncodeGbk(wide, n, GbkDefaultChar(defaultChar), used, text);
    if (usedDefaultChar) *usedDefaultChar = used ? TRUE : FALSE;
  }
  return CopyOut(text, multiByte, multiByteSize);
}

UINT GetACP() { return g_ansiCodePage.load(std::memory_order_relaxed); }
UINT GetOEMCP() { return GetACP(); }

bool SetAnsiCodePage(UINT codePage) {
  if (codePage != 936 && codePage != CP_UTF8) return false;
  g_ansiCodePage.store(codePage, std::memory_order_relaxed);
  return true;
}

std::wstring FromCodePage(UINT codePage, const std::string& bytes) {
  std::wstring text;
  const UINT cp = Resolve(codePage);
  if (cp == 0 || bytes.empty()) return text;
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  if (cp == CP_UTF8) {
    DecodeUtf8(s, bytes.size(), false, text);
  } else {
    DecodeGbk(s, bytes.size(), false, text);
  }
  return text;
}

std::string ToCodePage(UINT codePage, const std::wstring& wide) {
  std::string text;
  const UINT cp = Resolve(codePage);
  if (cp == 0 || wide.empty()) return text;
  if (cp == CP_UTF8) {
    EncodeUtf8(wide.data(), wide.size(), false, text);
  } else {
    bool used = false;
    EncodeGbk(wide.data(), wide.size(), "?", used, text);
  }
  return text;
}

std::wstring Utf8ToWide(const std::string& utf8) { return FromCodePage(CP_UTF8, utf8); }
std::string WideToUtf8(const std::wstring& wide) { return ToCodePage(CP_UTF8, wide); }

// ---- Character sets of fonts ----

namespace {

struct CharsetEntry {
  UINT charset;
  UINT codePage;
  int signatureBit;  // in FONTSIGNATURE::fsCsb[0]
};

constexpr CharsetEntry kCharsets[] = {
    {ANSI_CHARSET, 1252, 0},   {EASTEUROPE_CHARSET, 1250, 1},  {RUSSIAN_CHARSET, 1251, 2},
    {GREEK_CHARSET, 1253, 3},  {TURKISH_CHARSET, 1254, 4},     {HEBREW_CHARSET, 1255, 5},
    {ARABIC_CHARSET, 1256, 6}, {BALTIC_CHARSET, 1257, 7},      {VIETNAMESE_CHARSET, 1258, 8},
    {THAI_CHARSET, 874, 16},   {SHIFTJIS_CHARSET, 932, 17},    {GB2312_CHARSET, 936, 18},
    {HANGUL_CHARSET, 949, 19}, {CHINESEBIG5_CHARSET, 950, 20}, {JOHAB_CHARSET, 1361, 21},
    {SYMBOL_CHARSET, 42, 31},
};

}  // namespace

int GetTextCharset(HDC) {
  return GetACP() == 936 ? static_cast<int>(GB2312_CHARSET) : static_cast<int>(DEFAULT_CHARSET);
}

BOOL TranslateCharsetInfo(DWORD* source, CHARSETINFO* info, DWORD flags) {
  if (!info || (flags != TCI_SRCCHARSET && flags != TCI_SRCCODEPAGE)) return FALSE;
  const auto value = static_cast<UINT>(reinterpret_cast<std::uintptr_t>(source));
  for (const CharsetEntry& entry : kCharsets) {
    if ((flags == TCI_SRCCHARSET ? entry.charset : entry.codePage) != value) continue;
    *info = CHARSETINFO{};
    info->ciCharset = entry.charset;
    info->ciACP = entry.codePage;
    info->fs.fsCsb[0] = 1u << entry.signatureBit;
    return TRUE;
  }
  return FALSE;
}

}  // namespace win
