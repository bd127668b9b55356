// FtpUploader::PutFileResumable of a large file to the site emulator against `curl -T` of the
// same file to the same account, side by side, best of several rounds. Prints each throughput
// and our ratio to curl's. The 2 s waits before and after an attempt are retry policy, not
// transfer: they run on a manual clock here, so the figures compare the transfers themselves.
// Usage: bench_ftp [MiB, default 256] [rounds, default 3]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "client/core/net/ftp_uploader.h"
#include "client/core/progress.h"
#include "devsite/fixture/devsite.h"
#include "platform/codepage.h"
#include "platform/sync.h"

namespace {

double TimeOurs(const std::string& local, const std::string& url) {
  win::ManualClock clock;
  win::ScopedClock scoped(clock);
  core::TransferContext context;
  context.localPath = win::Utf8ToWide(local);
  context.remotePath = win::Utf8ToWide(url);
  core::FtpUploader uploader;
  const auto start = std::chrono::steady_clock::now();
  if (uploader.PutFileResumable(context) != 0) return -1;
  return bench::Seconds(std::chrono::steady_clock::now() - start);
}

double TimeCurl(const std::string& local, const std::string& url) {
  const auto start = std::chrono::steady_clock::now();
  if (!bench::RunQuietly({"curl", "-s", "-S", "-T", local, url})) return -1;
  return bench::Seconds(std::chrono::steady_clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  const long mib = argc > 1 ? std::atol(argv[1]) : 256;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  devsite::Emulator site;
  if (!site.Start()) {
    std::fprintf(stderr, "bench_ftp: the site emulator did not start: %s\n",
                 site.LastError().c_str());
    return 1;
  }
  bench::ScratchFolder folder;
  const std::string local = folder.path() + "/video.bin";
  {
    std::ofstream out(local, std::ios::binary);
    std::vector<char> block(1 << 20);
    unsigned x = 12345;
    for (long i = 0; i < mib; ++i) {
      for (char& c : block) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  const std::string ours = site.FtpUrl("upload_ftp", "upload", "/ours.bin");
  const std::string peer = site.FtpUrl("upload_ftp", "upload", "/curl.bin");
  double bestOurs = 1e300, bestCurl = 1e300;
  for (int r = 0; r < rounds; ++r) {
    // Each round starts from nothing on the server, or the resumable upload would send nothing.
    std::remove(site.ReceivedPath("upload", "/ours.bin").c_str());
    std::remove(site.ReceivedPath("upload", "/curl.bin").c_str());
    const double t0 = TimeOurs(local, ours);
    const double t1 = TimeCurl(local, peer);
    if (t0 > 0 && t0 < bestOurs) bestOurs = t0;
    if (t1 > 0 && t1 < bestCurl) bestCurl = t1;
  }
  site.Stop();
  if (bestOurs > 1e299 || bestCurl > 1e299) {
    std::fprintf(stderr, "bench_ftp: an upload failed\n");
    return 1;
  }
  const double bytes = static_cast<double>(mib) * (1 << 20);
  std::printf("ftp upload of %ld MiB to the site emulator, best of %d rounds\n", mib, rounds);
  std::printf("  PutFileResumable  %7.3f s  %8.1f MB/s\n", bestOurs, bytes / bestOurs / 1e6);
  std::printf("  curl -T           %7.3f s  %8.1f MB/s\n", bestCurl, bytes / bestCurl / 1e6);
  std::printf("  ratio (ours / curl throughput): %.2f (goal >= 0.90)\n", bestCurl / bestOurs);
  return 0;
}
