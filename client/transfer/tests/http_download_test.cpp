// The download's write and header callbacks on their own: the FLV header of a resumed part
// dropped across blocks, a resume answered with the whole file, a full file, reply heads.
#include "client/transfer/http_download.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/tests/temp_folder.h"

namespace transfer {
namespace {

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class WriteTarget {
 public:
  explicit WriteTarget(const std::string& path) : stream_(std::fopen(path.c_str(), "ab")) {
    holder_.stream = stream_;
    info.file = &holder_;
  }
  ~WriteTarget() {
    if (stream_) std::fclose(stream_);
  }
  WriteTarget(const WriteTarget&) = delete;
  WriteTarget& operator=(const WriteTarget&) = delete;
  size_t Write(std::string block) {
    return WriteDownloadData(block.data(), 1, block.size(), &info);
  }
  FlashStreamWriteInfo info;

 private:
  std::FILE* stream_;
  FileHolder holder_;
};

TEST(WriteDownloadData, DropsTheHeaderOfAResumedPartAcrossBlocks) {
  const std::string header("FLV\x01\x05\x00\x00\x00\x09\x00\x00\x00\x00", 13);
  const struct {
    const char* name;
    std::vector<size_t> blocks;  // lengths of the blocks libcurl hands over
  } cases[] = {
      {"5 and 8, then the rest", {5, 8, 20}},
      {"header and data in one", {33}},
      {"one byte at a time", std::vector<size_t>(33, 1)},
      {"12, then 21", {12, 21}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const std::string path = dir.Path("a.flv.udf");
    std::ofstream(path, std::ios::binary) << "present";
    const std::string reply = header + "abcdefghijklmnopqrst";
    WriteTarget target(path);
    target.info.skipFlvHeader = true;
    size_t at = 0;
    for (size_t length : c.blocks) {
      EXPECT_EQ(target.Write(reply.substr(at, length)), length);
      at += length;
    }
    EXPECT_FALSE(target.info.skipFlvHeader);
    EXPECT_EQ(Contents(path), "presentabcdefghijklmnopqrst");
  }
}

// A resume of a 1000-byte file at 400 should get 13 + 600 bytes; a reply as long as the whole
// file is the whole file: written anew from byte 0, nothing dropped.
TEST(WriteDownloadData, ResumeAnsweredWithTheWholeFileIsWrittenAnew) {
  TempFolder dir;
  const std::string path = dir.Path("w.flv.udf");
  std::ofstream(path, std::ios::binary) << std::string(400, 'p');
  core::ProgressNotify progress;
  progress.offset = 400;
  WriteTarget target(path);
  target.info.skipFlvHeader = true;
  target.info.resumedFrom = 400;
  target.info.remoteSize = 1000;
  target.info.head.length = 1000;
  target.info.progress = &progress;
  const std::string whole(1000, 'w');
  EXPECT_EQ(target.Write(whole.substr(0, 300)), 300u);
  EXPECT_EQ(target.Write(whole.substr(300)), 700u);
  EXPECT_TRUE(target.info.restartedWhole);
  EXPECT_EQ(progress.offset.load(), 0);
  EXPECT_EQ(Contents(path), whole);

  // The length a resume should have is a resume, even when nothing else tells them apart.
  const std::string other = dir.Path("r.flv.udf");
  std::ofstream(other, std::ios::binary) << std::string(400, 'p');
  WriteTarget resumed(other);
  resumed.info.skipFlvHeader = true;
  resumed.info.resumedFrom = 400;
  resumed.info.remoteSize = 1000;
  resumed.info.head.length = 613;
  EXPECT_EQ(resumed.Write(std::string(13, 'h') + std::string(600, 'r')), 613u);
  EXPECT_FALSE(resumed.info.restartedWhole);
  EXPECT_EQ(Contents(other), std::string(400, 'p') + std::string(600, 'r'));
}

TEST(WriteDownloadData, NoTargetNoFileOrAFullFileStopTheTransfer) {
  char byte = 'x';
  EXPECT_EQ(WriteDownloadData(&byte, 1, 1, nullptr), static_cast<size_t>(kDownloadWriteFailed));
  FlashStreamWriteInfo empty;
  EXPECT_EQ(WriteDownloadData(&byte, 1, 1, &empty), 0u);
  FileHolder closed;
  empty.file = &closed;
  EXPECT_EQ(WriteDownloadData(&byte, 1, 1, &empty), 0u);

  // /dev/full takes nothing: the answer is 0, a write error for libcurl, and the reason kept.
  FileHolder full;
  full.stream = std::fopen("/dev/full", "ab");
  ASSERT_NE(full.stream, nullptr);
  std::setvbuf(full.stream, nullptr, _IONBF, 0);
  FlashStreamWriteInfo target;
  target.file = &full;
  std::string block(100, 'b');
  EXPECT_EQ(WriteDownloadData(block.data(), 1, block.size(), &target), 0u);
  EXPECT_EQ(target.writeError, ENOSPC);
  std::fclose(full.stream);
}

TEST(ReadResponseHead, TheLengthBelongsToTheLastReply) {
  ResponseHead head;
  auto feed = [&head](std::string line) { ReadResponseHead(line.data(), 1, line.size(), &head); };
  feed("HTTP/1.1 302 Found\r\n");
  feed("Content-Length: 6\r\n");
  EXPECT_EQ(head.status, 302);
  EXPECT_EQ(head.length, 6);
  feed("HTTP/1.1 200 OK\r\n");
  EXPECT_EQ(head.length, -1);  // the redirect's length is not the file's
  feed("content-length: 4294967296\r\n");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.length, 4294967296LL);
}

}  // namespace
}  // namespace transfer
