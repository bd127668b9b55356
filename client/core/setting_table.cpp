#include "client/core/setting_table.h"

#include <cwchar>

#include "client/core/app_dir.h"

namespace core {

const wchar_t* const kCreateSettingTableSql =
    L"create table setting(vmaxupload integer default 1,vmaxdownload interger default 2,"
    L"pmaxupload interger default 3,vdsavepath varchar(256),vtsavepath varchar(256),"
    L"vtfomat char(10),vtsize char(20),vtdefault integer,cachepath varchar(256));";

SettingRecord DefaultSettingRecord() {
  const std::wstring folder = GetAppDir();
  SettingRecord record;
  record.vmaxupload = 0;
  record.vmaxdownload = 2;
  record.pmaxupload = 4;
  record.vdsavepath = folder + kDownloadDirName;
  record.vtsavepath = folder + kTransformDirName;
  record.vtdefault = 0;
  record.cachepath = folder + kCacheDirName;
  return record;
}

bool InsertSettingRow(LocalDb& db, const SettingRecord& r) {
  const std::wstring sql =
      L"insert into setting(vmaxupload,vmaxdownload,pmaxupload,vdsavepath,vtsavepath,vtfomat,"
      L"vtsize,vtdefault,cachepath) values(" +
      std::to_wstring(r.vmaxupload) + L"," + std::to_wstring(r.vmaxdownload) + L"," +
      std::to_wstring(r.pmaxupload) + L"," + SqlQuoted(r.vdsavepath) + L"," +
      SqlQuoted(r.vtsavepath) + L"," + SqlQuoted(r.vtfomat) + L"," + SqlQuoted(r.vtsize) + L"," +
      std::to_wstring(r.vtdefault) + L"," + SqlQuoted(r.cachepath) + L");";
  return db.Exec(sql) == 1;
}

SettingTableInit InitSettingTable(LocalDb& db) {
  if (db.TableExists(kSettingTableName)) return SettingTableInit::kPresent;
  if (db.Exec(kCreateSettingTableSql) != 1 || !InsertSettingRow(db, DefaultSettingRecord())) {
    return SettingTableInit::kFailed;
  }
  for (const wchar_t* name : {kDownloadDirName, kTransformDirName, kCacheDirName, kTempDirName}) {
    MakeAppSubDir(name);
  }
  return SettingTableInit::kCreated;
}

namespace {

int ColumnNumber(const std::wstring& text) {
  return text.empty() ? 0 : static_cast<int>(std::wcstol(text.c_str(), nullptr, 10));
}

// The first row of the table (made when missing): false without one.
bool FirstSettingRow(LocalDb& db, DbRow* row) {
  if (!db.TableExists(kSettingTableName)) {
    db.Exec(kCreateSettingTableSql);
    return false;
  }
  DbRows rows;
  if (!db.Query(L"select * from setting;", rows) || rows.empty() || rows[0].size() < 9) {
    return false;
  }
  *row = rows[0];
  return true;
}

bool HasSettingRow(LocalDb& db) {
  DbRows rows;
  return db.Query(L"select * from setting;", rows) && !rows.empty();
}

// The update of every row or the insert of one, over the columns of `record` the statement
// names (`withCache`: all nine, else all but cachepath).
bool WriteSettingRow(LocalDb& db, const SettingRecord& r, bool withCache) {
  if (!db.TableExists(kSettingTableName) && db.Exec(kCreateSettingTableSql) != 1) return false;
  if (!HasSettingRow(db)) {
    if (withCache) return InsertSettingRow(db, r);
    return db.Exec(
               L"insert into setting(vmaxupload,vmaxdownload,pmaxupload,vdsavepath,"
               L"vtsavepath,vtfomat,vtsize,vtdefault) values(" +
               std::to_wstring(r.vmaxupload) + L"," + std::to_wstring(r.vmaxdownload) + L"," +
               std::to_wstring(r.pmaxupload) + L"," + SqlQuoted(r.vdsavepath) + L"," +
               SqlQuoted(r.vtsavepath) + L"," + SqlQuoted(r.vtfomat) + L"," + SqlQuoted(r.vtsize) +
               L"," + std::to_wstring(r.vtdefault) + L");") == 1;
  }
  std::wstring sql = L"update setting set vmaxupload=" + std::to_wstring(r.vmaxupload) +
                     L",vmaxdownload=" + std::to_wstring(r.vmaxdownload) + L",pmaxupload=" +
                     std::to_wstring(r.pmaxupload) + L",vdsavepath=" + SqlQuoted(r.vdsavepath) +
                     L",vtsavepath=" + SqlQuoted(r.vtsavepath) + L",vtfomat=" +
                     SqlQuoted(r.vtfomat) + L",vtsize=" + SqlQuoted(r.vtsize) + L",vtdefault=" +
                     std::to_wstring(r.vtdefault);
  if (withCache) sql += L",cachepath=" + SqlQuoted(r.cachepath);
  return db.Exec(sql + L";") == 1;
}

}  // namespace

bool LoadSettingRow(SettingRecord* record, LocalDb& db) {
  DbRow row;
  if (!FirstSettingRow(db, &row)) return false;
  record->vmaxupload = ColumnNumber(row[0]);
  record->vmaxdownload = ColumnNumber(row[1]);
  record->pmaxupload = ColumnNumber(row[2]);
  record->vdsavepath = row[3];
  record->vtsavepath = row[4];
  record->vtfomat = row[5];
  record->vtsize = row[6];
  record->vtdefault = ColumnNumber(row[7]);
  record->cachepath = row[8];
  return true;
}

bool SaveSettingRow(const SettingRecord& record, LocalDb& db) {
  return WriteSettingRow(db, record, true);
}

bool LoadTransformDefaults(std::wstring* folder, std::wstring* format, std::wstring* size,
                           int* useDefaults, LocalDb& db) {
  SettingRecord record;
  if (!LoadSettingRow(&record, db)) return false;
  *folder = record.vtsavepath;
  *format = record.vtfomat;
  *size = record.vtsize;
  *useDefaults = record.vtdefault;
  return true;
}

bool SaveTransformDefaults(const std::wstring& format, const std::wstring& size, int useDefaults,
                           LocalDb& db) {
  SettingRecord record;
  LoadSettingRow(&record, db);  // zeros and empty texts without a row
  record.vtfomat = format;
  record.vtsize = size;
  record.vtdefault = useDefaults;
  return WriteSettingRow(db, record, false);
}

}  // namespace core
