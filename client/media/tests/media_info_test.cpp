// The MediaInfo probe: the parse rules, the queries against fake tools, and Debian's MediaInfo
// on clips FFmpeg makes.
#include "client/media/media_info.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "client/media/tests/media_test_support.h"
#include "client/media/tool_runner.h"
#include "platform/utf8.h"

namespace media {
namespace {

using media_test::Eventually;
using media_test::HasEnded;
using media_test::MakeClip;
using media_test::ProgramFolder;
using media_test::ScopedLimits;

std::string Narrow(const std::wstring& s) { return win::detail::ToUtf8(s); }
std::wstring Wide(const std::string& s) { return win::detail::FromUtf8(s); }

// A field of a record as "name=value", so one table row can check several.
std::string Fields(const MediaAudioInfo& a) {
  return "bitRate=" + Narrow(a.bitRate) + " channels=" + Narrow(a.channels) +
         " samplingRate=" + Narrow(a.samplingRate) + " format=" + Narrow(a.format) +
         " duration=" + Narrow(a.duration) + (a.valid ? " valid" : "");
}
std::string Fields(const MediaVideoInfo& v) {
  return "width=" + Narrow(v.width) + " height=" + Narrow(v.height) +
         " bitRate=" + Narrow(v.bitRate) + " frameRate=" + Narrow(v.frameRate) +
         " format=" + Narrow(v.format) + " duration=" + Narrow(v.duration) +
         " par=" + Narrow(v.pixelAspectRatio) + " scan=" + Narrow(v.scanType) +
         (v.valid ? " valid" : "");
}
std::string Fields(const MediaGeneralInfo& g) {
  return "overallBitRate=" + Narrow(g.overallBitRate) + " duration=" + Narrow(g.duration) +
         " videoCount=" + Narrow(g.videoCount) + (g.valid ? " valid" : "");
}

// Parses into a record that holds a mark, so that a failed parse shows it left the record.
template <typename Record>
std::string ParseToFields(bool (*parse)(const std::wstring&, Record&), const std::string& answer) {
  Record record;
  record.duration = L"untouched";
  const bool ok = parse(Wide(answer), record);
  return (ok ? "" : "failed ") + Fields(record);
}

TEST(MediaInfoParse, FollowsTheRulesOfEachQuery) {
  struct Case {
    std::string answer;
    std::string expected;
  };
  const Case audio[] = {
      {"2:128000:2 / 1:44100:AAC:60000:end",
       "bitRate=128 channels=2 samplingRate=44100 format=AAC duration=60000 valid"},
      {"0:127999:6:48000 / 44100:AC-3:1000:end",
       "bitRate=127.999 channels=6 samplingRate=48000 format=AC-3 duration=1000 valid"},
      {"0::2:44100:AAC:5:end",
       "bitRate=0 channels=2 samplingRate=44100 format=AAC duration=5 valid"},
      {"0:1:2:3:4:5", "bitRate=0.001 channels=2 samplingRate=3 format=4 duration=5 valid"},
      {"0:1:2:3:4", "failed bitRate= channels= samplingRate= format= duration=untouched"},
      {"", "failed bitRate= channels= samplingRate= format= duration=untouched"},
  };
  for (const Case& c : audio) {
    EXPECT_EQ(ParseToFields<MediaAudioInfo>(ParseAudioAnswer, c.answer), c.expected) << c.answer;
  }

  const Case video[] = {
      // Width_Original wins when larger; an empty Height_Original counts 0.
      {"1440:1080:5000000:::25.000:AVC:60000:1.333:Progressive::::1920::end",
       "width=1920 height=1080 bitRate=5000 frameRate=25.0 format=AVC duration=60000 par=1.333 "
       "scan=Progressive valid"},
      // The first frame rate and bit rate given; only the integer part of the rate counts.
      {"640:360::29.970:30.000:25.000:AVC:1000:1.000:Interlaced:800000:::320:240:end",
       "width=640 height=360 bitRate=800 frameRate=29.0 format=AVC duration=1000 par=1.000 "
       "scan=Interlaced valid"},
      // No bit rate and no frame rate at all; a missing piece 14.
      {"176:144::::::::::::100",
       "width=176 height=144 bitRate= frameRate=0.0 format= duration= par= scan= valid"},
      {"176:144:0:::8:::::::",
       "failed width= height= bitRate= frameRate= format= "
       "duration=untouched par= scan="},
  };
  for (const Case& c : video) {
    EXPECT_EQ(ParseToFields<MediaVideoInfo>(ParseVideoAnswer, c.answer), c.expected) << c.answer;
  }

  const Case general[] = {
      {"1500000:60000:1:end", "overallBitRate=1500 duration=60000 videoCount=1 valid"},
      {":60000:1", "overallBitRate=0 duration=60000 videoCount=1 valid"},
      {"1234567890:5:2:end", "overallBitRate=1.23457e+06 duration=5 videoCount=2 valid"},
      {"1:2", "failed overallBitRate= duration=untouched videoCount="},
  };
  for (const Case& c : general) {
    EXPECT_EQ(ParseToFields<MediaGeneralInfo>(ParseGeneralAnswer, c.answer), c.expected)
        << c.answer;
  }
}

TEST(MediaInfoQuery, ReadsAnAnswerSplitOverTwoWritesAndPassesThePathWhole) {
  ProgramFolder program;
  ScopedLimits limits;
  // A test clock of the layer (whose sleeps pass at once) must not hurry the reader's limit.
  win::ManualClock clock;
  win::ScopedClock useClock(clock);
  const std::string record = program.Path("args");
  // "end" arrives in two pieces, the second after the reader has looked at the first.
  program.WriteTool("MediaInfo", "printf '%s\\0' \"$@\" > '" + record +
                                     "'; printf '2:128000:2 / 1:44100:AAC:60000:e'; sleep 0.2; "
                                     "printf 'nd\\n'");
  MediaInfo probe;
  probe.filePath = LR"(/tmp/a "b" -y c\)";
  MediaAudioInfo audio;
  EXPECT_EQ(probe.QueryAudio(audio), 1);
  EXPECT_EQ(Fields(audio),
            "bitRate=128 channels=2 samplingRate=44100 format=AAC duration=60000 valid");
  EXPECT_EQ(qiro_test::ReadFile(record),
            "--Inform=" + Narrow(kAudioTemplate) + '\0' + Narrow(probe.filePath) + '\0');
  EXPECT_EQ(Narrow(probe.QueryCommand(kAudioTemplate).Text()),
            program.Path("Codec/MediaInfo.exe") + " --Inform=" + Narrow(kAudioTemplate) + " \"" +
                Narrow(probe.filePath) + "\"");
}

TEST(MediaInfoQuery, FailsWithoutTouchingTheRecord) {
  ProgramFolder program;
  ScopedLimits limits;
  MediaInfo probe;
  probe.filePath = L"/tmp/x.mp4";
  MediaGeneralInfo general;
  general.duration = L"untouched";
  EXPECT_EQ(probe.QueryGeneral(general), 0) << "no MediaInfo in the Codec folder";
  program.WriteTool("MediaInfo", "printf '1:end'");  // too few pieces
  EXPECT_EQ(probe.QueryGeneral(general), 0);
  // Bytes that are not UTF-8 are read, not thrown on.
  program.WriteTool("MediaInfo", "printf '\\377\\376:60000:1:end'");
  EXPECT_EQ(probe.QueryGeneral(general), 1);
  EXPECT_EQ(Narrow(general.duration), "60000");
  EXPECT_EQ(probe.answer.substr(0, 2), L"\uFFFD\uFFFD");
}

TEST(MediaInfoQuery, DebiansMediaInfoDescribesAClip) {
  ProgramFolder program;
  program.LinkTool("MediaInfo", "/usr/bin/mediainfo");
  MediaInfo probe;
  probe.filePath = program.WidePath("clip with blanks.mp4");
  ASSERT_TRUE(MakeClip(Narrow(probe.filePath), 1, "160x120", true));
  MediaVideoInfo video;
  MediaAudioInfo audio;
  MediaGeneralInfo general;
  ASSERT_EQ(probe.QueryVideo(video), 1);
  ASSERT_EQ(probe.QueryAudio(audio), 1);
  ASSERT_EQ(probe.QueryGeneral(general), 1);
  EXPECT_EQ(Narrow(video.width + L"x" + video.height), "160x120");
  EXPECT_EQ(Narrow(video.format), "AVC");
  EXPECT_EQ(Narrow(video.frameRate), "25.0");
  EXPECT_EQ(Narrow(video.pixelAspectRatio), "1.000");
  EXPECT_FALSE(video.bitRate.empty());
  EXPECT_EQ(Narrow(audio.format), "AAC");
  EXPECT_EQ(Narrow(audio.samplingRate), "44100");
  EXPECT_EQ(Narrow(general.videoCount), "1");
  EXPECT_NEAR(std::stoi(general.duration), 1000, 100);
}

TEST(MediaInfoQuery, AMissingStreamGivesNoAnswerRatherThanThePreviousOne) {
  ProgramFolder program;
  program.LinkTool("MediaInfo", "/usr/bin/mediainfo");
  const media::ToolTimeLimits realLimits;  // the client's 30 s
  ScopedLimits limits(realLimits);
  MediaInfo probe;
  probe.filePath = program.WidePath("video only.mp4");
  ASSERT_TRUE(MakeClip(Narrow(probe.filePath), 1, "160x120", false));
  MediaVideoInfo video;
  ASSERT_EQ(probe.QueryVideo(video), 1);
  ASSERT_GT(probe.answer.size(), 16u);

  MediaAudioInfo audio;
  const win::ULONGLONG start = ReaderNowMs();
  EXPECT_EQ(probe.QueryAudio(audio), 0) << "the video's answer must not parse as audio";
  EXPECT_LT(ReaderNowMs() - start, realLimits.answerSilenceMs)
      << "MediaInfo had ended: its reader did not wait for its limit";
  EXPECT_FALSE(audio.valid);
  EXPECT_EQ(Fields(audio), "bitRate= channels= samplingRate= format= duration=");
  EXPECT_EQ(probe.answer, L"");
}

// Ends the tool of a query in progress, as the destructor does.
class EndableProbe : public MediaInfo {
 public:
  using MediaInfo::EndRecordedTool;
};

TEST(MediaInfoQuery, TheRecordedToolCanBeEndedFromAnotherThread) {
  ProgramFolder program;
  program.WriteWatchedTool("MediaInfo", "wait");
  EndableProbe probe;
  probe.filePath = L"/tmp/x.mp4";
  std::atomic<int> answer{-1};
  MediaGeneralInfo general;
  std::thread query([&] { answer = probe.QueryGeneral(general); });
  const int pid = program.ToolPid("MediaInfo");
  const int child = program.ChildPid("MediaInfo");
  EXPECT_TRUE(Eventually([&] { return probe.EndRecordedTool(); }));
  query.join();
  EXPECT_EQ(answer, 0);
  EXPECT_TRUE(Eventually([&] { return HasEnded(pid) && HasEnded(child); }));
  EXPECT_FALSE(probe.EndRecordedTool()) << "no query runs: nothing is recorded";
}

}  // namespace
}  // namespace media
