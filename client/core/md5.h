// MD5 (RFC 1321) of files and texts.
//
// The context functions follow the RFC's reference structure (init, update, final) so that a
// caller can hash a file piece by piece. `Md5Digest` hashes a whole file or the UTF-8 bytes of
// a text and answers 32 lower-case hexadecimal digits.
//
// A file is read in chunks of kMd5FileChunk bytes, the next one on a reader thread while the
// current one is hashed (two chunks, about 80 MiB, while it runs). Only a regular file is hashed: a
// missing file, a folder, any other kind of file, a read error, or a stop of the calling thread
// (see platform/thread.h) makes `Compute` fail, never answer the digest of what was read so far.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace core {

struct Md5Context {
  std::uint32_t state[4];    // A, B, C, D
  std::uint32_t count[2];    // bits hashed so far, low word first
  unsigned char buffer[64];  // input not yet transformed
};

void Md5Init(Md5Context* context);
void Md5Update(Md5Context* context, const void* bytes, std::size_t length);
// Pads, appends the bit count, writes the 16 digest bytes and zeroes the context.
void Md5Final(unsigned char digest[16], Md5Context* context);
// The RFC's four rounds of 16 steps over one 64-byte block.
void Md5Transform(std::uint32_t state[4], const unsigned char block[64]);
// Reads each 4-byte group of `bytes` as a little-endian word into `words`.
void Md5ByteOrder(std::uint32_t* words, const unsigned char* bytes, std::size_t count);

void Md5OfBuffer(const void* bytes, std::size_t length, unsigned char digest[16]);
// Each byte as two digits from "0123456789abcdef", high half first.
std::string Md5ToHex(const unsigned char digest[16]);
std::string Md5HexOfString(const std::string& bytes);
// The digest of the text's UTF-8 bytes.
std::wstring Md5HexOfText(const std::wstring& text);

// Bytes per read when a file is hashed (40 MiB + 1).
constexpr std::size_t kMd5FileChunk = 0x2800001;

class Md5Digest {
 public:
  // `input` is the text to hash, or the path of the file when `isFile` is non-zero.
  Md5Digest(std::wstring input, int isFile);
  Md5Digest(const Md5Digest&) = delete;
  Md5Digest& operator=(const Md5Digest&) = delete;
  ~Md5Digest();

  // 1 when the digest was computed, 0 on failure (the digest then stays empty).
  int Compute();
  std::wstring GetDigest() const { return hex_; }

 private:
  int ComputeFile();

  std::wstring hex_;
  std::unique_ptr<unsigned char[]> buffer_;  // the read buffer while a file is hashed
  std::wstring input_;
  int isFile_;
};

}  // namespace core
