// FTP uploads against the site emulator. The 2 s waits of the retries run on a manual clock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "client/core/net/curl_debug.h"
#include "client/core/net/ftp_uploader.h"
#include "client/core/net/tests/net_site_fixture.h"
#include "client/core/progress.h"
#include "platform/codepage.h"
#include "platform/sync.h"
#include "platform/tests/child_process.h"
#include "platform/thread.h"

namespace core {
namespace {

class FtpSiteTest : public testing::NetSiteTest {
 protected:
  void SetUp() override {
    testing::NetSiteTest::SetUp();
    char pattern[] = "/tmp/qiro-ftp-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    PlaceRemote("upload", "/video/.keep", "");  // the folders the servers have
    PlaceRemote("log", "/errorlog/.keep", "");
  }
  void TearDown() override {
    std::system(("rm -rf '" + dir_ + "'").c_str());
    testing::NetSiteTest::TearDown();
  }
  std::string MakeFile(const std::string& name, size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 997) & 0xFF);
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
    contents_[name] = bytes;
    return dir_ + "/" + name;
  }
  // Puts bytes into an FTP account's folder, as if an earlier upload had left them.
  void PlaceRemote(const std::string& account, const std::string& path, const std::string& bytes) {
    const std::string where = Site().ReceivedPath(account, path);
    std::system(("mkdir -p '" + where.substr(0, where.rfind('/')) + "'").c_str());
    std::ofstream(where, std::ios::binary) << bytes;
  }
  std::wstring FtpUrl(const std::string& account, const std::string& path) {
    return win::Utf8ToWide(
        Site().FtpUrl(account == "upload" ? "upload_ftp" : "feedback_ftp", account, path));
  }
  // The FTP commands of the log, in order ("STOR /v/a.mp4", "APPE /v/a.mp4", ...).
  std::vector<std::string> Commands(const std::string& method) {
    std::vector<std::string> found;
    for (const auto& logged : Site().Requests()) {
      if (logged.method == method && !logged.transfer_end) found.push_back(logged.path);
    }
    return found;
  }
  // Whether the account's file holds exactly the bytes of the local file (sizes shown otherwise).
  ::testing::AssertionResult Holds(const std::string& account, const std::string& path,
                                   const std::string& name) {
    const std::string got = Site().Received(account, path);
    if (got == contents_[name]) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path << " holds " << got.size() << " bytes, not the "
                                         << contents_[name].size() << " of " << name;
  }
  void Fill(TransferContext& context, const std::string& local, const std::string& remote) {
    context.localPath = win::Utf8ToWide(local);
    context.remotePath = FtpUrl("upload", remote);
  }

  win::ManualClock clock_;
  std::string dir_;
  std::map<std::string, std::string> contents_;
};

TEST_F(FtpSiteTest, FirstUploadSendsTheWholeFileAnew) {
  win::ScopedClock scoped(clock_);
  const std::string local = MakeFile("first.mp4", 300000);
  TransferContext context;
  Fill(context, local, "/video/first.mp4");
  FtpUploader uploader;
  EXPECT_EQ(uploader.PutFileResumable(context), 0);
  EXPECT_EQ(context.localSize, 300000);
  EXPECT_TRUE(Holds("upload", "/video/first.mp4", "first.mp4"));
  EXPECT_EQ(Commands("STOR").size(), 1u);
  EXPECT_TRUE(Commands("APPE").empty());
  EXPECT_EQ(uploader.curl, nullptr);  // handle and source live for one upload only
  EXPECT_EQ(uploader.source, nullptr);
}

TEST_F(FtpSiteTest, UploadCutAtByteNIsResumed) {
  win::ScopedClock scoped(clock_);
  const std::string local = MakeFile("cut.mp4", 400000);
  Site().SetFault(devsite::Fault::CloseAt("upload_ftp", "/video/cut.mp4", 150000).Once());
  TransferContext context;
  Fill(context, local, "/video/cut.mp4");
  context.progressCallback = [](void*, double, double, double, double) { return 0; };
  FtpUploader uploader;
  EXPECT_EQ(uploader.PutFileResumable(context), 0);
  EXPECT_TRUE(Holds("upload", "/video/cut.mp4", "cut.mp4"));
  EXPECT_EQ(Commands("STOR").size(), 1u);
  EXPECT_EQ(Commands("APPE").size(), 1u);             // the second attempt continued
  EXPECT_EQ(context.progress.offset.load(), 150000);  // it started from the server's size
  EXPECT_EQ(context.progress.totalSize.load(), 400000);
}

