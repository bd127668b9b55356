// The photo upload task against the emulator: the uploads that succeed (the package byte for
// byte, the confirmation's exact body), every way a job fails (its notification, text, log and
// statistics), a pause and a cut transfer resumed, a Start in the failure tail, and two tasks of
// one package one after the other.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "client/core/file_helpers.h"
#include "client/core/site_config.h"
#include "client/transfer/tests/photo_task_support.h"

namespace transfer {
namespace {

namespace fs = std::filesystem;
using devsite::Fault;
using testing::Narrow;
using testing::PhotoTaskTest;

class PhotoUpload : public PhotoTaskTest {
 protected:
  std::string PackageName(const PUploadData& task) const {
    return Narrow(core::GetFileName(task.transfer.localPath));
  }
  // The body of the one confirmation the emulator got.
  std::string ConfirmBody() const {
    std::string body;
    for (const auto& logged : Site().Requests()) {
      if (logged.path == "/album/api/superUpload.php") body = logged.body;
    }
    return body;
  }
};

TEST_F(PhotoUpload, APhotoReachesItsAlbum) {
  struct Case {
    const char* name;
    std::string file;
    int width, height;
    std::int64_t album;
    std::string did, type, title;
  };
  const Case cases[] = {
      // The album id goes as its low 32 bits, signed; the title as its GBK bytes, escaped.
      {"a Chinese JPEG, a large album id", "长城.jpg", 1600, 1200, 3000000000LL, "-1294967296",
       "jpg", "%B3%A4%B3%C7"},
      {"a GIF", "moving.gif", 200, 150, 17, "17", "gif", "moving"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    owner_.Clear();
    ASSERT_TRUE(Site().Reset());
    PUploadData task(Photo(c.file, c.width, c.height));
    task.albumId = c.album;
    ASSERT_TRUE(Run(task));
    const std::string package = PackageName(task);
    EXPECT_EQ(package.substr(0, 5), "demo_");
    // The package as it lies in the temporary folder, byte for byte on the photo account.
    const std::string sent = qiro_test::ReadFile(Narrow(task.transfer.localPath));
    EXPECT_EQ(testing::TarEntries(sent).size(), 5u);
    EXPECT_TRUE(Site().Received("photo", "/" + package) == sent);
    EXPECT_EQ(ConfirmBody(), "did=" + c.did + "&file=" + package + "&type=" + c.type +
                                 "&title=" + c.title + "&width=" + std::to_string(c.width) +
                                 "&height=" + std::to_string(c.height) + "&charset=936");
    const auto confirmed = Calls("superUpload");
    ASSERT_EQ(confirmed.size(), 1u);
    EXPECT_NE(confirmed[0].find("\"whole\": true"), std::string::npos) << confirmed[0];
    EXPECT_FALSE(task.photoId.Get().empty());
    EXPECT_NE(confirmed[0].find("\"answer\": \"" + Narrow(task.photoId) + "\""), std::string::npos);
    EXPECT_EQ(task.progressPercent, 100);
    EXPECT_EQ(owner_.Outcome(),
              (std::vector<std::string>{"statistics:5", "puprog_success", "shutdown"}));
    // The log names the steps as they came.
    const std::string log = qiro_test::ReadFile(Narrow(task.logPath));
    std::size_t at = 0;
    for (const char* step : {"Configure", "Check", "Pack", "Ftp", "Confirm", "Done"}) {
      at = log.find(std::string("Step ") + step + ".\r\n", at);
      EXPECT_NE(at, std::string::npos) << step;
    }
  }
}

// Every failure: its notification and text, the log sent to the feedback account, and the
// statistics (27 per failed confirmation exchange or a given-up FTP step, then 6).
TEST_F(PhotoUpload, EveryFailureIsToldLoggedAndCounted) {
  struct Case {
    const char* name;
    std::function<std::wstring()> setUp;  // answers the photo's path
    std::string outcome;                  // "type:text"
    std::vector<int> statistics;
    std::string logLine;    // a line the log holds
    bool confirms = false;  // the package went up and its confirmation was asked for
    bool sends = false;     // the package went up (and was not confirmed)
  };
  const std::string missing = "process_error_noretry:上传失败：相片不存在";
  const std::string tooLarge = "process_error_noretry:上传失败：相片超过20M";
  auto sized = [this](const char* name, std::int64_t bytes) {
    const std::string path = program_.Path(name);
    qiro_test::WriteFile(path, "");
    EXPECT_EQ(::truncate(path.c_str(), bytes), 0);
    return win::detail::FromUtf8(path);
  };
  const std::vector<Case> cases = {
      {"missing",
       [&]() { return program_.WidePath("gone.jpg"); },
       missing,
       {6},
       "Can't Find File From Path: "},
      {"relative",
       [&]() { return std::wstring(L"photo.jpg"); },
       missing,
       {6},
       "Can't Find File From Path: photo.jpg."},
      {"at the limit",
       [&]() {
         owner_.limitMb = 1;
         return sized("big.jpg", 1048576);
       },
       tooLarge,
       {6},
       "Upload Fail With Reason: Local File Size To Large.\r\n"},
      {"limit 0 is 20 MiB",
       [&]() {
         owner_.limitMb = 0;
         Site().ServeFile("config", "/get_servers_qiro",
                          "filesize=0&ftphosts=127.0.0.1:" + Narrow(owner_.port));
         return sized("big.jpg", 20971520);
       },
       tooLarge,
       {6},
       "Get Configure From Server, Curl Return 0"},
      // The reply names no host: the cached one stays, the reply's limit counts.
      {"a limit without a host",
       [&]() {
         owner_.limitMb = 0;
         Site().ServeFile("config", "/get_servers_qiro", "filesize=1&ftphosts=nohost");
         return sized("big.jpg", 1048576);
       },
       tooLarge,
       {6},
       "Upload Fail With Reason: Local File Size To Large.\r\n"},
      {"no configuration",
       [&]() {
         owner_.host.clear();
         Site().SetFault(Fault::Status("config", "/get_servers_qiro", 404));
         return Photo("p.jpg", 100, 100);
       },
       "puprog_error:上传失败：获取配置失败",
       {6},
       "Get Configure From Server, Curl Return 0"},
      {"not a photo",
       [&]() {
         qiro_test::WriteFile(program_.Path("text.jpg"), "no image");
         return program_.WidePath("text.jpg");
       },
       "puprog_error:上传失败：处理相片失败",
       {6},
       "Get Photo Width And Height Fail.\r\n"},
      // 7za cannot write its part: no package, so nothing is sent or confirmed.
      {"no whole package",
       [&]() {
         const std::wstring photo = Photo("p.jpg", 100, 100);
         const std::wstring part =
             MakePackageNames(core::GetTempDir(), L"demo", PhotoDigestPrefix(photo), kImageJpeg)
                 .package +
             L".part";
         fs::create_directories(Narrow(part) + "/in");
         return photo;
       },
       "puprog_error:上传失败：处理相片失败",
       {6},
       "Tar File Fail.\r\n"},
      {"five 500s",
       [&]() {
         Site().SetFault(Fault::Status("album", "/album/api/superUpload.php", 500));
         return Photo("p.jpg", 100, 100);
       },
       "puprog_error:上传失败：确认上传失败",
       {27, 27, 27, 27, 27, 6},
       "Confirm Upload Fail, Witch Curl Return 0, Http Statue 500\r\n",
       true},
      {"five texts",
       [&]() {
         Site().ServeFile("album", "/album/api/superUpload.php", "done");
         return Photo("p.jpg", 100, 100);
       },
       "puprog_error:上传失败：确认上传失败",
       {6},
       "Step Confirm.\r\n",
       true},
      // The site answers 0 for a photo it did not take (here: no member): no id.
      {"the site answers 0",
       [&]() {
         core::LoginSession::SetCookies(L"");
         return Photo("p.jpg", 100, 100);
       },
       "puprog_error:上传失败：确认上传失败",
       {6},
       "Step Confirm.\r\n",
       true},
      // A title GBK cannot write is not sent with a "?" in its place: no confirmation.
      {"a title GBK cannot write",
       [&]() { return Photo("长城\U0001F600.jpg", 100, 100); },
       "puprog_error:上传失败：确认上传失败",
       {6},
       "Confirm Upload Fail, The Title Is Not GBK.\r\n",
       false,
       true},
      {"FTP refused",
       [&]() {
         owner_.port = L"9";
         return Photo("p.jpg", 100, 100);
       },
       "puprog_error:上传失败：上传相片失败",
       {27, 6},
       "Upload File Fail, With Curl Return 52.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    owner_.Clear();
    owner_.host = L"127.0.0.1";
    owner_.port = std::to_wstring(Site().Port("upload_ftp"));
    owner_.limitMb = 20;
    LogIn(L"demo");
    ASSERT_TRUE(Site().Reset());
    fs::remove_all(program_.Path("tmp"));  // no package of an earlier case
    fs::create_directories(program_.Path("tmp"));
    std::remove(Site().ServedPath("config", "/get_servers_qiro").c_str());
    std::remove(Site().ServedPath("album", "/album/api/superUpload.php").c_str());
    const auto begun = std::chrono::steady_clock::now();
    PUploadData task(c.setUp());
    ASSERT_TRUE(Run(task));
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(60));
    std::vector<std::string> expected = {c.outcome};
    for (int code : c.statistics) expected.push_back("statistics:" + std::to_string(code));
    // 27s come before the failure is told; 6 after it.
    std::vector<std::string> outcome = owner_.Outcome();
    std::stable_partition(outcome.begin(), outcome.end(),
                          [](const std::string& e) { return e == "statistics:27"; });
    std::stable_partition(expected.begin(), expected.end(),
                          [](const std::string& e) { return e == "statistics:27"; });
    EXPECT_EQ(outcome, expected);
    const std::string log =
        Site().Received("log", "/photo_upload_errorlog/" + Narrow(core::GetFileName(task.logPath)));
    EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
    EXPECT_TRUE(task.photoId.Get().empty());
    // A package goes up only once it was made whole, and is confirmed only once it went up.
    int stored = 0;
    int asked = 0;
    for (const auto& logged : Site().Requests()) {
      stored += logged.user == IniValue("photo_user") &&
                (logged.method == "STOR" || logged.method == "APPE") && !logged.transfer_end;
      asked += logged.path == "/album/api/superUpload.php";
    }
    EXPECT_EQ(stored, c.confirms || c.sends ? 1 : 0);
    EXPECT_EQ(asked, c.confirms ? 5 : 0);
  }
}

TEST_F(PhotoUpload, AStrayLastCharacterIsDroppedOnce) {
  const std::wstring photo = Photo("p.jpg", 90, 90);
  PUploadData task(photo + L"\"");
  ASSERT_TRUE(Run(task));
  EXPECT_EQ(owner_.Outcome().back(), "shutdown");
  EXPECT_EQ(task.photoPath.Get(), photo);
  // A path whose photo is not found at all is kept as it was, for the next try.
  owner_.Clear();
  PUploadData gone(photo + L"xy");
  ASSERT_TRUE(Run(gone));
  EXPECT_EQ(gone.photoPath.Get(), photo + L"xy");
}

// A pause ends the transfer at once; Start lets the same worker go on, appending from the size
// the server holds. A transfer cut by the server is resumed the same way.
TEST_F(PhotoUpload, PausedAndCutTransfersResume) {
  const std::wstring photo = Photo("big.png", 1000, 800, "plasma:fractal");  // some MiB
  const std::string name = Narrow(core::GetFileName(
      MakePackageNames(L"/", L"demo", PhotoDigestPrefix(photo), kImagePng).package));
  PUploadData task(photo);
  task.owner = &owner_;
  ASSERT_GT(Site().SetFault(Fault::Throttle("upload_ftp", 100000)), 0);
  task.Start();
  const win::DWORD worker = task.worker.ThreadId();
  const auto received = [&] {
    struct stat info {};
    return ::stat(Site().ReceivedPath("photo", "/" + name).c_str(), &info) != 0
               ? 0
               : static_cast<long long>(info.st_size);
  };
  ASSERT_TRUE(qiro_test::Eventually([&] { return received() > 20000; }));
  task.Pause();
  // The transfer ends (the server sees its data connection end) and the worker parks.
  ASSERT_TRUE(qiro_test::Eventually([&] {
    for (const auto& logged : Site().Requests()) {
      if (logged.transfer_end) return true;
    }
    return false;
  }));
  const long long kept = received();
  EXPECT_TRUE(task.worker.Alive());
  ASSERT_TRUE(Site().ClearFaults());
  ASSERT_GT(Site().SetFault(Fault::CloseAt("upload_ftp", "/" + name, 30000).Once()), 0);
  task.Start();
  EXPECT_EQ(task.worker.ThreadId(), worker);  // the same worker goes on
  ASSERT_TRUE(Settle(task));
  EXPECT_EQ(PackageName(task), name);
  EXPECT_EQ(owner_.Outcome().back(), "shutdown");
  EXPECT_TRUE(Site().Received("photo", "/" + PackageName(task)) ==
              qiro_test::ReadFile(Narrow(task.transfer.localPath)));
  // One STOR, cut by the pause; then APPEs from what the server held, one of them cut by the
  // server, the last one completing the file.
  EXPECT_EQ(FtpCommands("STOR").size(), 1u);
  EXPECT_GE(FtpCommands("APPE").size(), 2u);
  bool cut = false;
  for (const auto& logged : Site().Requests()) cut |= logged.transfer_end && !logged.completed;
  EXPECT_TRUE(cut);
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, static_cast<long long>(fs::file_size(Narrow(task.transfer.localPath))) - 30000);
}

// On the real clock a transfer that takes seconds reports its progress once a second.
TEST_F(PhotoUpload, ProgressIsReportedWhileThePackageGoesUp) {
  win::SetClock(previousClock_);
  PUploadData task(Photo("p.png", 300, 200, "plasma:fractal"));  // some 100s of KB
  ASSERT_GT(Site().SetFault(Fault::Throttle("upload_ftp", 300000)), 0);
  std::vector<int> reported;
  int speed = 0;
  owner_.onEvent = [&](DuiLib::TNotifyUI& msg) {
    if (msg.sType != L"update_puprog") return;
    reported.push_back(task.progressPercent);
    speed = std::max(speed, task.transfer.progress.speed.load());
  };
  ASSERT_TRUE(Run(task));
  owner_.onEvent = nullptr;
  // (What libcurl counts as sent may run ahead of the server by the sockets' buffers.) A package
  // sent is no photo confirmed: 100 comes with the confirmation alone, so that a row stored
  // before it is never restored as finished.
  ASSERT_FALSE(reported.empty());
  EXPECT_GT(reported.front(), 0);
  EXPECT_EQ(reported.back(), 99);
  EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
  EXPECT_EQ(task.progressPercent, 100);
  EXPECT_GT(speed, 0);
}

// A Start while the worker is in its failure tail runs the job again on that worker.
TEST_F(PhotoUpload, AStartInTheFailureTailRunsAgain) {
  PUploadData task(Photo("p.jpg", 100, 100));
  owner_.host.clear();
  ASSERT_GT(Site().SetFault(Fault::Status("config", "/get_servers_qiro", 404).Once()), 0);
  owner_.onEvent = [&](DuiLib::TNotifyUI& msg) {
    if (msg.sType == L"puprog_error") {
      owner_.host = L"127.0.0.1";
      task.Start();  // as the member's click would, while the worker still ends its run
    }
  };
  task.owner = &owner_;
  task.Start();
  ASSERT_TRUE(owner_.WaitFor({"statistics:5"}));
  ASSERT_TRUE(Settle(task));
  owner_.onEvent = nullptr;
  EXPECT_EQ(owner_.Outcome(),
            (std::vector<std::string>{"puprog_error:上传失败：获取配置失败", "statistics:6",
                                      "statistics:5", "puprog_success", "shutdown"}));
}

// Two tasks of the same member and photo share one package: the second prepares and uploads
// only once the first has confirmed.
TEST_F(PhotoUpload, TasksOfOnePackageGoOneAfterTheOther) {
  const std::wstring photo = Photo("same.jpg", 1000, 800);
  fs::copy_file(Narrow(photo), program_.Path("copy.jpg"));
  ASSERT_GT(Site().SetFault(Fault::Throttle("upload_ftp", 200000)), 0);
  PUploadData first(photo);
  PUploadData second(program_.WidePath("copy.jpg"));
  first.owner = &owner_;
  second.owner = &owner_;
  first.Start();
  second.Start();
  ASSERT_TRUE(Settle(first));
  ASSERT_TRUE(Settle(second));
  ASSERT_EQ(PackageName(first), PackageName(second));
  // In the log: each confirmation follows its own transfer, none in between.
  std::vector<std::string> order;
  for (const auto& logged : Site().Requests()) {
    if (logged.path == "/album/api/superUpload.php") order.push_back("confirm");
    if ((logged.method == "STOR" || logged.method == "APPE") && !logged.transfer_end)
      order.push_back("ftp");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"ftp", "confirm", "ftp", "confirm"}));
  EXPECT_NE(first.photoId.Get(), second.photoId.Get());
}

