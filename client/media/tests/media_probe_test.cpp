// The probe before a conversion: FFmpeg's stream summary, the completions of missing facts,
// and whole probes with fake tools and with the real ones.
#include "client/media/media_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/media/tests/conversion_test_support.h"

namespace media {
namespace {

using media_test::Narrow;
using media_test::ProgramFolder;
using media_test::ScopedLimits;

// What FFmpeg 5.1 prints for "-i" on a clip: its banner, the summary, the complaint.
const char kFFmpeg51Output[] =
    "ffmpeg version 5.1.9-0+deb12u1 Copyright (c) 2000-2026 the FFmpeg developers\n"
    "  built with gcc 12 (Debian 12.2.0-14+deb12u1)\n"
    "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '/tmp/clip.mp4':\n"
    "  Metadata:\n"
    "    major_brand     : isom\n"
    "  Duration: 00:00:01.00, start: 0.000000, bitrate: 124 kb/s\n"
    "  Stream #0:0[0x1](und): Video: h264 (High 4:4:4 Predictive) (avc1 / 0x31637661), "
    "yuv444p(progressive), 160x120 [SAR 1:1 DAR 4:3], 41 kb/s, 29.97 fps, 25 tbr, 12800 tbn "
    "(default)\n"
    "    Metadata:\n"
    "      handler_name    : VideoHandler\n"
    "  Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, mono, fltp, 69 "
    "kb/s (default)\n"
    "    Metadata:\n"
    "      handler_name    : SoundHandler\n"
    "At least one output file must be specified\n";

std::string Facts(const FFmpegStreamFacts& f) {
  return Narrow(f.frameRate + L"|" + f.videoBitRate + L"|" + f.audioBitRate);
}

TEST(StreamSummary, TheFactsComeFromTheStreamEntries) {
  struct Case {
    const char* name;
    std::string output;
    bool complete;
    bool found;
    const char* facts;
  };
  const Case cases[] = {
      {"the usual form",
       "Input #0, avi\n  Stream #0.0: Video: h264, yuv420p, 640x360, 500 kb/s, 25 fps, 25 tbr\n"
       "  Stream #0.1: Audio: aac, 44100 Hz, stereo, s16, 128 kb/s\n"
       "At least one output file must be specified\n",
       true, true, "25|500|128"},
      {"FFmpeg 5.1's form", kFFmpeg51Output, true, true, "29.97|41|69"},
      {"a second video and audio stream change nothing",
       "Input #0\nStream #0:0: Video: h264, 10 kb/s, 10 fps\nStream #0:1: Video: vp8, 20 kb/s, "
       "20 fps\nStream #0:2: Audio: aac, 30 kb/s\nStream #0:3: Audio: mp3, 40 kb/s\n"
       "At least one output\n",
       true, true, "10|10|30"},
      {"a video without a rate: the next video gives both",
       "Input #0\nStream #0:0: Video: mjpeg, 90k tbr\nStream #0:1: Video: h264, 7 kb/s, 5 fps\n"
       "At least one output\n",
       true, true, "5|7|"},
      {"no \",\" before the word", "Input #0\nStream #0:0: Video: 25 fps\nAt least one output\n",
       true, false, "||"},
      {"no streams", "Input #0, mp4\nAt least one output\n", true, false, "||"},
      {"not complete yet", "Input #0\nStream #0:0: Video: h264, 5 kb/s, 5 fps\n", false, false,
       "||"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::wstring> entries;
    ASSERT_EQ(SplitStreamSummary(c.output, &entries), c.complete);
    FFmpegStreamFacts facts;
    EXPECT_EQ(c.complete && ParseStreamEntries(entries, &facts), c.found);
    EXPECT_EQ(Facts(facts), c.facts);
  }
}

// Probes with fake tools in a program folder of the test's own.
class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    media_test::WriteFakeMediaInfo(program);
    media_test::WriteFakeFFmpeg(program);
    qiro_test::WriteFile(program.Path("clip.mp4"), std::string(100000, 'x'));
    context.Reset();
  }
  int Code() {
    win::CritSecLock hold(context.lock);
    return context.resultCode;
  }

