// Transfer progress: the receiver list of a transfer and its running arithmetic of speed,
// percentage and time, and the TransferContext that every transfer task carries.
//
// The transfer's progress callback feeds ProgressNotify::Update and then NotifyReceivers, on
// the transfer's worker thread. The numbers are atomics because the user-interface thread
// reads them to draw the rows while the worker writes them; the receiver list itself is filled
// by the task's constructor before any transfer runs and takes no lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "client/core/task.h"

namespace core {

// The abstract receiver list.
class Notifyer {
 public:
  virtual void AddReceiver(IReceiver* receiver) = 0;
  virtual void RemoveReceiver(IReceiver* receiver) = 0;
  virtual void NotifyReceivers(int code, ITask* task) = 0;
  virtual ~Notifyer() = default;
};

class ProgressNotify : public Notifyer {
 public:
  // Appends a receiver; null is ignored; one added twice is told twice.
  void AddReceiver(IReceiver* receiver) override;
  // Removes the first entry equal to the receiver.
  void RemoveReceiver(IReceiver* receiver) override;
  // OnProgress on every receiver, in the order they were added, on the caller's thread.
  void NotifyReceivers(int code, ITask* task) override;

  // done: bytes moved by this transfer so far (without offset); dt: seconds since the last
  // update. Integer arithmetic, truncating; a 32-bit field takes the low 32 bits of its
  // quotient. The remaining time ignores offset while the percentage includes it.
  void Update(std::int64_t done, std::int64_t dt);

  std::atomic<std::int64_t> totalSize{0};     // bytes of the whole file
  std::atomic<std::int64_t> offset{0};        // bytes present before this transfer
  std::atomic<std::int32_t> speed{0};         // bytes per second over the last interval
  std::atomic<std::int32_t> averageSpeed{0};  // bytes per second since the start
  std::atomic<std::int32_t> percent{0};       // 0 to 100
  std::atomic<std::int64_t> elapsed{0};       // seconds since the start
  std::atomic<std::int64_t> remaining{0};     // seconds still needed at the last speed

 private:
  std::vector<IReceiver*> receivers_;  // not owned
  std::int64_t lastDone_ = 0;          // done of the previous update that had an interval
};

// libcurl's progress form (CURLOPT_PROGRESSFUNCTION): non-zero aborts the transfer.
using TransferProgressCallback = int (*)(void* data, double downloadTotal, double downloadNow,
                                         double uploadTotal, double uploadNow);
// libcurl's read form (CURLOPT_READFUNCTION).
using TransferReadCallback = std::size_t (*)(char* buffer, std::size_t size, std::size_t count,
                                             void* context);

struct TransferContext {
  std::wstring localPath;
  std::wstring remotePath;  // the address on the other side
  std::int64_t localSize = 0;
  std::int64_t remoteSize = 0;
  TransferProgressCallback progressCallback = nullptr;
  void* progressData = nullptr;
  ProgressNotify progress;
  // Set by the owner before an FTP upload; a download uses the two as its write callback and
  // that callback's context.
  TransferReadCallback readCallback = nullptr;
  void* readContext = nullptr;
};

}  // namespace core