TEST_F(PhotoUpload, OneReceiverHowEverManyRuns) {
  PUploadData task(Photo("p.jpg", 80, 60));
  owner_.port = L"9";
  ASSERT_TRUE(Run(task));  // fails at the FTP step
  owner_.Clear();
  owner_.port = std::to_wstring(Site().Port("upload_ftp"));
  ASSERT_TRUE(Run(task));  // the next run, on its next log
  owner_.Clear();
  task.transfer.progress.NotifyReceivers(0, &task);
  EXPECT_EQ(owner_.Events(), std::vector<std::string>{"update_puprog"});
}

TEST(PhotoFtpAddress, TheAccountOfTheSettingsOrFtp) {
  TempFolder folder;
  const std::string ini = folder.Path("site.ini");
  PUploadData task(L"/p.jpg");
  task.ftpHost = L"127.0.0.1";
  task.ftpPort = L"2121";
  task.transfer.localPath = L"/tmp/a b#1_0123_sp.tar";
  for (const auto& [text, url] : std::vector<std::pair<std::string, std::wstring>>{
           {"[ftp]\nphoto_user=u@x\nphoto_password=p:w\n",
            L"ftp://u%40x:p%3Aw@127.0.0.1:2121/a%20b%231_0123_sp.tar"},
           {"[ftp]\nphoto_password=pw\n", L"ftp://ftp:pw@127.0.0.1:2121/a%20b%231_0123_sp.tar"}}) {
    qiro_test::WriteFile(ini, text);
    core::SiteConfig::SetPath(win::detail::FromUtf8(ini));
    EXPECT_EQ(task.BuildFtpUrl(), url);
  }
  qiro_test::WriteFile(ini, "[ports]\n");
  EXPECT_EQ(task.BuildConfirmUrl(), L"http://127.0.0.1/album/api/superUpload.php");
  core::SiteConfig::SetPath(L"");
}

}  // namespace
}  // namespace transfer
