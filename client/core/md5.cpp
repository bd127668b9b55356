#include "client/core/md5.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "client/core/text.h"
#include "platform/thread.h"

namespace core {

namespace {

inline std::uint32_t Rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The four auxiliary functions of the RFC, in forms that need one operation less.
inline std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return z ^ (x & (y ^ z));
}
inline std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
inline std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }

#define MD5_STEP(f, a, b, c, d, x, s, ac)                           \
  (a) += ((x) + static_cast<std::uint32_t>(ac)) + f((b), (c), (d)); \
  (a) = Rotl((a), (s)) + (b)

// G(b, c, d) = (b & d) | (c & ~d): the two terms have no bit in common, so they are added one
// after the other, which lets the processor compute them in parallel.
#define MD5_STEP_G(a, b, c, d, x, s, ac)                                      \
  (a) += ((x) + static_cast<std::uint32_t>(ac)) + ((d) & (b)) + (~(d) & (c)); \
  (a) = Rotl((a), (s)) + (b)

// Transforms `blocks` consecutive 64-byte blocks.
void TransformBlocks(std::uint32_t state[4], const unsigned char* data, std::size_t blocks) {
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  std::uint32_t x[16];
  for (; blocks > 0; --blocks, data += 64) {
    Md5ByteOrder(x, data, 16);
    const std::uint32_t aa = a, bb = b, cc = c, dd = d;

    MD5_STEP(F, a, b, c, d, x[0], 7, 0xd76aa478);
    MD5_STEP(F, d, a, b, c, x[1], 12, 0xe8c7b756);
    MD5_STEP(F, c, d, a, b, x[2], 17, 0x242070db);
    MD5_STEP(F, b, c, d, a, x[3], 22, 0xc1bdceee);
    MD5_STEP(F, a, b, c, d, x[4], 7, 0xf57c0faf);
    MD5_STEP(F, d, a, b, c, x[5], 12, 0x4787c62a);
    MD5_STEP(F, c, d, a, b, x[6], 17, 0xa8304613);
    MD5_STEP(F, b, c, d, a, x[7], 22, 0xfd469501);
    MD5_STEP(F, a, b, c, d, x[8], 7, 0x698098d8);
    MD5_STEP(F, d, a, b, c, x[9], 12, 0x8b44f7af);
    MD5_STEP(F, c, d, a, b, x[10], 17, 0xffff5bb1);
    MD5_STEP(F, b, c, d, a, x[11], 22, 0x895cd7be);
    MD5_STEP(F, a, b, c, d, x[12], 7, 0x6b901122);
    MD5_STEP(F, d, a, b, c, x[13], 12, 0xfd987193);
    MD5_STEP(F, c, d, a, b, x[14], 17, 0xa679438e);
    MD5_STEP(F, b, c, d, a, x[15], 22, 0x49b40821);

    MD5_STEP_G(a, b, c, d, x[1], 5, 0xf61e2562);
    MD5_STEP_G(d, a, b, c, x[6], 9, 0xc040b340);
    MD5_STEP_G(c, d, a, b, x[11], 14, 0x265e5a51);
    MD5_STEP_G(b, c, d, a, x[0], 20, 0xe9b6c7aa);
    MD5_STEP_G(a, b, c, d, x[5], 5, 0xd62f105d);
    MD5_STEP_G(d, a, b, c, x[10], 9, 0x02441453);
    MD5_STEP_G(c, d, a, b, x[15], 14, 0xd8a1e681);
    MD5_STEP_G(b, c, d, a, x[4], 20, 0xe7d3fbc8);
    MD5_STEP_G(a, b, c, d, x[9], 5, 0x21e1cde6);
    MD5_STEP_G(d, a, b, c, x[14], 9, 0xc33707d6);
    MD5_STEP_G(c, d, a, b, x[3], 14, 0xf4d50d87);
    MD5_STEP_G(b, c, d, a, x[8], 20, 0x455a14ed);
    MD5_STEP_G(a, b, c, d, x[13], 5, 0xa9e3e905);
    MD5_STEP_G(d, a, b, c, x[2], 9, 0xfcefa3f8);
    MD5_STEP_G(c, d, a, b, x[7], 14, 0x676f02d9);
    MD5_STEP_G(b, c, d, a, x[12], 20, 0x8d2a4c8a);

    MD5_STEP(H, a, b, c, d, x[5], 4, 0xfffa3942);
    MD5_STEP(H, d, a, b, c, x[8], 11, 0x8771f681);
    MD5_STEP(H, c, d, a, b, x[11], 16, 0x6d9d6122);
    MD5_STEP(H, b, c, d, a, x[14], 23, 0xfde5380c);
    MD5_STEP(H, a, b, c, d, x[1], 4, 0xa4beea44);
    MD5_STEP(H, d, a, b, c, x[4], 11, 0x4bdecfa9);
    MD5_STEP(H, c, d, a, b, x[7], 16, 0xf6bb4b60);
    MD5_STEP(H, b, c, d, a, x[10], 23, 0xbebfbc70);
    MD5_STEP(H, a, b, c, d, x[13], 4, 0x289b7ec6);
    MD5_STEP(H, d, a, b, c, x[0], 11, 0xeaa127fa);
    MD5_STEP(H, c, d, a, b, x[3], 16, 0xd4ef3085);
    MD5_STEP(H, b, c, d, a, x[6], 23, 0x04881d05);
    MD5_STEP(H, a, b, c, d, x[9], 4, 0xd9d4d039);
    MD5_STEP(H, d, a, b, c, x[12], 11, 0xe6db99e5);
    MD5_STEP(H, c, d, a, b, x[15], 16, 0x1fa27cf8);
    MD5_STEP(H, b, c, d, a, x[2], 23, 0xc4ac5665);

    MD5_STEP(I, a, b, c, d, x[0], 6, 0xf4292244);
    MD5_STEP(I, d, a, b, c, x[7], 10, 0x432aff97);
    MD5_STEP(I, c, d, a, b, x[14], 15, 0xab9423a7);
    MD5_STEP(I, b, c, d, a, x[5], 21, 0xfc93a039);
    MD5_STEP(I, a, b, c, d, x[12], 6, 0x655b59c3);
    MD5_STEP(I, d, a, b, c, x[3], 10, 0x8f0ccc92);
    MD5_STEP(I, c, d, a, b, x[10], 15, 0xffeff47d);
    MD5_STEP(I, b, c, d, a, x[1], 21, 0x85845dd1);
    MD5_STEP(I, a, b, c, d, x[8], 6, 0x6fa87e4f);
    MD5_STEP(I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
    MD5_STEP(I, c, d, a, b, x[6], 15, 0xa3014314);
    MD5_STEP(I, b, c, d, a, x[13], 21, 0x4e0811a1);
    MD5_STEP(I, a, b, c, d, x[4], 6, 0xf7537e82);
    MD5_STEP(I, d, a, b, c, x[11], 10, 0xbd3af235);
    MD5_STEP(I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
    MD5_STEP(I, b, c, d, a, x[9], 21, 0xeb86d391);

    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

#undef MD5_STEP
#undef MD5_STEP_G

void EncodeLittleEndian(unsigned char* out, const std::uint32_t* words, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    out[4 * i] = static_cast<unsigned char>(words[i]);
    out[4 * i + 1] = static_cast<unsigned char>(words[i] >> 8);
    out[4 * i + 2] = static_cast<unsigned char>(words[i] >> 16);
    out[4 * i + 3] = static_cast<unsigned char>(words[i] >> 24);
  }
}

// Reads a file in chunks of kMd5FileChunk bytes on a thread of its own, into two halves of one
// buffer in turn, so that the next chunk is read while the current one is hashed.
class ChunkReader {
 public:
  struct Chunk {
    const unsigned char* data = nullptr;
    std::size_t size = 0;  // 0 at the end of the file
    bool failed = false;   // a read error
  };

  ChunkReader(int fd, unsigned char* buffer) : fd_(fd), buffer_(buffer) {
    thread_ = std::thread([this] { Run(); });
  }
  ~ChunkReader() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;

  // Waits for the next chunk; it stays valid until Release.
  Chunk Next() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return filled_[next_]; });
    return chunks_[next_];
  }
  // Gives the chunk that Next answered back to the reader.
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      filled_[next_] = false;
      next_ ^= 1;
    }
    changed_.notify_all();
  }

 private:
  void Run() {
    for (int slot = 0;; slot ^= 1) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return quit_ || !filled_[slot]; });
        if (quit_) return;
      }
      Chunk chunk;
      chunk.data = buffer_ + slot * kMd5FileChunk;
      chunk.failed = !ReadFull(const_cast<unsigned char*>(chunk.data), &chunk.size);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        chunks_[slot] = chunk;
        filled_[slot] = true;
      }
      changed_.notify_all();
      if (chunk.failed || chunk.size < kMd5FileChunk) return;
    }
  }

  // Reads up to a whole chunk; false on a read error.
  bool ReadFull(unsigned char* data, std::size_t* size) {
    std::size_t filled = 0;
    while (filled < kMd5FileChunk) {
      const ssize_t got = ::read(fd_, data + filled, kMd5FileChunk - filled);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return false;
      if (got == 0) break;
      filled += static_cast<std::size_t>(got);
    }
    *size = filled;
    return true;
  }

  const int fd_;
  unsigned char* const buffer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Chunk chunks_[2];
  bool filled_[2] = {false, false};
  int next_ = 0;  // the slot Next answers
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace

