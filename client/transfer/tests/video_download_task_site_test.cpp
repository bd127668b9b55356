// The download task against the site emulator: the address request, a download to its end,
// failures reported with their log sent, a pause and a start that resumes.
#include <gtest/gtest.h>

#include <filesystem>

#include "client/core/md5.h"
#include "client/core/net/tests/net_site_fixture.h"
#include "client/core/statistics.h"
#include "client/transfer/tests/download_window_support.h"
#include "client/transfer/video_download_task.h"

namespace transfer {
namespace {

using devsite::Fault;
using testing::MakeFlv;
using testing::PumpFor;
using testing::ReadFile;
using testing::StatisticsCodes;

namespace fs = std::filesystem;

class DownloadTaskTest : public testing::DownloadWindowTest {};

// The request carries the page, the time and the token made with the download key; only "&",
// "=", "+", "%", "#" and blanks of the page are escaped.
TEST_F(DownloadTaskTest, AddressRequestBodyTokenAndReply) {
  const std::wstring page = L"http://127.0.0.1/v/a&b=c+d%e#f g.html";
  const std::int64_t t = 1700000000;
  const std::string key = Site().IniValue("keys", "download");
  ASSERT_EQ(key.size(), 8u);
  const std::string token = core::Md5HexOfString(key + "1700000000" + win::WideToUtf8(page));
  EXPECT_EQ(MediaRequestBody(page, t),
            L"showurl=http://127.0.0.1/v/a%26b%3Dc%2Bd%25e%23f%20g.html&t=1700000000&token=" +
                win::Utf8ToWide(token));
  EXPECT_EQ(MediaRequestBody(L"http://h/v/x.html?id=1", 5).substr(0, 36),
            L"showurl=http://h/v/x.html?id%3D1&t=5");

  win::ManualClock fixed{std::chrono::system_clock::time_point(std::chrono::seconds(t))};
  win::ScopedClock scoped(fixed);
  const std::string video = MakeFlv(1000, 1);
  ServeVideo("clip", video);
  ASSERT_TRUE(Site().ServeFile("media", "/flv/clip.title", "演示 视频"));
  MediaAddress found;
  ASSERT_TRUE(ResolveMediaUrl(win::Utf8ToWide(Site().HttpUrl("main", "/v/clip.html")), found));
  EXPECT_EQ(found.title, L"演示 视频");
  EXPECT_EQ(found.media, win::Utf8ToWide(Site().HttpUrl("media", "/flv/clip.flv")));
  const auto requests = Site().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/vup/api/qiro_down_flv.php");
  const std::string page2 = Site().HttpUrl("main", "/v/clip.html");
  EXPECT_EQ(requests[0].body, "showurl=" + page2 + "&t=1700000000&token=" +
                                  core::Md5HexOfString(key + "1700000000" + page2));

  // A page the site does not know: answered, with no media address.
  MediaAddress none;
  ASSERT_TRUE(ResolveMediaUrl(win::Utf8ToWide(Site().HttpUrl("main", "/v/gone.html")), none));
  EXPECT_EQ(none.media, L"");
  EXPECT_EQ(none.error, L"notfound");

  // Another key: the site refuses (403), which is a failure, the outputs as they were.
  core::testing::ExtraSiteIni wrong(Site(), "[keys]\ndownload=Xx#yY!zZ\n");
  MediaAddress refused;
  refused.title = L"kept";
  EXPECT_FALSE(ResolveMediaUrl(win::Utf8ToWide(page2), refused));
  EXPECT_EQ(refused.title, L"kept");
  EXPECT_EQ(Site().Requests().back().status, 403);
}

TEST_F(DownloadTaskTest, DownloadToTheEndRenamesAndReportsSuccess) {
  OpenWindow();
  const std::string video = MakeFlv(400000, 2);
  const std::wstring page = ServePage("whole", video, "整个 视频");
  list_->AddByUrl(page);
  ASSERT_EQ(list_->GetCount(), 1);
  ASSERT_TRUE(WaitForState(0, core::kTaskFinished));
  EXPECT_TRUE(ReadFile(DownloadPath("整个 视频.flv")) == video) << ListFolder();
  EXPECT_FALSE(fs::exists(DownloadPath("整个 视频.flv.udf")));
  EXPECT_EQ(Task(0)->localPath.Get(), app_.WidePath("Kivodownload/整个 视频.flv"));
  EXPECT_EQ(Cell(0, L"runningStatue")->GetText(), L"完成");
  EXPECT_EQ(Cell(0, L"progressValue")->GetText(), L"100%");
  EXPECT_TRUE(Cell(0, L"transform")->IsVisible());
  ASSERT_TRUE(PumpFor([] {
    const auto codes = StatisticsCodes();
    return std::find(codes.begin(), codes.end(), core::kStatDownloadFinished) != codes.end();
  }));
  EXPECT_TRUE(list_->IsIdle());
}

// A failure: the log, complete to its last line, goes to download_errorlog/ before the row is
// told; 4 is counted at the first failure of the task only, 27 at each.
TEST_F(DownloadTaskTest, FailureSendsTheWholeLogAndCountsOnce) {
  UseManualClock();
  LogIn(L"member7", L"nick");
  OpenWindow();
  const std::wstring page = ServePage("broken", MakeFlv(50000, 3));
  ASSERT_GT(Site().SetFault(Fault::Status("media", "/flv/broken.flv", 404).Method("GET")), 0);
  list_->AddByUrl(page);
  ASSERT_TRUE(WaitForState(0, core::kTaskFailed));
  EXPECT_EQ(Task(0)->message.Get(), kIncompleteText);
  EXPECT_EQ(Cell(0, L"runningStatue")->GetText(), L"下载失败");
  // The queue marks the task failed before its Fail redraws the row (and its tooltip).
  EXPECT_TRUE(
      PumpFor([&] { return Cell(0, L"runningStatue")->GetToolTip() == kIncompleteText; }, 10))
      << win::WideToUtf8(Cell(0, L"runningStatue")->GetToolTip());

  const std::string logs = Site().ReceivedPath("log", "/download_errorlog");
  std::vector<fs::path> sent;
  for (const auto& entry : fs::directory_iterator(logs)) sent.push_back(entry.path());
  ASSERT_EQ(sent.size(), 1u);
  const std::string name = sent[0].filename().string();
  EXPECT_EQ(name.find("20900_"), 0u) << name;
  EXPECT_NE(name.find("_broken_member7_vdownload.log"), std::string::npos) << name;
  const std::string log = ReadFile(sent[0].string());
  EXPECT_NE(log.find("Download Task Begin.\r\nLocalPath: "), std::string::npos) << log;
  EXPECT_NE(log.find("GetFile Return ErrorCode: 22.\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Local File Size Now Is 0.\r\n"), std::string::npos) << log;

  // Started again, it fails again: 27 once more, 4 not.
  ClickCell(0, L"start");
  ASSERT_TRUE(PumpFor([] {
    const auto codes = StatisticsCodes();
    return std::count(codes.begin(), codes.end(), core::kStatRequestFailed) == 2;
  }));
  ASSERT_TRUE(WaitForState(0, core::kTaskFailed));
  const auto codes = StatisticsCodes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), core::kStatDownloadFailedFirst), 1);
}

