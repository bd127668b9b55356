// CriticalLock owns a critical section (made with spin count 0x80000000, deleted with the
// owner); ScopedLock holds one entered for the lifetime of a scope. Critical sections are
// recursive (platform/sync.h). Lists and queues use them for their locks.
#pragma once

#include "platform/sync.h"

namespace core {

class CriticalLock {
 public:
  CriticalLock() { win::InitializeCriticalSectionAndSpinCount(&section_, 0x80000000); }
  ~CriticalLock() { win::DeleteCriticalSection(&section_); }
  CriticalLock(const CriticalLock&) = delete;
  CriticalLock& operator=(const CriticalLock&) = delete;

  win::CRITICAL_SECTION* get() { return &section_; }
  void Enter() { win::EnterCriticalSection(&section_); }
  void Leave() { win::LeaveCriticalSection(&section_); }

 private:
  win::CRITICAL_SECTION section_;
};

// Enters the section when made and leaves it when it goes.
class ScopedLock {
 public:
  explicit ScopedLock(win::CRITICAL_SECTION* section) : section_(section) {
    win::EnterCriticalSection(section_);
  }
  explicit ScopedLock(CriticalLock& lock) : ScopedLock(lock.get()) {}
  ~ScopedLock() { win::LeaveCriticalSection(section_); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  win::CRITICAL_SECTION* section_;
};

}  // namespace core
