// The movie files the player control loads: SWF files, plain ("FWS") or with a body that zlib
// compressed ("CWS").
//
// A SWF file is an 8-byte header (signature, version, the length of the whole file once
// uncompressed, little-endian), then the body: the frame rectangle (bit-packed), the frame
// rate and count (16 bits each), and tags, each a 16-bit code and length (code << 6 | length,
// length 0x3F: a 32-bit length follows), up to the End tag (code 0). Of the tags only
// SetBackgroundColor (code 9, three bytes red, green, blue) means something to the player: it
// is the colour the movie draws behind the picture.
#pragma once

#include <cstdint>
#include <string>

namespace reelvia::player {

struct SwfMovie {
  int version = 0;
  int frameCount = 0;
  bool hasBackground = false;
  std::uint32_t background = 0;  // 0xRRGGBB of the first SetBackgroundColor tag
};

// Reads a whole file's bytes. False when they are not a SWF file: another signature, a
// version of 0, a stated length that the body does not have, a body that does not inflate, a
// header or a tag that runs past the end, or no End tag.
bool ReadSwf(const std::string& bytes, SwfMovie* movie);

// A compressed SWF file ("CWS") of one empty frame whose tags are SetBackgroundColor with
// `background` (0xRRGGBB) and End.
std::string MakeSwf(std::uint32_t background, int version = 10);

}  // namespace reelvia::player
