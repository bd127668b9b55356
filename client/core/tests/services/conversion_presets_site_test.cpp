// The conversion presets against the site emulator's conversion server: the server's list,
// its retries, the replies that are not taken, and the stored copy and built-in table that
// stand in for them.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "client/core/app_dir.h"
#include "client/core/conversion_presets.h"
#include "client/core/net/json_reply.h"
#include "client/core/tests/services/services_site_fixture.h"
#include "client/core/text.h"
#include "platform/sync.h"
#include "platform/tests/temp_folder.h"

namespace core {
namespace {

constexpr const char* kListPath = "/vup/api/get_climbl_convert_list.php";
constexpr int kBuiltInCount = 10;

// A signed reply of the conversion server asking for retries.
std::string RetryReply(const std::string& retry, const std::string& interval) {
  return R"({"result":"0","errormsg":"busy","retry":")" + retry + R"(","retry_interval":")" +
         interval + R"("})";
}

int Count(const TranscodePresetMap& presets) {
  int count = 0;
  for (const auto& container : presets) count += static_cast<int>(container.second.size());
  return count;
}

class PresetSiteTest : public testing::NetSiteTest {
 protected:
  void SetUp() override {
    testing::NetSiteTest::SetUp();
    std::ofstream(program_.Path("version.ini")) << "[version]\nqiro=20900\n";
    SetAppDirForTesting(program_.WidePath());
  }
  void TearDown() override {
    SetAppDirForTesting(L"");
    testing::NetSiteTest::TearDown();
  }

  // Requests that reached the list's path (also those a fault answered).
  int ListRequests() {
    int count = 0;
    for (const auto& request : Site().Requests()) count += request.path == kListPath;
    return count;
  }
  int StoredRows() {
    DbRows rows;
    EXPECT_EQ(db_.Query(L"select * from transfromLocal;", rows), 1);
    return static_cast<int>(rows.size());
  }
  // A stored copy whose qvga sizes say where they came from.
  void StoreMarkedCopy() {
    Json::Value json;
    ASSERT_TRUE(ParseJsonReply(DefaultPresetJson(), &json));
    json["3gp"]["qvga"]["desc"] = "stored";
    ASSERT_TRUE(SavePresetsToDb(json, db_));
  }
  std::wstring QvgaDesc(const IServerConvert& convert) {
    const auto container = convert.presets.find(L"3gp");
    if (container == convert.presets.end()) return L"(none)";
    const auto size = container->second.find(L"qvga");
    return size == container->second.end() ? L"(none)" : size->second.desc;
  }

  TempFolder program_;
  TempFolder data_;
  LocalDb db_{data_.WidePath() + L"/"};
};

TEST_F(PresetSiteTest, TheServersListIsTakenAndStored) {
  IServerConvert convert(db_);
  convert.Fetch();

  EXPECT_TRUE(convert.fromServer);
  EXPECT_EQ(Count(convert.presets), kBuiltInCount);
  EXPECT_EQ(convert.presets[L"3gp"][L"small"].desc, L"208x176");
  EXPECT_EQ(StoredRows(), kBuiltInCount);

  const auto records = Site().RecordLines("convert_list");
  ASSERT_EQ(records.size(), 1u);
  const Json::Value record = testing::ParseJson(records[0]);
  EXPECT_TRUE(record["verified"].asBool());
  EXPECT_EQ(record["fields"]["version"].asString(), "20900");
  EXPECT_EQ(record["fields"]["collaborator"].asString(), "Kivoclient");
  const auto requests = Site().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].role + " " + requests[0].method, "upload_api POST");
  // The styled text, URL-encoded: its line ends travel as %0A.
  EXPECT_EQ(requests[0].body.rfind("json=%7B%0A", 0), 0u) << requests[0].body;
}

TEST_F(PresetSiteTest, WithoutServerTheBuiltInTableIsStoredThenTheTableServes) {
  testing::SiteIniWithHost closed(Site(), "upload_api", "127.0.0.1:1");
  {
    IServerConvert first(db_);
    first.Fetch();
    EXPECT_FALSE(first.fromServer);
    EXPECT_EQ(Count(first.presets), kBuiltInCount);
    EXPECT_EQ(StoredRows(), kBuiltInCount);
  }
  // The next start reads the table, not the built-in text.
  ASSERT_EQ(db_.Exec(L"update transfromLocal set param='{\"desc\":\"from the table\","
                     L"\"a_channels\":\"1\"}' where format='3gp' and size='qvga';"),
            1);
  IServerConvert next(db_);
  next.Fetch();
  EXPECT_EQ(QvgaDesc(next), L"from the table");
  EXPECT_EQ(Count(next.presets), kBuiltInCount);
}

TEST_F(PresetSiteTest, RetriesFollowTheServerWithinBounds) {
  struct Case {
    const char* name;
    std::string reply;
    int requests;
    long long sleptMs;
  };
  const Case cases[] = {
      {"two more, 500 ms apart", RetryReply("2", "500"), 3, 1000},
      {"a thousand, a minute apart: three, five seconds apart", RetryReply("1000", "60000"), 4,
       15000},
      {"retry 0 is no retry", RetryReply("0", "500"), 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Site().Reset());
    ASSERT_TRUE(Site().ServeFile("upload_api", kListPath, c.reply));
    StoreMarkedCopy();
    win::ManualClock clock;
    win::ScopedClock use(clock);
    IServerConvert convert(db_);
    convert.Fetch();
    EXPECT_EQ(ListRequests(), c.requests);
    EXPECT_EQ(clock.Now().count(), c.sleptMs);
    EXPECT_FALSE(convert.fromServer);
    EXPECT_EQ(QvgaDesc(convert), L"stored");
  }
}

