#include "client/core/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace core {
namespace {

using Pieces = std::vector<std::wstring>;

TEST(Text, GbkConversions) {
  // "上传" is c9 cf b4 ab in GBK.
  EXPECT_EQ(CStringToStd(L"\u4e0a\u4f20"), "\xc9\xcf\xb4\xab");
  EXPECT_EQ(StdToCString("\xc9\xcf\xb4\xab"), L"\u4e0a\u4f20");
  std::wstring kept = L"kept";
  GbkToCString(nullptr, 4, kept);
  GbkToCString("x", 0, kept);
  EXPECT_EQ(kept, L"kept");
  auto buffer = CStringToGbk(L"\u4e0aa");
  ASSERT_TRUE(buffer);
  EXPECT_STREQ(buffer.get(),
               "\xc9\xcf"
               "a");
  EXPECT_FALSE(CStringToGbk(L""));
  EXPECT_EQ(AnsiLength(L"\u4e0aab"), 4u);
  EXPECT_EQ(Utf8ToWide(std::string("ab\0cd", 5)), L"ab");
}

TEST(Text, RuntimeLocaleSwitchesToGbkOnFirstWideToMb) {
  ResetRuntimeLocaleForTesting();
  EXPECT_EQ(MbToWide("\xc9\xcf"), L"\u00c9\u00cf");  // "C": one character per byte
  EXPECT_EQ(RuntimeWideToMb(L"a\u4e0a"), "a?");
  EXPECT_EQ(WideToMb(L"\u4e0ax"), "\xc9\xcfx");
  EXPECT_TRUE(RuntimeLocaleIsChs());
  EXPECT_EQ(MbToWide("\xc9\xcf"), L"\u4e0a");
  EXPECT_EQ(RuntimeWideToMb(L"a\u4e0a"), "a\xc9\xcf");
  ResetRuntimeLocaleForTesting();
}

// What goes to the site never goes out as a different text: a text holding a character that
// GBK cannot write converts to nothing (a "?" in its place would start a query string).
TEST(Text, TextThatGbkCannotWriteConvertsToNothing) {
  const struct {
    std::wstring text;
    bool written;
    const char* bytes;
  } cases[] = {
      {L"http://h/\u4e0a.mp4", true, "http://h/\xc9\xcf.mp4"},
      {L"", true, ""},
      {std::wstring(L"a\0\uac00", 3), true, "a"},  // up to the first zero
      {L"http://h/ni\u00f1o.mp4", false, ""},
      {L"\uac00", false, ""},
      {L"x\U0001F600", false, ""},
      {L"a\xdcff", false, ""},  // a byte of a file name that is not UTF-8
  };
  for (const auto& c : cases) {
    std::string bytes = "before";
    EXPECT_EQ(TryWideToMb(c.text, bytes), c.written) << c.bytes;
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(WideToMb(c.text), c.bytes);
  }
  ResetRuntimeLocaleForTesting();
}

TEST(Text, UrlEncode) {
  // Only ASCII letters and digits stay; blanks, '-', '.', '~', '_' and every GBK byte are
  // escaped with upper-case hex digits.
  EXPECT_EQ(UrlEncodeToString(L"\u4e0a\u4f20 a-b.txt"), "%C9%CF%B4%AB%20a%2Db%2Etxt");
  EXPECT_EQ(UrlEncode("A_z~9"), "A%5Fz%7E9");
  EXPECT_EQ(UrlEncodeCString(L"\u4e0a"), L"%C9%CF");
  EXPECT_EQ(UrlEncode(std::string("\0\xff", 2)), "%00%FF");
}

TEST(Text, UrlDecode) {
  const struct {
    const char* in;
    const char* any;    // UrlDecode
    const char* upper;  // UrlDecodeUpperHex
  } cases[] = {
      {"a+b%2Fc%2fd", "a b/c/d", "a b/c/d"},
      {"%C9%CF", "\xc9\xcf", "\xc9\xcf"},
      // Escapes that are not two hex digits are copied as they stand: no stray or NUL byte,
      // and no read past a final "%".
      {"100%zz", "100%zz", "100%zz"},
      {"%4g%41", "%4gA", "%4gA"},
      {"50%", "50%", "50%"},
      {"x%4", "x%4", "x%4"},
      {"%%41", "%%41", "%%41"},
      {"%+2b", "%+2b", "%+2b"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UrlDecode(c.in), c.any) << c.in;
    EXPECT_EQ(UrlDecodeUpperHex(c.in), c.upper) << c.in;
  }
}

TEST(Text, DecodeUrlUtf8AcceptsOnlyThreeByteUtf8) {
  std::string ansi = "untouched";
  EXPECT_TRUE(DecodeUrlUtf8ToAnsi("%E4%B8%8A%E4%BC%A0+ok", ansi));
  EXPECT_EQ(ansi, "\xc9\xcf\xb4\xab ok");  // the ANSI code page is GBK
  EXPECT_TRUE(DecodeUrlUtf8ToAnsi("plain", ansi));
  EXPECT_EQ(ansi, "plain");
  EXPECT_TRUE(DecodeUrlUtf8ToAnsi("", ansi));
  EXPECT_EQ(ansi, "");

  ansi = "untouched";
  // Two- and four-byte characters are refused, also together (where counting 32-bit wide
  // characters against the byte length would balance them out).
  for (const char* refused :
       {"caf%C3%A9", "%C9%CF%B4%AB", "%F0%9F%98%80", "%E4%B8", "%C3%A9%F0%9F%98%80abc"}) {
    EXPECT_FALSE(DecodeUrlUtf8ToAnsi(refused, ansi)) << refused;
  }
  EXPECT_EQ(ansi, "untouched");

  std::wstring wide = L"untouched";
  EXPECT_TRUE(DecodeUrlUtf8ToCString("%E4%B8%8A", wide));
  EXPECT_EQ(wide, L"\u4e0a");
  EXPECT_FALSE(DecodeUrlUtf8ToCString("caf%C3%A9", wide));
  EXPECT_EQ(wide, L"\u4e0a");
}

TEST(Text, Split) {
  const struct {
    const wchar_t* text;
    const wchar_t* separator;
    Pieces pieces;
  } cases[] = {
      {L"a||b|", L"|", {L"a", L"", L"b", L""}},
      {L"a, b, c", L", ", {L"a", L"b", L"c"}},
      {L"abc", L"|", {L"abc"}},
      {L"aaa", L"aa", {L"", L"a"}},
      {L"a|b", L"", {L"a|b"}},  // an empty separator finds nothing (and cannot loop)
  };
  for (const auto& c : cases) {
    Pieces list = {L"old"};
    SplitWide(list, c.text, c.separator);
    EXPECT_EQ(list, c.pieces) << c.text;
  }
  Pieces list = {L"old"};
  SplitWide(list, L"", L"|");
  EXPECT_EQ(list, Pieces{L"old"});

  std::vector<std::string> narrow;
  SplitNarrow(narrow, "1;2", "");
  EXPECT_EQ(narrow, std::vector<std::string>{"1;2"});
  SplitNarrow(narrow, "1;2;", ";");
  EXPECT_EQ(narrow, (std::vector<std::string>{"1", "2", ""}));
}

TEST(Text, SplitByBar) {
  const struct {
    const wchar_t* text;
    Pieces pieces;
  } cases[] = {
      {L"a||b|", {L"a", L"b"}},
      {L"|/v/1.mp4|/v/2 x.avi", {L"/v/1.mp4", L"/v/2 x.avi"}},
      {L"|||", {}},
      {L"", {}},
      {L"one", {L"one"}},
  };
  for (const auto& c : cases) {
    Pieces list = {L"before"};
    SplitByBar(c.text, list);
    Pieces expected = {L"before"};
    expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
    EXPECT_EQ(list, expected) << c.text;
  }
}

TEST(Text, ExtractValue) {
  const struct {
    const wchar_t* terminator;
    const wchar_t* key;
    const wchar_t* source;
    const wchar_t* output;
  } cases[] = {
      {L"&", L"filesize=", L"a=1&filesize=204&b=2", L"204"},
      {L"&", L"filesize=", L"filesize=204", L"204"},
      {L"&", L"filesize=", L"a=1", L"unchanged"},
      {L"&", L"UpFile=", L"kivoqiro://&UpFile=|/a.mp4|/b.mp4", L"|/a.mp4|/b.mp4"},
      {L"&", L"a=", L"a=&b=1", L""},
      {L"&", L"x=", L"x=1&x=2", L"1"},
      {L"&", L"a&b=", L"x=1&a&b=2&c=3", L"2"},  // the terminator is looked for after the key
      {L"", L"a=", L"a=1", L"unchanged"},
      {L"&", L"", L"a=1", L"unchanged"},
      {L"&", L"a=", L"", L"unchanged"},
  };
  for (const auto& c : cases) {
    std::wstring output = L"unchanged";
    ExtractValue(c.terminator, c.key, output, c.source);
    EXPECT_EQ(output, c.output) << c.source << " / " << c.key;
  }
}

TEST(Text, RemoveBlanksAndIsNumeric) {
  std::wstring text = L" a\tb\r\nc d ";
  RemoveBlanks(text);
  EXPECT_EQ(text, L"abcd");

  for (const wchar_t* yes : {L"1234", L"-7", L"12ab", L"- 5", L" 12", L"007"}) {
    EXPECT_TRUE(IsNumeric(yes)) << yes;
  }
  for (const wchar_t* no : {L"", L"abc", L"1,5", L"3.0", L"-", L"--1"}) {
    EXPECT_FALSE(IsNumeric(no)) << no;
  }
}

TEST(Text, WideBuffers) {
  wchar_t* buffer = AllocZeroedWideBuffer(3);
  ASSERT_NE(buffer, nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(buffer[i], L'\0');
  FreeWideBuffer(buffer);
  EXPECT_EQ(buffer, nullptr);
}

}  // namespace
}  // namespace core
