// Saves that skip what is stored already: the task lists write their rows every 2 s, and most
// rows have not changed since the last save.
//
// StoredRow is what one row's save last committed (the values its statements were made of);
// a row keeps one beside its task. SavePass is one save over a list's rows in one transaction
// of the database: a row whose StoredRow holds its values already is skipped, every other row
// runs its statements inside the transaction (begun at the first row that needs writing, so a
// pass with nothing changed sends nothing). The first failure (a statement that fails, a
// database busy beyond its time-out, a commit refused) fails the pass: it is rolled back, the
// database keeps the previous save whole, and the StoredRows keep what that save wrote, so
// each row of the failed pass is written again at the next one.
//
//     core::SavePass pass(db);
//     for (Task* task : rows) {
//       if (!pass.Store(task->stored, ValuesOf(*task), [&] { return WriteRow(*task); })) break;
//     }
//     pass.Commit();   // without it (or after a failure) the destructor rolls back
//
// Threads: a pass runs on one thread and holds the database's lock from its begin to its end
// (LocalDb::Transaction), so another thread's statement waits for the commit and is never
// rolled back with the pass. The StoredRows change at the commit, under that lock, so they
// follow the order in which saves were stored; each guards itself, so any thread may pass.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/core/local_db.h"

namespace core {

class StoredRow {
 public:
  // Whether the last committed save of the row wrote `values`.
  bool Holds(const std::wstring& values) const;
  void Keep(const std::wstring& values);
  // The row is written again at the next save (another writer changed what it holds).
  void Forget();

 private:
  mutable std::mutex lock_;
  std::optional<std::wstring> values_;
};

class SavePass {
 public:
  explicit SavePass(LocalDb& db) : db_(db) {}
  // A pass that was not committed is rolled back; no StoredRow changes.
  ~SavePass() = default;
  SavePass(const SavePass&) = delete;
  SavePass& operator=(const SavePass&) = delete;

  // One row: true without a statement when `row` holds `values`; else `write` runs the row's
  // statements in the pass's transaction and answers whether they all succeeded. False when
  // the pass has failed (now or before): the caller stops.
  bool Store(StoredRow& row, const std::wstring& values, const std::function<bool()>& write);
  // Stores what the pass wrote and keeps each row's values; true also when nothing needed
  // writing. False after a failure, or when the commit is refused (then rolled back).
  bool Commit();
  bool Failed() const { return failed_; }

 private:
  LocalDb& db_;
  std::optional<LocalDb::Transaction> batch_;
  std::vector<std::pair<StoredRow*, std::wstring>> written_;  // kept at the commit
  bool failed_ = false;
};

}  // namespace core
