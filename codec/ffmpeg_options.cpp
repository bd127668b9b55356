#include "codec/ffmpeg_options.h"

#include <cstddef>

namespace codec {

namespace {

// Luma sharpening with a chroma matrix of 0x0, which this FFmpeg refuses (a matrix is at
// least 3x3); with the chroma amount 0.0 a 3x3 chroma matrix changes nothing.
const char kOldUnsharp[] = "unsharp=3:3:1.0:0:0:0.0";
const char kNewUnsharp[] = "unsharp=3:3:1.0:3:3:0.0";

std::string RewriteFilterChain(const std::string& chain) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = chain.find(',', start);
    const std::string filter = chain.substr(start, comma - start);
    out += filter == kOldUnsharp ? kNewUnsharp : filter;
    if (comma == std::string::npos) return out;
    out += ',';
    start = comma + 1;
  }
}

const char* DirectPredName(const std::string& value) {
  static const char* const kNames[] = {"none", "spatial", "temporal", "auto"};
  if (value.size() == 1 && value[0] >= '0' && value[0] <= '3') return kNames[value[0] - '0'];
  return nullptr;
}

}  // namespace

std::vector<std::string> RewriteFfmpegArguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> out{"-nostdin"};
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    const std::string value = hasValue ? arguments[i + 1] : std::string();
    if (option == "-acodec" && hasValue && value == "libfaac") {
      out.insert(out.end(), {"-acodec", "aac"});
    } else if (option == "-flags2" && hasValue && value == "-wpred-dct8x8+mbtree") {
      out.insert(out.end(), {"-weightb", "0", "-8x8dct", "0", "-mbtree", "1"});
    } else if (option == "-directpred" && hasValue && DirectPredName(value)) {
      out.insert(out.end(), {"-direct-pred", DirectPredName(value)});
    } else if (option == "-vf" && hasValue) {
      out.insert(out.end(), {"-vf", RewriteFilterChain(value)});
    } else {
      out.push_back(option);
      continue;
    }
    ++i;  // the value was taken with its option
  }
  return out;
}

}  // namespace codec
