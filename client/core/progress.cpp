#include "client/core/progress.h"

#include <algorithm>

namespace core {

namespace {

// The low 32 bits of a quotient, as a 32-bit field receives it.
std::int32_t Low32(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

// Signed 64-bit arithmetic that wraps instead of overflowing.
std::int64_t WrapSub(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
std::int64_t WrapAdd(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t WrapMul(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}
// Truncating division that cannot trap (the one overflowing case wraps).
std::int64_t Div(std::int64_t a, std::int64_t b) {
  if (b == -1) return WrapSub(0, a);
  return a / b;
}

}  // namespace

void ProgressNotify::AddReceiver(IReceiver* receiver) {
  if (receiver) receivers_.push_back(receiver);
}

void ProgressNotify::RemoveReceiver(IReceiver* receiver) {
  if (!receiver) return;
  auto it = std::find(receivers_.begin(), receivers_.end(), receiver);
  if (it != receivers_.end()) receivers_.erase(it);
}

void ProgressNotify::NotifyReceivers(int code, ITask* task) {
  for (IReceiver* receiver : receivers_) receiver->OnProgress(code, task);
}

void ProgressNotify::Update(std::int64_t done, std::int64_t dt) {
  const std::int64_t sinceStart = WrapAdd(elapsed.load(), dt);
  elapsed = sinceStart;
  if (dt != 0) {
    speed = Low32(Div(WrapSub(done, lastDone_), dt));
    lastDone_ = done;
  }
  if (sinceStart != 0) averageSpeed = Low32(Div(done, sinceStart));
  const std::int32_t lastSpeed = speed.load();
  const std::int64_t total = totalSize.load();
  if (lastSpeed != 0) remaining = Div(WrapSub(total, done), lastSpeed);
  if (total != 0) {
    const std::int32_t p = Low32(Div(WrapMul(WrapAdd(offset.load(), done), 100), total));
    percent = p > 100 ? 100 : p;
  }
}

}  // namespace core
