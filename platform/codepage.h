// Code pages: MultiByteToWideChar and WideCharToMultiByte for UTF-8, GBK (936) and the
// layer's ANSI code page.
//
// Supported code pages: CP_UTF8 (65001), 936 (GBK, the Windows variant: 0x80 is the euro sign),
// and the aliases CP_ACP, CP_OEMCP and CP_THREAD_ACP, which all mean the ANSI code page of this
// layer (`SetAnsiCodePage`, 936 unless changed). Any other code page fails with
// ERROR_INVALID_PARAMETER. The GBK table is glibc's iconv "CP936", read once on first use; the
// locales of this machine cannot give GBK, so the C runtime's multibyte functions never serve.
//
// Calling rules, as on Windows:
// - An input length of -1 means "up to and including the terminating zero", and the output
//   then includes the zero too; an explicit length converts exactly that many units, zeros
//   included, and adds no terminator. A length of 0 fails with ERROR_INVALID_PARAMETER.
// - An output size of 0 asks for the size needed (nothing is written); an output that is too
//   small fails with ERROR_INSUFFICIENT_BUFFER and answers 0 (the buffer may hold a part).
// - The answer is the number of units written (or needed); 0 means failure, see GetLastError.
//
// What cannot be converted:
// - A character that GBK lacks becomes the default character, "?" (or the first character of
//   lpDefaultChar) and sets *lpUsedDefaultChar; the rest of the text converts normally. There
//   is no "best fit" mapping: every missing character becomes the default character.
// - Invalid UTF-8 (a stray continuation byte, a cut sequence, an overlong form, an encoded
//   surrogate, a value above U+10FFFF) becomes U+FFFD, one for each maximal invalid part, as
//   Windows does; invalid GBK (a lead byte without a valid trail byte, an unassigned pair or a
//   byte that starts nothing, such as 0xFF) becomes "?", and a trail byte that is not one is
//   read again on its own, so the ASCII after a broken lead byte survives. With
//   MB_ERR_INVALID_CHARS either fails the call with ERROR_NO_UNICODE_TRANSLATION instead.
// - A lone surrogate in wide text becomes U+FFFD in UTF-8 (WC_ERR_INVALID_CHARS fails instead)
//   and "?" in GBK.
//
// How it differs from Windows:
// - wchar_t is 32-bit here: wide text holds one unit per character (UTF-32), so a character
//   beyond U+FFFF counts 1 where Windows counts 2 UTF-16 units. A valid surrogate pair found in
//   wide text is still read as the one character it encodes.
// - GBK's user-defined areas (0xAAA1-0xAFFE, 0xF8A1-0xFEFE, 0xA140-0xA7A0), which Windows maps
//   to private-use characters, are not in glibc's table and read as invalid.
// - Flags other than MB_ERR_INVALID_CHARS (and MB_PRECOMPOSED, WC_NO_BEST_FIT_CHARS and the
//   other composition flags for 936, which are accepted and ignored) fail with
//   ERROR_INVALID_FLAGS; CP_UTF8 accepts only the two error flags, as on Windows.
#pragma once

#include <string>

#include "platform/wintypes.h"

namespace win {

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD MB_PRECOMPOSED = 0x00000001;
constexpr DWORD MB_COMPOSITE = 0x00000002;
constexpr DWORD MB_USEGLYPHCHARS = 0x00000004;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;

constexpr DWORD WC_DISCARDNS = 0x00000010;
constexpr DWORD WC_SEPCHARS = 0x00000020;
constexpr DWORD WC_DEFAULTCHAR = 0x00000040;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;
constexpr DWORD WC_COMPOSITECHECK = 0x00000200;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength,
                        LPWSTR wide, int wideSize);

// lpDefaultChar and lpUsedDefaultChar must be null for CP_UTF8 (ERROR_INVALID_PARAMETER).
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR multiByte,
                        int multiByteSize, LPCSTR defaultChar, BOOL* usedDefaultChar);

// The ANSI code page of the layer (936 by default). SetAnsiCodePage accepts 936 and 65001 and
// answers false, changing nothing, for any other value. Process-wide, safe from any thread.
UINT GetACP();
UINT GetOEMCP();
bool SetAnsiCodePage(UINT codePage);

// ---- Character sets of fonts ----
//
// A font's character set (GetTextCharset of a device context) and the code page it stands for
// (TranslateCharsetInfo). There are no fonts here: every device context, the screen's
// (GetDC(nullptr)) included, answers the character set of the layer's ANSI code page,
// GB2312_CHARSET (134) for 936 and DEFAULT_CHARSET (1), which stands for no code page, for
// UTF-8.

constexpr UINT ANSI_CHARSET = 0;
constexpr UINT DEFAULT_CHARSET = 1;
constexpr UINT SYMBOL_CHARSET = 2;
constexpr UINT SHIFTJIS_CHARSET = 128;
constexpr UINT HANGUL_CHARSET = 129;
constexpr UINT JOHAB_CHARSET = 130;
constexpr UINT GB2312_CHARSET = 134;
constexpr UINT CHINESEBIG5_CHARSET = 136;
constexpr UINT GREEK_CHARSET = 161;
constexpr UINT TURKISH_CHARSET = 162;
constexpr UINT VIETNAMESE_CHARSET = 163;
constexpr UINT HEBREW_CHARSET = 177;
constexpr UINT ARABIC_CHARSET = 178;
constexpr UINT BALTIC_CHARSET = 186;
constexpr UINT RUSSIAN_CHARSET = 204;
constexpr UINT THAI_CHARSET = 222;
constexpr UINT EASTEUROPE_CHARSET = 238;

// What the source of TranslateCharsetInfo is: a character set value, a code page, or (not
// offered here: there are no fonts) a font signature.
constexpr DWORD TCI_SRCCHARSET = 1;
constexpr DWORD TCI_SRCCODEPAGE = 2;
constexpr DWORD TCI_SRCFONTSIG = 3;

struct FONTSIGNATURE {
  DWORD fsUsb[4];
  DWORD fsCsb[2];  // code page bits: 1252 bit 0, ..., 936 bit 18, ..., symbol bit 31
};

struct CHARSETINFO {
  UINT ciCharset;
  UINT ciACP;
  FONTSIGNATURE fs;
};

struct HDC__;
using HDC = HDC__*;

// The character set of the font selected into `dc` (see above); any dc, also null, answers.
int GetTextCharset(HDC dc);
// As on Windows, `source` carries the value itself: (DWORD*)(UINT_PTR)134 with TCI_SRCCHARSET,
// (DWORD*)(UINT_PTR)936 with TCI_SRCCODEPAGE. Fills `info` and answers TRUE for a character set
// or code page of the Windows table (GB2312_CHARSET <-> 936, ANSI_CHARSET <-> 1252, ...);
// FALSE, `info` untouched, for one outside it (DEFAULT_CHARSET among them), a null `info` or
// another flag.
BOOL TranslateCharsetInfo(DWORD* source, CHARSETINFO* info, DWORD flags);

// Whole-string conversions over the two calls above: the text's full length is converted
// (embedded zeros included), invalid input is replaced as described above, and an unsupported
// code page answers an empty string.
std::wstring Utf8ToWide(const std::string& utf8);
std::string WideToUtf8(const std::wstring& wide);
std::string ToCodePage(UINT codePage, const std::wstring& wide);
std::wstring FromCodePage(UINT codePage, const std::string& bytes);

}  // namespace win
