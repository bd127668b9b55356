// A second process for the database tests, saving rows through LocalDb until it is killed.
//
//   core_db_writer PROGRAM_FOLDER
//     saves as the lists did, one statement at a time, and after each save that succeeded
//     prints how many have.
//   core_db_writer PROGRAM_FOLDER passes ROWS
//     saves ROWS rows in passes (SavePass), every row of pass n holding n, and after each
//     committed pass prints n.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/core/local_db.h"
#include "client/core/row_saves.h"

namespace {

int SaveStatements(core::LocalDb& db) {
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

int SavePasses(core::LocalDb& db, int rowCount) {
  if (!db.Exec(L"create table if not exists saved(name text, pass integer);") ||
      !db.Exec(L"create index if not exists saved_name on saved(name);")) {
    return 1;
  }
  std::vector<core::StoredRow> rows(static_cast<size_t>(rowCount));
  for (long pass = 1;; ++pass) {
    core::SavePass save(db);
    const std::wstring n = std::to_wstring(pass);
    for (int i = 0; i < rowCount; ++i) {
      const std::wstring name = L"'r" + std::to_wstring(i) + L"'";
      const bool stored = save.Store(rows[static_cast<size_t>(i)], n, [&] {
        core::DbRows found;
        if (!db.Query(L"select * from saved where name=" + name + L";", found)) return false;
        return db.Exec(found.empty()
                           ? L"insert into saved values(" + name + L"," + n + L");"
                           : L"update saved set pass=" + n + L" where name=" + name + L";") != 0;
      });
      if (!stored) return 1;
    }
    if (!save.Commit()) return 1;
    std::printf("%ld\n", pass);
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) return 2;
  const std::string folder = argv[1];
  core::LocalDb db(std::wstring(folder.begin(), folder.end()) + L"/");
  if (argc == 2) return SaveStatements(db);
  return SavePasses(db, std::atoi(argv[3]));
}
