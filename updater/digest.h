// updater::Md5Digest: the MD5 that tests an update package before it runs.
//
// It hashes a file (mode 1: the input is a path) or the UTF-8 bytes of a text (mode 0) with the
// RFC 1321 context functions of client/core/md5.h and answers 32 lower-case hex digits. A file
// is read in blocks of 1024 bytes; only a regular file is hashed, and an empty input, a file
// that cannot be opened or read, or a stop of the calling thread (platform/thread.h) is a
// failure that leaves the digest empty.
//
//   updater::Md5Digest digest(packagePath, 1);
//   if (digest.Compute() && digest.GetDigest() == expected) { ... }
#pragma once

#include <string>

#include "client/core/md5.h"

namespace updater {

class Md5Digest {
 public:
  Md5Digest(std::wstring input, int mode);

  // True when the digest was computed.
  bool Compute();
  std::wstring GetDigest() const { return digest_; }

 private:
  bool ComputeFile();

  core::Md5Context context_{};
  std::wstring digest_;
  std::wstring input_;
  int mode_;
};

// Exactly 32 digits of "0123456789abcdef": the form a package digest must have.
bool IsMd5Hex(const std::wstring& text);

}  // namespace updater
