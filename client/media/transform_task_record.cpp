// The conversion task's row of v_transform.
#include <cwchar>

#include "client/core/file_helpers.h"
#include "client/media/transform_task.h"

namespace media {

const wchar_t* const kCreateTransformTableSql =
    L"create table v_transform(id integer primary key, localpath char(256), filename char(128), "
    L"laststate integer, convertpath char(256), format char(256));";

namespace {

std::wstring WhereSource(const std::wstring& source) {
  return L" where localpath=" + core::SqlQuoted(source) + L";";
}

}  // namespace

void VTransformDataBase::SaveRecord() {
  core::ScopedLock hold(lock);
  core::DbRows rows;
  if (!db_.Query(L"select * from v_transform" + WhereSource(files.sourcePath), rows)) return;
  const std::wstring source = core::SqlQuoted(files.sourcePath);
  const std::wstring name = core::SqlQuoted(files.fileName);
  const std::wstring laststate = std::to_wstring(phase.load());
  const std::wstring output = core::SqlQuoted(files.outputPath);
  const std::wstring format = core::SqlQuoted(paramList);
  if (rows.empty()) {
    db_.Exec(
        L"insert into v_transform(localpath, filename, laststate, convertpath, format) "
        L"values(" +
        source + L"," + name + L"," + laststate + L"," + output + L"," + format + L");");
  } else {
    db_.Exec(L"update v_transform set localpath=" + source + L",filename=" + name + L",laststate=" +
             laststate + L",convertpath=" + output + L",format=" + format +
             WhereSource(files.sourcePath));
  }
}

bool VTransformDataBase::LoadRecord() {
  core::ScopedLock hold(lock);
  core::DbRows rows;
  if (!db_.Query(L"select * from v_transform" + WhereSource(files.sourcePath), rows)) return false;
  if (rows.empty() || rows[0].size() < 6) return true;
  const core::DbRow& row = rows[0];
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
  core::ScopedLock hold(lock);
  return db_.Exec(L"delete from v_transform" + WhereSource(files.sourcePath)) != 0;
}

}  // namespace media
