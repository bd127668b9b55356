// Codec/MP4Box: the containers it writes, its progress records, what it refuses, the endings
// its hooks play, and that its FFmpeg goes with its process group.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "client/media/tests/media_test_support.h"
#include "platform/cmdline.h"
#include "platform/process.h"
#include "platform/tests/child_process.h"
#include "platform/tests/temp_folder.h"
#include "platform/utf8.h"

namespace {

namespace fs = std::filesystem;
using media_test::AwaitPid;
using media_test::Eventually;
using media_test::HasEnded;
using media_test::MakeClip;
using media_test::ProcessState;
using media_test::ScopedSetting;
using Args = std::vector<std::string>;

const std::string kMp4Box = QIRO_CODEC_MP4BOX;

std::string CodecId(const std::string& path) {
  TestChild mediainfo({"/usr/bin/mediainfo", "--Inform=General;%CodecID%", path});
  mediainfo.Finish();
  return mediainfo.Output().substr(0, 4);
}

// The percentages of the progress records, each checked for its form on the way:
// "ISO File Writing: |" + one '=' per 5 percent, padded to 20 + "| (" + NN + "/100)\r".
std::vector<int> ProgressValues(const std::string& output) {
  static const std::string kHead = "ISO File Writing: |";
  std::vector<int> values;
  for (std::size_t at = output.find(kHead); at != std::string::npos;
       at = output.find(kHead, at + 1)) {
    const std::size_t barStart = at + kHead.size();
    const std::size_t close = output.find("| (", barStart);
    const std::size_t end = output.find("/100)\r", barStart);
    if (close == std::string::npos || end == std::string::npos || end < close) {
      ADD_FAILURE() << "a broken record: " << output.substr(at);
      break;
    }
    const std::string bar = output.substr(barStart, close - barStart);
    const std::string number = output.substr(close + 3, end - close - 3);
    const int value = std::atoi(number.c_str());
    EXPECT_EQ(bar, std::string(static_cast<std::size_t>(value / 5), '=') +
                       std::string(20 - static_cast<std::size_t>(value / 5), ' '));
    EXPECT_GE(number.size(), 2u) << "two digits at least: " << number;
    values.push_back(value);
  }
  return values;
}

class Mp4BoxStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(work_);
    ASSERT_TRUE(MakeClip(source_, 2, "160x120", true));
  }
  // Runs the stand-in to its end: its exit code, its output in *output.
  win::DWORD Run(const Args& args, std::string* output) {
    Args argv{kMp4Box};
    argv.insert(argv.end(), args.begin(), args.end());
    TestChild mp4box(argv);
    EXPECT_TRUE(mp4box.Started());
    const win::DWORD code = mp4box.Finish();
    *output = mp4box.Output();
    return code;
  }

  TempFolder folder_;
  const std::string work_ = folder_.Path("work folder");
  const std::string source_ = folder_.Path("clip \"one\".mp4.temp");
};

