// The downloader against the site emulator, counting the requests it makes: the size probe,
// the plain download and the download with progress and repeats, their faults, the update
// host's bounds and the time limits; and the statistics ping.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "client/core/progress.h"
#include "client/core/site_config.h"
#include "platform/sync.h"
#include "updater/downloader.h"
#include "updater/tests/updater_test_support.h"
#include "updater/update_check.h"

namespace updater {
namespace {

using updatertest::CountRequests;
using updatertest::ReadFile;
using updatertest::WriteFile;

constexpr const char* kPackage = "/qiro2/pkg/qiro_20901.bin";
constexpr std::size_t kPackageSize = 300000;

class DownloadSite : public updatertest::UpdateSiteTest {
 protected:
  void SetUp() override {
    UpdateSiteTest::SetUp();
    body_ = updatertest::PackageBytes(kPackageSize);
    ASSERT_TRUE(Site().ServeFile("update", kPackage, body_));
  }
  std::string Local() const { return folders_->temp.Path("package.bin"); }
  std::wstring LocalWide() const { return folders_->temp.WidePath("package.bin"); }

  std::string body_;
};

TEST_F(DownloadSite, PlainDownloadAppendsWhatTheServerSends) {
  struct Case {
    const char* name;
    std::string path;
    const char* present;  // null: no file before
    devsite::Fault fault;
    int result;
    std::string file;
    int gets;
  };
  const devsite::Fault none;
  const Case cases[] = {
      {"the whole resource", kPackage, nullptr, none, 0, body_, 1},
      {"appended to what is there", kPackage, "head", none, 0, "head" + body_, 1},
      {"a 404 counts and its page lands in the file", "/qiro2/pkg/missing.bin", nullptr, none, 0,
       "not found\n", 1},
      {"a cut transfer keeps what came", kPackage, nullptr,
       devsite::Fault::CloseAt("update", kPackage, 1000), CURLE_PARTIAL_FILE, body_.substr(0, 1000),
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Site().Reset());
    std::filesystem::remove(Local());
    if (c.present) WriteFile(Local(), c.present);
    SetFault(c.fault);
    CurlDownloader downloader;
    EXPECT_EQ(c.result, downloader.DownloadToFile(LocalWide(), Url("update", c.path)));
    EXPECT_EQ(c.file, ReadFile(Local()));
    EXPECT_EQ(c.gets, CountRequests(Site(), "GET"));
  }

  // Nothing to download, or nowhere to put it: 52 without a request.
  ASSERT_TRUE(Site().Reset());
  CurlDownloader downloader;
  EXPECT_EQ(kNotAttempted, downloader.DownloadToFile(folders_->temp.WidePath("x.bin"), L""));
  EXPECT_EQ(kNotAttempted,
            downloader.DownloadToFile(folders_->temp.WidePath(), Url("update", kPackage)));
  EXPECT_EQ(kNotAttempted, downloader.DownloadToFile(L"", Url("update", kPackage)));
  EXPECT_EQ(0u, Site().Requests().size());
}

TEST_F(DownloadSite, SizeProbeReadsTheLastLengthOfARedirectChain) {
  const std::string file = Site().HttpUrl("update", kPackage);
  struct Case {
    const char* name;
    std::wstring address;
    devsite::Fault fault;
    std::int64_t size;
    int heads;
  };
  const devsite::Fault none;
  const Case cases[] = {
      {"a file", Url("update", kPackage), none, static_cast<std::int64_t>(kPackageSize), 1},
      {"no Content-Length", Url("update", kPackage), devsite::Fault::NoLength("update", kPackage),
       0, 1},
      {"two redirects", Redirect(Site().HttpUrl("update", "/net/redirect.php?to=" + file)), none,
       static_cast<std::int64_t>(kPackageSize), 3},
      // The status is not looked at: the error page's own length.
      {"a missing file", Url("update", "/qiro2/pkg/none.bin"), none, 10, 1},
      {"an empty address", L"", none, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Site().Reset());
    SetFault(c.fault);
    CurlDownloader downloader;
    EXPECT_EQ(c.size, downloader.QueryRemoteSize(c.address));
    EXPECT_EQ(c.heads, CountRequests(Site(), "HEAD"));
    EXPECT_EQ(0, CountRequests(Site(), "GET"));
  }
}

TEST_F(DownloadSite, DownloadWithProgressRepeatsAndLeavesOneCopyOrWhatWasThere) {
  enum class File { kPresentAndBody, kPresent, kDeleted };
  struct Case {
    const char* name;
    std::wstring address;
    std::string present;
    std::int64_t remoteSize;  // the context's; 0: probed
    devsite::Fault fault;
    int progressAnswer;  // what the progress callback answers once bytes have come
    int result;
    File file;
    int gets;
  };
  const devsite::Fault none;
  const std::int64_t size = static_cast<std::int64_t>(kPackageSize);
  const std::wstring package = Url("update", kPackage);
  const Case cases[] = {
      {"the whole package", package, "", 0, none, 0, 0, File::kPresentAndBody, 1},
      {"two cuts, then one whole copy", package, "head", size,
       devsite::Fault::CloseAt("update", kPackage, 1000).Times(2), 0, 0, File::kPresentAndBody, 3},
      {"every perform cut: back to what was there", package, "head", size,
       devsite::Fault::CloseAt("update", kPackage, 1000), 0, CURLE_PARTIAL_FILE, File::kPresent,
       11},
      {"the file is as long as the remote size", package, std::string(kPackageSize, 'x'), 0, none,
       0, kNotAttempted, File::kPresent, 0},
      {"the file is longer", package, std::string(kPackageSize + 1, 'x'), size, none, 0,
       kNotAttempted, File::kPresent, 0},
      {"no Content-Length", package, "", 0, devsite::Fault::NoLength("update", kPackage), 0,
       kNotAttempted, File::kPresent, 0},
      {"the callback stops it, no repeat", package, "head", size, none, -1,
       CURLE_ABORTED_BY_CALLBACK, File::kPresent, 1},
      {"a redirect on the update host", Redirect(Site().HttpUrl("update", kPackage)), "", size,
       none, 0, 0, File::kPresentAndBody, 2},
      {"a redirect off the update host", Redirect(Site().HttpUrl("main", kPackage)), "head", size,
       none, 0, kLeftOrigin, File::kDeleted, 1},
  };
  ASSERT_TRUE(Site().ServeFile("main", kPackage, body_));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Site().Reset());
    std::filesystem::remove(Local());
    WriteFile(Local(), c.present);
    SetFault(c.fault);
    win::ManualClock clock;
    win::ScopedClock scoped(clock);

