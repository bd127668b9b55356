// The conversion's command lines: the number rules, the option texts byte for byte, the server
// texts that may run, and the two drivers with fake tools.
#include "client/media/conversion_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/core/conversion_presets.h"
#include "client/core/net/json_reply.h"
#include "client/media/tests/conversion_test_support.h"

namespace media {
namespace {

using media_test::ClipFacts;
using media_test::Narrow;
using media_test::ProgramFolder;
using media_test::RecordedArguments;
using media_test::ScopedLimits;

core::TranscodePreset BuiltInPreset(const std::wstring& format, const std::wstring& size) {
  core::LocalDb unopened;
  core::IServerConvert presets(unopened);
  Json::Value json;
  EXPECT_TRUE(core::ParseJsonReply(core::DefaultPresetJson(), &json));
  presets.ParsePresets(json, false);
  return presets.presets[format][size];
}

core::TranscodePreset Box(const wchar_t* width, const wchar_t* height) {
  core::TranscodePreset preset;
  preset.v_width = width;
  preset.v_height = height;
  return preset;
}

TEST(NumberRules, FrameSizesFitTheBox) {
  struct Case {
    const wchar_t* width;
    const wchar_t* height;
    const wchar_t* ratio;
    const wchar_t* boxWidth;
    const wchar_t* boxHeight;
    const char* expected;  // "W:H", or "" for false
  };
  const Case cases[] = {
      {L"176", L"144", L"1", L"320", L"240", "176:144"},  // inside the box: its own size
      {L"1280", L"720", L"1", L"320", L"240", "320:180"},
      {L"720", L"576", L"1.422", L"320", L"240", "320:180"},   // 1023.84 -> 1023 -> 1024
      {L"1280", L"720", L"1.000", L"208", L"176", "208:118"},  // 117 made even
      {L"480", L"640", L"1", L"320", L"240", "180:240"},       // portrait: the height fits
      {L"175", L"143", L"1", L"320", L"240", "176:144"},       // odd sides made even
      {L"0", L"720", L"1", L"320", L"240", ""},
      {L"1280", L"", L"1", L"320", L"240", ""},
      {L"1280", L"720", L"", L"320", L"240", ""},  // no ratio: no display width
      {L"1280", L"720", L"1", L"0", L"240", ""},
      {L"99999999999999999999", L"720", L"1", L"320", L"240", ""},
      {L"1280", L"720", L"1e308", L"320", L"240", "320:180"},  // "1" then text: ratio 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(std::wstring(c.width) + L"x" + c.height + L" " + c.ratio));
    MediaVideoInfo video;
    video.width = c.width;
    video.height = c.height;
    video.pixelAspectRatio = c.ratio;
    std::wstring width, height;
    const bool fitted = FitFrameSize(video, Box(c.boxWidth, c.boxHeight), &width, &height);
    EXPECT_EQ(fitted ? Narrow(width + L":" + height) : "", c.expected);
  }
}

TEST(NumberRules, RatesAreClampedToThePresetAndTheFloors) {
  enum Rule { kFrameRate, kVideoBitRate, kAudioBitRate, kSampleRate };
  struct Case {
    Rule rule;
    const wchar_t* source;
    const wchar_t* preset;
    const char* expected;  // "" for false
  };
  const Case cases[] = {
      {kFrameRate, L"29.0", L"15", "15.00"},
      {kFrameRate, L"0.0", L"15", "8.00"},
      {kFrameRate, L"25.0", L"5", ""},  // a preset below the floor under a faster source
      {kFrameRate, L"15", L"15", "15.00"},
      {kFrameRate, L"12.5", L"15", "12.50"},
      {kVideoBitRate, L"30", L"300", "50.00"},
      {kVideoBitRate, L"1000", L"300", "300.00"},
      {kVideoBitRate, L"", L"300", "50.00"},
      {kVideoBitRate, L"1000", L"40", ""},
      {kAudioBitRate, L"128", L"25", "25.00"},
      {kAudioBitRate, L"0", L"25", "8.00"},
      {kSampleRate, L"48000", L"44100", "44100"},
      {kSampleRate, L"22050", L"8000", "8000"},
      {kSampleRate, L"44100", L"6000", ""},
      {kSampleRate, L"44100", L"44100", "44100"},
      {kSampleRate, L"", L"44100", "8000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rule) + " " + Narrow(c.source) + " " + Narrow(c.preset));
    MediaVideoInfo video;
    MediaAudioInfo audio;
    core::TranscodePreset preset;
    std::wstring text;
    bool ok = false;
    switch (c.rule) {
      case kFrameRate:
        video.frameRate = c.source;
        preset.v_framerate = c.preset;
        ok = ClampFrameRate(video, preset, &text);
        break;
      case kVideoBitRate:
        video.bitRate = c.source;
        preset.v_bitrate = c.preset;
        ok = ClampVideoBitRate(video, preset, &text);
        break;
      case kAudioBitRate:
        audio.bitRate = c.source;
        preset.a_bitrate = c.preset;
        ok = ClampAudioBitRate(audio, preset, &text);
        break;
      case kSampleRate:
        audio.samplingRate = c.source;
        preset.a_samplerate = c.preset;
        ok = ClampSampleRate(audio, preset, &text);
        break;
    }
    EXPECT_EQ(ok ? Narrow(text) : "", c.expected);
  }
}

TEST(PresetOptions, TheTextsAreTheClientsByteForByte) {
  const MediaInfoResult facts = ClipFacts();
  struct Case {
    const wchar_t* format;
    const wchar_t* size;
    const char* expected;
  };
  const Case cases[] = {
      {L"3gp", L"small",
       "  -vf scale=208:118,unsharp=3:3:1.0:0:0:0.0,format=yuv420p -vcodec libx264 -bufsize "
       "100.00k -maxrate 100.00k -crf 24 -coder 0 -flags +loop  -flags2 -wpred-dct8x8+mbtree "
       "-wpredp 0 -cmp +chroma -partitions +parti8x8+partp8x8 -me_method hex -me_range 16  -g "
       "250 -keyint_min 25 -sc_threshold 40 -i_qfactor 0.71 -b_strategy 2 -qcomp 0.6 -qmin 10 "
       "-qmax 51 -qdiff 4 -bf 0 -refs 1 -directpred 3 -trellis 0 -subq 6 -r 8.00 -threads 1   "
       "-acodec libfaac -ac 2 -ar 8000 -ab 25.00k    -f 3gp  -y "},
      {L"mp4", L"wvga",
       "  -vf scale=800:450,unsharp=3:3:1.0:0:0:0.0,format=yuv420p -vcodec libx264 -bufsize "
       "300.00k -maxrate 300.00k -crf 24 -coder 0 -flags +loop  -flags2 -wpred-dct8x8+mbtree "
       "-wpredp 0 -cmp +chroma -partitions +parti8x8+partp8x8 -me_method hex -me_range 16  -g "
       "250 -keyint_min 25 -sc_threshold 40 -i_qfactor 0.71 -b_strategy 2 -qcomp 0.6 -qmin 10 "
       "-qmax 51 -qdiff 4 -bf 0 -refs 1 -directpred 3 -trellis 0 -subq 6 -r 15.00 -threads 1   "
       "-acodec libfaac -ac 2 -ar 44100 -ab 32.00k    -f mp4  -y "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(std::wstring(c.format) + L" " + c.size));
    std::wstring input = L"untouched", output;
    ASSERT_TRUE(BuildFFmpegPresetOptions(facts, BuiltInPreset(c.format, c.size), &input, &output));
    EXPECT_EQ(input, L"");
    EXPECT_EQ(Narrow(output), c.expected);
  }

  std::wstring mp4box;
  ASSERT_TRUE(BuildMp4BoxOptions(BuiltInPreset(L"3gp", L"qvga"), L"/app/Kivotemp", &mp4box));
  EXPECT_EQ(mp4box, L"-tmp \"/app/Kivotemp\"  -3gp  ");
  ASSERT_TRUE(BuildMp4BoxOptions(BuiltInPreset(L"mp4", L"qvga"), L"/w", &mp4box));
  EXPECT_EQ(mp4box, L"-tmp \"/w\"  -isma  ");
}

TEST(PresetOptions, WhatCannotBeBuiltIsRefused) {
  const MediaInfoResult facts = ClipFacts();
  struct Case {
    const char* name;
    core::TranscodePreset preset;
  };
  core::TranscodePreset avi = BuiltInPreset(L"3gp", L"small");
  avi.formatKey = L"avi";
  core::TranscodePreset channels = BuiltInPreset(L"3gp", L"small");
  channels.a_channels = L"2 -y -f mp4 \"/tmp/x.mp4\"";
  core::TranscodePreset noChannels = BuiltInPreset(L"mp4", L"small");
  noChannels.a_channels = L"";
  core::TranscodePreset slow = BuiltInPreset(L"mp4", L"small");
  slow.v_framerate = L"5";
  const Case cases[] = {{"another container", avi},
                        {"channels that add an output", channels},
                        {"no channels", noChannels},
                        {"a frame rate below the floor", slow}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring input, output;
    EXPECT_FALSE(BuildFFmpegPresetOptions(facts, c.preset, &input, &output));
  }
  std::wstring mp4box;
  EXPECT_FALSE(BuildMp4BoxOptions(avi, L"/w", &mp4box));
}

TEST(ServerTexts, OnlyConversionOptionsMayRun) {
  struct Case {
    const char* text;
    bool accepted;
  };
  const Case cases[] = {
      {"-vf scale=208:118,format=yuv420p -vcodec libx264 -b:v 100k -r 16 -acodec libfaac -ac 2 "
       "-ar 8000 -ab 25k -f 3gp -y",
       true},
      {" -vcodec libx264 -bufsize 100.00k -maxrate 100.00k -crf 24 -flags2 -wpred-dct8x8+mbtree "
       "-r 30000/1001 -f mp4 -y ",
       true},
      {"-vf \"scale=320:240, format=yuv420p\" -f 3gp", true},  // one quoted value
      {"", false},
      {"-f 3gp -y -i /etc/passwd", false},
      {"-f 3gp -y /tmp/second-output.mp4", false},  // a bare word is another output
      {"-f 3gp -y \"/tmp/second output.mp4\"", false},
      {"-vf movie=/etc/hosts -f 3gp", false},  // a "/" not between digits
      {"-vf movie=../../secret.mp4 -f 3gp", false},
      {"-vf movie=C:\\x.mp4 -f 3gp", false},
      {"-f image2 -y", false},   // not a phone container
      {"-vcodec", false},        // its value is missing
      {"-map 0 -f 3gp", false},  // not in the table
      {"-vcodec libx264 -f", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AcceptServerFFmpegOptions(core::Utf8ToWide(c.text)), c.accepted);
  }
  EXPECT_TRUE(AcceptServerMp4BoxOptions(L"-3gp"));
  EXPECT_TRUE(AcceptServerMp4BoxOptions(L" -isma "));
  EXPECT_FALSE(AcceptServerMp4BoxOptions(L"-isma -inter 500"));
  EXPECT_FALSE(AcceptServerMp4BoxOptions(L"-isma /tmp/x.mp4"));
  EXPECT_FALSE(AcceptServerMp4BoxOptions(L""));
}

TEST(CommandLines, PathsStayOneArgumentAndTheTextIsTheClients) {
  TranscodeParams params;
  params.source = LR"(/v/it's "a" clip.mp4)";
  params.output = L"/v/out.3gp.temp";
  ToolRunContext context;
  Convert::FFmpegParam ffmpeg(&context, L"", L" -f 3gp -y ", &params);
  const ToolCommand command = ffmpeg.BuildCommand();
  EXPECT_EQ(Narrow(command.Text()),
            "ffmpeg.exe  -i \"/v/it's \"a\" clip.mp4\"  -f 3gp -y  \"/v/out.3gp.temp\"");
  EXPECT_EQ(command.Arguments(), (std::vector<std::wstring>{L"ffmpeg.exe", L"-i", params.source,
                                                            L"-f", L"3gp", L"-y", params.output}));

  params.source = L"/v/out.3gp.temp";
  params.output = L"/v/out.3gp";
  Convert::Mp4BoxParam mp4box(&context, L"/app/a \"b\"/Kivotemp", L" -3gp ", &params);
  EXPECT_EQ(Narrow(mp4box.options), "-tmp \"/app/a \"b\"/Kivotemp\"  -3gp  ");
  const ToolCommand box = mp4box.BuildCommand();
  EXPECT_EQ(Narrow(box.Text()),
            "MP4Box.exe -tmp \"/app/a \"b\"/Kivotemp\"  -3gp   \"/v/out.3gp.temp\" -out "
            "\"/v/out.3gp\"");
  EXPECT_EQ(box.Arguments(),
            (std::vector<std::wstring>{L"MP4Box.exe", L"-tmp", L"/app/a \"b\"/Kivotemp", L"-3gp",
                                       L"/v/out.3gp.temp", L"-out", L"/v/out.3gp"}));

  // Without a source or an output there is nothing to run.
  TranscodeParams half;
  half.source = L"/v/in.mp4";
  Convert::FFmpegParam none(&context, L"", L"", &half);
  EXPECT_EQ(none.transcode, nullptr);
  EXPECT_FALSE(none.Execute());
}

// The drivers with fake tools in a program folder of the test's own.
class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    media_test::WriteFakeFFmpeg(program);
    media_test::WriteFakeMp4Box(program);
    qiro_test::WriteFile(program.Path("source.mp4"), "source bytes");
    params.source = program.WidePath("source.mp4");
    params.output = program.WidePath("out put.3gp");
    params.mediaRef = &facts;
    work = program.WidePath("Kivotemp");
  }
  void Mode(const std::string& tool, const std::string& mode) {
    qiro_test::WriteFile(program.Path(tool + ".mode"), mode);
  }
  int Code() {
    win::CritSecLock hold(context.lock);
    return context.resultCode;
  }
  bool Exists(const std::wstring& path) { return std::filesystem::exists(Narrow(path)); }

