// LockedValue<T>: a field of a task that its worker changes while other threads read it.
//
// The timer job's saves read a task's paths, title and sizes every 2 s, the rows show its
// message, and clicks on the user-interface thread read its path, while the task's worker sets
// them (the media address once resolved, the final name once renamed, the text of a failure).
// Every read and write of a LockedValue takes its own lock and readers get a copy, so no
// thread ever sees a text half written. The lock is the innermost of all: nothing else is
// locked, no notification sent, while it is held.
//
//   core::LockedValue<std::wstring> title;
//   title = L"新标题";                    // the worker
//   std::wstring shown = title;           // any thread: a copy
#pragma once

#include <utility>

#include "client/core/critical_lock.h"

namespace core {

template <typename T>
class LockedValue {
 public:
  LockedValue() = default;
  explicit LockedValue(T value) : value_(std::move(value)) {}
  LockedValue(const LockedValue&) = delete;
  LockedValue& operator=(const LockedValue&) = delete;

  T Get() const {
    ScopedLock hold(lock_);
    return value_;
  }
  void Set(T value) {
    ScopedLock hold(lock_);
    value_ = std::move(value);
  }
  operator T() const { return Get(); }
  LockedValue& operator=(T value) {
    Set(std::move(value));
    return *this;
  }

 private:
  mutable CriticalLock lock_;
  T value_{};
};

}  // namespace core
