#include "client/media/tool_time_limits.h"

#include <chrono>
#include <mutex>

#include "platform/thread.h"

namespace media {

namespace {

std::mutex& LimitsMutex() {
  static std::mutex* mutex = new std::mutex;  // lives to the process end
  return *mutex;
}

ToolTimeLimits& Limits() {
  static ToolTimeLimits* limits = new ToolTimeLimits;
  return *limits;
}

}  // namespace

ToolTimeLimits CurrentToolTimeLimits() {
  std::lock_guard<std::mutex> lock(LimitsMutex());
  return Limits();
}

ToolTimeLimits SetToolTimeLimitsForTesting(const ToolTimeLimits& limits) {
  std::lock_guard<std::mutex> lock(LimitsMutex());
  const ToolTimeLimits previous = Limits();
  Limits() = limits;
  return previous;
}

win::ULONGLONG ReaderNowMs() {
  return static_cast<win::ULONGLONG>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
}

bool ReaderSleep(win::DWORD milliseconds) {
  return win::detail::SleepUnlessStopped(std::chrono::milliseconds(milliseconds));
}

}  // namespace media
