#include "client/core/progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace core {
namespace {

struct Numbers {
  std::int32_t speed, averageSpeed, percent;
  std::int64_t elapsed, remaining;
};

Numbers Read(const ProgressNotify& p) {
  return {p.speed.load(), p.averageSpeed.load(), p.percent.load(), p.elapsed.load(),
          p.remaining.load()};
}

void ExpectNumbers(const ProgressNotify& p, const Numbers& n) {
  const Numbers got = Read(p);
  EXPECT_EQ(got.speed, n.speed);
  EXPECT_EQ(got.averageSpeed, n.averageSpeed);
  EXPECT_EQ(got.percent, n.percent);
  EXPECT_EQ(got.elapsed, n.elapsed);
  EXPECT_EQ(got.remaining, n.remaining);
}

TEST(ProgressNotify, UpdateOnAFreshObject) {
  ProgressNotify p;
  p.Update(0, 0);
  ExpectNumbers(p, {0, 0, 0, 0, 0});
}

TEST(ProgressNotify, ResumedTransferPercentCountsOffsetRemainingDoesNot) {
  ProgressNotify p;
  p.totalSize = 1000;
  p.offset = 400;
  p.Update(600, 2);
  ExpectNumbers(p, {300, 300, 100, 2, 1});
}

TEST(ProgressNotify, SequenceOfUpdates) {
  ProgressNotify p;
  p.totalSize = 10000;
  p.Update(1000, 1);
  ExpectNumbers(p, {1000, 1000, 10, 1, 9});
  // No interval: speed and its base stay, the rest follows the new count.
  p.Update(1500, 0);
  ExpectNumbers(p, {1000, 1500, 15, 1, 8});
  p.Update(4500, 2);  // (4500 - 1000) / 2: the base is the last update with an interval
  ExpectNumbers(p, {1750, 1500, 45, 3, 3});
  // A stalled interval: speed 0 keeps the last remaining time.
  p.Update(4500, 1);
  ExpectNumbers(p, {0, 1125, 45, 4, 3});
  // Size unknown: the percentage keeps its last value.
  p.totalSize = 0;
  p.Update(5000, 1);
  EXPECT_EQ(p.percent.load(), 45);
}

TEST(ProgressNotify, QuotientAbove2To31WrapsInto32Bits) {
  ProgressNotify p;
  p.totalSize = std::int64_t{1} << 40;
  const std::int64_t done = (std::int64_t{1} << 32) + 5;  // in one second
  p.Update(done, 1);
  EXPECT_EQ(p.speed.load(), 5);
  EXPECT_EQ(p.averageSpeed.load(), 5);
  EXPECT_EQ(p.remaining.load(), ((std::int64_t{1} << 40) - done) / 5);
  p.Update(done + 0x80000000LL, 1);
  EXPECT_EQ(p.speed.load(), INT32_MIN);
}

struct Recorder : IReceiver {
  std::vector<std::pair<int, int>>* calls;
  int id;
  Recorder(std::vector<std::pair<int, int>>* c, int i) : calls(c), id(i) {}
  void OnProgress(int code, ITask*) override { calls->push_back({id, code}); }
};

TEST(ProgressNotify, ReceiversInOrderNullIgnoredTwiceToldTwice) {
  std::vector<std::pair<int, int>> calls;
  Recorder a(&calls, 1), b(&calls, 2);
  ProgressNotify p;
  p.AddReceiver(&a);
  p.AddReceiver(nullptr);
  p.AddReceiver(&b);
  p.AddReceiver(&a);
  p.NotifyReceivers(7, nullptr);
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 7}, {2, 7}, {1, 7}}));
  calls.clear();
  p.RemoveReceiver(&a);  // the first entry only
  p.RemoveReceiver(nullptr);
  p.NotifyReceivers(0, nullptr);
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{2, 0}, {1, 0}}));
}

TEST(TransferContext, StartsEmpty) {
  TransferContext t;
  EXPECT_TRUE(t.localPath.empty());
  EXPECT_EQ(t.remoteSize, 0);
  EXPECT_EQ(t.progressCallback, nullptr);
  EXPECT_EQ(t.progress.totalSize.load(), 0);
}

}  // namespace
}  // namespace core
