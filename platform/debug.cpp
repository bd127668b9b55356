#include "platform/debug.h"

#include "platform/codepage.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace win {

namespace {

struct DebugState {
  std::mutex mutex;
  std::shared_ptr<const DebugSink> sink;  // null: the default sink
};

DebugState& State() {
  static DebugState* state = new DebugState;  // lives to the process end
  return *state;
}

std::atomic<bool>& EnabledFlag() {
  static std::atomic<bool>* flag = [] {
    const char* env = std::getenv("QIRO_DEBUG");
    return new std::atomic<bool>(env && std::strcmp(env, "1") == 0);
  }();
  return *flag;
}

void Emit(const std::string& text) {
  std::shared_ptr<const DebugSink> sink;
  {
    DebugState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    sink = s.sink;
  }
  if (sink) {
    (*sink)(text);
  } else if (DebugOutputEnabled()) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }
}

}  // namespace

DebugSink SetDebugSink(DebugSink sink) {
  auto next = sink ? std::make_shared<const DebugSink>(std::move(sink)) : nullptr;
  DebugState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::shared_ptr<const DebugSink> previous = std::move(s.sink);
  s.sink = std::move(next);
  return previous ? *previous : DebugSink();
}

bool DebugOutputEnabled() { return EnabledFlag().load(std::memory_order_relaxed); }

void SetDebugOutputEnabled(bool enabled) {
  EnabledFlag().store(enabled, std::memory_order_relaxed);
}

void OutputDebugStringW(LPCWSTR text) {
  if (!text) return;
  Emit(WideToUtf8(text));
}

void OutputDebugStringA(LPCSTR text) {
  if (text) Emit(text);
}

}  // namespace win
