#include "client/core/local_db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "client/core/app_dir.h"
#include "client/core/tests/db_writer_child.h"
#include "platform/tests/test_support.h"
#include "platform/utf8.h"

namespace core {
namespace {

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// A program folder of the test's own with its database open.
class LocalDbTest : public ::testing::Test {
 protected:
  LocalDbTest() : db_(Wide(dir_.path() + "/")) {}
  std::string DbPath() const { return dir_ / "KivoData/qirodata.db"; }
  qiro_test::TempFolder dir_;
  LocalDb db_;
};

TEST(LocalDb, FirstStartInAnEmptyFolderMakesTheDataFolderAndTheFile) {
  qiro_test::TempFolder dir;
  const auto cwd = std::filesystem::current_path();
  LocalDb db(Wide(dir.path() + "/"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "KivoData"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "KivoData/qirodata.db"));
  EXPECT_EQ(std::filesystem::current_path(), cwd);
  EXPECT_EQ(db.Exec(L"create table t(a text);"), 1);
  DbRows rows;
  EXPECT_EQ(db.Query(L"pragma journal_mode;", rows), 1);
  EXPECT_EQ(rows, (DbRows{{L"wal"}}));
}

TEST(LocalDb, InstanceIsMadeOnFirstUseInTheProgramFolder) {
  qiro_test::TempFolder dir;
  SetAppDirForTesting(Wide(dir.path()));
  LocalDb& db = LocalDb::Instance();
  EXPECT_EQ(&db, &LocalDb::Instance());
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "KivoData/qirodata.db"));
  EXPECT_EQ(db.Exec(L"select 1;"), 1);
  db.Cleanup();
  SetAppDirForTesting(L"");
}

TEST_F(LocalDbTest, QueryAppendsRowsAsText) {
  ASSERT_EQ(db_.Exec(L"create table t(k integer, v text);"), 1);
  ASSERT_EQ(db_.Exec(L"insert into t values(1, 'one'), (2, null);"), 1);
  DbRows rows = {{L"kept"}};
  EXPECT_EQ(db_.Query(L"select * from t where k > 5;", rows), 1);
  EXPECT_EQ(rows, (DbRows{{L"kept"}}));
  EXPECT_EQ(db_.Query(L"select k, v from t order by k;", rows), 1);
  EXPECT_EQ(db_.Query(L"select count(*) from t;", rows), 1);
  EXPECT_EQ(rows, (DbRows{{L"kept"}, {L"1", L"one"}, {L"2", L""}, {L"2"}}));
}

// Text is stored as UTF-8 and every character reads back, also those GBK lacks, and the bytes
// of a file name that is not UTF-8.
TEST_F(LocalDbTest, TextIsStoredAsUtf8AndEveryCharacterReadsBack) {
  ASSERT_EQ(db_.Exec(L"create table t(v text);"), 1);
  const struct {
    std::wstring text;
    const char* hex;
  } cases[] = {
      {L"\u4e0a\u4f20\u89c6\u9891 D:\\\u4e0b\u8f7d",
       "E4B88AE4BCA0E8A786E9A29120443A5CE4B88BE8BDBD"},
      {L"/home/u/ni\u00f1o.mp4", "2F686F6D652F752F6E69C3B16F2E6D7034"},
      {L"Stra\u00dfe \u00c5 \ud55c\uae00 \U0001F3AC",
       "53747261C39F6520C38520ED959CEAB88020F09F8EAC"},
      {win::detail::FromUtf8("clip\xff.flv"), "636C6970FF2E666C76"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(db_.Exec(L"delete from t;"), 1);
    ASSERT_EQ(db_.Exec(L"insert into t values('" + c.text + L"');"), 1) << c.hex;
    DbRows rows;
    ASSERT_EQ(db_.Query(L"select v, hex(v) from t;", rows), 1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], c.text) << c.hex;
    EXPECT_EQ(rows[0][1], Wide(c.hex));
  }
  // The library's texts quote the SQL: they read back as written, too.
  EXPECT_EQ(db_.Exec(L"select * from \u4e0a\u00f1;"), 0);
  EXPECT_NE(db_.GetLastError().find(L"\u4e0a\u00f1"), std::wstring::npos) << db_.GetLastError();
}

