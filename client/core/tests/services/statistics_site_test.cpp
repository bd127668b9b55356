// The statistics thread against the site emulator's statistics server.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "client/core/net/login_session.h"
#include "client/core/site_config.h"
#include "client/core/statistics.h"
#include "client/core/tests/services/services_site_fixture.h"
#include "platform/handle.h"
#include "platform/message.h"
#include "platform/thread.h"
#include "platform/version.h"

namespace core {
namespace {

struct Ping {
  int code;
  bool cookie;
};

class StatisticsSiteTest : public testing::NetSiteTest {
 protected:
  void SetUp() override {
    testing::NetSiteTest::SetUp();
    // A logged-in member: the session and the cookie store both hold cookies for the site.
    LoginSession::SetCookies(L"member_id=alice%40devsite.qiro; user_nickname=alice");
    ASSERT_TRUE(SetCookie(SiteConfig::HomePageUrl(), L"member_id=alice%40devsite.qiro; path=/"));
  }
  void TearDown() override {
    win::SetReportedVersion(6, 1);
    testing::NetSiteTest::TearDown();
  }

  // Runs the thread, posts `codes` (and one other message) at once, then the quit message.
  void RunThread(const std::vector<int>& codes, win::DWORD waitMs = 120000) {
    StatisticsContext context{recorder.targets};
    win::DWORD threadId = 0;
    win::HANDLE thread = win::CreateThread(nullptr, 0, StatisticsThread, &context, 0, &threadId);
    ASSERT_NE(thread, nullptr);
    for (std::size_t i = 0; i < codes.size(); ++i) {
      EXPECT_TRUE(PostStatistics(threadId, codes[i]));
      if (i == 0) {
        EXPECT_TRUE(win::PostThreadMessage(threadId, win::WM_USER + 7, 99, 0));
      }
    }
    EXPECT_TRUE(win::PostThreadMessage(threadId, win::WM_QUIT, 0, 0));
    const bool ended = win::WaitForSingleObject(thread, waitMs) == win::WAIT_OBJECT_0;
    if (!ended) win::TerminateThread(thread, 2);
    ASSERT_TRUE(ended);
    win::DWORD exitCode = 1;
    win::GetExitCodeThread(thread, &exitCode);
    EXPECT_EQ(exitCode, 0u);
    win::CloseHandle(thread);
  }

  std::vector<Ping> Pings() {
    std::vector<Ping> pings;
    for (const std::string& line : Site().RecordLines("stats")) {
      const Json::Value ping = testing::ParseJson(line);
      pings.push_back({ping["code"].asInt(), ping["cookie"].asBool()});
    }
    return pings;
  }

  testing::ConfigRecorder recorder;
};

TEST_F(StatisticsSiteTest, ConfigurationFirstThenOsCodeAnd40ThenCodesInPostedOrderWithoutCookies) {
  win::SetReportedVersion(6, 2);  // Windows 8: "anything else"
  std::vector<int> posted;
  for (int i = 0; i < 40; ++i) posted.push_back(1 + (i * 7) % 36);
  RunThread(posted);

  std::vector<int> expected = {kStatOsOther, kStatThreadStarted};
  expected.insert(expected.end(), posted.begin(), posted.end());
  std::vector<int> codes;
  for (const Ping& ping : Pings()) {
    codes.push_back(ping.code);
    EXPECT_FALSE(ping.cookie) << "code " << ping.code;
  }
  EXPECT_EQ(codes, expected);

  // The configuration was fetched, before the first ping, with the member's cookies.
  EXPECT_TRUE(recorder.speedTestSeconds());
  const auto requests = Site().Requests();
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests[0].role, "config");
  EXPECT_EQ(requests[0].headers.count("Cookie"), 1u);
  EXPECT_EQ(requests[1].role, "upload_api");
  for (std::size_t i = 2; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].role + requests[i].path, "stats/player.htm");
    EXPECT_EQ(requests[i].headers.count("Cookie"), 0u);
  }
}

TEST_F(StatisticsSiteTest, OsCodesAndAFailedConfigurationDoNotStopThePings) {
  struct Case {
    int major, minor, code;
  };
  for (const Case& c : {Case{6, 0, kStatOsVista}, Case{6, 1, kStatOsWindows7}}) {
    ASSERT_TRUE(Site().Reset());
    ASSERT_GE(Site().SetFault(devsite::Fault::Status("config", "", 503)), 0);
    ASSERT_GE(Site().SetFault(devsite::Fault::Status("upload_api", "", 503)), 0);
    win::SetReportedVersion(c.major, c.minor);
    RunThread({kStatLoginClicked});
    const auto pings = Pings();
    ASSERT_EQ(pings.size(), 3u);
    EXPECT_EQ(pings[0].code, c.code);
    EXPECT_EQ(pings[1].code, kStatThreadStarted);
    EXPECT_EQ(pings[2].code, kStatLoginClicked);
  }
}

TEST_F(StatisticsSiteTest, APingToAServerThatHangsEndsAtTheClientsTimeLimit) {
  testing::ExtraSiteIni limit(Site(), "[http]\nexchange_timeout_ms=500");
  ASSERT_GE(Site().SetFault(devsite::Fault::Delay("stats", "/player.htm", 60000).Once()), 0);
  RunThread({kStatHelpOpened}, 30000);  // far less than the server's delay
  const auto pings = Pings();
  ASSERT_EQ(pings.size(), 3u);
  EXPECT_EQ(pings[2].code, kStatHelpOpened);
}

TEST_F(StatisticsSiteTest, WithoutAContextTheThreadEndsWithOneAndSendsNothing) {
  EXPECT_EQ(StatisticsThread(nullptr), 1u);
  EXPECT_TRUE(Site().Requests().empty());
  EXPECT_FALSE(PostStatistics(0, kStatLoginClicked));
}

}  // namespace
}  // namespace core