  ProgramFolder program;
  ScopedLimits limits;
  ToolRunContext context;
  MediaInfoResult result;
  const std::wstring clip = program.WidePath("clip.mp4");
};

TEST_F(ProbeTest, AFullAnswerGivesEveryFact) {
  ASSERT_TRUE(ProbeMediaFile(result, clip, &context));
  EXPECT_EQ(Narrow(result.video.width + L"x" + result.video.height), "1280x720");
  EXPECT_EQ(Narrow(result.video.bitRate), "250");
  EXPECT_EQ(Narrow(result.video.frameRate), "25.0");
  EXPECT_EQ(Narrow(result.audio.bitRate), "128");
  EXPECT_EQ(Narrow(result.general.overallBitRate), "380");
  EXPECT_EQ(Narrow(result.general.videoCount), "1");
}

TEST_F(ProbeTest, MissingFactsAreCompleted) {
  struct Case {
    const char* name;
    const char* video;    // MediaInfo's video answer
    const char* summary;  // FFmpeg's video stream line
    const char* bitRate;
    const char* duration;
  };
  const Case cases[] = {
      {"an empty bit rate takes FFmpeg's", "1280:720:::::AVC:2000:1.000:::::::end",
       "Stream #0:0: Video: h264, 1280x720, 777 kb/s, 25 fps", "777", "2000"},
      {"without FFmpeg's, 0.8 of the overall rate", "1280:720:::::AVC:2000:1.000:::::::end",
       "Stream #0:0: Video: h264, 1280x720, 25 fps", "304", "2000"},
      {"an empty duration takes the general one", "1280:720:250000::::AVC::1.000:::::::end",
       "Stream #0:0: Video: h264, 1280x720, 250 kb/s, 25 fps", "250", "2000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    program.WriteTool("MediaInfo", std::string("case \"$1\" in\n") +
                                       "  --Inform=Audio*) echo '1:128000:2:44100:AAC:2000:end';;\n"
                                       "  --Inform=Video*) echo '" +
                                       c.video +
                                       "';;\n"
                                       "  --Inform=General*) echo '380000:2000:1:end';;\nesac\n");
    program.WriteTool("ffmpeg", std::string("echo 'Input #0' >&2; echo '") + c.summary +
                                    "' >&2; echo 'At least one output file' >&2; exit 1");
    MediaInfoResult probed;
    ASSERT_TRUE(ProbeMediaFile(probed, clip, &context));
    EXPECT_EQ(Narrow(probed.video.bitRate), c.bitRate);
    EXPECT_EQ(Narrow(probed.video.duration), c.duration);
    EXPECT_EQ(Narrow(probed.video.frameRate), "0.0") << "MediaInfo's, never empty";
  }
}

TEST_F(ProbeTest, WhatFailsTheProbe) {
  struct Case {
    const char* name;
    const char* mediainfo;  // shell text, or null for the fake's full answers
    const char* ffmpeg;
    int code;
  };
  const Case cases[] = {
      {"FFmpeg never complains, and hangs", nullptr,
       "echo 'Input #0' >&2; echo 'Stream #0:0: Video: h264, 5 kb/s, 5 fps' >&2; exec sleep 300",
       kToolTimedOut},
      {"FFmpeg prints no rate at all", nullptr,
       "echo 'Input #0' >&2; echo 'Stream #0:0: Video: h264' >&2; echo 'At least one output' "
       ">&2; exit 1",
       kToolSucceeded},
      {"MediaInfo hangs", "exec sleep 300", nullptr, kToolTimedOut},
      {"MediaInfo fails", "echo 'cannot read' >&2; exit 1", nullptr, kToolTimedOut},
      {"MediaInfo has no video to describe",
       "case \"$1\" in --Inform=Video*) echo;; "
       "*) echo '1:2:3:4:5:6:end';; esac",
       nullptr, kToolTimedOut},
  };
  ToolTimeLimits quick = media_test::FastLimits();
  quick.answerSilenceMs = 1500;  // for the tools that hang; the others answer at once
  ScopedLimits scoped(quick);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    media_test::WriteFakeMediaInfo(program);
    media_test::WriteFakeFFmpeg(program);
    if (c.mediainfo) program.WriteTool("MediaInfo", c.mediainfo);
    if (c.ffmpeg) program.WriteTool("ffmpeg", c.ffmpeg);
    MediaInfoResult probed;
    EXPECT_FALSE(ProbeMediaFile(probed, clip, &context));
    EXPECT_EQ(Code(), c.code);
  }
  EXPECT_FALSE(ProbeMediaFile(result, L"", &context));
  EXPECT_FALSE(ProbeMediaFile(result, program.WidePath("missing.mp4"), &context));
  EXPECT_FALSE(ProbeMediaFile(result, program.WidePath("Codec"), &context)) << "a folder";
}

TEST(RealProbe, DebiansToolsDescribeClipsWithAndWithoutSound) {
  ProgramFolder program;
  media_test::LinkRealTools(program);
  ToolTimeLimits clientLimits = media_test::FastLimits();
  clientLimits.answerSilenceMs = ToolTimeLimits().answerSilenceMs;  // a real tool must not need it
  ScopedLimits limits(clientLimits);
  for (bool withAudio : {true, false}) {
    SCOPED_TRACE(withAudio ? "with sound" : "without sound");
    const std::string clip = program.Path(withAudio ? "clip's sound.mp4" : "clip's silence.mp4");
    ASSERT_TRUE(media_test::MakeClip(clip, 1, "320x240", withAudio));
    ToolRunContext context;
    MediaInfoResult result;
    const win::ULONGLONG start = ReaderNowMs();
    ASSERT_TRUE(ProbeMediaFile(result, win::detail::FromUtf8(clip), &context));
    EXPECT_LT(ReaderNowMs() - start, clientLimits.answerSilenceMs) << "no query waited it out";
    EXPECT_EQ(Narrow(result.video.width + L"x" + result.video.height), "320x240");
    EXPECT_EQ(Narrow(result.video.format), "AVC");
    EXPECT_FALSE(result.video.bitRate.empty());
    EXPECT_EQ(result.audio.valid, withAudio);
    EXPECT_EQ(Narrow(result.audio.format), withAudio ? "AAC" : "");
    EXPECT_EQ(result.audio.bitRate.empty(), !withAudio) << "nothing made up for no sound";
  }
  // A file that is no video at all.
  const std::string junk = program.Path("notes.mp4");
  qiro_test::WriteFile(junk, "these are not frames\n");
  ToolRunContext context;
  MediaInfoResult result;
  EXPECT_FALSE(ProbeMediaFile(result, win::detail::FromUtf8(junk), &context));
}

}  // namespace
}  // namespace media
