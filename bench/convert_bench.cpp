// A conversion through the program folder's Codec/ffmpeg and Codec/MP4Box against the same work
// done by Debian's FFmpeg directly (the rewritten options, then a stream-copy remux), run side
// by side and alternated on one lavfi clip. Prints the medians of each step and the ratio of
// the totals (goal: at most 1.05). Usage: bench_convert [rounds, default 3] [seconds, default 30]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "codec/ffmpeg_options.h"
#include "codec/tests/preset_text.h"
#include "platform/cmdline.h"
#include "platform/utf8.h"

namespace {

const std::string kCodec = std::string(QIRO_DIST_DIR) + "/Codec/";
const std::string kFfmpeg = "/usr/bin/ffmpeg";

struct Preset {
  const char* name;
  codec_test::PresetNumbers numbers;
  const char* hint;  // MP4Box's
};

double Time(const std::vector<std::string>& argv) {
  const auto start = std::chrono::steady_clock::now();
  if (!bench::RunQuietly(argv)) return -1;
  return bench::Seconds(std::chrono::steady_clock::now() - start);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? -1 : values[values.size() / 2];
}

std::vector<std::string> Split(const std::string& options) {
  std::vector<std::string> args;
  for (const std::wstring& a : win::SplitArguments(win::detail::FromUtf8(options))) {
    args.push_back(win::detail::ToUtf8(a));
  }
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string seconds = argc > 2 ? argv[2] : "30";
  bench::ScratchFolder folder;
  const std::string work = folder.path() + "/work";
  const std::string source = folder.path() + "/source.mp4";
  if (!bench::RunQuietly({"mkdir", work}) ||
      !bench::RunQuietly({kFfmpeg, "-nostdin", "-y", "-f", "lavfi", "-i",
                          "testsrc=size=640x360:rate=25:duration=" + seconds, "-f", "lavfi", "-i",
                          "sine=sample_rate=44100:duration=" + seconds, "-c:v", "libx264",
                          "-preset", "veryfast", "-c:a", "aac", "-shortest", source})) {
    std::printf("bench_convert: cannot make the clip\n");
    return 1;
  }

  // The client's options for a 640x360, 25 fps source (frame size fitted into the box).
  const Preset presets[] = {
      {"3gp small", {"208:118", "100.00", "8.00", "2", "8000", "25.00", "3gp"}, "-3gp"},
      {"mp4 vga", {"640:360", "300.00", "15.00", "2", "44100", "32.00", "mp4"}, "-isma"},
  };
  std::printf("conversion of a %s s 640x360 clip, median of %d alternated rounds\n",
              seconds.c_str(), rounds);
  for (const Preset& preset : presets) {
    const std::vector<std::string> options = Split(codec_test::PresetOptions(preset.numbers));
    const std::string temporary = work + "/out." + preset.numbers.container + ".temp";
    const std::string target = work + "/out." + preset.numbers.container;

    std::vector<std::string> ours{kCodec + "ffmpeg", "-i", source};
    ours.insert(ours.end(), options.begin(), options.end());
    ours.push_back(temporary);
    const std::vector<std::string> oursBox{kCodec + "MP4Box", "-tmp", work,  preset.hint,
                                           temporary,         "-out", target};
    std::vector<std::string> plainArgs{"-i", source};
    plainArgs.insert(plainArgs.end(), options.begin(), options.end());
    plainArgs.push_back(temporary);
    std::vector<std::string> plain{kFfmpeg};
    for (const std::string& a : codec::RewriteFfmpegArguments(plainArgs)) plain.push_back(a);
    const std::vector<std::string> plainRemux{kFfmpeg,
                                              "-nostdin",
                                              "-y",
                                              "-i",
                                              temporary,
                                              "-map",
                                              "0",
                                              "-c",
                                              "copy",
                                              "-f",
                                              preset.numbers.container,
                                              target};

    std::vector<double> oursEncode, oursWrite, plainEncode, plainWrite;
    bool failed = false;
    for (int r = 0; r < rounds && !failed; ++r) {
      // Which side goes first alternates too, so that neither always runs on a warmer machine.
      auto runOurs = [&] {
        oursEncode.push_back(Time(ours));
        oursWrite.push_back(Time(oursBox));
      };
      auto runPlain = [&] {
        plainEncode.push_back(Time(plain));
        plainWrite.push_back(Time(plainRemux));
      };
      if (r % 2 == 0) {
        runOurs();
        runPlain();
      } else {
        runPlain();
        runOurs();
      }
      for (double t :
           {oursEncode.back(), oursWrite.back(), plainEncode.back(), plainWrite.back()}) {
        failed = failed || t < 0;
      }
    }
    if (failed) {
      std::printf("  %-10s a run failed\n", preset.name);
      continue;
    }
    const double oursTotal = Median(oursEncode) + Median(oursWrite);
    const double plainTotal = Median(plainEncode) + Median(plainWrite);
    std::printf(
        "  %-10s Codec %.2f s + %.2f s   plain FFmpeg %.2f s + %.2f s   ratio %.3f "
        "(goal <= 1.05)\n",
        preset.name, Median(oursEncode), Median(oursWrite), Median(plainEncode), Median(plainWrite),
        oursTotal / plainTotal);
  }
  return 0;
}
