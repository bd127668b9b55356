// The resumable download against the media host of the site emulator: code, file and the
// requests the host saw, case by case. The waits between tries run on a manual clock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>

#include "client/core/net/tests/net_site_fixture.h"
#include "client/transfer/http_download.h"
#include "client/transfer/tests/transfer_site_fixture.h"
#include "platform/thread.h"

namespace transfer {
namespace {

using devsite::Fault;
using testing::MakeFlv;
using testing::ReadFile;
using testing::WriteFile;

constexpr size_t kVideoSize = 300000;
constexpr long long kNoFile = -1;
constexpr long long kLonger = -2;  // the whole video and more

class DownloadSiteTest : public testing::TransferSiteTest {
 protected:
  int Download(const std::string& address, const std::string& local,
               core::TransferContext* context = nullptr) {
    core::TransferContext own;
    core::TransferContext& c = context ? *context : own;
    c.localPath = win::Utf8ToWide(local);
    c.remotePath = win::Utf8ToWide(address);
    DownloadHandle handle;
    const int code = DownloadFileResumable(&c, handle);
    EXPECT_EQ(handle.curl, nullptr);  // the handle lives for one download only
    EXPECT_EQ(handle.writeInfo, nullptr);
    return code;
  }
};

TEST_F(DownloadSiteTest, ResumesRepeatsAndNeverWritesAWrongByte) {
  win::ScopedClock scoped(clock_);
  const std::string video = MakeFlv(kVideoSize, 7);
  const std::string path = "/flv/clip.flv";
  const std::vector<std::string> eleven(11, "GET");
  const struct {
    const char* name;
    long long present;  // bytes of the video in the file before; kNoFile, kLonger
    std::vector<Fault> faults;
    int code;
    bool whole;  // afterwards the file is the video, else as it was before
    std::vector<std::string> requests;
  } cases[] = {
      {"fresh", kNoFile, {}, 0, true, {"HEAD", "GET"}},
      {"resume from 1000", 1000, {}, 0, true, {"HEAD", "GET start=1000&dmode=1"}},
      {"complete", kVideoSize, {}, kDownloadNothingDone, true, {"HEAD"}},
      {"no Content-Length",
       1000,
       {Fault::NoLength("media", path)},
       kDownloadNothingDone,
       false,
       {"HEAD"}},
      {"cut once",
       kNoFile,
       {Fault::CloseAt("media", path, 70001).Method("GET").Once()},
       0,
       true,
       {"HEAD", "GET", "GET"}},
      {"resume cut once",
       5000,
       {Fault::CloseAt("media", path, 9000).Method("GET").Once()},
       0,
       true,
       {"HEAD", "GET start=5000&dmode=1", "GET start=5000&dmode=1"}},
      // A resume answered with the whole file is written anew; the repeat asks from 0.
      {"ignore start",
       1000,
       {Fault::IgnoreRange("media", path)},
       0,
       true,
       {"HEAD", "GET start=1000&dmode=1"}},
      {"ignore start, then cut",
       1000,
       {Fault::IgnoreRange("media", path).Once(),
        Fault::CloseAt("media", path, 4000).Method("GET").Once()},
       0,
       true,
       {"HEAD", "GET start=1000&dmode=1", "GET"}},
      {"longer file", kLonger, {}, 0, true, {"HEAD", "GET"}},
      {"size probe 404",
       1000,
       {Fault::Status("media", path, 404).Method("HEAD")},
       kDownloadNothingDone,
       false,
       std::vector<std::string>(10, "HEAD")},
      {"404 on GET", 1000, {Fault::Status("media", path, 404).Method("GET")}, 22, false, {}},
      {"500 on GET", kNoFile, {Fault::Status("media", path, 500).Method("GET")}, 22, false, {}},
      {"416 on GET", 1000, {Fault::Status("media", path, 416).Method("GET")}, 22, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Site().Reset());
    const std::string address = ServeVideo("clip", video);
    const std::string local = dir_.Path("clip.flv.udf");
    std::remove(local.c_str());
    std::string before;
    if (c.present == kLonger) {
      before = video + "more";
    } else if (c.present >= 0) {
      before = video.substr(0, static_cast<size_t>(c.present));
    }
    if (c.present != kNoFile) WriteFile(local, before);
    for (const Fault& fault : c.faults) ASSERT_GT(Site().SetFault(fault), 0);

    EXPECT_EQ(Download(address, local), c.code);
    const std::string after = ReadFile(local);
    if (c.whole) {
      EXPECT_TRUE(after == video) << after.size() << " bytes, not the " << video.size();
    } else {
      EXPECT_TRUE(after == before) << after.size() << " bytes, not the " << before.size();
    }
    std::vector<std::string> expected = c.requests;
    if (expected.empty()) {  // a status on every GET: the first and its 10 repeats
      expected = {"HEAD"};
      const std::string get = c.present > 0 ? "GET start=1000&dmode=1" : "GET";
      expected.insert(expected.end(), 11, get);
    }
    EXPECT_EQ(MediaRequests(), expected);
  }
}

// A cut on every try leaves the bytes of the last try, which are right: once the server is
// well again the next download continues from them exactly.
TEST_F(DownloadSiteTest, CutOnEveryTryThenStartedAgainResumesExactly) {
  win::ScopedClock scoped(clock_);
  const std::string video = MakeFlv(kVideoSize, 8);
  const std::string address = ServeVideo("cut", video);
  const std::string local = dir_.Path("cut.flv.udf");
  const int fault = Site().SetFault(Fault::CloseAt("media", "/flv/cut.flv", 40000).Method("GET"));
  ASSERT_GT(fault, 0);
  EXPECT_EQ(Download(address, local), CURLE_PARTIAL_FILE);
  EXPECT_EQ(ReadFile(local), video.substr(0, 40000));
  EXPECT_EQ(MediaRequests().size(), 12u);  // HEAD, GET and 10 repeats
  ASSERT_TRUE(Site().ClearFault(fault));
  ASSERT_TRUE(Site().Reset());
  EXPECT_EQ(Download(address, local), 0);
  EXPECT_TRUE(ReadFile(local) == video);
  EXPECT_EQ(MediaRequests(), (std::vector<std::string>{"HEAD", "GET start=40000&dmode=1"}));
}

// The address of the part keeps a query the address has.
TEST_F(DownloadSiteTest, ResumedPartOfAnAddressWithAQuery) {
  EXPECT_EQ(ResumeAddress(L"http://m/flv/a.flv", 0), L"http://m/flv/a.flv");
  EXPECT_EQ(ResumeAddress(L"http://m/flv/a.flv", 77), L"http://m/flv/a.flv?start=77&dmode=1");
  EXPECT_EQ(ResumeAddress(L"http://m/get?id=5", 77), L"http://m/get?id=5&start=77&dmode=1");
  win::ScopedClock scoped(clock_);
  const std::string video = MakeFlv(20000, 9);
  const std::string address = ServeVideo("q", video) + "?id=5";
  const std::string local = dir_.Path("q.flv.udf");
  WriteFile(local, video.substr(0, 3000));
  EXPECT_EQ(Download(address, local), 0);
  EXPECT_TRUE(ReadFile(local) == video);
  EXPECT_EQ(MediaRequests().back(), "GET id=5&start=3000&dmode=1");
}

// A server that never answers costs 10 tries 2 s apart, each within the exchange limit.
TEST_F(DownloadSiteTest, SilentServerCostsTenBoundedTries) {
  core::testing::ExtraSiteIni extra(Site(), "[http]\nexchange_timeout_ms=150\n");
  win::ScopedClock scoped(clock_);
  const std::string address = ServeVideo("silent", MakeFlv(5000, 1));
  ASSERT_GT(Site().SetFault(Fault::Delay("media", "/flv/silent.flv", 600).Method("HEAD")), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Download(address, dir_.Path("silent.flv.udf")), kDownloadNothingDone);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(MediaRequests(), std::vector<std::string>(10, "HEAD"));
  EXPECT_EQ(clock_.Now(), std::chrono::milliseconds(18000));  // 2 s between tries

  DownloadHandle handle;
  EXPECT_EQ(ProbeRemoteFileSize(win::Utf8ToWide(address), handle, ProbeLimits{1, 150}), 0);
  EXPECT_EQ(MediaRequests().size(), 11u);  // one try only
  CloseDownloadHandle(handle);
}

// Only the web is spoken: a "file:" address copies nothing into the download folder.
TEST_F(DownloadSiteTest, FileAddressesAreRefused) {
  win::ScopedClock scoped(clock_);
  const std::string secret = dir_.Path("secret.txt");
  WriteFile(secret, "do not copy");
  const std::string local = dir_.Path("f.flv.udf");
  EXPECT_EQ(Download("file://" + secret, local), kDownloadNothingDone);
  EXPECT_EQ(ReadFile(local), "");
  std::int64_t size = -1;
  EXPECT_FALSE(GetRemoteFileSize(win::Utf8ToWide("file://" + secret), size));
  EXPECT_EQ(size, 0);
}

// A download folder that cannot hold the file fails at once, before any request.
TEST_F(DownloadSiteTest, FolderThatIsAFileFailsAtOnce) {
  win::ScopedClock scoped(clock_);
  const std::string address = ServeVideo("nofolder", MakeFlv(5000, 2));
  WriteFile(dir_.Path("plain"), "a file, not a folder");
  core::TransferContext context;
  context.localPath = win::Utf8ToWide(dir_.Path("plain/x.flv.udf"));  // also for root
  context.remotePath = win::Utf8ToWide(address);
  DownloadHandle handle;
  EXPECT_EQ(DownloadFileResumable(&context, handle), kDownloadWriteFailed);
  EXPECT_EQ(handle.writeError, ENOTDIR);
  EXPECT_TRUE(MediaRequests().empty());
}

// A full disk: the write that falls short ends the download with 23 and EFBIG, the bytes that
// did reach the file stay, and a later download continues from them exactly.
TEST_F(DownloadSiteTest, FullDiskKeepsTheBytesAndResumesExactly) {
  const std::string video = MakeFlv(kVideoSize, 3);
  const std::string address = ServeVideo("full", video);
  const std::string local = dir_.Path("full.flv.udf");
  WriteFile(local, video.substr(0, 10000));
  const std::string command =
      std::string(QIRO_DOWNLOAD_CHILD) + " '" + address + "' '" + local + "' 100000 2>&1";
  std::FILE* child = ::popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  char line[64] = {};
  const bool read = std::fgets(line, sizeof line, child) != nullptr;
  EXPECT_EQ(::pclose(child), 0);
  ASSERT_TRUE(read);
  EXPECT_EQ(std::string(line), "23 " + std::to_string(EFBIG) + "\n");
  const std::string kept = ReadFile(local);
  EXPECT_EQ(kept.size(), 100000u);
  EXPECT_TRUE(kept == video.substr(0, kept.size()));
  EXPECT_EQ(MediaRequests(), (std::vector<std::string>{"HEAD", "GET start=10000&dmode=1"}));

  win::ScopedClock scoped(clock_);
  EXPECT_EQ(Download(address, local), 0);
  EXPECT_TRUE(ReadFile(local) == video);
  EXPECT_EQ(MediaRequests().back(), "GET start=100000&dmode=1");
}

// A stop of the downloading thread ends the transfer at once, with no repeat.
TEST_F(DownloadSiteTest, StopOfTheThreadEndsTheTransfer) {
  const std::string video = MakeFlv(kVideoSize, 4);
  const std::string address = ServeVideo("slow", video);
  ASSERT_GT(Site().SetFault(Fault::Throttle("media", 20000)), 0);
  struct Run {
    std::string address, local;
    std::atomic<int> code{-1};
    std::atomic<std::int64_t> progress{0};
  } run{address, dir_.Path("slow.flv.udf")};
  win::HANDLE thread = win::CreateThread(
      nullptr, 0,
      [](void* p) -> win::DWORD {
        auto* r = static_cast<Run*>(p);
        core::TransferContext context;
        context.localPath = win::Utf8ToWide(r->local);
        context.remotePath = win::Utf8ToWide(r->address);
        context.progressData = r;
        context.progressCallback = [](void* data, double, double now, double, double) {
          static_cast<Run*>(data)->progress = static_cast<std::int64_t>(now);
          return 0;
        };
        DownloadHandle handle;
        r->code = DownloadFileResumable(&context, handle);
        return 0;
      },
      &run, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  while (run.progress < 1000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(win::TerminateThread(thread, 0));
  win::CloseHandle(thread);
  EXPECT_EQ(run.code, kDownloadStopped);
  const std::string kept = ReadFile(run.local);
  EXPECT_LT(kept.size(), video.size());
  EXPECT_TRUE(kept == video.substr(0, kept.size()));
  EXPECT_EQ(MediaRequests(), (std::vector<std::string>{"HEAD", "GET"}));
}

}  // namespace
}  // namespace transfer
