#include "client/core/row_saves.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "client/core/tests/db_writer_child.h"
#include "platform/tests/test_support.h"

namespace core {
namespace {

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Rows "a", "b", "c" of table t saved as a list does: a select by the name, then an update or
// an insert, each row's value kept in its StoredRow.
class SavePassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(db_.Exec(L"create table t(name text, v text);"), 1);
    ASSERT_EQ(db_.Exec(L"create table notes(n text);"), 1);
  }
  // One pass over the rows with `values` (one per row); what Commit answered, false when a row
  // failed.
  bool Pass(const std::vector<std::wstring>& values) {
    SavePass pass(db_);
    for (size_t i = 0; i < values.size(); ++i) {
      const std::wstring name = SqlQuoted(kNames[i]);
      const std::wstring value = SqlQuoted(values[i]);
      if (!pass.Store(rows_[i], value, [&] {
            ++writes_;
            DbRows found;
            if (!db_.Query(L"select * from t where name=" + name + L";", found)) return false;
            return db_.Exec(found.empty()
                                ? L"insert into t values(" + name + L"," + value + L");"
                                : L"update t set v=" + value + L" where name=" + name + L";") != 0;
          })) {
        return false;
      }
    }
    return pass.Commit();
  }
  DbRows Table() {
    DbRows rows;
    EXPECT_EQ(db_.Query(L"select name, v from t order by rowid;", rows), 1);
    return rows;
  }
  std::string DbPath() const { return dir_ / "KivoData/qirodata.db"; }

  static constexpr const wchar_t* kNames[3] = {L"a", L"b", L"c"};
  qiro_test::TempFolder dir_;
  LocalDb db_{Wide(dir_.path() + "/")};
  StoredRow rows_[3];
  int writes_ = 0;
};

// A row is written when it is new or changed since the last committed pass, never else; a pass
// with nothing to write does not even begin a transaction (so it succeeds on a locked database).
TEST_F(SavePassTest, OnlyNewAndChangedRowsAreWritten) {
  ASSERT_TRUE(Pass({L"1", L"1", L"it's"}));
  EXPECT_EQ(writes_, 3);
  EXPECT_EQ(Table(), (DbRows{{L"a", L"1"}, {L"b", L"1"}, {L"c", L"it's"}}));

  // Changed behind the list's back: an unchanged row is not written again.
  ASSERT_EQ(db_.Exec(L"update t set v='elsewhere' where name='a';"), 1);
  writes_ = 0;
  ASSERT_TRUE(Pass({L"1", L"2", L"it's"}));
  EXPECT_EQ(writes_, 1);
  EXPECT_EQ(Table(), (DbRows{{L"a", L"elsewhere"}, {L"b", L"2"}, {L"c", L"it's"}}));

  // A forgotten row (another writer's mark) is written again.
  rows_[0].Forget();
  writes_ = 0;
  ASSERT_TRUE(Pass({L"1", L"2", L"it's"}));
  EXPECT_EQ(writes_, 1);
  EXPECT_EQ(Table()[0], (DbRow{L"a", L"1"}));

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(DbPath().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "begin immediate;", nullptr, nullptr, nullptr), SQLITE_OK);
  db_.SetBusyTimeout(20);
  writes_ = 0;
  EXPECT_TRUE(Pass({L"1", L"2", L"it's"}));
  EXPECT_EQ(writes_, 0);
  sqlite3_exec(other, "rollback;", nullptr, nullptr, nullptr);
  sqlite3_close(other);
}

