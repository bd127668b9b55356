#include "reelvia/player/swf.h"

#include <zlib.h>

#include <cstring>

namespace reelvia::player {

namespace {

constexpr std::size_t kHeaderSize = 8;
constexpr int kEndTag = 0;
constexpr int kSetBackgroundColorTag = 9;

std::uint32_t Read32(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

unsigned Read16(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) |
         static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

void Put16(std::string* out, unsigned value) {
  out->push_back(static_cast<char>(value & 0xFF));
  out->push_back(static_cast<char>((value >> 8) & 0xFF));
}

void Put32(std::string* out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// Inflates exactly `size` bytes of body; false when the data are not that.
bool Inflate(const std::string& compressed, std::size_t size, std::string* body) {
  body->assign(size, '\0');
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  z.next_out = reinterpret_cast<Bytef*>(body->data());
  z.avail_out = static_cast<uInt>(size);
  const int rc = inflate(&z, Z_FINISH);
  const bool whole = rc == Z_STREAM_END && z.avail_out == 0;
  inflateEnd(&z);
  return whole;
}

}  // namespace

bool ReadSwf(const std::string& bytes, SwfMovie* movie) {
  if (bytes.size() < kHeaderSize) return false;
  const bool compressed = bytes.compare(0, 3, "CWS") == 0;
  if (!compressed && bytes.compare(0, 3, "FWS") != 0) return false;
  SwfMovie m;
  m.version = static_cast<unsigned char>(bytes[3]);
  const std::uint32_t length = Read32(bytes, 4);
  // A movie file is small; a stated length beyond this is a damaged header, not a movie.
  if (m.version == 0 || length < kHeaderSize || length > (64u << 20)) return false;
  std::string body;
  if (compressed) {
    if (!Inflate(bytes.substr(kHeaderSize), length - kHeaderSize, &body)) return false;
  } else {
    if (bytes.size() != length) return false;
    body = bytes.substr(kHeaderSize);
  }
  // The frame rectangle: 5 bits give the width of each of its four values.
  if (body.empty()) return false;
  const unsigned bits = static_cast<unsigned char>(body[0]) >> 3;
  std::size_t at = (5 + 4 * bits + 7) / 8;
  if (at + 4 > body.size()) return false;
  m.frameCount = static_cast<int>(Read16(body, at + 2));
  at += 4;
  for (;;) {
    if (at + 2 > body.size()) return false;
    const unsigned header = Read16(body, at);
    at += 2;
    const int code = static_cast<int>(header >> 6);
    std::size_t size = header & 0x3F;
    if (size == 0x3F) {
      if (at + 4 > body.size()) return false;
      size = Read32(body, at);
      at += 4;
    }
    if (size > body.size() - at) return false;
    if (code == kEndTag) break;
    if (code == kSetBackgroundColorTag && size >= 3 && !m.hasBackground) {
      m.hasBackground = true;
      m.background = static_cast<std::uint32_t>(static_cast<unsigned char>(body[at])) << 16 |
                     static_cast<std::uint32_t>(static_cast<unsigned char>(body[at + 1])) << 8 |
                     static_cast<std::uint32_t>(static_cast<unsigned char>(body[at + 2]));
    }
    at += size;
  }
  *movie = m;
  return true;
}

std::string MakeSwf(std::uint32_t background, int version) {
  std::string body;
  // The frame rectangle 0..550 x 0..400 pixels in twips (20 per pixel), 15 bits each.
  const unsigned bits = 15;
  const std::uint32_t values[4] = {0, 550 * 20, 0, 400 * 20};
  unsigned long long packed = bits;
  int used = 5;
  std::string rect;
  for (std::uint32_t v : values) {
    for (int b = static_cast<int>(bits) - 1; b >= 0; --b) {
      packed = (packed << 1) | ((v >> b) & 1u);
      if (++used == 8) {
        rect.push_back(static_cast<char>(packed & 0xFF));
        packed = 0;
        used = 0;
      }
    }
  }
  if (used > 0) rect.push_back(static_cast<char>((packed << (8 - used)) & 0xFF));
  body += rect;
  Put16(&body, 24 << 8);  // 24 frames a second, as 8.8 fixed point
  Put16(&body, 1);        // one frame
  Put16(&body, kSetBackgroundColorTag << 6 | 3);
  body.push_back(static_cast<char>((background >> 16) & 0xFF));
  body.push_back(static_cast<char>((background >> 8) & 0xFF));
  body.push_back(static_cast<char>(background & 0xFF));
  Put16(&body, 1 << 6);  // ShowFrame
  Put16(&body, kEndTag << 6);

  std::string out = "CWS";
  out.push_back(static_cast<char>(version));
  Put32(&out, static_cast<std::uint32_t>(kHeaderSize + body.size()));
  uLongf size = compressBound(static_cast<uLong>(body.size()));
  std::string compressed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(compressed.data()), &size,
            reinterpret_cast<const Bytef*>(body.data()), static_cast<uLong>(body.size()),
            Z_BEST_COMPRESSION);
  compressed.resize(size);
  return out + compressed;
}

}  // namespace reelvia::player
