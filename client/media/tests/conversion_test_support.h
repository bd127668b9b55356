// Helpers of the conversion tests: fake Codec tools that do what a test names, the real ones,
// the facts of a typical source, and an owner of conversion tasks that records what they send.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "client/core/conversion_presets.h"
#include "client/core/net/json_reply.h"
#include "client/core/text.h"
#include "client/media/media_info.h"
#include "client/media/tests/media_test_support.h"
#include "client/media/transform_task.h"
#include "windowkit/paint_manager.h"

namespace media_test {

inline std::string Narrow(const std::wstring& text) { return core::WideToUtf8(text); }

// The arguments a fake tool recorded (it writes them NUL-separated into <name>.args).
inline std::vector<std::string> RecordedArguments(const ProgramFolder& program,
                                                  const std::string& name) {
  std::vector<std::string> arguments;
  const std::string text = qiro_test::ReadFile(program.Path(name + ".args"));
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
    arguments.push_back(text.substr(start, end - start));
  }
  return arguments;
}

// A fake Codec/ffmpeg: records its arguments; for "-i FILE" alone it prints the stream summary
// in FFmpeg 5.1's words and exits 1, as FFmpeg does without an output. A conversion does what
// <program>/ffmpeg.mode says: "ok" (the default) writes 300 kB into the last argument, prints
// two progress records and exits 0; "fail" prints an error and exits 1; "hang" prints nothing
// and waits; anything else is run as shell text.
inline void WriteFakeFFmpeg(const ProgramFolder& program) {
  const std::string args = program.Path("ffmpeg.args");
  const std::string mode = program.Path("ffmpeg.mode");
  program.WriteTool(
      "ffmpeg",
      "printf '%s\\0' \"$@\" > '" + args +
          "'\n"
          "if [ $# -eq 2 ] && [ \"$1\" = -i ]; then\n"
          "  printf 'Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '\\''%s'\\'':\\n' \"$2\" >&2\n"
          "  printf '  Duration: 00:00:02.00, start: 0.000000, bitrate: 380 kb/s\\n' >&2\n"
          "  printf '  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(tv, "
          "progressive), 1280x720 [SAR 1:1 DAR 16:9], 250 kb/s, 25 fps, 25 tbr, 12800 tbn "
          "(default)\\n' >&2\n"
          "  printf '  Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, "
          "stereo, fltp, 128 kb/s (default)\\n' >&2\n"
          "  printf 'At least one output file must be specified\\n' >&2\n"
          "  exit 1\n"
          "fi\n"
          "for last; do :; done\n"
          "m=$(cat '" +
          mode +
          "' 2>/dev/null)\n"
          "case ${m:-ok} in\n"
          "  ok) head -c 300000 /dev/zero > \"$last\"\n"
          "      printf 'frame=  10 fps=0.0 q=28.0 size=     256kB time=00:00:01.00 bitrate= "
          "210.0kbits/s speed=2x    \\r' >&2\n"
          "      printf 'frame=  50 fps=0.0 q=28.0 size=     293kB time=00:00:02.00 bitrate= "
          "230.0kbits/s speed=2x    \\n' >&2\n"
          "      exit 0;;\n"
          "  fail) echo 'Unrecognized option' >&2; exit 1;;\n"
          "  hang) exec sleep 300;;\n"
          "  *) eval \"$m\";;\n"
          "esac\n");
}

// A fake Codec/MP4Box: records its arguments and does what <program>/mp4box.mode says: "ok"
// (the default) copies its input (the word before "-out") to the target, prints 50 and 100 and
// exits 0; "empty" makes an empty target; "none" writes nothing but says 100; "fail" exits 1.
inline void WriteFakeMp4Box(const ProgramFolder& program) {
  const std::string args = program.Path("MP4Box.args");
  const std::string mode = program.Path("mp4box.mode");
  program.WriteTool("MP4Box",
                    "printf '%s\\0' \"$@\" > '" + args +
                        "'\n"
                        "last=; input=\n"
                        "for a; do [ \"$a\" = -out ] && input=$last; last=$a; done\n"
                        "m=$(cat '" +
                        mode +
                        "' 2>/dev/null)\n"
                        "case ${m:-ok} in\n"
                        "  ok) cat \"$input\" > \"$last\";;\n"
                        "  empty) : > \"$last\";;\n"
                        "  none) ;;\n"
                        "  fail) echo 'MP4Box: cannot write' >&2; exit 1;;\n"
                        "esac\n"
                        "printf 'ISO File Writing: |==========          | (50/100)\\r'\n"
                        "printf 'ISO File Writing: |====================| (100/100)\\r'\n");
}

// A fake Codec/MediaInfo answering each query of a 1280x720 clip with sound.
inline void WriteFakeMediaInfo(const ProgramFolder& program) {
  program.WriteTool("MediaInfo",
                    "case \"$1\" in\n"
                    "  --Inform=Audio*) printf '1:128000:2:44100:AAC:2000:end\\n';;\n"
                    "  --Inform=Video*) printf "
                    "'1280:720:250000:25.000:::AVC:2000:1.000:Progressive::::::end\\n';;\n"
                    "  --Inform=General*) printf '380000:2000:1:end\\n';;\n"
                    "esac\n");
}

