// The conversion task's row of v_transform.
#include <cwchar>

#include "client/core/file_helpers.h"
#include "client/media/transform_task.h"

namespace media {

const wchar_t* const kCreateTransformTableSql =
    L"create table v_transform(id integer primary key, localpath char(256), filename char(128), "
    L"laststate integer, convertpath char(256), format char(256));";
const wchar_t* const kCreateTransformIndexSql =
    L"create index if not exists v_transform_localpath on v_transform(localpath);";

namespace {

std::wstring WhereSource(const std::wstring& source) {
  return L" where localpath=" + core::SqlQuoted(source) + L";";
}

}  // namespace

bool VTransformDataBase::SaveRecord(core::SavePass* pass) {
  std::wstring path, source, name, output, format;
  {
    core::ScopedLock hold(lock);
    path = files.sourcePath;
    source = core::SqlQuoted(files.sourcePath);
    name = core::SqlQuoted(files.fileName);
    output = core::SqlQuoted(files.outputPath);
    format = core::SqlQuoted(paramList);
  }
  const std::wstring laststate = std::to_wstring(phase.load());
  const std::wstring values =
      source + L"," + name + L"," + laststate + L"," + output + L"," + format;
  core::SavePass own(db_);
  core::SavePass& use = pass ? *pass : own;
  const bool stored = use.Store(savedRow_, values, [&] {
    core::DbRows rows;
    if (!db_.Query(L"select * from v_transform" + WhereSource(path), rows)) return false;
    if (rows.empty()) {
      return db_.Exec(
                 L"insert into v_transform(localpath, filename, laststate, convertpath, format) "
                 L"values(" +
                 source + L"," + name + L"," + laststate + L"," + output + L"," + format + L");") !=
             0;
    }
    return db_.Exec(L"update v_transform set localpath=" + source + L",filename=" + name +
                    L",laststate=" + laststate + L",convertpath=" + output + L",format=" + format +
                    WhereSource(path)) != 0;
  });
  return pass ? stored : stored && own.Commit();
}

bool VTransformDataBase::LoadRecord() {
  core::DbRows rows;
  if (!db_.Query(L"select * from v_transform" + WhereSource(GetSourcePath()), rows)) return false;
  if (rows.empty() || rows[0].size() < 6) return true;
  const core::DbRow& row = rows[0];
  core::ScopedLock hold(lock);
  files.sourcePath = row[1];
  files.fileName = row[2];
  phase = static_cast<int>(std::wcstol(row[3].c_str(), nullptr, 10));
  files.outputPath = row[4];
  paramList = row[5];
  files.extension = core::GetFileExtension(files.sourcePath);
  sourceSize = core::GetFileSize64(files.sourcePath);
  return true;
}

bool VTransformDataBase::DeleteRecord() {
  savedRow_.Forget();
  return db_.Exec(L"delete from v_transform" + WhereSource(GetSourcePath())) != 0;
}

}  // namespace media