  ProgramFolder program;
  ScopedLimits limits;
  MediaInfoResult facts = ClipFacts();
  TranscodeParams params;
  std::wstring work;
  ToolRunContext context;
};

TEST_F(DriverTest, EachOutcomeLeavesTheRecordAndTheFilesRight) {
  struct Case {
    const char* name;
    const char* ffmpeg;
    const char* mp4box;
    bool converted;
    int code;
    bool mp4boxRan;
  };
  const Case cases[] = {
      {"both run", "ok", "ok", true, kToolSucceeded, true},
      {"FFmpeg fails", "fail", "ok", false, kToolFailedExit, false},
      {"MP4Box fails", "ok", "fail", false, kToolTimedOut, true},
      // MP4Box said 100 and exited 0, but there is no file, or an empty one: no success.
      {"no target written", "ok", "none", false, kToolTimedOut, true},
      {"an empty target", "ok", "empty", false, kToolTimedOut, true},
  };
  const core::TranscodePreset preset = BuiltInPreset(L"3gp", L"small");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(program.Path("MP4Box.args"));
    std::filesystem::remove(Narrow(params.output));
    Mode("ffmpeg", c.ffmpeg);
    Mode("mp4box", c.mp4box);
    const TranscodeParams before = params;
    EXPECT_EQ(TranscodeWithPreset(work, &params, preset, &context), c.converted);
    EXPECT_EQ(Code(), c.code);
    EXPECT_EQ(params.source, before.source);
    EXPECT_EQ(params.output, before.output);
    EXPECT_FALSE(Exists(before.output + L".temp"));
    EXPECT_EQ(Exists(before.output), c.converted);
    EXPECT_EQ(std::filesystem::exists(program.Path("MP4Box.args")), c.mp4boxRan);
  }
  // What the tools were given.
  const std::vector<std::string> ffmpeg = RecordedArguments(program, "ffmpeg");
  ASSERT_GE(ffmpeg.size(), 4u);
  EXPECT_EQ(ffmpeg[0], "-i");
  EXPECT_EQ(ffmpeg[1], Narrow(params.source));
  EXPECT_EQ(ffmpeg.back(), Narrow(params.output + L".temp"));
  EXPECT_EQ(
      RecordedArguments(program, "MP4Box"),
      (std::vector<std::string>{"-tmp", Narrow(work), "-3gp", Narrow(params.output + L".temp"),
                                "-out", Narrow(params.output)}));
}

