// Following the conversion's tool runs: FFmpeg's progress records and limits with fake tools,
// and MP4Box's endings with the stand-in of the program folder.
#include "client/media/conversion_progress.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "client/media/conversion_commands.h"
#include "client/media/number_text.h"
#include "client/media/tests/conversion_test_support.h"

namespace media {
namespace {

using media_test::ClipFacts;
using media_test::Narrow;
using media_test::ProgramFolder;
using media_test::ScopedLimits;
using media_test::ScopedSetting;

TEST(FFmpegProgressScanner, TakesTheLastCompleteRecordWhereverTheBytesSplit) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> records;  // "time|bitrate" of each take that found one
  };
  const Case cases[] = {
      {"one record",
       {"frame=  100 fps=0.0 q=28.0 size=     256kB time=00:00:04.00 bitrate= 524.3kbits/s "
        "speed=7.9x    \r"},
       {"00:00:04.00| 524.3"}},
      {"the last of two",
       {"time=00:00:01.00 bitrate= 1.0kbits/s speed=1x\rtime=00:00:02.00 bitrate= "
        "2.0kbits/s speed=1x\r"},
       {"00:00:02.00| 2.0"}},
      {"a record without a rate before one with a rate",
       {"size=       0kB time=00:00:00.00 bitrate=N/A speed=   0x    \rsize=      1kB "
        "time=00:00:00.52 bitrate= 12.3kbits/s dup=2 drop=0 speed=1.0x\r"},
       {"00:00:00.52| 12.3"}},
      {"a record cut in the middle",
       {"frame= 1 time=00:00:0", "1.00 bitrate= 5.0kbi", "ts/s speed=1x\r"},
       {"00:00:01.00| 5.0"}},
      {"what follows a record waits for its end",
       {"time=00:00:01.00 bitrate= 1.0kbits/s\rframe= 2 time=00:00:0",
        "2.00 bitrate= 2.0kbits/s\r"},
       {"00:00:01.00| 1.0", "00:00:02.00| 2.0"}},
      {"a record without its rate takes no other record's",
       {"time=00:00:01.00 bitrate= 1.0kbits/s speed=1x\rtime=00:00:02.00 x=N/A 2.0kbits/s\r"},
       {"00:00:01.00| 1.0"}},
      {"no record at all", {"Input #0, mp4\n  Stream #0:0: Video: h264\n"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FFmpegProgressScanner scanner;
    std::vector<std::string> found;
    for (const std::string& piece : c.pieces) {
      scanner.Append(piece);
      FFmpegProgressRecord record;
      if (scanner.TakeLastRecord(&record)) found.push_back(record.time + "|" + record.bitRate);
    }
    EXPECT_EQ(found, c.records);
  }
}

TEST(FFmpegProgressScanner, RecordTimesInSeconds) {
  EXPECT_DOUBLE_EQ(ProgressSeconds("00:01:30.50"), 90.5);
  EXPECT_DOUBLE_EQ(ProgressSeconds("01:00:00.00"), 3600);
  EXPECT_DOUBLE_EQ(ProgressSeconds("90.50"), 0) << "seven characters or fewer";
  EXPECT_DOUBLE_EQ(ProgressSeconds("00:00:01"), 1);
  EXPECT_DOUBLE_EQ(ProgressSeconds("0000090.5"), 0) << "fewer than three pieces";
}

TEST(Mp4BoxProgressScanner, TakesTheLastCompleteValue) {
  struct Case {
    std::vector<std::string> pieces;
    std::vector<double> values;
  };
  const Case cases[] = {
      {{"ISO File Writing: |==========          | (50/100)\r"}, {50}},
      {{"|=| (05/100)\r|==| (10/100)\r|===| (1"}, {10}},  // a record after it not yet complete
      {{"|==| (4", "2/100)\r"}, {42}},
      {{"(100/100)\r"}, {}},           // no "| (" in front
      {{"| (1234567890/100)\r"}, {}},  // too long a value
      {{"MP4Box: cannot write\n"}, {}},
  };
  for (const Case& c : cases) {
    Mp4BoxProgressScanner scanner;
    std::vector<double> found;
    for (const std::string& piece : c.pieces) {
      scanner.Append(piece);
      double value = 0;
      if (scanner.TakeLastValue(&value)) found.push_back(value);
    }
    EXPECT_EQ(found, c.values) << c.pieces[0];
  }
}

// Progress a run reported, on the reader's thread.
struct Reports {
  std::mutex lock;
  std::vector<ToolProgress> seen;
  std::string goFile;  // made at the first report, when set

  static void Keep(void* data, ToolProgress progress) {
    auto* reports = static_cast<Reports*>(data);
    std::lock_guard<std::mutex> hold(reports->lock);
    reports->seen.push_back(progress);
    if (!reports->goFile.empty()) qiro_test::WriteFile(reports->goFile, "go");
  }
  std::vector<int> Percents() {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<int> percents;
    for (const ToolProgress& p : seen) percents.push_back(static_cast<int>(p.percent));
    return percents;
  }
};

// One FFmpeg run of a fake tool through ReadFFmpegProgress.
class FFmpegReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context.callbackData = &reports;
    context.AddProgressCallback(&Reports::Keep);
    params.source = program.WidePath("source.mp4");
    params.output = program.WidePath("out.3gp.temp");
    params.mediaRef = &facts;
  }
  // Runs `script` as Codec/ffmpeg under `limits`.
  bool Run(const std::string& script, const ToolTimeLimits& limits) {
    program.WriteTool("ffmpeg", script);
    ScopedLimits scoped(limits);
    context.callbackCursor = nullptr;
    return RunFFmpeg(&context, L"", L"-f 3gp", &params);
  }
  int Code() {
    win::CritSecLock hold(context.lock);
    return context.resultCode;
  }
  std::string Go() const { return program.Path("go"); }
  std::string AwaitGo() const { return "while [ ! -e '" + Go() + "' ]; do sleep 0.01; done; "; }

