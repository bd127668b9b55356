#include "client/core/ui/command_line.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "client/core/text.h"
#include "platform/debug.h"
#include "platform/utf8.h"

namespace core {
namespace {

bool UpdaterRuns() { return true; }
bool UpdaterAbsent() { return false; }

// Records what the command line asked for, one line per call.
class RecordingTarget : public ICommandLineTarget {
 public:
  void UploadVideos(const std::wstring& paths) override { calls.push_back(L"videos " + paths); }
  void Download(const std::wstring& address) override { calls.push_back(L"play " + address); }
  void UploadPhotos(const std::wstring& paths) override { calls.push_back(L"photos " + paths); }
  void DisableByUpdater() override { calls.push_back(L"disable"); }
  void PostStatistics(int code) override { calls.push_back(L"stat " + std::to_wstring(code)); }
  std::vector<std::wstring> calls;
};

struct Case {
  const wchar_t* what;
  const wchar_t* text;
  bool updaterRuns;
  std::vector<std::wstring> expected;
};

TEST(HandleCommandLine, ActsOnTheFirstKeyPresent) {
  const Case cases[] = {
      {L"empty text", L"", true, {}},
      {L"videos with a leading and a doubled bar, then play",
       L"kivoqiro://&UpFile=|/v/a.mp4||/v/b.mp4&play=http://127.0.0.1/v/1.html",
       true,
       {L"videos /v/a.mp4|/v/b.mp4|", L"stat 20"}},
      {L"UpFile= followed by & is absent",
       L"UpFile=&play=http://127.0.0.1/v/1.html",
       true,
       {L"play http://127.0.0.1/v/1.html", L"stat 17"}},
      {L"UpFile= at the end is absent",
       L"picurl=/p/a.jpg&UpFile=",
       true,
       {L"photos /p/a.jpg|", L"stat 20"}},
      {L"UpFile= of bars only is absent",
       L"UpFile=|||&picurl=/p/a.jpg",
       true,
       {L"photos /p/a.jpg|", L"stat 20"}},
      {L"play value not an address does nothing", L"play=not-an-address", true, {}},
      {L"play value not an address falls through to picurl",
       L"play=www.example.com&picurl=/p/a.jpg",
       true,
       {L"photos /p/a.jpg|", L"stat 20"}},
      {L"play value of the client's own scheme is no address",
       L"play=kivoqiro://x&disable_by_updater",
       true,
       {L"disable"}},
      {L"play value ends at the next &",
       L"kivoqiro://&play=https://127.0.0.1:17080/v.html?a&b=1",
       true,
       {L"play https://127.0.0.1:17080/v.html?a", L"stat 17"}},
      {L"a picurl piece that is exactly / is dropped",
       L"picurl=/p/a.jpg|/p/b.jpg|/",
       true,
       {L"photos /p/a.jpg|/p/b.jpg|", L"stat 20"}},
      {L"a picurl of / alone opens the photo list with no path",
       L"picurl=/&disable_by_updater",
       true,
       {L"photos ", L"stat 20"}},
      {L"a picurl of bars only is absent", L"picurl=||&disable_by_updater", true, {L"disable"}},
      {L"picurl with entries does not disable",
       L"picurl=/p/a.jpg&disable_by_updater",
       true,
       {L"photos /p/a.jpg|", L"stat 20"}},
      {L"disable_by_updater while the updater runs",
       L"/opt/qiro/qiro disable_by_updater",
       true,
       {L"disable"}},
      {L"disable_by_updater without the updater is ignored",
       L"kivoqiro://&disable_by_updater",
       false,
       {}},
      {L"keys are case-sensitive", L"upfile=/v/a.mp4&Play=http://h/v&PICURL=/p/a.jpg", true, {}},
      {L"the word's case matters too", L"DISABLE_BY_UPDATER", true, {}},
      {L"program path and a quoted scheme address; the trailing quote stays",
       L"/opt/qiro/qiro \"kivoqiro://&UpFile=|/v/a b.mp4|/v/c.mp4\"",
       true,
       {L"videos /v/a b.mp4|/v/c.mp4\"|", L"stat 20"}},
      {L"only the key's first occurrence counts",
       L"UpFile=/v/a.mp4&UpFile=/v/b.mp4",
       true,
       {L"videos /v/a.mp4|", L"stat 20"}},
      {L"blanks stay in a value", L"UpFile= /v/a.mp4 ", true, {L"videos  /v/a.mp4 |", L"stat 20"}},
  };
  for (const Case& c : cases) {
    RecordingTarget target;
    EXPECT_EQ(1, HandleCommandLine(c.text, target, c.updaterRuns ? UpdaterRuns : UpdaterAbsent))
        << c.what;
    EXPECT_EQ(c.expected, target.calls) << "case: " << std::string(c.what, c.what + wcslen(c.what));
  }
}

TEST(HandleCommandLine, WhatActsShowsOnTheDebugOutput) {
  std::string lines;
  win::DebugSink previous = win::SetDebugSink([&lines](const std::string& text) { lines += text; });
  RecordingTarget target;
  HandleCommandLine(L"kivoqiro://&UpFile=|/v/视频.mp4|/v/b.mp4&", target, UpdaterAbsent);
  HandleCommandLine(L"qiro play=http://127.0.0.1/v/1.html", target, UpdaterAbsent);
  HandleCommandLine(L"qiro disable_by_updater", target, UpdaterAbsent);  // does not act
  win::SetDebugSink(previous);
  EXPECT_EQ(lines,
            "qiro: command line: upload videos /v/视频.mp4|/v/b.mp4|\n"
            "qiro: command line: download http://127.0.0.1/v/1.html\n");
}

TEST(CopyData, BufferIsZeroFilledUtf16WithTheTextAndItsZero) {
  const std::wstring text = L"/opt/qiro/qiro UpFile=|/v/视频\U0001F600.mp4";
  const std::vector<char> buffer = BuildCopyDataBuffer(text);
  ASSERT_EQ(4096u, buffer.size());
  // 33 characters, one of them outside the basic plane: 34 units, then zeros to the end.
  EXPECT_EQ('/', buffer[0]);
  EXPECT_EQ(0, buffer[1]);
  for (size_t i = 34 * 2; i < buffer.size(); ++i) ASSERT_EQ(0, buffer[i]) << i;
  win::COPYDATASTRUCT data;
  data.cbData = 4096;
  data.lpData = const_cast<char*>(buffer.data());
  EXPECT_EQ(text, ReadCopyDataText(&data));
}

TEST(CopyData, TextThatDoesNotFitIsNotHandedOver) {
  EXPECT_EQ(4096u, BuildCopyDataBuffer(std::wstring(2047, L'x')).size());
  EXPECT_TRUE(BuildCopyDataBuffer(std::wstring(2048, L'x')).empty());
  // A character beyond the basic plane takes two units.
  EXPECT_TRUE(BuildCopyDataBuffer(std::wstring(2046, L'x') + L"\U0001F600").empty());
}

TEST(CopyData, ReceiverReadsAtMostCbDataAndStopsAtTheFirstZero) {
  // No terminating zero inside cbData: the reader stops at cbData, not past it.
  std::vector<char> bytes = {'a', 0, 'b', 0, 'c', 0, 'd', 0};
  win::COPYDATASTRUCT data;
  data.lpData = bytes.data();
  data.cbData = 6;
  EXPECT_EQ(L"abc", ReadCopyDataText(&data));
  data.cbData = 7;  // an odd byte count ends with the last whole unit
  EXPECT_EQ(L"abc", ReadCopyDataText(&data));
  bytes[2] = 0;  // a zero unit ends the text
  data.cbData = 8;
  EXPECT_EQ(L"a", ReadCopyDataText(&data));
  // A lone surrogate becomes the replacement character.
  std::vector<char> lone = {0x00, static_cast<char>(0xD8), 'x', 0};
  data.lpData = lone.data();
  data.cbData = 4;
  EXPECT_EQ(L"\uFFFDx", ReadCopyDataText(&data));
  data.lpData = nullptr;
  EXPECT_EQ(L"", ReadCopyDataText(&data));
  EXPECT_EQ(L"", ReadCopyDataText(nullptr));
}

// A file name from an old archive is GBK, not UTF-8: the layer reads each of its bytes as the
// escape U+DC80 + byte. The hand-over must carry the escapes, so that the first instance names
// the same file the second one was given.
TEST(CopyData, APathThatIsNotUtf8ReachesTheSameFile) {
  char pattern[] = "/tmp/qiro-copydata-XXXXXX";
  ASSERT_TRUE(mkdtemp(pattern));
  const std::string path = std::string(pattern) + "/\xC4\xE3\xBA\xC3.mp4";  // GBK "你好"
  std::FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_TRUE(file);
  std::fclose(file);

  const std::wstring commandLine = win::detail::FromUtf8("/opt/qiro/qiro UpFile=" + path);
  const std::vector<char> buffer = BuildCopyDataBuffer(commandLine);
  ASSERT_EQ(4096u, buffer.size());
  win::COPYDATASTRUCT data;
  data.cbData = 4096;
  data.lpData = const_cast<char*>(buffer.data());
  const std::wstring received = ReadCopyDataText(&data);
  EXPECT_EQ(commandLine, received);

  RecordingTarget target;
  HandleCommandLine(received, target, UpdaterAbsent);
  ASSERT_FALSE(target.calls.empty());
  std::wstring paths = target.calls[0].substr(std::wstring(L"videos ").size());
  ASSERT_EQ(L'|', paths.back());
  paths.pop_back();
  EXPECT_EQ(path, PathToOs(paths));
  struct stat status;
  EXPECT_EQ(0, stat(PathToOs(paths).c_str(), &status)) << "the first instance finds the file";

  std::remove(path.c_str());
  rmdir(pattern);
}

// Only the escapes cross as lone surrogates: any other surrogate of the sender's text goes as
// U+FFFD, so that it cannot pair with an escape behind it into a character nobody sent.
TEST(CopyData, ASurrogateThatIsNoEscapeCannotPairWithOne) {
  const std::wstring text{L'a', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0xDC80)};
  const std::vector<char> buffer = BuildCopyDataBuffer(text);
  win::COPYDATASTRUCT data;
  data.cbData = 4096;
  data.lpData = const_cast<char*>(buffer.data());
  EXPECT_EQ((std::wstring{L'a', L'\uFFFD', static_cast<wchar_t>(0xDC80)}), ReadCopyDataText(&data));
}

}  // namespace
}  // namespace core
