// Writes one of the movie files the FLV player carries: make_movie OUT RRGGBB makes a
// compressed SWF file whose background is the colour (reelvia/player/swf.h).
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "reelvia/player/swf.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_movie OUT RRGGBB\n");
    return 2;
  }
  char* end = nullptr;
  const unsigned long colour = std::strtoul(argv[2], &end, 16);
  if (!end || *end || colour > 0xFFFFFF) {
    std::fprintf(stderr, "make_movie: %s is no colour\n", argv[2]);
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << reelvia::player::MakeSwf(static_cast<std::uint32_t>(colour));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_movie: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
