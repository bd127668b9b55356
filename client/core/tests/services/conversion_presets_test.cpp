// The conversion presets without a server: the preset JSON's rules, the built-in table, the
// table transfromLocal, and the bounded retries of the conversion server's replies.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "client/core/conversion_presets.h"
#include "client/core/conversion_server.h"
#include "client/core/net/json_reply.h"
#include "client/core/text.h"
#include "platform/sync.h"
#include "platform/tests/temp_folder.h"
#include "platform/thread.h"

namespace core {
namespace {

Json::Value Json(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(ParseJsonReply(text, &value)) << text;
  return value;
}

// "container:size" of every preset, in the map's order.
std::vector<std::string> Keys(const TranscodePresetMap& presets) {
  std::vector<std::string> keys;
  for (const auto& [container, sizes] : presets) {
    if (sizes.empty()) keys.push_back(WideToUtf8(container) + ":");
    for (const auto& [size, preset] : sizes) {
      keys.push_back(WideToUtf8(container) + ":" + WideToUtf8(size));
    }
  }
  return keys;
}

class PresetTest : public ::testing::Test {
 protected:
  PresetTest() : db_(folder_.WidePath() + L"/"), convert_(db_) {}

  DbRows Rows() {
    DbRows rows;
    EXPECT_EQ(db_.Query(L"select format, size, param from transfromLocal;", rows), 1);
    return rows;
  }

  TempFolder folder_;
  LocalDb db_;
  IServerConvert convert_;
};

TEST_F(PresetTest, TheBuiltInTableHoldsTenPresetsInKeyOrder) {
  ASSERT_TRUE(convert_.ParsePresets(Json(DefaultPresetJson()), false));
  const std::vector<std::string> expected = {"3gp:hvga", "3gp:qvga", "3gp:small", "3gp:vga",
                                             "3gp:wvga", "mp4:hvga", "mp4:qvga",  "mp4:small",
                                             "mp4:vga",  "mp4:wvga"};
  EXPECT_EQ(Keys(convert_.presets), expected);

  const TranscodePreset& wvga = convert_.presets[L"mp4"][L"wvga"];
  EXPECT_EQ(wvga.formatKey, L"mp4");
  EXPECT_EQ(wvga.sizeKey, L"wvga");
  EXPECT_EQ(wvga.desc, L"800x480");
  EXPECT_EQ(wvga.v_bitrate, L"300");
  EXPECT_EQ(wvga.a_samplerate, L"44100");
  const TranscodePreset& small = convert_.presets[L"3gp"][L"small"];
  const std::vector<std::wstring> values = {small.v_width,     small.v_height,     small.v_bitrate,
                                            small.v_framerate, small.a_samplerate, small.a_bitrate,
                                            small.a_channels};
  EXPECT_EQ(values,
            (std::vector<std::wstring>{L"208", L"176", L"100", L"8", L"8000", L"25", L"2"}));
}

TEST_F(PresetTest, KeysAndValuesThatReachCommandsAreChecked) {
  struct Case {
    const char* name;
    const char* json;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"a third container without a member has no sizes",
       R"({"container_type":"3gp,avi","3gp":{"s":{"a_channels":"2"}}})",
       {"3gp:s", "avi:"}},
      {"empty pieces and repeated containers count once",
       R"({"container_type":",3gp,,3gp","3gp":{"s":{"a_channels":"1"}}})",
       {"3gp:s"}},
      {"a key that would leave the output's folder or extension is left out",
       R"({"container_type":"3gp,../x,a b","3gp":{"../up":{"a_channels":"2"},)"
       R"("q.v":{"a_channels":"2"},"ok_1-A":{"a_channels":"2"}},"../x":{},"a b":{}})",
       {"3gp:ok_1-A"}},
      {"a key of 17 characters is too long",
       R"({"container_type":"3gp","3gp":{"abcdefghijklmnopq":{"a_channels":"2"},)"
       R"("abcdefghijklmnop":{"a_channels":"2"}}})",
       {"3gp:abcdefghijklmnop"}},
      {"a_channels other than one digit 1 to 8 is left out",
       R"({"container_type":"mp4","mp4":{"a":{"a_channels":"2 -y -f mp4 \"/tmp/x\""},)"
       R"("b":{"a_channels":"0"},"c":{"a_channels":"9"},"d":{"a_channels":""},"e":{},)"
       R"("f":{"a_channels":"12"},"g":{"a_channels":"8"}}})",
       {"mp4:g"}},
      {"a container or size that is not an object is skipped",
       R"({"container_type":"3gp,mp4","3gp":"x","mp4":{"a":[1],"b":{"a_channels":"2"}}})",
       {"mp4:b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    convert_.ParsePresets(Json(c.json), false);
    EXPECT_EQ(Keys(convert_.presets), c.kept);
  }
}

TEST_F(PresetTest, AJsonWithoutPresetsGivesNoneAndStoresNothing) {
  ASSERT_TRUE(convert_.ParsePresets(Json(DefaultPresetJson()), true));
  ASSERT_EQ(Rows().size(), 10u);
  for (const char* json : {R"({"container_type":1})", R"({"3gp":{}})",
                           R"({"container_type":"3gp","3gp":{"x":{"a_channels":"x"}}})"}) {
    SCOPED_TRACE(json);
    EXPECT_FALSE(convert_.ParsePresets(Json(json), true));
    EXPECT_TRUE(convert_.presets.empty());
    EXPECT_EQ(Rows().size(), 10u) << "the stored copy stays";
  }
}

TEST_F(PresetTest, TheTableGivesBackWhatWasStored) {
  // A description with a quote and Chinese text, and a number as a JSON number.
  const Json::Value json =
      Json(R"({"container_type":"mp4,3gp","mp4":{"hd":{"desc":"1280'x720 高清","v_width":1280,)"
           R"("a_channels":"2"}},"3gp":{"small":{"desc":"s","a_channels":"1"}}})");
  ASSERT_TRUE(SavePresetsToDb(json, db_));
  const DbRows rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], L"mp4");
  EXPECT_EQ(rows[0][1], L"hd");
  EXPECT_NE(rows[0][2].find(L"\n   \"desc\" : \"1280'x720"), std::wstring::npos)
      << "styled text: " << WideToUtf8(rows[0][2]);

  Json::Value loaded;
  ASSERT_TRUE(LoadPresetsFromDb(&loaded, db_));
  EXPECT_EQ(loaded["container_type"].asString(), "3gp,mp4") << "formats in ascending order";
  ASSERT_TRUE(convert_.ParsePresets(loaded, false));
  EXPECT_EQ(Keys(convert_.presets), (std::vector<std::string>{"3gp:small", "mp4:hd"}));
  EXPECT_EQ(convert_.presets[L"mp4"][L"hd"].desc, L"1280'x720 高清");
  EXPECT_EQ(convert_.presets[L"mp4"][L"hd"].v_width, L"1280");

  // A second save replaces the rows; a row whose param is no JSON reads as a null size.
  ASSERT_TRUE(SavePresetsToDb(Json(DefaultPresetJson()), db_));
  EXPECT_EQ(Rows().size(), 10u);
  ASSERT_EQ(db_.Exec(L"update transfromLocal set param='{broken' where size='vga';"), 1);
  ASSERT_TRUE(LoadPresetsFromDb(&loaded, db_));
  EXPECT_TRUE(loaded["3gp"]["vga"].isNull());
  EXPECT_EQ(loaded["3gp"]["qvga"]["desc"].asString(), "320x240");
}

