// LocalDb: the client's SQLite database qirodata.db in the data folder KivoData of the
// program folder, with its task lists, settings row and cached conversion presets.
//
// LocalDb::Instance() is the one process-wide object, made on first use (the main window
// uses it before anything else does): it makes KivoData under the program folder when it is
// missing and opens, or creates, KivoData/qirodata.db. Every other part reaches the database
// through its operations with SQL text of its own; the wrapper knows no table.
//
// Results: every operation answers 1 (success) or 0 (failure) and keeps the reason, which
// GetLastError answers until the next failure. The wrapper's own text is "Unspecified error"
// (empty SQL, names or path); all other texts are the library's. A statement that finds the
// database busy waits up to the busy time-out and then fails; so does a query whose step fails
// after some rows (the caller's rows are then left as they were).
//
// Text: SQL goes to the library as UTF-8, SQLite's own encoding, and column text comes back
// from it, so every character reads back as it was written: a Linux file name may hold any
// character (and bytes that are not UTF-8 at all, kept as platform/utf8.h keeps them), and
// only this client reads the file. What goes to the site is converted where it is sent. SQL
// NULL reads as "". Values formatted into SQL text by the callers must have their single
// quotes doubled.
//
// The file is kept in WAL mode with synchronous=NORMAL: a committed save survives a crash of
// the process, and the lists' saves every 2 s stay cheap. One lock guards the connection and
// the last error, so the user-interface thread and the timer job's thread may use the object
// at the same time. A Transaction holds that lock from its begin to its end, so several
// statements of one caller are stored together or not at all, and no other caller's statement
// comes between them.
#pragma once

#include <string>
#include <vector>

#include "client/core/critical_lock.h"

struct sqlite3;

namespace core {

using DbRow = std::vector<std::wstring>;
using DbRows = std::vector<DbRow>;

// A quoted SQL literal of a text: '…' with every single quote inside doubled, so that no value
// can end its literal and change what a statement does.
std::wstring SqlQuoted(const std::wstring& text);

class LocalDb {
 public:
  static constexpr const wchar_t* kFileName = L"qirodata.db";
  static constexpr int kBusyTimeoutMs = 2000;

  // The process-wide database of the program folder (GetAppDir), made on first use.
  static LocalDb& Instance();

  // A database not yet opened.
  LocalDb() = default;
  // Makes the data folder under `programFolder` when missing and opens qirodata.db in it
  // (relative to the current folder when the data folder cannot be made).
  explicit LocalDb(const std::wstring& programFolder);
  ~LocalDb() { Cleanup(); }
  LocalDb(const LocalDb&) = delete;
  LocalDb& operator=(const LocalDb&) = delete;

  // Opens or creates the file; 1 also when already open. A failed open keeps no connection.
  int Open(const std::wstring& path);
  // Prepares the statement, steps it once and finalizes it. Empty SQL or no connection: 0
  // without an error text.
  int Exec(const std::wstring& sql);
  // As Exec; empty SQL also sets "Unspecified error".
  int ExecNonEmpty(const std::wstring& sql);
  // Appends every result row to `rows` (which is not cleared). Empty SQL or no connection: 0.
  int Query(const std::wstring& sql, DbRows& rows);
  // 0 only when the library answers "no such table"; any other failure counts as present.
  int TableExists(const std::wstring& table);
  // 0 only when the library answers "no such column".
  int ColumnExists(const std::wstring& table, const std::wstring& column);
  // "alter table <table> add <definition>;"
  int AddColumn(const std::wstring& table, const std::wstring& definition);

  std::wstring GetLastError();
  // The text decoded from code page 936 (the library's own texts are kept from UTF-8).
  void SetLastError(const std::string& text);
  // Closes the connection and forgets the last error.
  void Cleanup();

  // Milliseconds a statement waits for a busy database (tests shorten it).
  void SetBusyTimeout(int milliseconds);

  // One transaction: "begin immediate" at construction, with the database's lock held until
  // the object goes; the caller's statements (Exec, Query) run inside it on this thread, other
  // threads wait. Commit stores them; without a Commit the destructor rolls them back.
  //
  //     LocalDb::Transaction batch(db);
  //     if (!batch.Begun()) return false;
  //     db.Exec(L"delete from t;");
  //     db.Exec(L"insert into t values('a');");
  //     return batch.Commit();
  class Transaction {
   public:
    explicit Transaction(LocalDb& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // False when the database could not begin (no connection, busy beyond the time-out).
    bool Begun() const { return begun_; }
    // True when everything since the begin is stored; after a failed commit it is rolled back.
    bool Commit();

   private:
    LocalDb& db_;
    ScopedLock hold_;
    bool begun_ = false;
    bool done_ = false;
  };

 private:
  // Prepares and steps the statement: once when `rows` is null, else through all its rows,
  // which are appended to `rows`.
  int RunLocked(const std::wstring& sql, DbRows* rows);
  int ExecLocked(const std::wstring& sql);
  void KeepLibraryError();
  // 1 when `sql` succeeds; else 1 unless the error text holds `absence`.
  int ExistsBy(const std::wstring& sql, const char* absence);

  CriticalLock lock_;  // guards db_, lastError_ and busyTimeoutMs_
  sqlite3* db_ = nullptr;
  std::wstring lastError_;
  int busyTimeoutMs_ = kBusyTimeoutMs;
};

}  // namespace core