  ProgramFolder program;
  MediaInfoResult facts = ClipFacts();
  TranscodeParams params;
  ToolRunContext context;
  Reports reports;
};

TEST_F(FFmpegReaderTest, RecordsGiveThePercentAndTheAverageRate) {
  facts.video.duration = L"181000";  // 181 s
  reports.goFile = Go();
  ASSERT_TRUE(Run("printf 'time=00:01:30.50 bitrate= 312.4kbits/s speed=1x\\r' >&2; " + AwaitGo() +
                      "rm '" + Go() + "'; printf 'time=90.50 bitrate= 100.0kbits/s\\r' >&2; " +
                      AwaitGo() + "exit 0",
                  media_test::FastLimits()));
  ASSERT_EQ(reports.Percents(), (std::vector<int>{50, 50, 100}))
      << "a short time keeps the last percent; the exit reports 100";
  std::lock_guard<std::mutex> hold(reports.lock);
  EXPECT_NEAR(reports.seen[0].bitRate, 312.4, 1e-9);
  EXPECT_NEAR(reports.seen[1].bitRate, (312.4 + 100.0) / 2, 1e-9);
  EXPECT_NE(reports.seen[1].elapsedMs, kElapsedNotMeasured);
}

TEST_F(FFmpegReaderTest, ASmallOutputMovesByItsRecordsAlone) {
  // FFmpeg grows the file in 256 KiB steps: a small one never grows after its first bytes,
  // while the records go on for longer than the idle limit.
  ToolTimeLimits limits = media_test::FastLimits();
  limits.ffmpegIdleMs = 500;
  limits.ffmpegStallMs = 500;
  std::string script = "head -c 1000 /dev/zero > '" + Narrow(params.output) + "'; ";
  for (int step = 1; step <= 20; ++step) {  // 1 s of records, each 50 ms of the clip
    script += "printf 'time=00:00:0" + Narrow(FixedText(step * 0.05, 2)) +
              " bitrate= 9.0kbits/s\\r' >&2; sleep 0.05; ";
  }
  ASSERT_TRUE(Run(script + "exit 0", limits)) << "code " << Code();
  const std::vector<int> percents = reports.Percents();
  ASSERT_GE(percents.size(), 3u);
  EXPECT_GT(percents[percents.size() - 2], 0) << "the row moved before the end";
  EXPECT_EQ(percents.back(), 100);
}