// A remote file larger than the local one is not a part of it: it is written anew, not
// reported as done.
TEST_F(FtpSiteTest, LargerRemoteFileIsUploadedAgain) {
  win::ScopedClock scoped(clock_);
  const std::string local = MakeFile("small.mp4", 70000);
  PlaceRemote("upload", "/video/small.mp4", std::string(90000, 'x'));
  TransferContext context;
  Fill(context, local, "/video/small.mp4");
  FtpUploader uploader;
  EXPECT_EQ(uploader.PutFileResumable(context), 0);
  EXPECT_TRUE(Holds("upload", "/video/small.mp4", "small.mp4"));
}

TEST_F(FtpSiteTest, CompleteRemoteFileIsContinuedWithNothing) {
  win::ScopedClock scoped(clock_);
  const std::string local = MakeFile("done.mp4", 60000);
  PlaceRemote("upload", "/video/done.mp4", contents_["done.mp4"]);
  TransferContext context;
  Fill(context, local, "/video/done.mp4");
  FtpUploader uploader;
  EXPECT_EQ(uploader.PutFileResumable(context), 0);
  EXPECT_TRUE(Holds("upload", "/video/done.mp4", "done.mp4"));
  EXPECT_EQ(Commands("APPE").size(), 1u);
}

TEST_F(FtpSiteTest, NothingToSend) {
  win::ScopedClock scoped(clock_);
  const std::string empty = MakeFile("empty.mp4", 0);
  TransferContext context;
  Fill(context, empty, "/video/empty.mp4");
  FtpUploader uploader;
  EXPECT_EQ(uploader.PutFileResumable(context), 52);
  TransferContext missing;
  Fill(missing, dir_ + "/missing.mp4", "/video/missing.mp4");
  EXPECT_EQ(uploader.PutFileResumable(missing), 52);
  EXPECT_EQ(uploader.PutFile(FtpUrl("log", "/errorlog/x.log"), win::Utf8ToWide(dir_ + "/none")),
            52);
  EXPECT_EQ(uploader.PutFile(L"", win::Utf8ToWide(empty)), 52);
  EXPECT_EQ(uploader.MeasureUploadSpeed(&missing), 0);
  EXPECT_EQ(uploader.MeasureUploadSpeed(nullptr), 0);
  EXPECT_TRUE(Commands("STOR").empty());
  EXPECT_TRUE(Commands("APPE").empty());
}

TEST_F(FtpSiteTest, TaskLogGoesToErrorlog) {
  const std::string log = MakeFile("task.log", 5000);
  FtpUploader uploader;
  EXPECT_EQ(uploader.PutFile(FtpUrl("log", "/errorlog/task.log"), win::Utf8ToWide(log)), 0);
  EXPECT_TRUE(Holds("log", "/errorlog/task.log", "task.log"));
  // Sent again, the log is continued from what the server holds: nothing is doubled.
  EXPECT_EQ(uploader.PutFile(FtpUrl("log", "/errorlog/task.log"), win::Utf8ToWide(log)), 0);
  EXPECT_TRUE(Holds("log", "/errorlog/task.log", "task.log"));
}

TEST_F(FtpSiteTest, ATransferThatOutlastsItsLimitFails) {
  const std::string log = MakeFile("slow.log", 5000);
  Site().SetFault(devsite::Fault::Delay("feedback_ftp", "/errorlog/slow.log", 3000).Once());
  FtpUploader uploader;
  uploader.limits.connectTimeoutMs = 20000;
  uploader.limits.transferTimeoutMs = 300;
  EXPECT_EQ(uploader.PutFile(FtpUrl("log", "/errorlog/slow.log"), win::Utf8ToWide(log)),
            CURLE_OPERATION_TIMEDOUT);
}

TEST_F(FtpSiteTest, RetriesWaitTwoSecondsOnTheInjectedClock) {
  win::ScopedClock scoped(clock_);
  const std::string local = MakeFile("retry.mp4", 80000);
  // The fault answers the file's SIZE and STOR alike: two uses fail one attempt.
  Site().SetFault(devsite::Fault::Status("upload_ftp", "/video/retry.mp4", 451).Times(4));
  TransferContext context;
  Fill(context, local, "/video/retry.mp4");
  FtpUploader uploader;
  const auto before = clock_.Now();
  EXPECT_EQ(uploader.PutFileResumable(context), 0);
  EXPECT_TRUE(Holds("upload", "/video/retry.mp4", "retry.mp4"));
  // Two failed attempts wait before and after; the third waits before it runs.
  EXPECT_EQ(Commands("STOR").size(), 3u);
  EXPECT_EQ((clock_.Now() - before).count(), 5 * 2000);

  // A size probe of an unreachable server runs 10 times, 2 s apart (after the last as well).
  std::int64_t size = 7;
  const auto probeStart = clock_.Now();
  EXPECT_FALSE(FtpRemoteFileSize(L"ftp://u:p@127.0.0.1:1/none", size));
  EXPECT_EQ(size, 0);
  EXPECT_EQ((clock_.Now() - probeStart).count(), 10 * 2000);
}

