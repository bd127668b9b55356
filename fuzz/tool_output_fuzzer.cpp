// What the conversion's readers take from the tools' output (client/media/conversion_progress.h,
// media_probe.h): FFmpeg's stream summary, FFmpeg's progress records and MP4Box's progress
// records. The tools print what their input makes them print (a file name, its metadata), and
// the readers get it in pieces of up to 1024 bytes wherever the pipe splits it. The first
// eight bytes of the input choose the splits; the rest is the output. Nothing may crash, a
// record found never holds another record's markers, the numbers stay finite and the
// scanners keep a bounded text.
#include <cmath>
#include <random>

#include "client/media/conversion_progress.h"
#include "client/media/media_probe.h"
#include "fuzz/fuzz_support.h"

namespace {

// The output cut into pieces of 1 to 1024 bytes, by a generator seeded from the input.
std::vector<std::string> Pieces(const std::string& input) {
  std::uint64_t seed = 0;
  for (std::size_t i = 0; i < 8 && i < input.size(); ++i)
    seed = seed << 8 | static_cast<std::uint8_t>(input[i]);
  const std::string output = input.size() > 8 ? input.substr(8) : std::string();
  std::mt19937_64 generator(seed);
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < output.size();) {
    const std::size_t length = 1 + generator() % 1024;
    pieces.push_back(output.substr(at, length));
    at += length;
  }
  return pieces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> pieces = Pieces(qiro_fuzz::Bytes(data, size));

  media::FFmpegProgressScanner ffmpeg;
  media::Mp4BoxProgressScanner mp4box;
  std::string summary;
  bool summaryDone = false;
  for (const std::string& piece : pieces) {
    ffmpeg.Append(piece);
    media::FFmpegProgressRecord record;
    if (ffmpeg.TakeLastRecord(&record)) {
      FUZZ_CHECK(record.time.find("time=") == std::string::npos);
      FUZZ_CHECK(record.bitRate.find("kbits/s") == std::string::npos);
      FUZZ_CHECK(std::isfinite(media::ProgressSeconds(record.time)));
    }
    mp4box.Append(piece);
    double value = 0;
    if (mp4box.TakeLastValue(&value)) FUZZ_CHECK(std::isfinite(value) && std::fabs(value) < 1e10);

    // The probe reader looks at all it collected after every piece, until the summary is whole.
    if (summaryDone) continue;
    summary += piece;
    std::vector<std::wstring> entries;
    if (media::SplitStreamSummary(summary, &entries)) {
      summaryDone = true;
      media::FFmpegStreamFacts facts;
      media::ParseStreamEntries(entries, &facts);
      FUZZ_CHECK(facts.valid);
      for (const std::wstring* text :
           {&facts.frameRate, &facts.videoBitRate, &facts.audioBitRate}) {
        FUZZ_CHECK(text->find_first_of(L" \t\r\n") == std::wstring::npos);
      }
    }
  }
  return 0;
}