TEST_F(PresetTest, AMissingOrEmptyTableGivesNothing) {
  Json::Value loaded;
  EXPECT_FALSE(LoadPresetsFromDb(&loaded, db_));
  EXPECT_EQ(db_.TableExists(kPresetTableName), 1) << "made when missing";
  EXPECT_FALSE(LoadPresetsFromDb(&loaded, db_));
}

TEST_F(PresetTest, TheTableIsMadeByItsOwnStatement) {
  ASSERT_TRUE(SavePresetsToDb(Json(DefaultPresetJson()), db_));
  DbRows schema;
  ASSERT_EQ(db_.Query(L"select sql from sqlite_master where name='transfromLocal';", schema), 1);
  ASSERT_EQ(schema.size(), 1u);
  // SQLite keeps the statement as given but for its first two words.
  EXPECT_EQ(schema[0][0].substr(12) + L";", std::wstring(kCreatePresetTableSql).substr(12));
  EXPECT_EQ(std::wstring(kCreatePresetTableSql).find(L"( \t\t\t\t\t\t\t\t\t\t\t   format"), 27u);
}

TEST_F(PresetTest, SavingIsOneTransaction) {
  ASSERT_TRUE(SavePresetsToDb(Json(DefaultPresetJson()), db_));
  // Another connection holds the database: the save cannot begin and the rows stay.
  LocalDb other(folder_.WidePath() + L"/");
  db_.SetBusyTimeout(50);
  ASSERT_EQ(other.Exec(L"begin exclusive;"), 1);
  EXPECT_FALSE(
      SavePresetsToDb(Json(R"({"container_type":"x","x":{"y":{"a_channels":"1"}}})"), db_));
  ASSERT_EQ(other.Exec(L"rollback;"), 1);
  EXPECT_EQ(Rows().size(), 10u);
}