void Md5ByteOrder(std::uint32_t* words, const unsigned char* bytes, std::size_t count) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(words, bytes, count * 4);
#else
  for (std::size_t i = 0; i < count; ++i, bytes += 4) {
    words[i] = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
               (static_cast<std::uint32_t>(bytes[2]) << 16) |
               (static_cast<std::uint32_t>(bytes[3]) << 24);
  }
#endif
}

void Md5Transform(std::uint32_t state[4], const unsigned char block[64]) {
  TransformBlocks(state, block, 1);
}

void Md5Init(Md5Context* context) {
  context->count[0] = context->count[1] = 0;
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
}

void Md5Update(Md5Context* context, const void* bytes, std::size_t length) {
  const unsigned char* input = static_cast<const unsigned char*>(bytes);
  std::size_t index = (context->count[0] >> 3) & 0x3F;

  const std::uint64_t bits =
      (static_cast<std::uint64_t>(context->count[1]) << 32 | context->count[0]) +
      (static_cast<std::uint64_t>(length) << 3);
  context->count[0] = static_cast<std::uint32_t>(bits);
  context->count[1] = static_cast<std::uint32_t>(bits >> 32);

  if (index != 0) {
    const std::size_t room = 64 - index;
    if (length < room) {
      std::memcpy(&context->buffer[index], input, length);
      return;
    }
    std::memcpy(&context->buffer[index], input, room);
    TransformBlocks(context->state, context->buffer, 1);
    input += room;
    length -= room;
  }
  TransformBlocks(context->state, input, length / 64);
  input += length & ~static_cast<std::size_t>(63);
  std::memcpy(context->buffer, input, length & 63);
}