// The size probe of a file the server does not hold answers "size 0" at once (libcurl reports
// the 550 of SIZE as a failure), and writes nothing to standard output.
TEST_F(FtpSiteTest, SizeProbe) {
  win::ScopedClock scoped(clock_);
  PlaceRemote("upload", "/video/there.mp4", std::string(12345, 'y'));
  std::int64_t size = -1;
  const auto before = clock_.Now();
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(FtpRemoteFileSize(FtpUrl("upload", "/video/there.mp4"), size));
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(size, 12345);
  EXPECT_EQ(printed, "");
  EXPECT_TRUE(FtpRemoteFileSize(FtpUrl("upload", "/video/absent.mp4"), size));
  EXPECT_EQ(size, 0);
  EXPECT_EQ((clock_.Now() - before).count(), 0);  // no retry was needed
  size = 5;
  EXPECT_FALSE(FtpRemoteFileSize(L"", size));
  EXPECT_EQ(size, 5);
}

// Asked for, libcurl's verbose lines reach the debug sink with the account's password masked.
TEST_F(FtpSiteTest, DebugOutputMasksThePassword) {
  std::string seen;
  SetCurlDebugSink([&seen](const std::string& text) { seen += text; });
  const std::string log = MakeFile("debug.log", 100);
  FtpUploader uploader;
  EXPECT_EQ(uploader.PutFile(FtpUrl("log", "/errorlog/debug.log"), win::Utf8ToWide(log)), 0);
  SetCurlDebugSink(nullptr);
  const std::string password = Site().IniValue("ftp", "log_password");
  ASSERT_FALSE(password.empty());
  EXPECT_NE(seen.find("PASS ***"), std::string::npos) << seen;
  EXPECT_EQ(seen.find(password), std::string::npos) << seen;
}

TEST_F(FtpSiteTest, SpeedProbeMeasures) {
  const std::string local = MakeFile("sample.bin", 200000);
  TransferContext context;
  Fill(context, local, "/speed/sample.bin");
  PlaceRemote("upload", "/speed/.keep", "");
  FtpUploader uploader;
  EXPECT_GT(uploader.MeasureUploadSpeed(&context), 0);
  EXPECT_TRUE(Holds("upload", "/speed/sample.bin", "sample.bin"));
}

// A stop ends a transfer that waits for the server's reply to its STOR, where no read callback
// runs: the thread ends within the stop's bound, long before the reply comes.
TEST_F(FtpSiteTest, AStopEndsATransferWaitingForAReply) {
  win::ScopedClock scoped(clock_);
  const std::string local = MakeFile("held.mp4", 70000);
  using Transfer = int (*)(FtpUploader&, TransferContext&);
  struct Run {
    Transfer transfer;
    TransferContext context;
    FtpUploader uploader;
  };
  const std::pair<const char*, Transfer> transfers[] = {
      {"PutFileResumable",
       [](FtpUploader& u, TransferContext& c) { return u.PutFileResumable(c); }},
      {"MeasureUploadSpeed",
       [](FtpUploader& u, TransferContext& c) {
         return static_cast<int>(u.MeasureUploadSpeed(&c));
       }},
      {"PutFile",
       [](FtpUploader& u, TransferContext& c) { return u.PutFile(c.remotePath, c.localPath); }},
  };
  for (const auto& [name, transfer] : transfers) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(Site().Reset());
    const std::string path = std::string("/video/held-") + name + ".mp4";
    ASSERT_GT(Site().SetFault(devsite::Fault::Delay("upload_ftp", path, 60000).Method("STOR")), 0);
    Run run;
    run.transfer = transfer;
    Fill(run.context, local, path);
    win::HANDLE thread = win::CreateThread(
        nullptr, 0,
        [](void* p) -> win::DWORD {
          auto* r = static_cast<Run*>(p);
          return static_cast<win::DWORD>(r->transfer(r->uploader, r->context));
        },
        &run, 0, nullptr);
    ASSERT_TRUE(thread);
    ASSERT_TRUE(qiro_test::Eventually([&] { return !Commands("STOR").empty(); }));
    EXPECT_TRUE(win::TerminateThread(thread, 0)) << "still waiting for the reply";
    win::WaitForSingleObject(thread, win::INFINITE);
    win::CloseHandle(thread);
  }
}

}  // namespace
}  // namespace core
