#include "client/core/setting_table.h"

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

}  // namespace core
