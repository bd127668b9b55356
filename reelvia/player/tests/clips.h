// Short FLV clips made by Debian's FFmpeg for the tests, and FFmpeg's own count of their
// pictures (ffprobe -count_frames).
#pragma once

#include <string>
#include <vector>

#include "platform/tests/child_process.h"

namespace reelvia::testing {

enum class Clip {
  kFlv1Mp3,  // Sorenson H.263 (FLV1) with MP3, as the site serves
  kH264Aac,  // H.264 with AAC
};

// Writes a clip of 2 s at 25 pictures a second, 160 x 120; false when FFmpeg failed.
inline bool MakeClip(Clip clip, const std::string& path) {
  std::vector<std::string> argv = {"/usr/bin/ffmpeg",
                                   "-nostdin",
                                   "-v",
                                   "error",
                                   "-y",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "testsrc=size=160x120:rate=25:duration=2",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "sine=frequency=440:duration=2"};
  if (clip == Clip::kFlv1Mp3) {
    argv.insert(argv.end(), {"-c:v", "flv1", "-c:a", "libmp3lame", "-ar", "44100"});
  } else {
    argv.insert(argv.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"});
  }
  argv.insert(argv.end(), {"-f", "flv", path});
  TestChild ffmpeg(argv);
  return ffmpeg.Started() && ffmpeg.Finish() == 0;
}

// The pictures FFmpeg reads from the file's video stream; -1 when it cannot tell.
inline int CountFrames(const std::string& path) {
  TestChild probe({"/usr/bin/ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                   "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path});
  if (!probe.Started() || probe.Finish() != 0) return -1;
  // The count is the line of digits; FFmpeg's complaints about a damaged file come beside it.
  const std::string& out = probe.Output();
  for (std::size_t start = 0; start < out.size();) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
      return std::stoi(line);
    }
    start = end + 1;
  }
  return -1;
}

}  // namespace reelvia::testing
