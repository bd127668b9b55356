// PauseEvent: a worker parked on a set event goes on at Reset and gives up at a stop, and
// the two events stay each other's opposite.
#include "client/core/pause_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "client/core/task_thread.h"

namespace core {
namespace {

struct Parked {
  PauseEvent event;
  std::atomic<int> answer{-1};  // what WaitWhileSet answered; -1 while it waits

  static win::DWORD Procedure(void* parameter) {
    auto* self = static_cast<Parked*>(parameter);
    self->answer = self->event.WaitWhileSet() ? 1 : 0;
    return 0;
  }
};

template <typename Predicate>
bool Eventually(Predicate done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(PauseEvent, ANewEventLetsTheWorkerRunAndSetAndResetToggleIt) {
  PauseEvent event;
  EXPECT_FALSE(event.IsSet());
  event.Set();
  EXPECT_TRUE(event.IsSet());
  event.Reset();
  EXPECT_FALSE(event.IsSet());
}

TEST(PauseEvent, AParkedWorkerGoesOnAtResetAndGivesUpWhenAskedToStop) {
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped" : "reset");
    Parked parked;
    parked.event.Set();
    TaskThread thread;
    ASSERT_TRUE(thread.Start(&Parked::Procedure, &parked));
    // Parked: it neither returns on its own nor before the look interval passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(parked.answer.load(), -1);
    if (stop) {
      thread.Stop();  // the wait ends at once with the stop, not at the next look
      EXPECT_EQ(parked.answer.load(), 0);
    } else {
      parked.event.Reset();
      EXPECT_TRUE(Eventually([&] { return parked.answer.load() != -1; }));
      EXPECT_EQ(parked.answer.load(), 1);
    }
  }
}

}  // namespace
}  // namespace core
