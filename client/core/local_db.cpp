#include "client/core/local_db.h"

#include <sqlite3.h>

#include <cstdlib>

#include "client/core/app_dir.h"
#include "client/core/text.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/utf8.h"

namespace core {

std::wstring SqlQuoted(const std::wstring& text) {
  std::wstring literal = L"'";
  for (wchar_t c : text) {
    literal += c;
    if (c == L'\'') literal += L'\'';
  }
  return literal + L"'";
}

namespace {

constexpr unsigned kGbk = 936;
constexpr const char* kUnspecified = "Unspecified error";

// SQL and column text are UTF-8, the library's own encoding: any character a file name may
// hold reads back as it was written, also the bytes of a name that is not valid UTF-8.
std::string ToDbText(const std::wstring& text) { return win::detail::ToUtf8(text); }
std::wstring FromDbText(const char* bytes, int size) {
  return win::detail::FromUtf8(std::string(bytes, static_cast<size_t>(size)));
}
// The library's messages are UTF-8 too (they may quote the SQL).
std::wstring LibraryText(const char* message) { return win::detail::FromUtf8(message); }

LocalDb* g_instance = nullptr;

// Finalizes a statement when it goes.
struct Statement {
  sqlite3_stmt* stmt = nullptr;
  ~Statement() { sqlite3_finalize(stmt); }
};

}  // namespace

LocalDb& LocalDb::Instance() {
  static LocalDb* instance = [] {
    g_instance = new LocalDb(GetAppDir());
    // Closed at exit; the object itself stays, so a late caller gets a failure, not a crash.
    std::atexit([] { g_instance->Cleanup(); });
    return g_instance;
  }();
  return *instance;
}

LocalDb::LocalDb(const std::wstring& programFolder) {
  const std::wstring data = programFolder + kDataDirName;
  const win::DWORD attributes = win::GetFileAttributesW(data.c_str());
  bool isFolder =
      attributes != win::INVALID_FILE_ATTRIBUTES && (attributes & win::FILE_ATTRIBUTE_DIRECTORY);
  if (!isFolder) isFolder = win::CreateDirectoryW(data.c_str(), nullptr) != win::FALSE;
  Open(isFolder ? data + L"/" + kFileName : std::wstring(kFileName));
}

int LocalDb::Open(const std::wstring& path) {
  ScopedLock hold(lock_);
  if (db_) return 1;
  if (path.empty()) {
    lastError_ = Utf8ToWide(kUnspecified);
    return 0;
  }
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(PathToOs(path).c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    lastError_ = LibraryText(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    return 0;
  }
  sqlite3_busy_timeout(db, busyTimeoutMs_);
  // WAL keeps a committed save through a crash and makes each save one append. The library
  // opens the file lazily: this first statement also finds a file it cannot use.
  const int walRc = sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
  if (walRc != SQLITE_OK && walRc != SQLITE_BUSY) {
    lastError_ = LibraryText(sqlite3_errmsg(db));
    sqlite3_close(db);
    return 0;
  }
  sqlite3_exec(db, "PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
  db_ = db;
  return 1;
}

void LocalDb::KeepLibraryError() { lastError_ = LibraryText(sqlite3_errmsg(db_)); }

int LocalDb::RunLocked(const std::wstring& sql, DbRows* rows) {
  if (sql.empty() || !db_) return 0;
  const std::string bytes = ToDbText(sql);
  Statement s;
  if (sqlite3_prepare_v2(db_, bytes.c_str(), static_cast<int>(bytes.size()), &s.stmt, nullptr) !=
      SQLITE_OK) {
    KeepLibraryError();
    return 0;
  }
  if (!s.stmt) return 1;  // only blanks or a comment: nothing to run
  const int columns = sqlite3_column_count(s.stmt);
  int rc = sqlite3_step(s.stmt);
  while (rows && rc == SQLITE_ROW) {
    DbRow row;
    row.reserve(columns);
    for (int i = 0; i < columns; ++i) {
      const unsigned char* text = sqlite3_column_text(s.stmt, i);
      const int size = sqlite3_column_bytes(s.stmt, i);
      row.push_back(text ? FromDbText(reinterpret_cast<const char*>(text), size) : std::wstring());
    }
    rows->push_back(std::move(row));
    rc = sqlite3_step(s.stmt);
  }
  // A statement run once may stop at its first row; any other answer is a failure.
  if (rc != SQLITE_DONE && !(rc == SQLITE_ROW && !rows)) {
    KeepLibraryError();
    return 0;
  }
  return 1;
}

int LocalDb::ExecLocked(const std::wstring& sql) { return RunLocked(sql, nullptr); }

int LocalDb::Exec(const std::wstring& sql) {
  ScopedLock hold(lock_);
  return ExecLocked(sql);
}

int LocalDb::ExecNonEmpty(const std::wstring& sql) {
  ScopedLock hold(lock_);
  if (sql.empty()) {
    lastError_ = Utf8ToWide(kUnspecified);
    return 0;
  }
  return ExecLocked(sql);
}

int LocalDb::Query(const std::wstring& sql, DbRows& rows) {
  ScopedLock hold(lock_);
  DbRows found;
  if (!RunLocked(sql, &found)) return 0;
  rows.insert(rows.end(), std::make_move_iterator(found.begin()),
              std::make_move_iterator(found.end()));
  return 1;
}

int LocalDb::ExistsBy(const std::wstring& sql, const char* absence) {
  if (ExecLocked(sql)) return 1;
  return lastError_.find(Utf8ToWide(absence)) == std::wstring::npos ? 1 : 0;
}

int LocalDb::TableExists(const std::wstring& table) {
  ScopedLock hold(lock_);
  if (table.empty()) {
    lastError_ = Utf8ToWide(kUnspecified);
    return 0;
  }
  return ExistsBy(L"select * from " + table + L";", "no such table");
}

int LocalDb::ColumnExists(const std::wstring& table, const std::wstring& column) {
  ScopedLock hold(lock_);
  if (table.empty() || column.empty()) {
    lastError_ = Utf8ToWide(kUnspecified);
    return 0;
  }
  return ExistsBy(L"select " + column + L" from " + table + L";", "no such column");
}

int LocalDb::AddColumn(const std::wstring& table, const std::wstring& definition) {
  ScopedLock hold(lock_);
  if (table.empty() || definition.empty()) {
    lastError_ = Utf8ToWide(kUnspecified);
    return 0;
  }
  return ExecLocked(L"alter table " + table + L" add " + definition + L";");
}

std::wstring LocalDb::GetLastError() {
  ScopedLock hold(lock_);
  return lastError_;
}

void LocalDb::SetLastError(const std::string& text) {
  ScopedLock hold(lock_);
  lastError_ = win::FromCodePage(kGbk, text);
}

void LocalDb::Cleanup() {
  ScopedLock hold(lock_);
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
  lastError_.clear();
}

void LocalDb::SetBusyTimeout(int milliseconds) {
  ScopedLock hold(lock_);
  busyTimeoutMs_ = milliseconds;
  if (db_) sqlite3_busy_timeout(db_, milliseconds);
}

LocalDb::Transaction::Transaction(LocalDb& db) : db_(db), hold_(db.lock_) {
  begun_ = db_.ExecLocked(L"begin immediate;") != 0;
}

LocalDb::Transaction::~Transaction() {
  if (begun_ && !done_) db_.ExecLocked(L"rollback;");
}

bool LocalDb::Transaction::Commit() {
  if (!begun_ || done_) return false;
  done_ = true;
  if (db_.ExecLocked(L"commit;")) return true;
  db_.ExecLocked(L"rollback;");
  return false;
}

}  // namespace core
