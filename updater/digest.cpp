#include "updater/digest.h"

#include <cstdio>

#include "client/core/file_helpers.h"
#include "client/core/text.h"
#include "platform/thread.h"

namespace updater {

namespace {

constexpr std::size_t kBlockBytes = 1024;

std::wstring HexOf(core::Md5Context& context) {
  unsigned char bytes[16];
  core::Md5Final(bytes, &context);
  return core::Utf8ToWide(core::Md5ToHex(bytes));
}

}  // namespace

Md5Digest::Md5Digest(std::wstring input, int mode) : input_(std::move(input)), mode_(mode) {}

bool Md5Digest::Compute() {
  digest_.clear();
  if (input_.empty()) return false;
  if (mode_ == 1) return ComputeFile();
  const std::string bytes = core::WideToUtf8(input_);
  core::Md5Init(&context_);
  core::Md5Update(&context_, bytes.data(), bytes.size());
  digest_ = HexOf(context_);
  return true;
}

bool Md5Digest::ComputeFile() {
  std::FILE* file = nullptr;
  if (!core::OpenLocalFile(core::PathToOs(input_), file, true)) return false;
  core::Md5Init(&context_);
  unsigned char block[kBlockBytes];
  bool ok = true;
  for (;;) {
    if (win::ThisThreadShouldStop()) {
      ok = false;
      break;
    }
    const std::size_t got = std::fread(block, 1, sizeof block, file);
    if (got > 0) core::Md5Update(&context_, block, got);
    if (got < sizeof block) {
      ok = !std::ferror(file);
      break;
    }
  }
  std::fclose(file);
  if (ok) digest_ = HexOf(context_);
  return ok;
}

bool IsMd5Hex(const std::wstring& text) {
  if (text.size() != 32) return false;
  for (wchar_t c : text) {
    if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) return false;
  }
  return true;
}

}  // namespace updater