// Codec/ffmpeg, Codec/MP4Box and Codec/MediaInfo as the program folder holds them: the wrapper,
// the stand-in and Debian's MediaInfo.
inline void LinkRealTools(const ProgramFolder& program) {
  program.LinkTool("ffmpeg", QIRO_CODEC_FFMPEG_WRAPPER);
  program.LinkTool("MP4Box", QIRO_CODEC_MP4BOX);
  program.LinkTool("MediaInfo", "/usr/bin/mediainfo");
}

// A fact of a file, as Debian's MediaInfo gives it ("Video;%Width%"), its line end dropped.
inline std::string MediaInfoOf(const std::string& path, const std::string& inform) {
  TestChild mediainfo({"/usr/bin/mediainfo", "--Inform=" + inform, path});
  if (!mediainfo.Started() || mediainfo.Finish() != 0) return "(failed)";
  std::string text = mediainfo.Output();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The facts of a 2 s clip of 1280x720 at 25 fps with AAC sound, as the probe gives them.
inline media::MediaInfoResult ClipFacts() {
  media::MediaInfoResult facts;
  facts.video.width = L"1280";
  facts.video.height = L"720";
  facts.video.bitRate = L"1000";
  facts.video.frameRate = L"25.0";
  facts.video.format = L"AVC";
  facts.video.duration = L"2000";
  facts.video.pixelAspectRatio = L"1.000";
  facts.video.scanType = L"Progressive";
  facts.video.valid = true;
  facts.audio.bitRate = L"128";
  facts.audio.channels = L"2";
  facts.audio.samplingRate = L"44100";
  facts.audio.format = L"AAC";
  facts.audio.duration = L"2000";
  facts.audio.valid = true;
  facts.general.overallBitRate = L"1128";
  facts.general.duration = L"2000";
  facts.general.videoCount = L"1";
  facts.general.valid = true;
  return facts;
}

// The built-in presets as the process's presets while it lives (FindPreset answers from them),
// without a fetch or a database.
class ScopedBuiltInPresets {
 public:
  ScopedBuiltInPresets() {
    auto* presets = new core::IServerConvert(unopened_);
    Json::Value json;
    core::ParseJsonReply(core::DefaultPresetJson(), &json);
    presets->ParsePresets(json, false);
    previous_ = core::SetServerConvertForTesting(presets);
  }
  ~ScopedBuiltInPresets() { delete core::SetServerConvertForTesting(previous_); }
  ScopedBuiltInPresets(const ScopedBuiltInPresets&) = delete;
  ScopedBuiltInPresets& operator=(const ScopedBuiltInPresets&) = delete;

 private:
  core::LocalDb unopened_;
  core::IServerConvert* previous_ = nullptr;
};

// Owns conversion tasks for a test: their notifications (task ones as their type, statistics
// as "statistics N"; a task notification for another task as "other TYPE") and the progress
// they showed, each in the order it came.
class RecordingOwner : public media::ITransformTaskOwner, public DuiLib::INotifyUI {
 public:
  RecordingOwner() { manager_.AddNotifier(this); }
  ~RecordingOwner() override { manager_.RemoveNotifier(this); }
  RecordingOwner(const RecordingOwner&) = delete;
  RecordingOwner& operator=(const RecordingOwner&) = delete;

  // The task whose notifications count as its own.
  void Own(media::VTransformData* task) {
    std::lock_guard<std::mutex> hold(lock_);
    task_ = task;
    task->owner = this;
  }

  DuiLib::CPaintManagerUI* NotifyManager() override { return &manager_; }
  void UpdateRowProgress(media::VTransformData* task) override {
    std::lock_guard<std::mutex> hold(lock_);
    progress_.push_back(task->fraction);
    if (!progressFile.empty()) qiro_test::WriteFile(progressFile, "shown");
  }
  void Notify(DuiLib::TNotifyUI& msg) override {
    std::function<void(const std::string&)> hook;
    const std::string type = Narrow(msg.sType);
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (type == "statistics") {
        events_.push_back(type + " " + std::to_string(msg.wParam));
      } else {
        const bool mine = msg.lParam == reinterpret_cast<win::LPARAM>(task_) && !msg.pSender;
        events_.push_back((mine ? "" : "other ") + type);
      }
      hook = onNotify;
    }
    if (hook) hook(type);  // on the sender's thread, as the list's handler runs
  }

  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> hold(lock_);
    return events_;
  }
  std::vector<double> Progress() {
    std::lock_guard<std::mutex> hold(lock_);
    return progress_;
  }

  // Called with each notification's type, as the list's handler would be; set before the
  // task starts.
  std::function<void(const std::string& type)> onNotify;

  // Made when a row's progress is first shown (a fake tool may wait for it); set before the
  // task starts.
  std::string progressFile;

 private:
  DuiLib::CPaintManagerUI manager_;
  std::mutex lock_;
  media::VTransformData* task_ = nullptr;
  std::vector<std::string> events_;
  std::vector<double> progress_;
};

}  // namespace media_test
