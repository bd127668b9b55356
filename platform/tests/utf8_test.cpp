#include "platform/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, ConvertsBothWaysAndKeepsUndecodableBytes) {
  struct Case {
    std::string bytes;
    std::wstring text;
  };
  const Case cases[] = {
      {"", L""},
      {"plain/path.mp4", L"plain/path.mp4"},
      {"\xE4\xB8\xAD\xE6\x96\x87", L"中文"},
      {"\xF0\x9F\x98\x80", std::wstring(1, static_cast<wchar_t>(0x1F600))},
      // Bytes that are not UTF-8 (a GBK file name, an overlong form, a cut sequence) survive.
      {"\xD6\xD0", std::wstring{static_cast<wchar_t>(0xDCD6), static_cast<wchar_t>(0xDCD0)}},
      {"\xC0\xAF", std::wstring{static_cast<wchar_t>(0xDCC0), static_cast<wchar_t>(0xDCAF)}},
      {"a\xE4\xB8", std::wstring{L'a', static_cast<wchar_t>(0xDCE4), static_cast<wchar_t>(0xDCB8)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(win::detail::FromUtf8(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(win::detail::ToUtf8(c.text), c.bytes) << c.bytes;
  }
  // Code points UTF-8 cannot carry become U+FFFD.
  const std::wstring bad{static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000)};
  EXPECT_EQ(win::detail::ToUtf8(bad), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