TEST_F(LocalDbTest, FailuresKeepTheLibrarysRealText) {
  ASSERT_EQ(db_.Exec(L"create table t(k integer primary key, v integer);"), 1);
  ASSERT_EQ(db_.Exec(L"insert into t values(1, 5), (2, -9223372036854775808);"), 1);

  // Empty SQL: 0, and only ExecNonEmpty says why.
  db_.SetLastError("before");
  EXPECT_EQ(db_.Exec(L""), 0);
  EXPECT_EQ(db_.GetLastError(), L"before");
  EXPECT_EQ(db_.ExecNonEmpty(L""), 0);
  EXPECT_EQ(db_.GetLastError(), L"Unspecified error");

  // A failing step gives its own text, not a generic one.
  EXPECT_EQ(db_.Exec(L"insert into t values(1, 0);"), 0);
  EXPECT_NE(db_.GetLastError().find(L"UNIQUE constraint failed"), std::wstring::npos)
      << db_.GetLastError();

  // An error after the first row fails the whole query and leaves the rows as they were.
  DbRows rows = {{L"kept"}};
  EXPECT_EQ(db_.Query(L"select abs(v) from t order by k;", rows), 0);
  EXPECT_EQ(rows, (DbRows{{L"kept"}}));
  EXPECT_NE(db_.GetLastError().find(L"integer overflow"), std::wstring::npos) << db_.GetLastError();

  EXPECT_EQ(db_.Query(L"select * from nowhere;", rows), 0);
  EXPECT_NE(db_.GetLastError().find(L"no such table"), std::wstring::npos);
}

TEST_F(LocalDbTest, TablesAndColumns) {
  ASSERT_EQ(db_.Exec(L"create table v_upload(localpath text);"), 1);
  EXPECT_EQ(db_.TableExists(L"v_upload"), 1);
  EXPECT_EQ(db_.TableExists(L"missing"), 0);
  EXPECT_NE(db_.GetLastError().find(L"no such table"), std::wstring::npos);
  EXPECT_EQ(db_.TableExists(L"bad name("), 1);  // a syntax error counts as present
  EXPECT_EQ(db_.TableExists(L""), 0);
  EXPECT_EQ(db_.GetLastError(), L"Unspecified error");

  EXPECT_EQ(db_.ColumnExists(L"v_upload", L"videoid"), 0);
  EXPECT_EQ(db_.AddColumn(L"v_upload", L"videoid text"), 1);
  EXPECT_EQ(db_.ColumnExists(L"v_upload", L"videoid"), 1);
  EXPECT_EQ(db_.AddColumn(L"v_upload", L"videoid text"), 0);  // duplicate column
  EXPECT_EQ(db_.AddColumn(L"", L"x"), 0);
  EXPECT_EQ(db_.ColumnExists(L"v_upload", L""), 0);
}