TEST(ConversionPresetsTest, FindPresetAndTheParameterItems) {
  LocalDb db;  // never opened: nothing is stored
  auto* instance = new IServerConvert(db);
  instance->ParsePresets(Json(DefaultPresetJson()), false);
  IServerConvert* previous = SetServerConvertForTesting(instance);

  const TranscodePreset* wvga = FindPreset(L"mp4", L"wvga");
  ASSERT_NE(wvga, nullptr);
  EXPECT_EQ(wvga->desc, L"800x480");
  EXPECT_EQ(FindPreset(L"mp4", L"hd"), nullptr);
  EXPECT_EQ(FindPreset(L"avi", L"small"), nullptr);
  EXPECT_EQ(FindPreset(L"3gp", L""), nullptr);
  EXPECT_EQ(MarkFormatParam(L"3gp"), L"$f3gp");
  EXPECT_EQ(MarkSizeParam(L"qvga"), L"$uqvga");

  delete SetServerConvertForTesting(previous);
}

TEST(ConversionServerTest, RetryAnswersAreBounded) {
  struct Case {
    const char* reply;
    int answer;
    int interval;  // starts as 7
  };
  const Case cases[] = {
      {R"({"retry":"2","retry_interval":"500"})", 2, 500},
      {R"({"retry":"1000","retry_interval":"60000"})", 3, 5000},
      {R"({"retry":"0","retry_interval":"10"})", -1, 10},
      {R"({"retry":"-2"})", -1, 7},
      {R"({"retry":"3x","retry_interval":"20ms"})", 3, 20},
      {R"({"retry":"x3","retry_interval":"-5"})", -1, 0},
      {R"({"retry":3,"retry_interval":500})", -1, 7},
      {R"({})", -1, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    int interval = 7;
    EXPECT_EQ(ConversionRetryAnswer(Json(c.reply), &interval), c.answer);
    EXPECT_EQ(interval, c.interval);
  }
}

TEST(ConversionServerTest, AttemptsFollowTheFirstCountAndTheLastGap) {
  win::ManualClock clock;
  win::ScopedClock use(clock);
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> answers;  // answer, interval it names
    bool taken;
    int attempts;
    long long sleptMs;
  };
  const Case cases[] = {
      {"taken at once", {{0, 0}}, true, 1, 0},
      {"failed at once", {{-1, 900}}, false, 1, 0},
      {"two more, each after the gap", {{2, 500}, {-1, 500}, {-1, 500}}, false, 3, 1000},
      {"later counts change nothing", {{1, 0}, {3, 0}}, false, 2, 0},
      {"a later gap counts", {{2, 100}, {2, 300}, {0, 0}}, true, 3, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t next = 0;
    const auto start = clock.Now();
    bool stopped = true;
    const bool taken = RunConversionAttempts(
        [&](int* interval) {
          const auto [answer, gap] = c.answers.at(next++);
          *interval = gap;
          return answer;
        },
        &stopped);
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(next, static_cast<std::size_t>(c.attempts));
    EXPECT_EQ((clock.Now() - start).count(), c.sleptMs);
    EXPECT_FALSE(stopped);
  }
}

TEST(ConversionServerTest, AStopEndsTheGapAtOnce) {
  struct Run {
    win::HANDLE asked = win::CreateEvent(nullptr, win::TRUE, win::FALSE, nullptr);
    int attempts = 0;
    bool stopped = false;
    bool taken = true;
  } run;
  const win::HANDLE thread = win::CreateThread(
      nullptr, 0,
      [](void* parameter) -> win::DWORD {
        auto* r = static_cast<Run*>(parameter);
        r->taken = RunConversionAttempts(
            [r](int* interval) {
              ++r->attempts;
              *interval = kMaxConversionRetryGapMs;
              win::SetEvent(r->asked);
              return 3;
            },
            &r->stopped);
        return 0;
      },
      &run, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(win::WaitForSingleObject(run.asked, 5000), win::WAIT_OBJECT_0);
  const auto begin = std::chrono::steady_clock::now();
  win::TerminateThread(thread, 0);  // asks the stop and waits for the end
  EXPECT_EQ(win::WaitForSingleObject(thread, 5000), win::WAIT_OBJECT_0);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
  win::CloseHandle(thread);
  win::CloseHandle(run.asked);
  EXPECT_FALSE(run.taken);
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.attempts, 1);
}

}  // namespace
}  // namespace core