TEST_F(FFmpegReaderTest, EndingsAndLimits) {
  struct Case {
    const char* name;
    std::string script;
    win::DWORD idleMs;
    win::DWORD stallMs;
    bool succeeds;
    int code;
  };
  const Case cases[] = {
      {"exit 0", "exit 0", 60000, 60000, true, kToolSucceeded},
      {"exit 1", "echo 'Unknown encoder' >&2; exit 1", 60000, 60000, false, kToolFailedExit},
      {"silent and still", "exec sleep 300", 200, 60000, false, kToolTimedOut},
      {"talking without progress", "while :; do echo 'frame duplicated' >&2; sleep 0.02; done",
       60000, 200, false, kToolTimedOut},
      {"a time that stops advancing",
       "while :; do printf 'time=00:00:01.00 bitrate= 1.0kbits/s\\r' >&2; sleep 0.02; done", 60000,
       200, false, kToolTimedOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolTimeLimits limits = media_test::FastLimits();
    limits.ffmpegIdleMs = c.idleMs;
    limits.ffmpegStallMs = c.stallMs;
    EXPECT_EQ(Run(c.script, limits), c.succeeds);
    EXPECT_EQ(Code(), c.code);
  }
}

// MP4Box's endings, played by the stand-in's hooks on a real clip.
TEST(Mp4BoxReader, TheStandInsEndingsDecideBySuccessAndExit) {
  ProgramFolder program;
  program.LinkTool("MP4Box", QIRO_CODEC_MP4BOX);
  const std::string source = program.Path("clip.3gp.temp");
  ASSERT_TRUE(media_test::MakeClip(source, 1, "160x120", true));
  std::filesystem::create_directories(program.Path("Kivotemp"));
  // The stand-in's FFmpeg copy prints nothing while it runs: on a loaded machine it may take
  // seconds, which the silence allowed must cover.
  ToolTimeLimits fast = media_test::FastLimits();
  fast.mp4boxSilenceMs = 3000;
  ScopedLimits limits(fast);
  struct Case {
    const char* hook;
    bool succeeds;
    int code;
    bool written;
  };
  const Case cases[] = {
      {"", true, kToolSucceeded, true},
      {"stall99", true, kToolSucceeded, true},  // 99, then silent: done by its silence
      {"linger", true, kToolSucceeded, true},   // 100 and never exits: ended after its grace
      {"stop97", false, kToolTimedOut, false},  // silent below 98
      {"fail98", false, kToolTimedOut, false},  // 98, then exit 1: no success by the number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hook);
    const std::string target = program.Path("clip.3gp");
    std::filesystem::remove(target);
    ScopedSetting hook("QIRO_MP4BOX_HOOK", c.hook);
    ToolRunContext context;
    Reports reports;
    context.callbackData = &reports;
    context.AddProgressCallback(&Reports::Keep);
    context.Reset();
    TranscodeParams params;
    params.source = win::detail::FromUtf8(source);
    params.output = win::detail::FromUtf8(target);
    Convert::Mp4BoxParam mp4box(&context, program.WidePath("Kivotemp"), L" -3gp ", &params);
    EXPECT_EQ(mp4box.Execute(), c.succeeds);
    win::CritSecLock hold(context.lock);
    EXPECT_EQ(context.resultCode, c.code);
    EXPECT_EQ(std::filesystem::exists(target), c.written);
    if (c.succeeds) {
      EXPECT_EQ(reports.Percents().back(), 100);
    }
  }
}

}  // namespace
}  // namespace media
