#include "platform/debug.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace win {
namespace {

TEST(DebugOutputTest, TextReachesTheSinkAsUtf8AndStderrOnlyWhenSwitchedOn) {
  std::vector<std::string> received;
  DebugSink previous = SetDebugSink([&](const std::string& text) { received.push_back(text); });
  OutputDebugStringW(L"parse error \u6d4b\r\n");
  OutputDebugStringA("narrow \xb2\xe2");  // GBK bytes pass as they stand
  OutputDebugString(static_cast<LPCWSTR>(nullptr));
  SetDebugSink(previous);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0], "parse error \xe6\xb5\x8b\r\n");
  EXPECT_EQ(received[1], "narrow \xb2\xe2");

  const bool wasEnabled = DebugOutputEnabled();
  for (bool enabled : {false, true}) {
    SetDebugOutputEnabled(enabled);
    testing::internal::CaptureStderr();
    OutputDebugString(L"to the console");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), enabled ? "to the console" : "");
  }
  SetDebugOutputEnabled(wasEnabled);
}

}  // namespace
}  // namespace win
