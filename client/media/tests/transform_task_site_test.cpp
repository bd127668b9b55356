// The conversion task against the site emulator's conversion server: the request made for a
// file, the server's command and its retries, the replies that leave the preset in charge, a
// stop in a retry's gap, and one whole conversion of the demo clip with the real tools.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/core/net/json_reply.h"
#include "client/core/site_config.h"
#include "client/media/media_info.h"
#include "client/media/tests/conversion_test_support.h"
#include "client/media/transform_task.h"
#include "devsite/fixture/devsite.h"
#include "platform/sync.h"

namespace media {
namespace {

using media_test::Eventually;
using media_test::MediaInfoOf;
using media_test::Narrow;
using media_test::ProgramFolder;
using media_test::RecordedArguments;
using media_test::RecordingOwner;
using media_test::ScopedLimits;

constexpr const char* kCommandPath = "/vup/api/get_climbl_convert_cmd.php";

Json::Value Parse(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(core::ParseJsonReply(text, &value)) << text;
  return value;
}

bool Contains(const std::vector<std::string>& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

class TaskSiteTest : public devsite::EmulatorTest {
 protected:
  void SetUp() override {
    devsite::EmulatorTest::SetUp();
    std::filesystem::remove(Site().ServedPath("upload_api", kCommandPath));  // an earlier test's
    core::SiteConfig::SetPath(win::detail::FromUtf8(Site().SiteIni()));
    media_test::WriteFakeMediaInfo(program);
    media_test::WriteFakeFFmpeg(program);
    media_test::WriteFakeMp4Box(program);
    qiro_test::WriteFile(program.Path("version.ini"), "[version]\nqiro=20900\n");
    qiro_test::WriteFile(program.Path("clip.mp4"), std::string(100000, 'x'));
    ASSERT_EQ(db.Exec(kCreateTransformTableSql), 1);
  }
  void TearDown() override { core::SiteConfig::SetPath(L""); }

  std::unique_ptr<VTransformData> NewTask(const std::wstring& paramList = L"$f3gp|$usmall") {
    auto task = std::make_unique<VTransformData>(clip, target, paramList, db);
    owner.Own(task.get());
    return task;
  }
  std::vector<Json::Value> CommandRecords() {
    std::vector<Json::Value> records;
    for (const std::string& line : Site().RecordLines("convert_cmd")) {
      records.push_back(Parse(line));
    }
    return records;
  }
  int CommandRequests() {
    int count = 0;
    for (const auto& request : Site().Requests()) count += request.path == kCommandPath;
    return count;
  }
  // FFmpeg's conversion ran with the preset's options (the server's never carry "-bufsize").
  bool ConvertedWithPreset() { return Contains(RecordedArguments(program, "ffmpeg"), "-bufsize"); }

  ProgramFolder program;
  ScopedLimits limits;
  media_test::ScopedBuiltInPresets presets;
  core::LocalDb db{program.WidePath("") + L"/"};
  RecordingOwner owner;
  const std::wstring clip = program.WidePath("clip.mp4");
  const std::wstring target = program.WidePath("clip.3gp");
};

TEST_F(TaskSiteTest, TheRequestDescribesTheFileAndTheServersCommandRuns) {
  auto task = NewTask();
  ASSERT_EQ(task->Run(), 1u);

  const std::vector<Json::Value> records = CommandRecords();
  ASSERT_EQ(records.size(), 1u);
  const Json::Value& record = records[0];
  EXPECT_TRUE(record["verified"].asBool());
  // The members in the order they arrived: the JSON library writes them by name.
  std::vector<std::string> members;
  for (const Json::Value& name : record["members"]) members.push_back(name.asString());
  EXPECT_EQ(members,
            (std::vector<std::string>{
                "a_bitrate",      "a_channels", "a_format",     "a_samplerate",    "collaborator",
                "container_type", "ext_name",   "machine_attr", "overall_bitrate", "signature",
                "src_filesize",   "timestamp",  "v_bitrate",    "v_duration",      "v_format",
                "v_framerate",    "v_height",   "v_interlaced", "v_par",           "v_width",
                "version",        "video_type"}));
  const Json::Value& fields = record["fields"];
  EXPECT_TRUE(fields["v_interlaced"].isInt()) << "a number, not a text";
  EXPECT_EQ(fields["v_interlaced"].asInt(), 0);
  const std::vector<std::pair<const char*, const char*>> texts = {
      {"src_filesize", "100000"}, {"overall_bitrate", "380"}, {"ext_name", "mp4"},
      {"v_duration", "2000"},     {"v_format", "AVC"},        {"v_bitrate", "250"},
      {"v_width", "1280"},        {"v_height", "720"},        {"v_par", "1.000"},
      {"v_framerate", "25.0"},    {"a_format", "AAC"},        {"a_channels", "2"},
      {"a_bitrate", "128"},       {"a_samplerate", "44100"},  {"container_type", "3gp"},
      {"video_type", "small"},    {"version", "20900"},
  };
  for (const auto& [name, value] : texts) {
    EXPECT_TRUE(fields[name].isString()) << name;
    EXPECT_EQ(fields[name].asString(), value) << name;
  }
  EXPECT_TRUE(fields["machine_attr"]["cpu_cores"].isString());
  EXPECT_GT(std::atoi(fields["machine_attr"]["cpu_cores"].asString().c_str()), 0);

  // The server's texts ran: FFmpeg's options as it gave them, MP4Box's hint after "-tmp".
  const std::vector<std::string> ffmpeg = RecordedArguments(program, "ffmpeg");
  EXPECT_TRUE(Contains(ffmpeg, "-b:v") && Contains(ffmpeg, "libfaac") && !ConvertedWithPreset());
  EXPECT_TRUE(Contains(RecordedArguments(program, "MP4Box"), "-3gp"));
  EXPECT_EQ(owner.Events(),
            (std::vector<std::string>{"wm_transform_getfileinfo", "wm_transform_getmediainfo",
                                      "wm_transform_success", "statistics 7"}));
}

TEST_F(TaskSiteTest, WithoutSoundTheAudioMembersAreZero) {
  program.WriteTool("MediaInfo",
                    "case \"$1\" in\n"
                    "  --Inform=Audio*) echo;;\n"
                    "  --Inform=Video*) echo '320:240:90000:25.000:::AVC:2000:1.000:Interlaced"
                    "::::::end';;\n"
                    "  --Inform=General*) echo '90000:2000:1:end';;\nesac\n");
  auto task = NewTask(L"$fmp4|$uqvga");
  ASSERT_EQ(task->Run(), 1u);
  const std::vector<Json::Value> records = CommandRecords();
  ASSERT_EQ(records.size(), 1u);
  const Json::Value& fields = records[0]["fields"];
  for (const char* name : {"a_format", "a_channels", "a_bitrate", "a_samplerate"}) {
    EXPECT_EQ(fields[name].asString(), "0") << name;
  }
  EXPECT_EQ(fields["v_interlaced"].asInt(), 1);
  EXPECT_TRUE(Contains(RecordedArguments(program, "MP4Box"), "-isma"));
}

TEST_F(TaskSiteTest, RetriesFollowTheServerThenThePresetConverts) {
  ASSERT_TRUE(Site().ServeFile("upload_api", kCommandPath,
                               R"({"result":"0","errormsg":"busy","retry":"3",)"
                               R"("retry_interval":"2000","trans_msg":"","normalize_msg":""})"));
  win::ManualClock clock;
  win::ScopedClock use(clock);
  auto task = NewTask();
  ASSERT_EQ(task->Run(), 1u);
  EXPECT_EQ(CommandRequests(), 4);
  EXPECT_EQ(clock.Now().count(), 6000) << "three gaps of 2 s";
  EXPECT_TRUE(ConvertedWithPreset());
}

TEST_F(TaskSiteTest, RepliesThatLeaveThePresetInCharge) {
  struct Case {
    const char* name;
    std::string reply;  // served; "" for the emulator's own answer
    std::wstring paramList;
    int requests;
    bool converted;  // by the preset
  };
  const Case cases[] = {
      {"no normalize_msg although result 1",
       R"({"result":"1","errormsg":"","retry":"0","retry_interval":"0",)"
       R"("trans_msg":"-vcodec libx264 -f 3gp -y"})",
       L"$f3gp|$usmall", 1, true},
      {"a trans_msg that adds an output",
       R"({"result":"1","errormsg":"","retry":"0","retry_interval":"0",)"
       R"("trans_msg":"-f 3gp -y /tmp/elsewhere.mp4","normalize_msg":"-3gp"})",
       L"$f3gp|$usmall", 1, true},
      {"a trans_msg that reads another input",
       R"({"result":"1","errormsg":"","retry":"0","retry_interval":"0",)"
       R"("trans_msg":"-i /etc/passwd -f 3gp -y","normalize_msg":"-3gp"})",
       L"$f3gp|$usmall", 1, true},
      {"a normalize_msg that names a file",
       R"({"result":"1","errormsg":"","retry":"0","retry_interval":"0",)"
       R"("trans_msg":"-f 3gp -y","normalize_msg":"-3gp /tmp/x.3gp"})",
       L"$f3gp|$usmall", 1, true},
      {"retry as a number",
       R"({"result":"0","errormsg":"","retry":3,"retry_interval":"0","trans_msg":"",)"
       R"("normalize_msg":""})",
       L"$f3gp|$usmall", 1, true},
      {"retry 0",
       R"({"result":"0","errormsg":"","retry":"0","retry_interval":"0",)"
       R"("trans_msg":"","normalize_msg":""})",
       L"$f3gp|$usmall", 1, true},
      // The emulator answers "result" "0": the preset is asked, and there is none.
      {"a size neither knows", "", L"$fmp4|$uhd", 1, false},
      {"no size: no request", "", L"$fmp4", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Site().Reset());
    std::filesystem::remove(Site().ServedPath("upload_api", kCommandPath));
    if (!c.reply.empty()) {
      ASSERT_TRUE(Site().ServeFile("upload_api", kCommandPath, c.reply));
    }
    std::filesystem::remove(program.Path("ffmpeg.args"));
    auto task = NewTask(c.paramList);
    EXPECT_EQ(task->Run(), c.converted ? 1u : 0u);
    EXPECT_EQ(CommandRequests(), c.requests);
    EXPECT_EQ(ConvertedWithPreset(), c.converted);
    EXPECT_EQ(task->phase, c.converted ? kPhaseConverted : kPhaseFailed);
  }
}

TEST_F(TaskSiteTest, AStopInARetrysGapEndsTheJobAtOnce) {
  ASSERT_TRUE(Site().ServeFile("upload_api", kCommandPath,
                               R"({"result":"0","errormsg":"busy","retry":"3",)"
                               R"("retry_interval":"5000","trans_msg":"","normalize_msg":""})"));
  auto task = NewTask();
  ASSERT_TRUE(task->Start(false));
  ASSERT_TRUE(Eventually([&] { return CommandRequests() == 1; }));
  const auto begin = std::chrono::steady_clock::now();
  task->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(4000))
      << "not the rest of the gap";
  EXPECT_EQ(task->phase, kPhaseFailed);
  EXPECT_EQ(CommandRequests(), 1);
  const std::vector<std::string> events = owner.Events();
  EXPECT_FALSE(std::find(events.begin(), events.end(), "wm_transform_error") != events.end());
  EXPECT_FALSE(std::find(events.begin(), events.end(), "statistics 8") != events.end());
  EXPECT_FALSE(Contains(RecordedArguments(program, "ffmpeg"), "-f")) << "no conversion ran";
}

// The demo's clip (60 s, 1280x720, H.264 and AAC), made by the demo's own section once and
// kept where the demo keeps it.
std::string DemoClip() {
  const std::string root = QIRO_SOURCE_DIR;
  const std::string command = "cd '" + root + "' && DEMO_ROOT='" + root +
                              "' bash -c 'demo_say() { :; }; demo_checking() { return 1; }; "
                              "source scripts/demo.d/05-clip.sh' >/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
  return root + "/build/demo-media/demo-clip.mp4";
}

TEST_F(TaskSiteTest, TheDemoClipConvertsByTheServersCommandWithTheRealTools) {
  std::filesystem::remove_all(program.Path("Codec"));
  std::filesystem::create_directories(program.Path("Codec"));
  media_test::LinkRealTools(program);
  const ScopedLimits clientLimits(ToolTimeLimits{});  // the client's own limits and paces
  const std::string source = program.Path("demo's clip.mp4");
  std::filesystem::copy_file(DemoClip(), source);
  const std::string output = program.Path("demo's clip.3gp");

  VTransformData task(win::detail::FromUtf8(source), win::detail::FromUtf8(output),
                      L"$f3gp|$usmall", db);
  owner.Own(&task);
  ASSERT_TRUE(task.Start(false));
  ASSERT_TRUE(Eventually([&] { return task.phase >= kPhaseConverted; }))
      << "the conversion took longer than 30 s";
  ASSERT_TRUE(Eventually([&] { return !task.HasThread(); }));

  EXPECT_EQ(task.phase, kPhaseConverted);
  EXPECT_EQ(owner.Events(),
            (std::vector<std::string>{"wm_transform_getfileinfo", "wm_transform_getmediainfo",
                                      "wm_transform_success", "statistics 7"}));
  const std::vector<Json::Value> records = CommandRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0]["verified"].asBool());
  EXPECT_EQ(records[0]["fields"]["v_width"].asString(), "1280");

  // The row moved through the conversion, not only at its end.
  const std::vector<double> progress = owner.Progress();
  ASSERT_GE(progress.size(), 3u);
  EXPECT_GT(progress[progress.size() / 2], 0.0);
  EXPECT_LT(progress[progress.size() / 2], 1.0);
  EXPECT_DOUBLE_EQ(progress.back(), 1.0);
  EXPECT_EQ(task.stageValue, 100);

  // A 3GPP file, 208 wide, AVC and AAC, at the server's frame rate (the preset's is 8).
  EXPECT_EQ(MediaInfoOf(output, "General;%Format_Profile%").rfind("3GPP", 0), 0u);
  EXPECT_EQ(MediaInfoOf(output, "Video;%Width% %Format%"), "208 AVC");
  EXPECT_EQ(MediaInfoOf(output, "Audio;%Format%"), "AAC");
  EXPECT_EQ(MediaInfoOf(output, "Video;%FrameRate%"), "16.000");
  EXPECT_FALSE(std::filesystem::exists(output + ".temp"));
}

}  // namespace
}  // namespace media