TEST_F(DriverTest, TheServersTextsRunAsTheyCame) {
  ASSERT_TRUE(TranscodeWithCommand(L"-isma", work, &params, L"-vcodec libx264 -b:v 100k -f mp4 -y",
                                   &context));
  EXPECT_EQ(
      RecordedArguments(program, "ffmpeg"),
      (std::vector<std::string>{"-i", Narrow(params.source), "-vcodec", "libx264", "-b:v", "100k",
                                "-f", "mp4", "-y", Narrow(params.output + L".temp")}));
  EXPECT_EQ(
      RecordedArguments(program, "MP4Box"),
      (std::vector<std::string>{"-tmp", Narrow(work), "-isma", Narrow(params.output + L".temp"),
                                "-out", Narrow(params.output)}));
}

TEST_F(DriverTest, APresetThatCannotBeBuiltRunsNoTool) {
  core::TranscodePreset avi = BuiltInPreset(L"3gp", L"small");
  avi.formatKey = L"avi";
  context.resultCode = 42;  // the code of an earlier run stays
  const TranscodeParams before = params;
  EXPECT_FALSE(TranscodeWithPreset(work, &params, avi, &context));
  EXPECT_EQ(Code(), 42);
  EXPECT_EQ(params.output, before.output);
  EXPECT_FALSE(std::filesystem::exists(program.Path("ffmpeg.args")));

  // Without the video facts the FFmpeg reader refuses the run.
  facts.video.valid = false;
  EXPECT_FALSE(TranscodeWithPreset(work, &params, BuiltInPreset(L"3gp", L"small"), &context));
  EXPECT_EQ(Code(), kToolBadRun);
  EXPECT_FALSE(Exists(params.output));
}

