#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using win::CP_ACP;
using win::CP_UTF8;

std::wstring Decode(win::UINT cp, const std::string& bytes, win::DWORD flags = 0) {
  const int n =
      win::MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  if (n > 0)
    win::MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(),
                             n);
  return out;
}

TEST(CodePage, GbkRoundTripOfChineseText) {
  const std::wstring text = L"上传视频到相册，《测试》a-b.txt 1€";
  const std::string gbk = win::ToCodePage(936, text);
  EXPECT_EQ(gbk.substr(0, 4), "\xC9\xCF\xB4\xAB");  // 上传
  EXPECT_EQ(gbk.back(), '\x80');                    // the euro sign is one byte in CP936
  EXPECT_EQ(win::FromCodePage(936, gbk), text);
  EXPECT_EQ(Decode(936, gbk), text);
  EXPECT_EQ(win::Utf8ToWide(win::WideToUtf8(text)), text);
}

TEST(CodePage, CharacterOutsideGbkBecomesQuestionMarkAndKeepsTheRest) {
  const std::wstring text = L"中\U0001F600文한!";
  win::BOOL used = win::FALSE;
  char buf[32] = {};
  int n = win::WideCharToMultiByte(936, 0, text.c_str(), -1, buf, sizeof buf, nullptr, &used);
  EXPECT_EQ(std::string(buf), "\xD6\xD0?\xCE\xC4?!");
  EXPECT_EQ(n, 8);  // 中, ?, 文, ?, ! and the zero: 2 + 1 + 2 + 1 + 1 + 1 bytes
  EXPECT_TRUE(used);

  n = win::WideCharToMultiByte(936, 0, L"ok", 2, buf, sizeof buf, "*", &used);
  EXPECT_EQ(n, 2);
  EXPECT_FALSE(used);
  n = win::WideCharToMultiByte(936, win::WC_NO_BEST_FIT_CHARS, L"a\U0001F600", 2, buf, sizeof buf,
                               "*", &used);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "a*");
  EXPECT_TRUE(used);
  EXPECT_EQ(win::ToCodePage(936, L"x\xD800y"), "x?y");  // a lone surrogate too
}

TEST(CodePage, InvalidInputIsReplacedOrRefused) {
  struct Case {
    win::UINT cp;
    std::string bytes;
    std::wstring expected;
  };
  const std::vector<Case> cases = {
      {CP_UTF8, "a\x80z", L"a\xFFFDz"},    // stray continuation byte
      {CP_UTF8, "a\xE4\xB8", L"a\xFFFD"},  // cut sequence: one replacement
      {CP_UTF8,
       "\xE4\xB8"
       "b",
       L"\xFFFD"
       L"b"},                                                      // the byte after it survives
      {CP_UTF8, "\xC0\xAF", L"\xFFFD\xFFFD"},                      // overlong '/'
      {CP_UTF8, "\xED\xA0\x80", L"\xFFFD\xFFFD\xFFFD"},            // encoded surrogate
      {CP_UTF8, "\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"},  // above U+10FFFF
      {CP_UTF8, "\xF0\x9F\x98\x80", L"\U0001F600"},                // valid: one wide unit
      {936, "\x81", L"?"},                                         // lead byte at the end
      {936,
       "\x81"
       "!",
       L"?!"},  // lead byte before ASCII
      {936,
       "\xD7\xFA"
       "b",
       L"?b"},  // unassigned pair: one '?'
      {936,
       "\xFF"
       "c",
       L"?c"},                                                  // starts nothing
      {936, std::string("a\0b", 3), std::wstring(L"a\0b", 3)},  // zeros are characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(Decode(c.cp, c.bytes), c.expected);
    const bool valid = c.expected.find(L'\xFFFD') == std::wstring::npos &&
                       c.expected.find(L'?') == std::wstring::npos;
    win::SetLastError(0);
    const int n = win::MultiByteToWideChar(c.cp, win::MB_ERR_INVALID_CHARS, c.bytes.data(),
                                           static_cast<int>(c.bytes.size()), nullptr, 0);
    if (valid) {
      EXPECT_EQ(n, static_cast<int>(c.expected.size()));
    } else {
      EXPECT_EQ(n, 0);
      EXPECT_EQ(win::GetLastError(), win::ERROR_NO_UNICODE_TRANSLATION);
    }
  }
  // Wide text with a lone surrogate: U+FFFD in UTF-8, or a refusal on request.
  EXPECT_EQ(win::WideToUtf8(L"a\xDC00"), "a\xEF\xBF\xBD");
  EXPECT_EQ(win::WideToUtf8(L"\xD83D\xDE00"), "\xF0\x9F\x98\x80");  // a pair is one character
  EXPECT_EQ(win::WideCharToMultiByte(CP_UTF8, win::WC_ERR_INVALID_CHARS, L"a\xDC00", -1, nullptr, 0,
                                     nullptr, nullptr),
            0);
  EXPECT_EQ(win::GetLastError(), win::ERROR_NO_UNICODE_TRANSLATION);
}