// A pass that fails anywhere is rolled back whole: the table keeps the last committed pass and
// the next pass writes every row the failed one changed.
TEST_F(SavePassTest, AFailedPassKeepsThePreviousSaveWhole) {
  struct Case {
    const char* name;
    const char* fault;  // run on a second connection before the pass; "" for none
    const char* clear;  // after it
    bool busy;          // the fault holds the database's lock
  } cases[] = {
      {"a statement fails at the second row",
       "create trigger refuse before update on t when new.name='b' "
       "begin select raise(abort,'refused'); end;",
       "drop trigger refuse;", false},
      {"a new row's insert fails",
       "create trigger refuse before insert on t when new.name='c' "
       "begin select raise(abort,'refused'); end;",
       "drop trigger refuse;", false},
      {"the database is busy", "begin immediate;", "rollback;", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(db_.Exec(L"delete from t;"), 1);
    for (StoredRow& row : rows_) row.Forget();
    ASSERT_TRUE(Pass({L"1", L"1"}));
    const DbRows before = Table();

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(DbPath().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, c.fault, nullptr, nullptr, nullptr), SQLITE_OK);
    db_.SetBusyTimeout(c.busy ? 20 : LocalDb::kBusyTimeoutMs);
    EXPECT_FALSE(Pass({L"2", L"2", L"2"}));
    ASSERT_EQ(sqlite3_exec(other, c.clear, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    db_.SetBusyTimeout(LocalDb::kBusyTimeoutMs);
    EXPECT_EQ(Table(), before);

    writes_ = 0;
    ASSERT_TRUE(Pass({L"2", L"2", L"2"}));
    EXPECT_EQ(writes_, 3);
    EXPECT_EQ(Table(), (DbRows{{L"a", L"2"}, {L"b", L"2"}, {L"c", L"2"}}));
  }
}

// Another thread's statement waits for the pass's end and is kept when the pass rolls back.
TEST_F(SavePassTest, AnotherThreadsStatementIsNeverRolledBackWithThePass) {
  ASSERT_EQ(db_.Exec(L"create trigger refuse before insert on t when new.name='b' "
                     L"begin select raise(abort,'refused'); end;"),
            1);
  std::thread other;
  {
    SavePass pass(db_);
    ASSERT_TRUE(pass.Store(rows_[0], L"1", [&] {
      other = std::thread([this] { EXPECT_EQ(db_.Exec(L"insert into notes values('kept');"), 1); });
      return db_.Exec(L"insert into t values('a','1');") != 0;
    }));
    EXPECT_FALSE(pass.Store(rows_[1], L"1",
                            [&] { return db_.Exec(L"insert into t values('b','1');") != 0; }));
    EXPECT_FALSE(pass.Commit());
  }
  other.join();
  DbRows notes;
  ASSERT_EQ(db_.Query(L"select n from notes;", notes), 1);
  EXPECT_EQ(notes, (DbRows{{L"kept"}}));
  EXPECT_TRUE(Table().empty());
  EXPECT_FALSE(rows_[0].Holds(L"1"));  // written again next time
}

// A process killed at random moments of its passes leaves a database that opens, reads and
// holds one whole pass, at least the last one it reported.
TEST(SavePass, ProcessKilledDuringPassesKeepsOneWholePass) {
  constexpr int kRows = 300;
  std::mt19937 random(std::random_device{}());
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    qiro_test::TempFolder dir;
    const std::string folder = dir.path();
    const std::string rows = std::to_string(kRows);
    testing::DbWriterChild writer({folder, "passes", rows});
    ASSERT_TRUE(writer.Started());
    // Wait for a random number of reported passes, then kill it a random moment later.
    const long done = writer.ReadUntil(std::uniform_int_distribution<long>(1, 8)(random));
    ASSERT_GT(done, 0) << "the writer ended early";
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 5000)(random)));
    writer.Kill();

    LocalDb db(Wide(folder + "/"));
    DbRows found;
    ASSERT_EQ(db.Query(L"pragma integrity_check;", found), 1);
    EXPECT_EQ(found, (DbRows{{L"ok"}}));
    found.clear();
    ASSERT_EQ(db.Query(L"select count(*), min(pass), max(pass) from saved;", found), 1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0][0], Wide(rows));
    EXPECT_EQ(found[0][1], found[0][2]);
    EXPECT_GE(std::stol(found[0][2]), done);
  }
}

}  // namespace
}  // namespace core