    struct Seen {
      int answer;
      int calls = 0;
    } seen{c.progressAnswer};
    core::TransferContext context;
    context.localPath = LocalWide();
    context.remotePath = c.address;
    context.remoteSize = c.remoteSize;
    context.progressData = &seen;
    context.progressCallback = [](void* data, double, double downloadNow, double, double) {
      auto* s = static_cast<Seen*>(data);
      ++s->calls;
      return downloadNow > 0 ? s->answer : 0;
    };
    CurlDownloader downloader;
    downloader.RestrictToOrigin(UpdateAddress(L"/"));
    EXPECT_EQ(c.result, downloader.DownloadWithProgress(&context));

    switch (c.file) {
      case File::kPresentAndBody:
        EXPECT_EQ(c.present + body_, ReadFile(Local()));
        break;
      case File::kPresent:
        EXPECT_EQ(c.present, ReadFile(Local()));
        break;
      case File::kDeleted:
        EXPECT_FALSE(std::filesystem::exists(Local()));
        break;
    }
    EXPECT_EQ(c.gets, CountRequests(Site(), "GET"));
    EXPECT_EQ(0, CountRequests(Site(), "GET", kPackage, "main"));  // never off the update host
    EXPECT_EQ(nullptr, context.readContext);  // the downloader's target went with it
    if (c.result == 0) {
      EXPECT_GT(seen.calls, 0);
      EXPECT_EQ(size, context.progress.totalSize.load());
      EXPECT_EQ(static_cast<std::int64_t>(c.present.size()), context.progress.offset.load());
    }
    // The pauses between repeats are on the platform's clock.
    if (c.gets == 11) {
      EXPECT_EQ(9 * 500, clock.Now().count());
    }
  }
}

