// Saving 1,000 task rows through LocalDb as the download list does every 2 s: for each row a
// query for its stored row, then an update (or the insert of a new row). Prints rows saved
// per second and the share of the 2 s period that one save of all rows takes.
// Usage: bench_db [rows, default 1000] [rounds, default 20]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_util.h"
#include "client/core/local_db.h"

namespace {

// One SaveTasks pass over `rows` rows; answers false on the first failure.
bool SaveAll(core::LocalDb& db, int rows, int round) {
  for (int i = 0; i < rows; ++i) {
    const std::wstring url = L"http://www.example.test/v_" + std::to_wstring(i) + L".html";
    core::DbRows found;
    if (!db.Query(L"select * from v_download where playurl='" + url + L"';", found)) return false;
    const std::wstring path =
        L"/home/u/Kivodownload/\u89c6\u9891" + std::to_wstring(i) + L".flv.udf";
    const std::wstring percent = std::to_wstring((round + i) % 101);
    const std::wstring sql =
        found.empty()
            ? L"insert into v_download(localpath, remotepath, playurl, filename, currentprog, "
              L"remotesize) values('" +
                  path + L"','http://media.example.test/" + std::to_wstring(i) + L".flv','" + url +
                  L"','\u89c6\u9891" + std::to_wstring(i) + L"'," + percent + L",104857600);"
            : L"update v_download set localpath='" + path + L"',currentprog=" + percent +
                  L" where playurl='" + url + L"';";
    if (!db.Exec(sql)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
  bench::ScratchFolder folder;
  const std::string dir = folder.path() + "/";
  core::LocalDb db(std::wstring(dir.begin(), dir.end()));
  if (!db.Exec(L"create table v_download(localpath text, remotepath text, playurl text, "
               L"filename text, currentprog integer, remotesize integer);") ||
      !SaveAll(db, rows, 0)) {
    std::printf("db: setup failed: %ls\n", db.GetLastError().c_str());
    return 0;
  }
  const auto start = std::chrono::steady_clock::now();
  for (int r = 1; r <= rounds; ++r) {
    if (!SaveAll(db, rows, r)) {
      std::printf("db: save failed: %ls\n", db.GetLastError().c_str());
      return 0;
    }
  }
  const double seconds = bench::Seconds(std::chrono::steady_clock::now() - start);
  const double perSecond = rows * static_cast<double>(rounds) / seconds;
  std::printf("db: %d saves of %d rows (query + update each), WAL, synchronous=NORMAL\n", rounds,
              rows);
  std::printf(
      "  %.0f rows per second; one save of all rows takes %.1f ms (%.1f%% of the 2 s "
      "period)\n",
      perSecond, 1000.0 * rows / perSecond, 100.0 * rows / perSecond / 2.0);
  return 0;
}
