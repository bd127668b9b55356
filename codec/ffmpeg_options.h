// The options of the old encoder build that the client (and its conversion server) writes and
// that this system's FFmpeg refuses, each rewritten to the option of the same effect.
//
//   -acodec libfaac                  ->  -acodec aac
//   -flags2 -wpred-dct8x8+mbtree     ->  -weightb 0 -8x8dct 0 -mbtree 1
//   -directpred 0|1|2|3              ->  -direct-pred none|spatial|temporal|auto
//   unsharp=3:3:1.0:0:0:0.0 (a filter of a -vf value)  ->  unsharp=3:3:1.0:3:3:0.0
//
// "-nostdin" goes first, so that nothing on standard input can end an encode early. Every
// other argument passes unchanged and in its place.
#pragma once

#include <string>
#include <vector>

namespace codec {

// `arguments` without argument zero.
std::vector<std::string> RewriteFfmpegArguments(const std::vector<std::string>& arguments);

}  // namespace codec
