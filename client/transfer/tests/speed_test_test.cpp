// The speed test's choice of the upload host on scripted speeds.
#include "client/transfer/speed_test.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/transfer/tests/upload_task_support.h"

namespace transfer {
namespace {

TEST(SpeedTestChoice, StrictlyFasterWinsAndAFastEnoughHostEndsTheTrials) {
  struct Case {
    const char* name;
    std::vector<std::wstring> hosts;
    std::vector<double> speeds;  // per host, in order
    std::int64_t size;
    std::int64_t budget;
    int best;
    std::size_t tested;
  };
  const std::vector<std::wstring> three = {L"a", L"b", L"c"};
  const Case cases[] = {
      // 5,000,000 bytes at 100,000 bytes/s take 50 s, at most 2 × 3 × 10 s: done at once.
      {"a small file ends after the first host",
       three,
       {100000, 300000, 200000},
       5000000,
       10,
       0,
       1},
      {"a large file tests them all", three, {100000, 300000, 200000}, 2000000000, 10, 1, 3},
      {"equal speeds keep the earlier host", three, {200000, 200000, 100000}, 2000000000, 10, 0, 3},
      {"no speed anywhere", three, {0, 0, -1}, 2000000000, 10, -1, 3},
      {"a host without a speed does not end the trials", three, {0, 100000, 0}, 5000000, 10, 1, 2},
      {"an empty host is skipped", {L"", L"b"}, {999, 100000}, 5000000, 10, 1, 1},
      {"no host", {}, {}, 5000000, 10, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::wstring> asked;
    const SpeedTestChoice choice = ChooseUploadHost(
        c.hosts, c.size, c.budget,
        [&](std::size_t index, const std::wstring& host) {
          asked.push_back(host);
          return c.speeds[index];
        },
        nullptr);
    EXPECT_EQ(choice.best, c.best);
    EXPECT_EQ(choice.tested, c.tested);
    EXPECT_EQ(asked.size(), c.tested);
    if (c.best >= 0) {
      EXPECT_EQ(choice.speed, c.speeds[static_cast<std::size_t>(c.best)]);
    }
  }
}

TEST(SpeedTestChoice, EveryTrialIsLogged) {
  testing::TaskFolders folders;
  win::ManualClock clock;  // the trials' seconds stay 0
  win::ScopedClock useClock(clock);
  core::TaskLog log;
  ASSERT_TRUE(log.Open(folders.WidePath("speed.log")));
  ChooseUploadHost(
      {L"", L"slow:21", L"fast:21"}, 2000000000, 10,
      [](std::size_t index, const std::wstring&) { return index == 1 ? 0.0 : 2.5; }, &log);
  log.CloseFile();
  const std::string text = testing::ReadBytes(folders.Path("speed.log"));
  EXPECT_NE(text.find("Index 0 IP is NULL, Skip This One.\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Server:slow:21\tCheckTime: 0\tNo Speed, Skip To Next.\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Server:fast:21\tCheckTime: 0\tAVG Speed:2.500000\t\r\n"), std::string::npos)
      << text;
}

}  // namespace
}  // namespace transfer
