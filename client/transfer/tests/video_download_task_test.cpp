// The download task's own rules: file names from titles, the target when a file is there, the
// page part of the log name, the failure texts, and the progress callback's pace.
#include "client/transfer/video_download_task.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "client/core/text.h"
#include "client/core/ui/tests/ui_test_support.h"
#include "platform/sync.h"

namespace transfer {
namespace {

using DuiLib::testing::ModalAnswers;

size_t Bytes(const std::wstring& text) { return core::PathToOs(text).size(); }

TEST(DownloadNames, TitlesBecomeFileNamesThatFit) {
  win::SYSTEMTIME when{};
  win::ManualClock clock;
  win::ScopedClock scoped(clock);
  win::GetLocalTime(&when);
  wchar_t stamp[64];
  std::swprintf(stamp, 64, L"%hu-%hu-%hu-%hu-%hu-%hu-unknown", when.wYear, when.wMonth, when.wDay,
                when.wHour, when.wMinute, when.wSecond);
  const struct {
    std::wstring title, name;
  } cases[] = {
      {L"演示视频", L"演示视频"},
      {L"a\\b/c:d*e?f\"g<h>i|j", L"abcdefghij"},
      {L"with blanks and 'quotes'", L"with blanks and 'quotes'"},
      {L"\\/:*?\"<>|", stamp},
      {L"", stamp},
  };
  for (const auto& c : cases) EXPECT_EQ(SanitizeFileName(c.title), c.name) << c.title;

  // 85 Chinese characters are 255 bytes: cut at a character so that "(n)" and ".flv.udf" fit.
  const std::wstring longTitle(85, L'视');
  const std::wstring cut = SanitizeFileName(longTitle);
  EXPECT_LT(cut.size(), longTitle.size());
  EXPECT_EQ(cut, std::wstring(cut.size(), L'视'));
  EXPECT_LE(Bytes(cut + L"(1).flv.udf"), kMaxFileNameBytes);
  EXPECT_GT(Bytes(cut + L"视(1).flv.udf"), kMaxFileNameBytes);
}

TEST(DownloadNames, PagePartOfTheLogName) {
  const struct {
    std::wstring page, part;
  } cases[] = {
      {L"http://h/v/v_abc.d.html", L"v_abc-d"},
      {L"http://h/v/clip.html?x=1", L"clip"},
      {L"http://h/v/.html", L"-html"},  // ".html" at the start is not cut
      {L"http://h/play", L"play"},
      {L"no-slash.html", L"no-slash"},
      {L"http://h/v/a\\b.html", L"ab"},
      {L"http://h/v/" + std::wstring(100, L'x') + L".html", std::wstring(64, L'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(LogPageName(c.page), c.part) << c.page;
}

// The reply comes over plain http and carries the uploader's title: a key counts only where
// a field begins.
TEST(DownloadAddressReply, KeysCountOnlyWhereAFieldBegins) {
  const struct {
    std::wstring reply, title, media, error;
  } cases[] = {
      {L"title=clip&flv=http://m/flv/clip.flv&error=", L"clip", L"http://m/flv/clip.flv", L""},
      {L"title=&flv=&error=notfound", L"", L"", L"notfound"},
      {L"title=how to get flv=free&flv=http://m/flv/x.flv&error=", L"how to get flv=free",
       L"http://m/flv/x.flv", L""},
      {L"title=a error=b&flv=http://m/a.flv&error=", L"a error=b", L"http://m/a.flv", L""},
      {L"subtitle=s&title=t&flv=f", L"t", L"f", L"kept"},
      {L"flv=first&flv=second", L"kept", L"first", L"kept"},
      {L"forbidden\n", L"kept", L"kept", L"kept"},
      {L"", L"kept", L"kept", L"kept"},
  };
  for (const auto& c : cases) {
    MediaAddress read;
    read.title = read.media = read.error = L"kept";
    ReadMediaAddressReply(c.reply, read);
    EXPECT_EQ(read.title, c.title) << c.reply;
    EXPECT_EQ(read.media, c.media) << c.reply;
    EXPECT_EQ(read.error, c.error) << c.reply;
  }
}

TEST(DownloadNames, FailureTexts) {
  const struct {
    int code, writeError;
    const wchar_t* text;
  } cases[] = {
      {kDownloadWriteFailed, ENOSPC, kDiskFullText},
      {kDownloadWriteFailed, EFBIG, kDiskFullText},
      {kDownloadWriteFailed, EDQUOT, kDiskFullText},
      {kDownloadWriteFailed, EACCES, kFolderUnwritableText},
      {kDownloadWriteFailed, ENOTDIR, kFolderUnwritableText},
      {22, 0, kIncompleteText},
      {kDownloadNothingDone, 0, kIncompleteText},
      {18, ENOSPC, kIncompleteText},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DownloadFailureText(c.code, c.writeError), c.text) << c.code << " " << c.writeError;
  }
}

// The question comes up for a finished file of the remote size only; every other clash takes
// the first free numbered name without one.
TEST(DownloadTarget, NumberedNamesAndTheQuestion) {
  uitest::UseProgramSkin();
  const struct {
    const char* name;
    std::vector<std::string> files;  // "name:size" in the folder before
    std::vector<std::string> taken;  // other rows' targets
    const wchar_t* answer;           // the question's button; null: no question expected
    bool chosen;
    std::string target;
  } cases[] = {
      {"free", {}, {}, nullptr, true, "a.flv.udf"},
      {"same size, OK", {"a.flv:100"}, {}, L"ok", true, "a(1).flv.udf"},
      {"same size, cancel", {"a.flv:100"}, {}, L"cancle", false, "a.flv.udf"},
      {"other size", {"a.flv:99"}, {}, nullptr, true, "a(1).flv.udf"},
      {"partial file", {"a.flv.udf:10"}, {}, nullptr, true, "a(1).flv.udf"},
      {"another row", {}, {"a.flv.udf"}, nullptr, true, "a(1).flv.udf"},
      {"another row finished", {}, {"a.flv"}, nullptr, true, "a(1).flv.udf"},
      {"next free",
       {"a.flv:99", "a(1).flv:5", "a(2).flv.udf:5"},
       {"a(3).flv.udf"},
       nullptr,
       true,
       "a(4).flv.udf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uitest::TempFolder dir;
    for (const std::string& file : c.files) {
      const size_t colon = file.find(':');
      dir.Write(file.substr(0, colon), std::string(std::stoul(file.substr(colon + 1)), 'x'));
    }
    std::vector<std::wstring> taken;
    for (const std::string& t : c.taken) taken.push_back(dir.WidePath(t));
    VDownloadData task;
    task.localPath = dir.WidePath("a.flv.udf");
    task.remoteSize = 100;
    ModalAnswers::ClickNext(c.answer ? c.answer : L"ok");
    EXPECT_EQ(ChooseDownloadTarget(task, nullptr, taken), c.chosen);
    EXPECT_EQ(ModalAnswers::Pending(), c.answer ? 0u : 1u);  // whether the box came up
    ModalAnswers::Reset();
    EXPECT_EQ(task.localPath.Get(), dir.WidePath(c.target));
  }
}

// The progress goes to the row at most once a second; a pause stops the transfer.
TEST(DownloadProgress, AtMostOnceASecondAndStoppedByAPause) {
  win::ManualClock clock;
  win::ScopedClock scoped(clock);
  VDownloadData task;
  task.transfer.progress.totalSize = 10000;
  void* data = &task;
  EXPECT_EQ(VDownloadData::OnCurlProgress(data, 10000, 100, 0, 0), 0);  // the timer starts
  clock.Advance(std::chrono::milliseconds(600));
  EXPECT_EQ(VDownloadData::OnCurlProgress(data, 10000, 700, 0, 0), 0);
  EXPECT_EQ(task.transfer.progress.percent.load(), 0);  // within the same second: nothing
  clock.Advance(std::chrono::milliseconds(500));
  EXPECT_EQ(VDownloadData::OnCurlProgress(data, 10000, 2000, 0, 0), 0);
  EXPECT_EQ(task.transfer.progress.percent.load(), 20);
  EXPECT_EQ(task.transfer.progress.speed.load(), 2000);
  task.Pause();
  EXPECT_EQ(VDownloadData::OnCurlProgress(data, 10000, 2100, 0, 0), -1);
  EXPECT_TRUE(task.Paused());
}

}  // namespace
}  // namespace transfer