TEST(CodePage, SizeQueriesTerminatorsAndSmallBuffers) {
  const char* utf8 = "\xE4\xB8\xAD\xE6\x96\x87";                             // 中文
  EXPECT_EQ(win::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0), 3);  // with the zero
  EXPECT_EQ(win::MultiByteToWideChar(CP_UTF8, 0, utf8, 6, nullptr, 0), 2);   // without it
  EXPECT_EQ(win::WideCharToMultiByte(936, 0, L"中文", -1, nullptr, 0, nullptr, nullptr), 5);
  EXPECT_EQ(win::WideCharToMultiByte(CP_UTF8, 0, L"中文", 2, nullptr, 0, nullptr, nullptr), 6);

  wchar_t wide[3] = {L'x', L'x', L'x'};
  EXPECT_EQ(win::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, 3), 3);
  EXPECT_EQ(std::wstring(wide), L"中文");
  win::SetLastError(0);
  EXPECT_EQ(win::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, 2), 0);
  EXPECT_EQ(win::GetLastError(), win::ERROR_INSUFFICIENT_BUFFER);
  char narrow[4];
  EXPECT_EQ(win::WideCharToMultiByte(936, 0, L"中文", -1, narrow, 4, nullptr, nullptr), 0);
  EXPECT_EQ(win::GetLastError(), win::ERROR_INSUFFICIENT_BUFFER);

  struct Bad {
    const char* what;
    std::function<int()> call;
    win::DWORD error;
  };
  win::BOOL used = win::FALSE;
  const std::vector<Bad> bad = {
      {"zero length", [&] { return win::MultiByteToWideChar(CP_UTF8, 0, utf8, 0, nullptr, 0); },
       win::ERROR_INVALID_PARAMETER},
      {"null input", [] { return win::MultiByteToWideChar(CP_UTF8, 0, nullptr, -1, nullptr, 0); },
       win::ERROR_INVALID_PARAMETER},
      {"size without buffer",
       [&] { return win::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 5); },
       win::ERROR_INVALID_PARAMETER},
      {"unsupported page", [] { return win::MultiByteToWideChar(1252, 0, "a", 1, nullptr, 0); },
       win::ERROR_INVALID_PARAMETER},
      {"UTF-8 flags",
       [] { return win::MultiByteToWideChar(CP_UTF8, win::MB_PRECOMPOSED, "a", 1, nullptr, 0); },
       win::ERROR_INVALID_FLAGS},
      {"UTF-8 default char",
       [&] { return win::WideCharToMultiByte(CP_UTF8, 0, L"a", 1, nullptr, 0, nullptr, &used); },
       win::ERROR_INVALID_PARAMETER},
      {"GBK strict flag",
       [] {
         return win::WideCharToMultiByte(936, win::WC_ERR_INVALID_CHARS, L"a", 1, nullptr, 0,
                                         nullptr, nullptr);
       },
       win::ERROR_INVALID_FLAGS},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    win::SetLastError(0);
    EXPECT_EQ(b.call(), 0);
    EXPECT_EQ(win::GetLastError(), b.error);
  }
}

TEST(CodePage, AnsiCodePageIsALayerSettingDefaulting936) {
  ASSERT_EQ(win::GetACP(), 936u);
  EXPECT_EQ(win::ToCodePage(CP_ACP, L"文"), "\xCE\xC4");
  EXPECT_FALSE(win::SetAnsiCodePage(1252));
  ASSERT_TRUE(win::SetAnsiCodePage(CP_UTF8));
  EXPECT_EQ(win::ToCodePage(CP_ACP, L"文"), "\xE6\x96\x87");
  EXPECT_EQ(win::ToCodePage(win::CP_THREAD_ACP, L"文"), "\xE6\x96\x87");
  ASSERT_TRUE(win::SetAnsiCodePage(936));
  EXPECT_EQ(win::FromCodePage(CP_ACP, "\xCE\xC4"), L"文");
}

// The screen's character set follows the ANSI code page, and translates back to it; the
// client sends that code page as the photo's "charset=".
TEST(CodePage, FontCharsetOfTheAnsiCodePageAndItsTranslation) {
  EXPECT_EQ(win::GetTextCharset(nullptr), static_cast<int>(win::GB2312_CHARSET));
  struct Case {
    win::UINT value;
    win::DWORD flags;
    win::BOOL ok;
    win::UINT charset, codePage;
    win::DWORD signature;
  };
  const Case cases[] = {
      {134, win::TCI_SRCCHARSET, win::TRUE, 134, 936, 1u << 18},
      {936, win::TCI_SRCCODEPAGE, win::TRUE, 134, 936, 1u << 18},
      {0, win::TCI_SRCCHARSET, win::TRUE, 0, 1252, 1u << 0},
      {136, win::TCI_SRCCHARSET, win::TRUE, 136, 950, 1u << 20},
      {win::DEFAULT_CHARSET, win::TCI_SRCCHARSET, win::FALSE, 0, 0, 0},
      {65001, win::TCI_SRCCODEPAGE, win::FALSE, 0, 0, 0},
      {134, win::TCI_SRCFONTSIG, win::FALSE, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    win::CHARSETINFO info{};
    ASSERT_EQ(
        win::TranslateCharsetInfo(
            reinterpret_cast<win::DWORD*>(static_cast<std::uintptr_t>(c.value)), &info, c.flags),
        c.ok);
    EXPECT_EQ(info.ciCharset, c.charset);
    EXPECT_EQ(info.ciACP, c.codePage);
    EXPECT_EQ(info.fs.fsCsb[0], c.signature);
  }
  EXPECT_FALSE(win::TranslateCharsetInfo(reinterpret_cast<win::DWORD*>(std::uintptr_t{134}),
                                         nullptr, win::TCI_SRCCHARSET));
  ASSERT_TRUE(win::SetAnsiCodePage(win::CP_UTF8));
  EXPECT_EQ(win::GetTextCharset(nullptr), static_cast<int>(win::DEFAULT_CHARSET));
  ASSERT_TRUE(win::SetAnsiCodePage(936));
}

}  // namespace
