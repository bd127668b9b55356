// The user settings: the table `setting` of the local database, one row that counts.
//
//   column        declared type  declared default  meaning
//   vmaxupload    integer        1                 item of the upload limit combo
//   vmaxdownload  interger       2                 item of the download limit combo
//   pmaxupload    interger       3                 item of the photo upload limit combo
//   vdsavepath    varchar(256)                     download folder
//   vtsavepath    varchar(256)                     output folder of conversions
//   vtfomat       char(10)                         default conversion format, "$f" + key
//   vtsize        char(20)                         default conversion size, "$u" + key
//   vtdefault     integer                          1: convert with them without asking
//   cachepath     varchar(256)                     cache folder
//
// The type words are stored as written ("interger" included). Every insert names the three
// limit columns, so their declared defaults never take effect. Text values go into the
// statements as quoted literals with every single quote doubled, so no folder name can change
// what a statement does.
//
// At the first start the main window calls InitSettingTable: when the table is missing it is
// created with its default row (limits 0, 2, 4; the folders Kivodownload, Kivotransform and
// Kivocache of the program folder; no format or size; vtdefault 0), and only when that row is
// stored are the work folders Kivodownload, Kivotransform, Kivocache and Kivotemp made under
// the program folder (GetAppDir), in this order; folders that exist are left alone.
#pragma once

#include <string>

#include "client/core/local_db.h"

namespace core {

constexpr const wchar_t* kSettingTableName = L"setting";
extern const wchar_t* const kCreateSettingTableSql;

// The row in memory, in the field order the client keeps.
struct SettingRecord {
  int vmaxupload = 0;
  int vmaxdownload = 0;
  std::wstring vdsavepath;
  int pmaxupload = 0;
  std::wstring vtsavepath;
  std::wstring vtfomat;
  std::wstring vtsize;
  int vtdefault = 0;
  std::wstring cachepath;
};

// The row of the first start, with the folders under the program folder.
SettingRecord DefaultSettingRecord();

// Inserts the record as a new row with all nine columns; true when it was stored.
bool InsertSettingRow(LocalDb& db, const SettingRecord& record);

enum class SettingTableInit {
  kPresent,  // the table was there: nothing changed
  kCreated,  // created with its default row; the work folders made
  kFailed,   // creating the table or storing its row failed: no folders made
};

SettingTableInit InitSettingTable(LocalDb& db = LocalDb::Instance());

// The first row into `record` (all nine columns); false when there is no row or no table (a
// missing table is then created, without a row).
bool LoadSettingRow(SettingRecord* record, LocalDb& db = LocalDb::Instance());
// Writes all nine columns: every row updated when one exists, else one row inserted; the
// table created when missing. True when stored.
bool SaveSettingRow(const SettingRecord& record, LocalDb& db = LocalDb::Instance());

// The conversion defaults of the first row: the output folder, the format item ("$f" + key),
// the size item ("$u" + key) and the use-them-without-asking flag. False when there is no row
// (a missing table is then created).
bool LoadTransformDefaults(std::wstring* folder, std::wstring* format, std::wstring* size,
                           int* useDefaults, LocalDb& db = LocalDb::Instance());
// Stores the three conversion defaults and keeps the row's limits and folders: every row's
// eight columns but `cachepath` updated, or, without a row, one row inserted with those eight
// (its limits then 0). True when stored.
bool SaveTransformDefaults(const std::wstring& format, const std::wstring& size, int useDefaults,
                           LocalDb& db = LocalDb::Instance());

}  // namespace core
