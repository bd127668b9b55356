// The table `setting`: its default row and the work folders of a first start, and the conversion
// defaults read and stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "client/core/app_dir.h"
#include "client/core/local_db.h"
#include "client/core/setting_table.h"
#include "platform/tests/temp_folder.h"

namespace core {
namespace {

namespace fs = std::filesystem;

const char* const kWorkFolders[] = {"Kivodownload", "Kivotransform", "Kivocache", "Kivotemp"};

class SettingTableTest : public ::testing::Test {
 protected:
  // A program folder of the test's own (`sub` below the temporary folder, made first); the
  // database lies in the temporary folder itself (SQLite takes paths of 512 bytes at most).
  void UseProgramFolder(const std::string& sub) {
    program_ = folder_.Path() + "/" + sub + "/";
    fs::create_directories(program_);
    SetAppDirForTesting(win::detail::FromUtf8(program_));
    db_ = std::make_unique<LocalDb>(folder_.WidePath() + L"/");
  }
  void TearDown() override {
    db_.reset();
    SetAppDirForTesting(L"");
  }
  DbRows Rows() {
    DbRows rows;
    EXPECT_EQ(db_->Query(L"select * from setting;", rows), 1);
    return rows;
  }
  int FoldersMade() {
    int made = 0;
    for (const char* name : kWorkFolders) made += fs::is_directory(program_ + name);
    return made;
  }

  TempFolder folder_;
  std::string program_;
  std::unique_ptr<LocalDb> db_;
};

TEST_F(SettingTableTest, AMissingTableGetsItsDefaultRowAndTheWorkFolders) {
  UseProgramFolder("it's a program");  // a quote in the folder cannot break the statement
  EXPECT_EQ(InitSettingTable(*db_), SettingTableInit::kCreated);

  const std::wstring folder = GetAppDir();
  const DbRows rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  const DbRow expected = {L"0", L"2", L"4", folder + L"Kivodownload", folder + L"Kivotransform",
                          L"",  L"",  L"0", folder + L"Kivocache"};
  EXPECT_EQ(rows[0], expected);
  EXPECT_EQ(FoldersMade(), 4);

  // The columns as declared: name, type words ("interger" kept; the library shows the types
  // it knows in upper case), default.
  DbRows columns;
  ASSERT_EQ(
      db_->Query(L"select name,lower(type),dflt_value from pragma_table_info('setting');", columns),
      1);
  const DbRows schema = {
      {L"vmaxupload", L"integer", L"1"},     {L"vmaxdownload", L"interger", L"2"},
      {L"pmaxupload", L"interger", L"3"},    {L"vdsavepath", L"varchar(256)", L""},
      {L"vtsavepath", L"varchar(256)", L""}, {L"vtfomat", L"char(10)", L""},
      {L"vtsize", L"char(20)", L""},         {L"vtdefault", L"integer", L""},
      {L"cachepath", L"varchar(256)", L""},
  };
  EXPECT_EQ(columns, schema);

  // A second start finds the table and changes nothing.
  EXPECT_EQ(InitSettingTable(*db_), SettingTableInit::kPresent);
  EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(SettingTableTest, APresentTableIsLeftAsItIsAndNoFoldersAreMade) {
  UseProgramFolder("program");
  ASSERT_EQ(db_->Exec(kCreateSettingTableSql), 1);
  EXPECT_EQ(InitSettingTable(*db_), SettingTableInit::kPresent);
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(FoldersMade(), 0);
}

TEST_F(SettingTableTest, AFailedInsertMakesNoFolders) {
  // A program folder so long that the default row needs more pages than the database may have.
  std::string deep;
  for (int level = 0; level < 7; ++level)
    deep += (level ? "/" : "") + std::string(240, 'a' + level);
  UseProgramFolder(deep);
  DbRows pages;
  ASSERT_EQ(db_->Query(L"pragma page_count;", pages), 1);
  ASSERT_EQ(pages.size(), 1u);
  // Room for the table itself, none for the row's overflow pages.
  const int limit = std::stoi(pages[0][0]) + 1;
  ASSERT_EQ(db_->Exec(L"pragma max_page_count=" + std::to_wstring(limit) + L";"), 1);

  EXPECT_EQ(InitSettingTable(*db_), SettingTableInit::kFailed);
  EXPECT_EQ(db_->TableExists(L"setting"), 1) << "the table was made, its row not";
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(FoldersMade(), 0);
}

TEST_F(SettingTableTest, TheConversionDefaultsAreStoredWithoutTouchingTheRest) {
  UseProgramFolder("program");
  std::wstring folder, format, size;
  int useDefaults = -1;
  // No table: it is made, and there is nothing to read.
  EXPECT_FALSE(LoadTransformDefaults(&folder, &format, &size, &useDefaults, *db_));
  EXPECT_TRUE(db_->TableExists(kSettingTableName));

  // Without a row one is inserted, its limits 0.
  ASSERT_TRUE(SaveTransformDefaults(L"$f3gp", L"$usmall", 1, *db_));
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Rows()[0], (DbRow{L"0", L"0", L"0", L"", L"", L"$f3gp", L"$usmall", L"1", L""}));

  // With a row, its limits and folders stay (a quote in them included).
  ASSERT_EQ(db_->Exec(L"delete from setting;"), 1);
  SettingRecord record = DefaultSettingRecord();
  record.vtsavepath = L"/videos/it's mine";
  ASSERT_TRUE(InsertSettingRow(*db_, record));
  ASSERT_TRUE(SaveTransformDefaults(L"$fmp4", L"$uvga", 0, *db_));
  ASSERT_TRUE(LoadTransformDefaults(&folder, &format, &size, &useDefaults, *db_));
  EXPECT_EQ(folder, L"/videos/it's mine");
  EXPECT_EQ(format + L"|" + size, L"$fmp4|$uvga");
  EXPECT_EQ(useDefaults, 0);
  SettingRecord stored;
  ASSERT_TRUE(LoadSettingRow(&stored, *db_));
  EXPECT_EQ(stored.vmaxdownload, 2);
  EXPECT_EQ(stored.pmaxupload, 4);
  EXPECT_EQ(stored.cachepath, record.cachepath);
}

}  // namespace
}  // namespace core