TEST_F(LocalDbTest, BusyDatabaseIsAFailure) {
  ASSERT_EQ(db_.Exec(L"create table t(v integer);"), 1);
  db_.SetBusyTimeout(50);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(DbPath().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(other, "begin exclusive; insert into t values(1);", nullptr, nullptr, nullptr),
      SQLITE_OK);
  EXPECT_EQ(db_.Exec(L"insert into t values(2);"), 0);
  EXPECT_NE(db_.GetLastError().find(L"locked"), std::wstring::npos) << db_.GetLastError();
  sqlite3_exec(other, "commit;", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(db_.Exec(L"insert into t values(2);"), 1);
}

TEST(LocalDb, FailedOpenKeepsNoConnection) {
  qiro_test::TempFolder dir;
  LocalDb db;
  EXPECT_EQ(db.Open(L""), 0);
  EXPECT_EQ(db.GetLastError(), L"Unspecified error");
  EXPECT_EQ(db.Open(Wide(dir / "missing/qirodata.db")), 0);
  EXPECT_NE(db.GetLastError().find(L"unable to open"), std::wstring::npos);
  qiro_test::WriteFile(dir / "junk.db", std::string(4096, 'j'));
  EXPECT_EQ(db.Open(Wide(dir / "junk.db")), 0);
  EXPECT_NE(db.GetLastError().find(L"not a database"), std::wstring::npos);
  EXPECT_EQ(db.Exec(L"select 1;"), 0);

  // A later open of a good file works.
  EXPECT_EQ(db.Open(Wide(dir / "good.db")), 1);
  EXPECT_EQ(db.Exec(L"select 1;"), 1);
  EXPECT_EQ(db.Open(Wide(dir / "other.db")), 1);  // already open
  EXPECT_FALSE(std::filesystem::exists(dir / "other.db"));
  db.Cleanup();
  EXPECT_EQ(db.Exec(L"select 1;"), 0);
}

// The user-interface thread and the timer job's thread use the one connection at once.
TEST_F(LocalDbTest, TwoThreadsShareTheConnection) {
  ASSERT_EQ(db_.Exec(L"create table t(v integer);"), 1);
  auto writer = [&](int base) {
    for (int i = 0; i < 200; ++i) {
      EXPECT_EQ(db_.Exec(L"insert into t values(" + std::to_wstring(base + i) + L");"), 1);
      DbRows rows;
      EXPECT_EQ(db_.Query(L"select count(*) from t;", rows), 1);
    }
  };
  std::thread a(writer, 0), b(writer, 1000);
  a.join();
  b.join();
  DbRows rows;
  ASSERT_EQ(db_.Query(L"select count(*) from t;", rows), 1);
  EXPECT_EQ(rows, (DbRows{{L"400"}}));
}

TEST_F(LocalDbTest, ATransactionIsStoredWholeOrNotAtAll) {
  ASSERT_EQ(db_.Exec(L"create table t(v text);"), 1);
  {
    LocalDb::Transaction dropped(db_);
    ASSERT_TRUE(dropped.Begun());
    EXPECT_EQ(db_.Exec(L"insert into t values('lost');"), 1);
  }  // no commit: rolled back
  std::thread other;
  {
    LocalDb::Transaction batch(db_);
    ASSERT_TRUE(batch.Begun());
    // Another thread's statement waits for the end: it never lands inside the batch.
    other = std::thread([&] { EXPECT_EQ(db_.Exec(L"insert into t values('after');"), 1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(db_.Exec(L"insert into t values('one');"), 1);
    EXPECT_EQ(db_.Exec(L"insert into t values('two');"), 1);
    EXPECT_TRUE(batch.Commit());
    EXPECT_FALSE(batch.Commit()) << "once";
  }
  other.join();
  DbRows rows;
  ASSERT_EQ(db_.Query(L"select v from t order by rowid;", rows), 1);
  EXPECT_EQ(rows, (DbRows{{L"one"}, {L"two"}, {L"after"}}));
}
// A process killed in the middle of its saves leaves a database that opens and holds every
// save that was reported done.
TEST(LocalDb, ProcessKilledDuringSavesLeavesAReadableDatabase) {
  qiro_test::TempFolder dir;
  const std::string folder = dir.path();
  testing::DbWriterChild writer({folder});
  ASSERT_TRUE(writer.Started());
  // Read the reported saves until a few hundred are done, then kill the writer mid-stream.
  // Saves reported after the last line read are fine too; what was reported must be there.
  const long done = writer.ReadUntil(300);
  ASSERT_GT(done, 0) << "the writer ended early";
  writer.Kill();

  LocalDb db(Wide(folder + "/"));
  DbRows rows;
  ASSERT_EQ(db.Query(L"pragma integrity_check;", rows), 1);
  EXPECT_EQ(rows, (DbRows{{L"ok"}}));
  rows.clear();
  ASSERT_EQ(db.Query(L"select count(*), sum(currentprog > 0) from v_download;", rows), 1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_GE(std::stol(rows[0][0]), (done + 1) / 2);  // one insert for every two saves
  rows.clear();
  ASSERT_EQ(db.Query(L"select localpath from v_download where playurl='p0';", rows), 1);
  EXPECT_EQ(rows, (DbRows{{L"/d/\u4e0a\u4f200.flv"}}));
}

}  // namespace
}  // namespace core