TEST_F(PresetSiteTest, RepliesThatAreNotTakenLeaveTheStoredCopy) {
  struct Case {
    const char* name;
    std::string reply;  // served; "" for the emulator's own
    devsite::Fault fault;
  };
  const Case cases[] = {
      {"result as a number",
       R"({"result":1,"errormsg":"","retry":"0","retry_interval":"0","container_type":"3gp",)"
       R"("3gp":{"qvga":{"desc":"server","a_channels":"2"}}})",
       {}},
      {"status 404", "", devsite::Fault::Status("upload_api", kListPath, 404)},
      {"wrongly signed", "", devsite::Fault::BadSignature("upload_api", kListPath)},
      {"no signature",
       R"({"result":"1","errormsg":"","retry":"0","retry_interval":"0","signature":null,)"
       R"("container_type":"3gp","3gp":{"qvga":{"desc":"server","a_channels":"2"}}})",
       {}},
      {"a required member missing",
       R"({"result":"1","errormsg":"","retry":"0","container_type":"3gp",)"
       R"("3gp":{"qvga":{"desc":"server","a_channels":"2"}}})",
       {}},
      {"result 1 without a single preset",
       R"({"result":"1","errormsg":"","retry":"0","retry_interval":"0","container_type":"3gp",)"
       R"("3gp":{"qvga":{"desc":"server","a_channels":"two"}}})",
       {}},
      {"no JSON at all", "<html>busy</html>", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Site().Reset());
    if (!c.reply.empty()) {
      ASSERT_TRUE(Site().ServeFile("upload_api", kListPath, c.reply));
    } else {
      ASSERT_GE(Site().SetFault(c.fault), 0);
    }
    StoreMarkedCopy();
    IServerConvert convert(db_);
    convert.Fetch();
    EXPECT_FALSE(convert.fromServer);
    EXPECT_EQ(QvgaDesc(convert), L"stored");
    EXPECT_EQ(StoredRows(), kBuiltInCount);
    EXPECT_EQ(ListRequests(), 1);
    std::remove(Site().ServedPath("upload_api", kListPath).c_str());
  }
}

TEST_F(PresetSiteTest, ATakenListKeepsOnlyTheSafeKeysAndChannelCounts) {
  ASSERT_TRUE(
      Site().ServeFile("upload_api", kListPath,
                       R"({"result":"1","errormsg":"","retry":"0","retry_interval":"0",)"
                       R"("container_type":"3gp,../../x","../../x":{"a":{"a_channels":"2"}},)"
                       R"("3gp":{"qvga":{"desc":"server","a_channels":"2"},)"
                       R"("inject":{"desc":"bad","a_channels":"2 -y -f mp4 \"/tmp/out.mp4\""},)"
                       R"("../x":{"desc":"bad","a_channels":"2"}}})"));
  IServerConvert convert(db_);
  convert.Fetch();
  EXPECT_TRUE(convert.fromServer);
  EXPECT_EQ(Count(convert.presets), 1);
  EXPECT_EQ(QvgaDesc(convert), L"server");
  EXPECT_EQ(StoredRows(), 1);
}

TEST_F(PresetSiteTest, ARequestSignedWithAnotherKeyIsRefused) {
  testing::ExtraSiteIni otherKey(Site(), "[keys]\nsigning=not-the-key-the-site-agreed-on\n");
  IServerConvert convert(db_);
  convert.Fetch();
  const auto records = Site().RecordLines("convert_list");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(testing::ParseJson(records[0])["verified"].asBool());
  EXPECT_FALSE(convert.fromServer) << "its answer, result 0, is not signed with our key either";
  EXPECT_EQ(Count(convert.presets), kBuiltInCount);
}

TEST_F(PresetSiteTest, ConverthostNamesTheServer) {
  std::ofstream(program_.Path("debugon.ini"))
      << "[debugconf]\nconverthost=" << Site().Host("main") << "\n";
  IServerConvert convert(db_);
  convert.Fetch();
  const auto requests = Site().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].role, "main");  // which answers 404: the built-in table serves
  EXPECT_FALSE(convert.fromServer);
  EXPECT_EQ(Count(convert.presets), kBuiltInCount);
}

TEST_F(PresetSiteTest, EachAttemptHasTheUserInterfaceTimeLimit) {
  testing::ExtraSiteIni shortLimit(Site(), "[http]\nui_exchange_timeout_ms=300\n");
  ASSERT_GE(Site().SetFault(devsite::Fault::Delay("upload_api", kListPath, 3000)), 0);
  const auto begin = std::chrono::steady_clock::now();
  IServerConvert convert(db_);
  convert.Fetch();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(2500));
  EXPECT_FALSE(convert.fromServer);
  EXPECT_EQ(Count(convert.presets), kBuiltInCount);
}

}  // namespace
}  // namespace core