// Pausing during the transfer parks the worker; Start resolves the page again and resumes with
// "?start=" from the bytes the file holds.
TEST_F(DownloadTaskTest, PauseThenStartResumes) {
  OpenWindow();
  const std::string video = MakeFlv(600000, 5);
  const std::wstring page = ServePage("paused", video);
  ASSERT_GT(Site().SetFault(Fault::Throttle("media", 400000)), 0);
  list_->AddByUrl(page);
  const std::string part = DownloadPath("paused.flv.udf");
  ASSERT_TRUE(PumpFor([&] { return fs::exists(part) && fs::file_size(part) > 20000; }));
  // The row shows the speed and the time left, at most once a second.
  ASSERT_TRUE(PumpFor(
      [&] {
        const std::wstring speed = Cell(0, L"updateSpeed")->GetText();
        return speed != L"0K/s" && Cell(0, L"time")->GetText() != L"--:--";
      },
      10))
      << win::WideToUtf8(Cell(0, L"updateSpeed")->GetText());
  ClickCell(0, L"pause");
  EXPECT_EQ(Task(0)->state, core::kTaskPaused);
  EXPECT_EQ(Cell(0, L"runningStatue")->GetText(), L"暂停");
  // The transfer ends: the file stops growing.
  std::uintmax_t held = 0;
  ASSERT_TRUE(PumpFor([&] {
    const std::uintmax_t now = fs::file_size(part);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    held = fs::file_size(part);
    return held == now;
  }));
  ASSERT_LT(held, video.size());
  ASSERT_TRUE(Site().ClearFaults());
  ClickCell(0, L"start");
  ASSERT_TRUE(WaitForState(0, core::kTaskFinished));
  EXPECT_TRUE(ReadFile(DownloadPath("paused.flv")) == video);
  const auto media = MediaRequests();
  ASSERT_FALSE(media.empty());
  EXPECT_EQ(media.back(), "GET start=" + std::to_string(held) + "&dmode=1");
}

// "success" only when the file is known whole: a video without a length (remote size 0) and a
// final name that cannot be taken are failures, and the partial file stays.
TEST_F(DownloadTaskTest, NoSuccessUnlessKnownWhole) {
  UseManualClock();
  OpenWindow();
  const std::wstring unknown = ServePage("nolength", MakeFlv(40000, 6));
  ASSERT_GT(Site().SetFault(Fault::NoLength("media", "/flv/nolength.flv")), 0);
  list_->AddByUrl(unknown);
  ASSERT_TRUE(WaitForState(0, core::kTaskFailed));
  EXPECT_EQ(Task(0)->message.Get(), kIncompleteText);
  EXPECT_FALSE(fs::exists(DownloadPath("nolength.flv")));
  ASSERT_TRUE(Site().ClearFaults());

  // The final name is taken by a folder while the video comes.
  const std::string video = MakeFlv(300000, 7);
  const std::wstring blocked = ServePage("blocked", video);
  ASSERT_GT(Site().SetFault(Fault::Throttle("media", 200000)), 0);
  list_->AddByUrl(blocked);
  ASSERT_EQ(list_->GetCount(), 2);
  fs::create_directories(DownloadPath("blocked.flv/inside"));
  ASSERT_TRUE(WaitForState(1, core::kTaskFailed));
  EXPECT_EQ(Task(1)->message.Get(), kFolderUnwritableText);
  EXPECT_TRUE(ReadFile(DownloadPath("blocked.flv.udf")) == video);
  EXPECT_EQ(Task(1)->localPath.Get(), app_.WidePath("Kivodownload/blocked.flv.udf"));
  const std::string logs = Site().ReceivedPath("log", "/download_errorlog");
  std::string sent;
  for (const auto& entry : fs::directory_iterator(logs)) sent += ReadFile(entry.path().string());
  EXPECT_NE(sent.find("Move File Failed. ErrorCode: "), std::string::npos) << sent;
}

}  // namespace
}  // namespace transfer
