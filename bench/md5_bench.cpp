// Md5Digest of a large file against md5sum and OpenSSL's MD5, run side by side on the same
// file (warm in the page cache), best of several rounds. Prints each speed and our ratio to
// each peer. Usage: bench_md5 [MiB, default 1024] [rounds, default 3]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "client/core/md5.h"

namespace {

double TimeOurs(const std::wstring& path) {
  const auto start = std::chrono::steady_clock::now();
  core::Md5Digest digest(path, 1);
  if (!digest.Compute()) return -1;
  return bench::Seconds(std::chrono::steady_clock::now() - start);
}

double TimePeer(const std::vector<std::string>& argv) {
  const auto start = std::chrono::steady_clock::now();
  if (!bench::RunQuietly(argv)) return -1;
  return bench::Seconds(std::chrono::steady_clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  const long mib = argc > 1 ? std::atol(argv[1]) : 1024;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  bench::ScratchFolder folder;
  const std::string path = folder.path() + "/data.bin";
  {
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    unsigned x = 12345;
    for (long i = 0; i < mib; ++i) {
      for (char& c : block) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  const std::wstring widePath(path.begin(), path.end());
  const double bytes = static_cast<double>(mib) * (1 << 20);

  struct Entry {
    const char* name;
    double best = 1e300;
  } ours{"Md5Digest"}, md5sum{"md5sum"}, openssl{"openssl md5"};
  TimePeer({"md5sum", path});  // warms the page cache
  for (int r = 0; r < rounds; ++r) {
    const double t0 = TimeOurs(widePath);
    const double t1 = TimePeer({"md5sum", path});
    const double t2 = TimePeer({"openssl", "md5", path});
    if (t0 > 0 && t0 < ours.best) ours.best = t0;
    if (t1 > 0 && t1 < md5sum.best) md5sum.best = t1;
    if (t2 > 0 && t2 < openssl.best) openssl.best = t2;
  }
  std::printf("md5 of %ld MiB, best of %d rounds\n", mib, rounds);
  for (const Entry* e : {&ours, &md5sum, &openssl}) {
    if (e->best < 1e300) {
      std::printf("  %-12s %7.3f s  %6.3f GB/s\n", e->name, e->best, bytes / e->best / 1e9);
    } else {
      std::printf("  %-12s not available\n", e->name);
    }
  }
  double fastest = 1e300;
  for (const Entry* e : {&md5sum, &openssl}) {
    if (e->best < 1e300) {
      std::printf("  ratio to %-12s %.3f\n", e->name, e->best / ours.best);
      if (e->best < fastest) fastest = e->best;
    }
  }
  if (fastest < 1e300)
    std::printf("  ratio to the faster peer: %.3f (goal >= 0.95)\n", fastest / ours.best);
  return 0;
}