TEST_F(DownloadSite, WithoutAContextOrAnAddressNothingIsAttempted) {
  CurlDownloader downloader;
  EXPECT_EQ(kNotAttempted, downloader.DownloadWithProgress(nullptr));
  core::TransferContext context;
  context.localPath = LocalWide();
  EXPECT_EQ(kNotAttempted, downloader.DownloadWithProgress(&context));
  context.remotePath = Url("update", kPackage);
  context.localPath = folders_->temp.WidePath();  // a folder cannot be opened
  EXPECT_EQ(kNotAttempted, downloader.DownloadWithProgress(&context));
  EXPECT_EQ(0u, Site().Requests().size());
}

TEST_F(DownloadSite, OffTheOriginNothingOfTheOtherHostIsFetchedOrKept) {
  ASSERT_TRUE(Site().ServeFile("main", kPackage, body_));
  CurlDownloader downloader;
  downloader.RestrictToOrigin(UpdateAddress(L"/"));
  const std::wstring away = Redirect(Site().HttpUrl("main", kPackage));
  EXPECT_EQ(0, downloader.QueryRemoteSize(away));
  WriteFile(Local(), "head");
  EXPECT_EQ(kLeftOrigin, downloader.DownloadToFile(LocalWide(), away));
  EXPECT_FALSE(std::filesystem::exists(Local()));
  // A redirect to another port of the same address is another origin too.
  EXPECT_EQ(kLeftOrigin, downloader.DownloadToFile(LocalWide(), Url("main", kPackage)));
  EXPECT_EQ(0, CountRequests(Site(), "GET", "", "main"));
  EXPECT_EQ(0, CountRequests(Site(), "HEAD", "", "main"));
  // The first answer comes from the update host: one HEAD (not ten) and one GET there.
  EXPECT_EQ(1, CountRequests(Site(), "HEAD", "/net/redirect.php", "update"));
  EXPECT_EQ(1, CountRequests(Site(), "GET", "/net/redirect.php", "update"));
}

TEST_F(DownloadSite, AStalledHostFailsTheTransferInsteadOfHangingIt) {
  ASSERT_GE(Site().SetFault(devsite::Fault::Delay("update", kPackage, 4000)), 0);
  const auto start = updatertest::Clock::now();
  CurlDownloader downloader;
  EXPECT_EQ(CURLE_OPERATION_TIMEDOUT,
            downloader.DownloadToFile(LocalWide(), Url("update", kPackage)));
  // The limit is one second of nothing here (60 s in the program); the host waits four.
  EXPECT_LT(updatertest::Clock::now() - start, std::chrono::milliseconds(3500));
}

TEST_F(DownloadSite, StatisticsPingIsOneGetWithoutCookiesAndEndsAtItsLimit) {
  SendStatisticsPing(21);
  const auto lines = Site().RecordLines("stats");
  ASSERT_EQ(1u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("\"code\": 21")) << lines[0];
  EXPECT_NE(std::string::npos, lines[0].find("\"cookie\": false")) << lines[0];

  // A statistics server that does not answer holds the updater no longer than the ping's limit
  // (5 s in the program, 300 ms here).
  TransferLimits limits = Limits();
  limits.pingTimeoutMs = 300;
  SetTransferLimits(limits);
  ASSERT_GE(Site().SetFault(devsite::Fault::Delay("stats", "/player.htm", 6000)), 0);
  const auto start = updatertest::Clock::now();
  SendStatisticsPing(21);
  EXPECT_LT(updatertest::Clock::now() - start, std::chrono::milliseconds(5000));
}

}  // namespace
}  // namespace updater
