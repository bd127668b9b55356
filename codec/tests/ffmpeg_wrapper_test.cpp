// Codec/ffmpeg: what reaches FFmpeg, that the client's preset text now converts, and that the
// encoder stays the process the client started.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "client/core/ffmpeg_processes.h"
#include "client/media/tests/media_test_support.h"
#include "codec/tests/preset_text.h"
#include "platform/cmdline.h"
#include "platform/tests/child_process.h"
#include "platform/tests/temp_folder.h"
#include "platform/utf8.h"

namespace {

using media_test::Eventually;
using media_test::HasEnded;
using media_test::MakeClip;

const std::string kWrapper = QIRO_CODEC_FFMPEG_WRAPPER;

// QIRO_CODEC_FFMPEG for the life of the scope.
class ScopedFfmpeg {
 public:
  explicit ScopedFfmpeg(const std::string& program) {
    ::setenv("QIRO_CODEC_FFMPEG", program.c_str(), 1);
  }
  ~ScopedFfmpeg() { ::unsetenv("QIRO_CODEC_FFMPEG"); }
  ScopedFfmpeg(const ScopedFfmpeg&) = delete;
  ScopedFfmpeg& operator=(const ScopedFfmpeg&) = delete;
};

// The arguments a recorder got, one per NUL-ended piece.
std::vector<std::string> Recorded(const std::string& path) {
  std::vector<std::string> args;
  const std::string text = qiro_test::ReadFile(path);
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\0', start);
    args.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

TEST(FfmpegWrapper, RewritesOnlyTheRefusedOptionsAndReplacesItself) {
  TempFolder folder;
  const std::string recorder = folder.Path("recorder");
  const std::string record = folder.Path("args");
  const std::string pid = folder.Path("pid");
  qiro_test::WriteFile(recorder, "#!/bin/sh\necho $$ > '" + pid + "'\nprintf '%s\\0' \"$@\" > '" +
                                     record + "'\nexit 7\n");
  ::chmod(recorder.c_str(), 0755);
  ScopedFfmpeg fake(recorder);

  using Args = std::vector<std::string>;
  const std::string oldUnsharp = "unsharp=3:3:1.0:0:0:0.0";
  const std::string newUnsharp = "unsharp=3:3:1.0:3:3:0.0";
  struct Case {
    Args given;
    Args expected;  // after "-nostdin"
  };
  const Case cases[] = {
      {{"-i", "in", "-acodec", "libfaac", "-ab", "25.00k", "out"},
       {"-i", "in", "-acodec", "aac", "-ab", "25.00k", "out"}},
      {{"-flags", "+loop", "-flags2", "-wpred-dct8x8+mbtree", "-wpredp", "0"},
       {"-flags", "+loop", "-weightb", "0", "-8x8dct", "0", "-mbtree", "1", "-wpredp", "0"}},
      {{"-directpred", "0", "-directpred", "1", "-directpred", "2", "-directpred", "3"},
       {"-direct-pred", "none", "-direct-pred", "spatial", "-direct-pred", "temporal",
        "-direct-pred", "auto"}},
      {{"-vf", "scale=208:156," + oldUnsharp + ",format=yuv420p"},
       {"-vf", "scale=208:156," + newUnsharp + ",format=yuv420p"}},
      {{"-vf", oldUnsharp}, {"-vf", newUnsharp}},
      // Near misses stay as they are: other values, the text outside -vf, a missing value.
      {{"-directpred", "4", "-acodec", "aac", "-c:a", "libfaac", "-flags2", "+fast"},
       {"-directpred", "4", "-acodec", "aac", "-c:a", "libfaac", "-flags2", "+fast"}},
      {{"-metadata", "title=" + oldUnsharp, "-vf", "unsharp=5:5:1.0:0:0:0.0", "-acodec"},
       {"-metadata", "title=" + oldUnsharp, "-vf", "unsharp=5:5:1.0:0:0:0.0", "-acodec"}},
      // A server's text passes unchanged, names with blanks and quotes included.
      {{"-i", "a b.mp4", "-vcodec", "libx264", "-s", "176x144", "-y", "out \"q\".3gp"},
       {"-i", "a b.mp4", "-vcodec", "libx264", "-s", "176x144", "-y", "out \"q\".3gp"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given.empty() ? "no arguments" : c.given[0] + " " + c.given.back());
    Args argv{kWrapper};
    argv.insert(argv.end(), c.given.begin(), c.given.end());
    TestChild wrapper(argv);
    ASSERT_TRUE(wrapper.Started());
    EXPECT_EQ(wrapper.Finish(), 7u) << "the exit code is the program's own";
    EXPECT_EQ(std::to_string(wrapper.Pid()) + "\n", qiro_test::ReadFile(pid))
        << "the program replaced the wrapper in the same process";
    Args expected{"-nostdin"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(Recorded(record), expected);
  }
}

TEST(FfmpegWrapper, AProgramThatCannotRunIsReportedWithExitOne) {
  TempFolder folder;
  const std::string missing = folder.Path("none/ffmpeg");
  ScopedFfmpeg fake(missing);
  TestChild wrapper({kWrapper, "-version"});
  ASSERT_TRUE(wrapper.Started());
  EXPECT_EQ(wrapper.Finish(), 1u);
  EXPECT_NE(wrapper.Output().find(missing), std::string::npos) << wrapper.Output();
  EXPECT_NE(wrapper.Output().find("No such file or directory"), std::string::npos);
}

// One mediainfo answer on `path`.
std::string Inform(const std::string& query, const std::string& path) {
  TestChild mediainfo({"/usr/bin/mediainfo", "--Inform=" + query, path});
  mediainfo.Finish();
  std::string answer = mediainfo.Output();
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
  return answer;
}

TEST(FfmpegWrapper, TheClientsPresetTextGivesA3gpFile) {
  TempFolder folder;
  const std::string source = folder.Path("source clip.mp4");
  const std::string target = folder.Path("target.3gp");
  ASSERT_TRUE(MakeClip(source, 2, "320x240", true));
  // The 3gp "small" preset (box 208x176, 100 kbit/s, 8 fps, 8000 Hz, 25 kbit/s) for 320x240.
  const std::string options =
      codec_test::PresetOptions({"208:156", "100.00", "8.00", "2", "8000", "25.00", "3gp"});
  std::vector<std::string> argv{kWrapper, "-i", source};
  for (const std::wstring& a : win::SplitArguments(win::detail::FromUtf8(options))) {
    argv.push_back(win::detail::ToUtf8(a));
  }
  argv.push_back(target);
  TestChild wrapper(argv);
  ASSERT_TRUE(wrapper.Started());
  ASSERT_EQ(wrapper.Finish(), 0u) << wrapper.Output();
  EXPECT_EQ(Inform("General;%Format_Profile%", target).substr(0, 4), "3GPP");
  EXPECT_EQ(Inform("Video;%Format% %Width%x%Height%", target), "AVC 208x156");
  EXPECT_EQ(Inform("Audio;%Format% %SamplingRate%", target), "AAC 8000");
}

std::string ExecutablePath(win::DWORD pid) {
  char path[PATH_MAX] = {};
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  return ::readlink(link.c_str(), path, sizeof path - 1) > 0 ? path : "";
}

TEST(FfmpegWrapper, TheClientsEncoderCleanUpFindsTheRealEncoder) {
  TestChild encoder({kWrapper, "-hide_banner", "-re", "-f", "lavfi", "-i",
                     "testsrc=size=64x64:rate=5", "-f", "null", "-"});
  ASSERT_TRUE(encoder.Started());
  ASSERT_TRUE(Eventually([&] { return ExecutablePath(encoder.Pid()) == "/usr/bin/ffmpeg"; }));
  EXPECT_EQ(core::KillFfmpegProcesses(), 1);
  EXPECT_TRUE(Eventually([&] { return HasEnded(static_cast<int>(encoder.Pid())); }));
}

}  // namespace
