#include "client/core/row_saves.h"

namespace core {

bool StoredRow::Holds(const std::wstring& values) const {
  std::lock_guard<std::mutex> hold(lock_);
  return values_ && *values_ == values;
}

void StoredRow::Keep(const std::wstring& values) {
  std::lock_guard<std::mutex> hold(lock_);
  values_ = values;
}

void StoredRow::Forget() {
  std::lock_guard<std::mutex> hold(lock_);
  values_.reset();
}

bool SavePass::Store(StoredRow& row, const std::wstring& values,
                     const std::function<bool()>& write) {
  if (failed_) return false;
  if (row.Holds(values)) return true;
  if (!batch_) {
    batch_.emplace(db_);
    if (!batch_->Begun()) failed_ = true;
  }
  if (!failed_ && !write()) failed_ = true;
  if (failed_) return false;
  written_.emplace_back(&row, values);
  return true;
}

bool SavePass::Commit() {
  if (failed_) return false;
  if (!batch_) return true;
  if (!batch_->Commit()) {
    failed_ = true;
  } else {
    // Still under the database's lock: the rows follow the order of the commits.
    for (auto& [row, values] : written_) row->Keep(values);
  }
  written_.clear();
  batch_.reset();
  return !failed_;
}

}  // namespace core
