// CurlDownloader::DownloadWithProgress of a large package from the site emulator's update host
// against `curl -o` of the same file from the same host, side by side, best of several rounds.
// Prints each throughput and our ratio to curl's. Our side runs as the update window runs it: a
// size probe, the update host as the only origin, and a progress callback.
// Usage: bench_update [MiB, default 256] [rounds, default 5]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "client/core/progress.h"
#include "client/core/site_config.h"
#include "devsite/fixture/devsite.h"
#include "platform/codepage.h"
#include "updater/downloader.h"
#include "updater/update_check.h"

namespace {

int CountProgress(void* data, double, double, double, double) {
  ++*static_cast<long*>(data);
  return 0;
}

double TimeOurs(const std::string& local, const std::string& url) {
  long calls = 0;
  core::TransferContext context;
  context.localPath = win::Utf8ToWide(local);
  context.remotePath = win::Utf8ToWide(url);
  context.progressCallback = CountProgress;
  context.progressData = &calls;
  updater::CurlDownloader downloader;
  downloader.RestrictToOrigin(updater::UpdateAddress(L"/"));
  const auto start = std::chrono::steady_clock::now();
  if (downloader.DownloadWithProgress(&context) != 0) return -1;
  return bench::Seconds(std::chrono::steady_clock::now() - start);
}

double TimeCurl(const std::string& local, const std::string& url) {
  const auto start = std::chrono::steady_clock::now();
  if (!bench::RunQuietly({"curl", "-s", "-S", "-o", local, url})) return -1;
  return bench::Seconds(std::chrono::steady_clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  const long mib = argc > 1 ? std::atol(argv[1]) : 256;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  devsite::Emulator site;
  if (!site.Start()) {
    std::fprintf(stderr, "bench_update: the site emulator did not start: %s\n",
                 site.LastError().c_str());
    return 1;
  }
  core::SiteConfig::SetPath(win::Utf8ToWide(site.SiteIni()));
  const std::string served = site.ServedPath("update", "/qiro2/pkg/qiro_setup.bin");
  {
    std::vector<char> block(1 << 20);
    unsigned x = 12345;
    std::filesystem::create_directories(std::filesystem::path(served).parent_path());
    std::ofstream out(served, std::ios::binary);
    for (long i = 0; i < mib; ++i) {
      for (char& c : block) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  bench::ScratchFolder folder;
  const std::string url = site.HttpUrl("update", "/qiro2/pkg/qiro_setup.bin");
  const std::string ours = folder.path() + "/ours.bin";
  const std::string peer = folder.path() + "/curl.bin";
  double bestOurs = 1e300, bestCurl = 1e300;
  for (int r = 0; r < rounds; ++r) {
    // Each round starts from nothing: a package already there would not be downloaded again.
    std::remove(ours.c_str());
    std::remove(peer.c_str());
    const double t0 = TimeOurs(ours, url);
    const double t1 = TimeCurl(peer, url);
    if (t0 > 0 && t0 < bestOurs) bestOurs = t0;
    if (t1 > 0 && t1 < bestCurl) bestCurl = t1;
  }
  site.Stop();
  if (bestOurs > 1e299 || bestCurl > 1e299) {
    std::fprintf(stderr, "bench_update: a download failed\n");
    return 1;
  }
  const double bytes = static_cast<double>(mib) * (1 << 20);
  std::printf("package download of %ld MiB from the site emulator, best of %d rounds\n", mib,
              rounds);
  std::printf("  DownloadWithProgress  %7.3f s  %8.1f MB/s\n", bestOurs, bytes / bestOurs / 1e6);
  std::printf("  curl -o               %7.3f s  %8.1f MB/s\n", bestCurl, bytes / bestCurl / 1e6);
  std::printf("  ratio (ours / curl throughput): %.2f (goal >= 0.90)\n", bestCurl / bestOurs);
  return 0;
}
