#include "client/core/task_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <ctime>
#include <sstream>
#include <string>
#include <thread>

#include "client/core/text.h"
#include "platform/sync.h"
#include "platform/tests/test_support.h"

namespace core {
namespace {

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Takes one line prefix "[dd:dd:dd:dddd]\t" off the front of `text`; false when there is none.
bool TakePrefix(std::string& text) {
  static const char kShape[] = "[00:00:00:0000]\t";
  const std::size_t n = sizeof kShape - 1;
  if (text.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const bool digit = kShape[i] == '0';
    if (digit ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != kShape[i]) {
      return false;
    }
  }
  text.erase(0, n);
  return true;
}

TEST(TaskLog, PrefixIsLocalTimeWithFourDigitMilliseconds) {
  // 2026-03-04 05:06:07.045 local time.
  std::tm local = {};
  local.tm_year = 126;
  local.tm_mon = 2;
  local.tm_mday = 4;
  local.tm_hour = 5;
  local.tm_min = 6;
  local.tm_sec = 7;
  local.tm_isdst = -1;
  const auto wall =
      std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(45);
  win::ManualClock clock(wall);
  win::ScopedClock use(clock);

  qiro_test::TempFolder dir;
  TaskLog log;
  ASSERT_TRUE(log.Open(Wide(dir / "a.log")));
  log.Print(L"Start upload %ls, size %lld\r\n", L"/v/a.mp4", 1234567890123LL);
  EXPECT_EQ(qiro_test::ReadFile(dir / "a.log"),
            "[05:06:07:0045]\tStart upload /v/a.mp4, size 1234567890123\r\n");

  win::SYSTEMTIME t;
  t.wHour = 23;
  t.wMinute = 59;
  t.wSecond = 9;
  t.wMilliseconds = 999;
  EXPECT_EQ(FormatLogPrefix(t), "[23:59:09:0999]\t");
}

TEST(TaskLog, OpenCloseAndLongTexts) {
  qiro_test::TempFolder dir;
  TaskLog log;
  log.Print(L"not open\r\n");  // nothing, no failure
  ASSERT_TRUE(log.Open(Wide(dir / "first.log")));
  ASSERT_TRUE(log.Open(Wide(dir / "second.log")));  // keeps the first file
  log.Print(L"%ls", std::wstring(4095, L'x').c_str());
  log.Print(L"%ls", std::wstring(4096, L'y').c_str());  // too long: the prefix alone
  log.Print(L"%ls", L"");                               // empty: the prefix alone
  log.CloseFile();
  log.Print(L"closed\r\n");
  ASSERT_TRUE(log.Open(Wide(dir / "first.log")));  // reopening appends
  log.Print(L"again\r\n");
  log.Close();

  std::string text = qiro_test::ReadFile(dir / "first.log");
  EXPECT_FALSE(std::filesystem::exists(dir / "second.log"));
  ASSERT_TRUE(TakePrefix(text));
  EXPECT_EQ(text.substr(0, 4096), std::string(4095, 'x') + "[");
  text.erase(0, 4095);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(TakePrefix(text)) << i;
  EXPECT_EQ(text, "again\r\n");

  TaskLog bad;
  EXPECT_FALSE(bad.Open(Wide(dir / "no/such/folder.log")));
  EXPECT_FALSE(bad.Open(Wide(dir.path())));
}

TEST(TaskLog, ChineseNamesFollowTheRuntimeLocale) {
  qiro_test::TempFolder dir;
  TaskLog log;
  ASSERT_TRUE(log.Open(Wide(dir / "c.log")));
  WideToMb(L"");  // the HTTP client's first conversion switches the runtime to GBK
  log.Print(L"file %ls\r\n", L"\u4e0a\u4f20.mp4");
  log.Close();
  const std::string text = qiro_test::ReadFile(dir / "c.log");
  EXPECT_NE(text.find("file \xc9\xcf\xb4\xab.mp4\r\n"), std::string::npos);
  ResetRuntimeLocaleForTesting();
}

// Two threads write while a third closes and reopens the file: every line is whole.
TEST(TaskLog, ConcurrentWritersAndCloseNeverMixALine) {
  qiro_test::TempFolder dir;
  const std::wstring path = Wide(dir / "m.log");
  TaskLog log;
  ASSERT_TRUE(log.Open(path));
  std::atomic<bool> reopened{false};
  // Each writer goes on past its 300 lines until the reopening is over, and writes one line
  // after it: a preempted closer could otherwise leave the file closed for every line.
  auto writer = [&](const wchar_t* who) {
    for (int i = 0;; ++i) {
      const bool last = i >= 300 && reopened.load();
      log.Print(L"%ls line %d of a step\r\n", who, i);
      if (last) break;
    }
  };
  std::thread a(writer, L"worker"), b(writer, L"speedtest");
  std::thread c([&] {
    for (int i = 0; i < 50; ++i) {
      log.CloseFile();
      log.Open(path);
    }
    reopened = true;
  });
  a.join();
  b.join();
  c.join();
  log.Close();

  std::istringstream lines(qiro_test::ReadFile(dir / "m.log"));
  int count = 0;
  for (std::string l; std::getline(lines, l); ++count) {
    std::string rest = l;
    ASSERT_TRUE(TakePrefix(rest)) << l;
    const std::size_t words = rest.find(" line ");
    ASSERT_NE(words, std::string::npos) << l;
    const std::string who = rest.substr(0, words);
    EXPECT_TRUE(who == "worker" || who == "speedtest") << l;
    EXPECT_EQ(rest.substr(rest.size() - 11), " of a step\r") << l;
  }
  EXPECT_GT(count, 0);
}

TEST(TaskLog, LogNamePartDropsPathSeparators) {
  EXPECT_EQ(LogNamePart(L"../../etc/passwd"), L"....etcpasswd");
  EXPECT_EQ(LogNamePart(L"v_abc-d"), L"v_abc-d");
  EXPECT_EQ(LogNamePart(L"a\\b/c"), L"abc");
}

}  // namespace
}  // namespace core
