#include "client/core/md5.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/tests/test_support.h"
#include "platform/thread.h"

namespace core {
namespace {

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

TEST(Md5, Rfc1321TestSuite) {
  const struct {
    const char* input;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Md5HexOfString(c.input), c.digest) << c.input;
    EXPECT_EQ(Md5HexOfText(Wide(c.input)), Wide(c.digest)) << c.input;
  }
}

TEST(Md5, TextModeHashesUtf8) {
  // "上传" in UTF-8 is e4 b8 8a e4 bc a0.
  EXPECT_EQ(Md5HexOfText(L"\u4e0a\u4f20"), Wide(Md5HexOfString("\xe4\xb8\x8a\xe4\xbc\xa0")));
}

TEST(Md5, UpdateInPiecesMatchesOneUpdate) {
  std::string data(1000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  Md5Context context;
  Md5Init(&context);
  for (std::size_t at = 0, step = 1; at < data.size(); at += step, step = step % 97 + 13) {
    Md5Update(&context, data.data() + at, std::min(step, data.size() - at));
  }
  unsigned char digest[16];
  Md5Final(digest, &context);
  EXPECT_EQ(Md5ToHex(digest), Md5HexOfString(data));
}

TEST(Md5, FileLongerThanOneChunk) {
  qiro_test::TempFolder dir;
  std::string data(kMd5FileChunk + 12345, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 31) >> 3);
  qiro_test::WriteFile(dir / "big.bin", data);
  Md5Digest digest(Wide(dir / "big.bin"), 1);
  ASSERT_EQ(digest.Compute(), 1);
  EXPECT_EQ(digest.GetDigest(), Wide(Md5HexOfString(data)));
}

TEST(Md5, FileModeFailures) {
  qiro_test::TempFolder dir;
  qiro_test::WriteFile(dir / "empty", "");
  Md5Digest empty(Wide(dir / "empty"), 1);
  ASSERT_EQ(empty.Compute(), 1);
  EXPECT_EQ(empty.GetDigest(), L"d41d8cd98f00b204e9800998ecf8427e");

  // A missing file, an empty path, a folder, a device, a named pipe without a writer (which
  // must not hold the open) and a regular file whose read fails (the process's own memory at
  // address 0) are failures with no digest.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  for (const std::string& path :
       {dir / "missing", std::string(), dir.path(), std::string("/dev/zero"), dir / "pipe",
        std::string("/proc/self/mem")}) {
    Md5Digest digest(Wide(path), 1);
    EXPECT_EQ(digest.Compute(), 0) << path;
    EXPECT_EQ(digest.GetDigest(), L"") << path;
  }
}

// A worker asked to stop while it hashes gets a failure, not the digest of a part.
TEST(Md5, StoppedThreadGetsAFailure) {
  qiro_test::TempFolder dir;
  qiro_test::WriteFile(dir / "f.bin", std::string(1000, 'z'));
  struct Job {
    std::wstring path;
    win::HANDLE self = nullptr;
    int result = -1;
  } job{Wide(dir / "f.bin")};
  job.self = win::CreateThread(
      nullptr, 0,
      [](void* p) -> win::DWORD {
        Job* j = static_cast<Job*>(p);
        win::TerminateThread(j->self, 0);  // on itself: only asks for the stop
        Md5Digest digest(j->path, 1);
        j->result = digest.Compute();
        return 0;
      },
      &job, win::CREATE_SUSPENDED, nullptr);
  ASSERT_NE(job.self, nullptr);
  win::ResumeThread(job.self);
  ASSERT_EQ(win::WaitForSingleObject(job.self, 20000), win::WAIT_OBJECT_0);
  win::CloseHandle(job.self);
  EXPECT_EQ(job.result, 0);
}

}  // namespace
}  // namespace core
