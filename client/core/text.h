// Text encodings and string helpers.
//
// Text inside the client is std::wstring (where the names below say "CString" they mean a
// wide string as well). At its borders the client meets three byte encodings: GBK (code page
// 936) for SQL text, request addresses, POST bodies and the output of the Codec tools; UTF-8
// for reply bodies, JSON signatures and cookies; and the layer's ANSI code page (936 unless
// changed, see platform/codepage.h) for a few file and cookie texts.
//
// The "runtime" conversions (WideToMb, MbToWide, RuntimeWideToMb) stand for the C runtime's
// multibyte functions: they follow a process-wide runtime locale that starts as "C" (bytes
// and characters 0 to 255 map to each other one to one) and becomes "chs" (GBK) the first time
// WideToMb runs, for good. Every caller switches it to the same value, so the switch is safe
// from any thread.
//
// Conversions never fail: input that cannot be converted becomes "?" (GBK, ANSI) or U+FFFD
// (UTF-8) character by character, and the rest of the text is kept. The exception is WideToMb,
// the conversion of what goes to the site: a text that GBK cannot write whole becomes "", so
// that it never goes out as a different text (a "?" in an address starts a query string).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace core {

// ---- Conversions ----

// UTF-8 up to the first zero byte.
std::wstring Utf8ToWide(const std::string& utf8);
std::string WideToUtf8(const std::wstring& wide);
// The layer's ANSI code page.
std::string WideToAnsi(const std::wstring& wide);
std::string AnsiToUtf8(const std::string& ansi);
// Characters missing from the ANSI code page become "?".
std::string Utf8ToAnsi(const std::string& utf8);

// Switches the runtime locale to "chs", then converts with it (GBK), up to the first zero;
// "" when a character of the text is one GBK cannot write.
std::string WideToMb(const std::wstring& wide);
// The same, telling such a text (false, `bytes` empty) from an empty one (true).
bool TryWideToMb(const std::wstring& wide, std::string& bytes);
inline std::string WideToMbString(const std::wstring& wide) { return WideToMb(wide); }
// The runtime's conversion in its current locale, up to the first zero byte.
std::wstring MbToWide(const std::string& bytes);
inline std::wstring MbToWideString(const std::string& bytes) { return MbToWide(bytes); }
// The runtime's wide-to-byte conversion in its current locale without switching it: what a
// wide text written to a text file becomes. In the "C" locale a character above 255 is "?".
std::string RuntimeWideToMb(const std::wstring& wide);
bool RuntimeLocaleIsChs();
// Puts the runtime locale back to "C" (tests only).
void ResetRuntimeLocaleForTesting();

// GBK bytes to a wide text; a null pointer or a count of 0 leaves `target` unchanged.
void GbkToCString(const char* bytes, std::size_t count, std::wstring& target);
std::wstring StdToCString(const std::string& gbk);
std::string CStringToStd(const std::wstring& text);
// A new zero-filled buffer of 2 * length + 1 bytes holding the GBK text; null for "".
std::unique_ptr<char[]> CStringToGbk(const std::wstring& text);
// Bytes of the text in the ANSI code page.
std::size_t AnsiLength(const std::wstring& text);

// A new array of count + 1 zero characters, or null when memory is exhausted.
wchar_t* AllocZeroedWideBuffer(std::size_t count);
// Frees such an array and sets the holder to null.
void FreeWideBuffer(wchar_t*& buffer);

// A file path as the system takes it: UTF-8, with the bytes of a name that is not valid UTF-8
// kept as they were read (platform/file.h).
std::string PathToOs(const std::wstring& path);

// ---- URL encoding ----

// Keeps ASCII letters and digits; every other byte becomes "%" and two upper-case hex digits.
std::string UrlEncode(const std::string& bytes);
// The text's GBK bytes, URL-encoded.
std::wstring UrlEncodeCString(const std::wstring& text);
std::string UrlEncodeToString(const std::wstring& text);
// "%" and the two characters after it become the byte their hex digits (either case) spell,
// "+" a blank. When the two are not hex digits, the three characters are copied as they
// stand; a "%" with fewer than two characters after it is copied as well.
std::string UrlDecode(const std::string& text);
// As UrlDecode (the site writes upper-case escapes; lower-case ones decode all the same).
std::string UrlDecodeUpperHex(const std::string& text);
// URL-decodes at most 4095 bytes and accepts the result only when it is valid UTF-8 whose
// non-ASCII characters are all three bytes long (the Chinese range); then `ansi` receives the
// text in the ANSI code page and the answer is true. Otherwise `ansi` is untouched.
bool DecodeUrlUtf8ToAnsi(const std::string& text, std::string& ansi);
// The same, with the result as wide text read as GBK.
bool DecodeUrlUtf8ToCString(const std::string& text, std::wstring& out);

// ---- Splitting and extraction ----

// An empty text leaves `list` as it was; otherwise `list` receives the pieces between the
// separators, left to right, empty pieces included. An empty separator finds nothing: the
// whole text is the one piece.
void SplitWide(std::vector<std::wstring>& list, const std::wstring& text,
               const std::wstring& separator);
void SplitNarrow(std::vector<std::string>& list, const std::string& text,
                 const std::string& separator);
// Appends the non-empty pieces between "|" characters.
void SplitByBar(const std::wstring& text, std::vector<std::wstring>& list);
// When source, key and terminator are non-empty and the key occurs in the source, `output`
// becomes the text after the key's first occurrence up to the next terminator (or the end).
// Otherwise `output` is left as it was.
void ExtractValue(const std::wstring& terminator, const std::wstring& key, std::wstring& output,
                  const std::wstring& source);
// Removes every blank, tab, line feed and carriage return.
void RemoveBlanks(std::wstring& text);
// An optional "-", optional blanks, then a run of digits without "." or ",": "12ab" is
// numeric, "1.5" and "" are not.
bool IsNumeric(const std::wstring& text);

}  // namespace core
