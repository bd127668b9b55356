// A second process for the database tests: saves rows through LocalDb as the lists do, one
// statement at a time, and after each save that succeeded prints how many have, until it is
// killed. Usage: core_db_writer PROGRAM_FOLDER
#include <cstdio>
#include <string>

#include "client/core/local_db.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string folder = argv[1];
  core::LocalDb db(std::wstring(folder.begin(), folder.end()) + L"/");
  if (!db.Exec(L"create table if not exists v_download(playurl text, localpath text, "
               L"currentprog integer);")) {
    return 1;
  }
  for (long saved = 0;;) {
    const std::wstring n = std::to_wstring(saved);
    const std::wstring sql =
        saved % 2
            ? L"update v_download set currentprog=" + n + L" where playurl='p" +
                  std::to_wstring(saved - 1) + L"';"
            : L"insert into v_download values('p" + n + L"','/d/\u4e0a\u4f20" + n + L".flv',0);";
    if (!db.Exec(sql)) return 1;
    std::printf("%ld\n", ++saved);
    std::fflush(stdout);
  }
}
