// DownloadFileResumable of a large video from the site emulator's media host against
// `curl -s -o` of the same address, side by side, best of several rounds. Prints each time and
// throughput and curl's time over ours (the ratio of our throughput to curl's).
// Usage: bench_download [MiB, default 1024] [rounds, default 3]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "client/core/progress.h"
#include "client/core/site_config.h"
#include "client/transfer/http_download.h"
#include "devsite/fixture/devsite.h"
#include "platform/codepage.h"

namespace {

double TimeOurs(const std::string& url, const std::string& local) {
  std::remove(local.c_str());
  core::TransferContext context;
  context.localPath = win::Utf8ToWide(local);
  context.remotePath = win::Utf8ToWide(url);
  transfer::DownloadHandle handle;
  const auto start = std::chrono::steady_clock::now();
  if (transfer::DownloadFileResumable(&context, handle) != 0) return -1;
  return bench::Seconds(std::chrono::steady_clock::now() - start);
}

double TimeCurl(const std::string& url, const std::string& local) {
  std::remove(local.c_str());
  const auto start = std::chrono::steady_clock::now();
  if (!bench::RunQuietly({"curl", "-s", "-S", "-o", local, url})) return -1;
  return bench::Seconds(std::chrono::steady_clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  const long mib = argc > 1 ? std::atol(argv[1]) : 1024;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  devsite::Emulator site;
  if (!site.Start()) {
    std::fprintf(stderr, "bench_download: the site emulator did not start: %s\n",
                 site.LastError().c_str());
    return 1;
  }
  core::SiteConfig::SetPath(win::Utf8ToWide(site.SiteIni()));
  {
    const std::string served = site.ServedPath("media", "/flv/bench.flv");
    site.ServeFile("media", "/flv/bench.flv", "");
    std::ofstream out(served, std::ios::binary | std::ios::trunc);
    std::vector<char> block(1 << 20);
    unsigned x = 2090;
    for (long i = 0; i < mib; ++i) {
      for (char& c : block) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  bench::ScratchFolder folder;
  const std::string url = site.HttpUrl("media", "/flv/bench.flv");
  const std::string ours = folder.path() + "/ours.flv.udf";
  const std::string peer = folder.path() + "/curl.flv";
  double bestOurs = 1e300, bestCurl = 1e300;
  for (int r = 0; r < rounds; ++r) {
    const double t0 = TimeOurs(url, ours);
    const double t1 = TimeCurl(url, peer);
    if (t0 > 0 && t0 < bestOurs) bestOurs = t0;
    if (t1 > 0 && t1 < bestCurl) bestCurl = t1;
  }
  std::remove(ours.c_str());
  std::remove(peer.c_str());
  site.Stop();
  core::SiteConfig::SetPath(L"");
  if (bestOurs > 1e299 || bestCurl > 1e299) {
    std::fprintf(stderr, "bench_download: a download failed\n");
    return 1;
  }
  const double bytes = static_cast<double>(mib) * (1 << 20);
  std::printf("http download of %ld MiB from the site emulator, best of %d rounds\n", mib, rounds);
  std::printf("  DownloadFileResumable  %7.3f s  %8.1f MB/s\n", bestOurs, bytes / bestOurs / 1e6);
  std::printf("  curl -s -o             %7.3f s  %8.1f MB/s\n", bestCurl, bytes / bestCurl / 1e6);
  std::printf("  ratio (ours / curl throughput): %.2f (goal >= 0.90)\n", bestCurl / bestOurs);
  return 0;
}
