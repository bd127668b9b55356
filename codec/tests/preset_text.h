// The encoder options the client writes for a local preset, as one text: the form the ffmpeg
// wrapper has to make this system's FFmpeg accept. Shared by the wrapper's tests and
// bench/convert.
#pragma once

#include <string>

namespace codec_test {

struct PresetNumbers {
  std::string scale;       // "208:156": the frame size fitted into the preset's box
  std::string videoKbit;   // "100.00"
  std::string frameRate;   // "8.00"
  std::string channels;    // "2"
  std::string sampleRate;  // "8000"
  std::string audioKbit;   // "25.00"
  std::string container;   // "3gp" or "mp4"
};

// The output options between the source and the target, byte for byte as the client joins
// them (double blanks included).
inline std::string PresetOptions(const PresetNumbers& n) {
  const std::string bitRate = n.videoKbit + "k";
  const std::string video =
      " -vf scale=" + n.scale + ",unsharp=3:3:1.0:0:0:0.0,format=yuv420p" +
      " -vcodec libx264 -bufsize " + bitRate + " -maxrate " + bitRate +
      " -crf 24 -coder 0 -flags +loop  -flags2 -wpred-dct8x8+mbtree -wpredp 0 -cmp +chroma" +
      " -partitions +parti8x8+partp8x8 -me_method hex -me_range 16  -g 250 -keyint_min 25" +
      " -sc_threshold 40 -i_qfactor 0.71 -b_strategy 2 -qcomp 0.6 -qmin 10 -qmax 51 -qdiff 4 -bf "
      "0" +
      " -refs 1 -directpred 3 -trellis 0 -subq 6 -r " + n.frameRate + " -threads 1 ";
  const std::string audio =
      " -acodec libfaac -ac " + n.channels + " -ar " + n.sampleRate + " -ab " + n.audioKbit + "k ";
  const std::string container = "  -f " + n.container + " ";
  return " " + video + " " + audio + " " + container + " -y ";
}

}  // namespace codec_test
