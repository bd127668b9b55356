// Helpers of the media tests: a program folder of the test's own whose Codec folder holds fake
// tools, time limits scaled down, and waiting for what a child process does.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "client/core/app_dir.h"
#include "client/media/tool_time_limits.h"
#include "platform/tests/child_process.h"
#include "platform/tests/temp_folder.h"
#include "platform/tests/test_support.h"

namespace media_test {

using qiro_test::Eventually;
using qiro_test::HasEnded;
using qiro_test::ProcessState;

// The process id a fake tool wrote into `path` (it writes it first thing); 0 when none came.
inline int AwaitPid(const std::string& path) {
  int pid = 0;
  Eventually([&] {
    pid = std::atoi(qiro_test::ReadFile(path).c_str());
    return pid > 0;
  });
  return pid;
}

// A program folder (GetAppDir answers it while this lives) with a Codec folder.
class ProgramFolder {
 public:
  ProgramFolder() {
    std::filesystem::create_directories(folder_.Path("Codec"));
    core::SetAppDirForTesting(folder_.WidePath());
  }
  ~ProgramFolder() { core::SetAppDirForTesting(L""); }
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

  // A fake tool Codec/<name>: a shell script.
  void WriteTool(const std::string& name, const std::string& script) const {
    const std::string path = Path("Codec/" + name);
    std::ofstream(path, std::ios::trunc) << "#!/bin/sh\n" << script << "\n";
    ::chmod(path.c_str(), 0755);
  }
  // A fake tool that first records its process id, starts a child (a long sleep) and records
  // that one's, then runs `script`: a test can see the whole group end (ToolPid, ChildPid).
  void WriteWatchedTool(const std::string& name, const std::string& script) const {
    WriteTool(name, "echo $$ > '" + Path(name + ".pid") + "'; sleep 300 & echo $! > '" +
                        Path(name + ".child") + "'; " + script);
  }
  int ToolPid(const std::string& name) const { return AwaitPid(Path(name + ".pid")); }
  int ChildPid(const std::string& name) const { return AwaitPid(Path(name + ".child")); }
  // Codec/<name> as a link to a real tool.
  void LinkTool(const std::string& name, const std::string& target) const {
    std::filesystem::create_symlink(target, Path("Codec/" + name));
  }

  std::string Path(const std::string& name) const { return folder_.Path(name); }
  std::wstring WidePath(const std::string& name) const { return folder_.WidePath(name); }

 private:
  TempFolder folder_;
};

// Limits in milliseconds instead of seconds, for the life of the scope.
inline media::ToolTimeLimits FastLimits() {
  media::ToolTimeLimits limits;
  limits.toolExitGraceMs = 300;
  limits.terminateWaitMs = 200;
  limits.answerSilenceMs = 3000;
  limits.ffmpegIdleMs = 3000;
  limits.ffmpegStallMs = 6000;
  limits.mp4boxSilenceMs = 1000;
  limits.pipeReaderPaceMs = 10;
  limits.toolReaderPaceMs = 10;
  return limits;
}

class ScopedLimits {
 public:
  explicit ScopedLimits(const media::ToolTimeLimits& limits = FastLimits())
      : previous_(media::SetToolTimeLimitsForTesting(limits)) {}
  ~ScopedLimits() { media::SetToolTimeLimitsForTesting(previous_); }
  ScopedLimits(const ScopedLimits&) = delete;
  ScopedLimits& operator=(const ScopedLimits&) = delete;

 private:
  media::ToolTimeLimits previous_;
};

// An environment setting for the life of the scope (children inherit it).
class ScopedSetting {
 public:
  ScopedSetting(const char* name, const std::string& value) : name_(name) {
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedSetting() { ::unsetenv(name_); }
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;

 private:
  const char* name_;
};

// Makes a clip with lavfi (Debian's FFmpeg): `seconds` long, frames of `size` at 25 fps in
// H.264, and a 44.1 kHz AAC sound track unless `withAudio` is false; an MP4 file whatever
// its name.
inline bool MakeClip(const std::string& path, int seconds, const std::string& size,
                     bool withAudio) {
  const std::string length = std::to_string(seconds);
  std::vector<std::string> argv = {"/usr/bin/ffmpeg",
                                   "-nostdin",
                                   "-loglevel",
                                   "error",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "testsrc=size=" + size + ":rate=25:duration=" + length};
  if (withAudio) {
    argv.insert(argv.end(), {"-f", "lavfi", "-i", "sine=sample_rate=44100:duration=" + length,
                             "-c:a", "aac", "-shortest"});
  }
  argv.insert(argv.end(), {"-c:v", "libx264", "-preset", "veryfast", "-f", "mp4", "-y", path});
  TestChild ffmpeg(argv);
  return ffmpeg.Started() && ffmpeg.Finish() == 0;
}

}  // namespace media_test