TEST_F(Mp4BoxStandIn, WritesTheContainerTheHintOrTheExtensionAsks) {
  const std::string copy = folder_.Path("in place.mp4");
  fs::copy_file(source_, copy);
  const std::string out3gp = folder_.Path("out put.3gp");
  const std::string outMp4 = folder_.Path("out.mp4");
  // A server's MP4Box text between the client's work folder and paths, as the runner gets it.
  Args fromServer{"-tmp", work_};
  for (const std::wstring& a : win::SplitArguments(L"  -isma  ")) {
    fromServer.push_back(win::detail::ToUtf8(a));
  }
  fromServer.insert(fromServer.end(), {source_, "-out", outMp4});
  struct Case {
    const char* name;
    Args args;
    std::string target;
    std::string brand;
  };
  const Case cases[] = {
      {"-3gp", {"-tmp", work_, "-3gp", source_, "-out", out3gp}, out3gp, "3gp6"},
      {"-isma", {"-tmp", work_, "-isma", source_, "-out", outMp4}, outMp4, "isom"},
      {"the extension decides", {"-out", out3gp, source_}, out3gp, "3gp6"},
      {"a server's text", fromServer, outMp4, "isom"},
      {"the input rewritten in place", {"-3gp", copy}, copy, "3gp6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(c.target == copy ? folder_.Path("none") : c.target);
    std::string output;
    ASSERT_EQ(Run(c.args, &output), 0u) << output;
    EXPECT_EQ(CodecId(c.target), c.brand);
    const std::vector<int> values = ProgressValues(output);
    ASSERT_FALSE(values.empty()) << output;
    EXPECT_EQ(values.back(), 100);
    for (std::size_t i = 0; i + 1 < values.size(); ++i) {
      EXPECT_LE(values[i], 97) << "below 98 until the target is in place";
      EXPECT_LE(values[i], values[i + 1]);
    }
    EXPECT_TRUE(fs::is_empty(work_)) << "nothing left in the work folder";
  }
  EXPECT_TRUE(fs::exists(source_));

  // A work folder on another file system (memory): the file is copied into place.
  std::string memory = "/dev/shm/qiro-test-XXXXXX";
  if (!fs::is_directory("/dev/shm") || !::mkdtemp(memory.data())) return;  // none here
  std::string output;
  fs::remove(out3gp);
  EXPECT_EQ(Run({"-tmp", memory, "-3gp", source_, "-out", out3gp}, &output), 0u) << output;
  EXPECT_EQ(CodecId(out3gp), "3gp6");
  EXPECT_TRUE(fs::is_empty(memory));
  for (const auto& entry : fs::directory_iterator(folder_.Path(""))) {
    EXPECT_EQ(entry.path().string().find(".mp4box-"), std::string::npos) << entry.path();
  }
  fs::remove_all(memory);
}

TEST_F(Mp4BoxStandIn, RefusesOrFailsWithoutWritingAnything) {
  const std::string target = folder_.Path("target.3gp");
  const std::string notVideo = folder_.Path("notes.txt");
  qiro_test::WriteFile(notVideo, "not a video");
  struct Case {
    Args args;
    bool refused;  // before any work: an error line and no progress record at all
  };
  const Case cases[] = {
      {{"-bogus", source_, "-out", target}, true},
      {{source_, source_, "-out", target}, true},
      {{source_, "-out"}, true},
      {{"-tmp"}, true},
      {{}, true},
      {{"-3gp", folder_.Path("100)/missing.mp4"), "-out", target}, true},
      {{"-tmp", folder_.Path("none"), source_, "-out", target}, true},
      {{"-tmp", work_, "-3gp", notVideo, "-out", target}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args[0] + " ... " + c.args.back());
    std::string output;
    EXPECT_EQ(Run(c.args, &output), 1u);
    const std::size_t error = output.find("MP4Box: ");
    ASSERT_NE(error, std::string::npos) << output;
    EXPECT_EQ(output.find("/100)", error), std::string::npos) << "an error line: " << output;
    if (c.refused) {
      EXPECT_TRUE(ProgressValues(output).empty()) << output;
    }
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(fs::is_empty(work_));
  }
}

TEST_F(Mp4BoxStandIn, HooksPlayTheEndingsAConversionMustSurvive) {
  struct Case {
    const char* hook;
    const char* lastRecord;
    bool written;
    bool exits;  // with code 1; the others stay alive
  };
  const Case cases[] = {
      {"stall99", "(99/100)\r", true, false},
      {"stop97", "(97/100)\r", false, false},
      {"linger", "(100/100)\r", true, false},
      {"fail98", "(98/100)\r", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hook);
    const std::string target = folder_.Path(std::string(c.hook) + ".3gp");
    ScopedSetting hook("QIRO_MP4BOX_HOOK", c.hook);
    TestChild mp4box({kMp4Box, "-tmp", work_, "-3gp", source_, "-out", target});
    ASSERT_TRUE(mp4box.Started());
    if (c.exits) {
      EXPECT_EQ(mp4box.Finish(), 1u);
    } else {
      ASSERT_TRUE(mp4box.AwaitOutput(c.lastRecord)) << mp4box.Output();
      EXPECT_TRUE(mp4box.Running());
    }
    const std::string output = mp4box.Output();
    const std::size_t last = output.rfind("/100)");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(output.substr(output.rfind('(', last)).substr(0, std::strlen(c.lastRecord)),
              c.lastRecord)
        << output;
    EXPECT_EQ(fs::exists(target), c.written);
    if (c.written) {
      EXPECT_EQ(CodecId(target), "3gp6");
    }
  }
}

TEST_F(Mp4BoxStandIn, ItsFfmpegStopsContinuesAndEndsWithItsGroupAndItsParent) {
  const std::string pidFile = folder_.Path("pid");
  const std::string fake = folder_.Path("ffmpeg");
  qiro_test::WriteFile(fake, "#!/bin/sh\necho $$ > '" + pidFile +
                                 "'\necho '  Duration: 00:00:10.00, start: 0' >&2\n"
                                 "echo out_time_us=5000000\nexec sleep 300\n");
  ::chmod(fake.c_str(), 0755);
  ScopedSetting ffmpeg("QIRO_CODEC_FFMPEG", fake);
  const std::string target = folder_.Path("target.3gp");

  {
    TestChild mp4box({kMp4Box, "-tmp", work_, "-3gp", source_, "-out", target});
    ASSERT_TRUE(mp4box.AwaitOutput("(50/100)\r")) << mp4box.Output();
    const int copier = AwaitPid(pidFile);
    EXPECT_EQ(win::SuspendProcess(mp4box.Process()), 0u);
    EXPECT_TRUE(Eventually([&] { return ProcessState(copier) == 'T'; }));
    EXPECT_EQ(win::ResumeProcess(mp4box.Process()), 1u);
    EXPECT_TRUE(Eventually([&] { return ProcessState(copier) != 'T'; }));
    EXPECT_TRUE(win::TerminateProcess(mp4box.Process(), 1));
    EXPECT_TRUE(Eventually([&] { return HasEnded(copier); }));
  }
  fs::remove(pidFile);
  {
    // Killed alone, not as a group: its FFmpeg does not outlive it.
    TestChild mp4box({kMp4Box, "-tmp", work_, "-3gp", source_, "-out", target});
    ASSERT_TRUE(mp4box.AwaitOutput("(50/100)\r")) << mp4box.Output();
    const int copier = AwaitPid(pidFile);
    ASSERT_EQ(::kill(static_cast<pid_t>(mp4box.Pid()), SIGKILL), 0);
    EXPECT_TRUE(Eventually([&] { return HasEnded(copier); }));
  }
  EXPECT_FALSE(fs::exists(target));
}

}  // namespace