TEST(RealConversion, ATwoSecondClipBecomesAPhoneFile) {
  ProgramFolder program;
  media_test::LinkRealTools(program);
  // The real tools get the client's own limits: the test ones cut a run that a loaded machine
  // only slows down.
  const ScopedLimits limits(ToolTimeLimits{});
  const std::string source = program.Path("two seconds.mp4");
  ASSERT_TRUE(media_test::MakeClip(source, 2, "640x360", true));
  MediaInfoResult facts = ClipFacts();
  facts.video.width = L"640";
  facts.video.height = L"360";
  TranscodeParams params;
  params.source = win::detail::FromUtf8(source);
  params.output = program.WidePath("two seconds.3gp");
  params.mediaRef = &facts;
  std::filesystem::create_directories(program.Path("Kivotemp"));
  ToolRunContext context;
  ASSERT_TRUE(TranscodeWithPreset(program.WidePath("Kivotemp"), &params,
                                  BuiltInPreset(L"3gp", L"small"), &context))
      << "code " << context.resultCode;
  const std::string output = Narrow(params.output);
  EXPECT_EQ(media_test::MediaInfoOf(output, "General;%Format_Profile%").rfind("3GPP", 0), 0u);
  EXPECT_EQ(media_test::MediaInfoOf(output, "Video;%Width% %Format%"), "208 AVC");
  EXPECT_EQ(media_test::MediaInfoOf(output, "Audio;%Format%"), "AAC");
  EXPECT_FALSE(std::filesystem::exists(output + ".temp"));
}

}  // namespace
}  // namespace media