void Md5Final(unsigned char digest[16], Md5Context* context) {
  static const unsigned char kPadding[64] = {0x80};
  unsigned char bits[8];
  EncodeLittleEndian(bits, context->count, 2);
  const std::size_t index = (context->count[0] >> 3) & 0x3F;
  const std::size_t padLength = (index < 56) ? (56 - index) : (120 - index);
  Md5Update(context, kPadding, padLength);
  Md5Update(context, bits, 8);
  EncodeLittleEndian(digest, context->state, 4);
  std::memset(context, 0, sizeof(*context));
}

void Md5OfBuffer(const void* bytes, std::size_t length, unsigned char digest[16]) {
  Md5Context context;
  Md5Init(&context);
  Md5Update(&context, bytes, length);
  Md5Final(digest, &context);
}

std::string Md5ToHex(const unsigned char digest[16]) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex(32, '0');
  for (int i = 0; i < 16; ++i) {
    hex[2 * i] = kDigits[digest[i] >> 4];
    hex[2 * i + 1] = kDigits[digest[i] & 0x0F];
  }
  return hex;
}

std::string Md5HexOfString(const std::string& bytes) {
  unsigned char digest[16];
  Md5OfBuffer(bytes.data(), bytes.size(), digest);
  return Md5ToHex(digest);
}

std::wstring Md5HexOfText(const std::wstring& text) {
  Md5Digest digest(text, 0);
  return digest.Compute() ? digest.GetDigest() : std::wstring();
}

Md5Digest::Md5Digest(std::wstring input, int isFile) : input_(std::move(input)), isFile_(isFile) {}

Md5Digest::~Md5Digest() = default;

int Md5Digest::Compute() {
  if (isFile_) return ComputeFile();
  const std::string hex = Md5HexOfString(WideToUtf8(input_));
  hex_.assign(hex.begin(), hex.end());
  return 1;
}

int Md5Digest::ComputeFile() {
  if (input_.empty()) return 0;
  const std::string path = PathToOs(input_);
  // Non-blocking, so that a named pipe in the path's place cannot hold the open; the check
  // below then refuses it like any other file that is not regular.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};

  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  buffer_.reset(new (std::nothrow) unsigned char[2 * kMd5FileChunk]);
  if (!buffer_) return 0;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  Md5Context context;
  Md5Init(&context);
  bool ok = true;
  try {
    ChunkReader reader(fd, buffer_.get());
    for (;;) {
      // A paused worker halts here between chunks; a stopped one gives up.
      if (!win::CheckPoint()) {
        ok = false;
        break;
      }
      const ChunkReader::Chunk chunk = reader.Next();
      if (chunk.failed) {
        ok = false;
        break;
      }
      if (chunk.size == 0) break;
      Md5Update(&context, chunk.data, chunk.size);
      if (chunk.size < kMd5FileChunk) break;  // the reader has ended at the end of the file
      reader.Release();
    }
  } catch (const std::system_error&) {
    ok = false;  // no reader thread could be made
  }
  buffer_.reset();
  if (!ok) return 0;

  unsigned char digest[16];
  Md5Final(digest, &context);
  const std::string hex = Md5ToHex(digest);
  hex_.assign(hex.begin(), hex.end());
  return 1;
}

}  // namespace core
