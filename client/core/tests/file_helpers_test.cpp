#include "client/core/file_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <string>

#include "client/core/net/ftp_uploader.h"
#include "platform/codepage.h"
#include "platform/shell.h"
#include "platform/utf8.h"

namespace core {
namespace {

class FileHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qiro-files-XXXXXX";
    dir_ = ::mkdtemp(pattern);
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string Make(const std::string& name, const std::string& contents) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << contents;
    return path;
  }
  std::wstring Wide(const std::string& path) { return win::Utf8ToWide(path); }

  std::string dir_;
};

TEST_F(FileHelpersTest, PathParts) {
  struct Case {
    const wchar_t* path;
    const wchar_t* name;
    const wchar_t* title;
    const wchar_t* dir;
  } cases[] = {
      {L"C:\\a\\b.mp4", L"b.mp4", L"b", L"C:\\a\\"},
      {L"C:\\a\\b.c.mp4", L"b.c.mp4", L"b.c", L"C:\\a\\"},
      {L"/home/u/clip.flv", L"clip.flv", L"clip", L"/home/u/"},
      {L"/home/u/", L"", L"", L"/home/u/"},
      {L"C:\\a\\", L"", L"", L"C:\\a\\"},
      {L"C:", L"", L"", L"C:"},
      {L"b.mp4", L"", L"", L""},
      {L"/dir\\mixed/x", L"x", L"x", L"/dir\\mixed/"},
      {L"", L"", L"", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetFileName(c.path), c.name) << c.path;
    EXPECT_EQ(GetFileTitle(c.path), c.title) << c.path;
    EXPECT_EQ(GetDirOfPath(c.path), c.dir) << c.path;
  }
}

// The extension is the last component's: a dot in a folder name is not one.
TEST_F(FileHelpersTest, ExtensionOfTheLastComponentOnly) {
  ::mkdir((dir_ + "/v.1").c_str(), 0700);
  const std::string clip = Make("v.1/clip", "x");
  const std::string video = Make("v.1/movie.part.mp4", "x");
  EXPECT_EQ(GetFileExtension(Wide(clip)), L"");
  EXPECT_EQ(GetFileExtension(Wide(video)), L"mp4");
  EXPECT_EQ(GetFileExtension(Wide(dir_ + "/missing.mp4")), L"");
  EXPECT_EQ(GetFileExtension(L""), L"");
}

TEST_F(FileHelpersTest, SizeAndDigestOfRegularFilesOnly) {
  const std::string file = Make("上传 a.bin", "abc");  // UTF-8 name on disk
  EXPECT_EQ(GetFileSize64(Wide(file)), 3);
  EXPECT_EQ(GetFileMd5(Wide(file)), L"900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(GetFileSize64(Wide(dir_)), 0);  // a folder has no size
  EXPECT_EQ(GetFileMd5(Wide(dir_)), L"");
  EXPECT_EQ(GetFileSize64(Wide(dir_ + "/missing")), 0);
  EXPECT_EQ(GetFileMd5(Wide(dir_ + "/missing")), L"");
  EXPECT_EQ(GetFileMd5(L""), L"");
}

// A Linux file name need not be UTF-8: such a name, read into wide text, still names the file
// for every helper and for the FTP upload.
TEST_F(FileHelpersTest, ANameThatIsNotUtf8StillNamesTheFile) {
  const std::string bytes = Make("clip\xff\xfe.mp4", "abc");
  const std::wstring path = win::detail::FromUtf8(bytes);
  EXPECT_EQ(GetFileSize64(path), 3);
  EXPECT_EQ(GetFileExtension(path), L"mp4");
  EXPECT_EQ(GetFileMd5(path), L"900150983cd24fb0d6963f7d28e17f72");
  FtpUploader uploader;
  EXPECT_TRUE(uploader.Open(path));
}

// A named pipe in a file's place is refused at once, for reading and for appending and by the
// FTP upload: nobody would ever open its other end.
TEST_F(FileHelpersTest, ANamedPipeIsRefusedWithoutWaiting) {
  const std::string fifo = dir_ + "/pipe.flv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* name;
    std::function<bool()> open;
  } cases[] = {
      {"read",
       [&] {
         std::FILE* stream = nullptr;
         const bool ok = OpenLocalFile(fifo, stream, true);
         if (stream) std::fclose(stream);
         return ok;
       }},
      {"append",
       [&] {
         std::FILE* stream = nullptr;
         const bool ok = OpenLocalFile(fifo, stream, false);
         if (stream) std::fclose(stream);
         return ok;
       }},
      {"size", [&] { return GetFileSize64(Wide(fifo)) != 0; }},
      {"upload", [&] { return FtpUploader().Open(Wide(fifo)); }},
  };
  for (const auto& c : cases) {
    auto opened = std::async(std::launch::async, c.open);
    while (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << c.name << " waited on the pipe";
      // Open the other end once, so that the blocked open returns and the test ends.
      const int other = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
      if (other >= 0) ::close(other);
    }
    EXPECT_FALSE(opened.get()) << c.name;
  }
}

TEST_F(FileHelpersTest, StreamsForTheTransfers) {
  std::FILE* stream = nullptr;
  EXPECT_FALSE(OpenLocalFile("", stream, true));
  EXPECT_FALSE(OpenLocalFile(dir_ + "/missing", stream, true));
  EXPECT_FALSE(OpenLocalFile(dir_, stream, true));  // a folder is not a file
  EXPECT_EQ(stream, nullptr);

  const std::string path = dir_ + "/下载.flv";
  ASSERT_TRUE(OpenLocalFile(path, stream, false));  // created for appending
  EXPECT_EQ(WriteFileChunk("hello", 1, stream, 5), 5u);
  EXPECT_EQ(FileLength64(stream), 5);
  std::fclose(stream);
  ASSERT_TRUE(OpenLocalFile(path, stream, false));
  EXPECT_EQ(WriteFileChunk(" world", 1, stream, 6), 6u);  // appended
  std::fclose(stream);

  ASSERT_TRUE(OpenLocalFile(path, stream, true));
  EXPECT_EQ(FileLength64(stream), 11);
  char buffer[16] = {};
  SeekFile64(stream, 6);
  EXPECT_EQ(ReadFileChunk(buffer, stream, 3, 1), 3u);
  EXPECT_EQ(std::string(buffer, 3), "wor");
  EXPECT_EQ(ReadFileChunk(buffer, stream, 10, 1), 2u);  // the end: the shorter count
  EXPECT_EQ(ReadFileChunk(nullptr, stream, 1, 1), 0u);
  std::fclose(stream);

  EXPECT_EQ(ReadFileChunk(buffer, nullptr, 1, 1), 0u);
  EXPECT_EQ(WriteFileChunk("x", 1, nullptr, 1), 0u);
  EXPECT_EQ(FileLength64(nullptr), 0);
  SeekFile64(nullptr, 3);  // nothing happens
}

TEST_F(FileHelpersTest, OpenFolderAndSelectShowsTheFolder) {
  win::ShellRecorder recorder;
  OpenFolderAndSelect(Wide(dir_ + "//clip.mp4"));  // the doubled separator is made single
  OpenFolderAndSelect(L"");
  OpenFolderAndSelect(L"/" + std::wstring(300, L'x'));  // too long: not shown
  const auto runs = recorder.Executions();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].verb, L"open");
  EXPECT_EQ(runs[0].file, Wide(dir_ + "/"));
}

}  // namespace
}  // namespace core
