#include "client/core/task_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace core {
namespace {

// A task that logs each operation as "<name><op><state seen>".
struct FakeTask : IReceiver, ITask {
  FakeTask(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
  void OnProgress(int, ITask*) override {}
  void Start() override {
    Record("start");
    if (onStart) onStart();
  }
  void Wait() override { Record("wait"); }
  void Pause() override { Record("pause"); }
  void Fail() override { Record("fail"); }
  void Complete() override { Record("complete"); }
  void Idle() override { Record("idle"); }
  void Record(const char* op) {
    if (log) log->push_back(name + ":" + op + ":" + std::to_string(state.load()));
  }
  std::string name;
  std::vector<std::string>* log;
  std::atomic<int> state{kTaskPaused};
  std::function<void()> onStart;  // runs inside Start, under the queue's lock
};

class TaskQueueTest : public ::testing::Test {
 protected:
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(log_);
    return out;
  }
  using Names = std::vector<std::string>;
  static Names NamesOf(const std::vector<FakeTask*>& tasks) {
    Names names;
    for (FakeTask* t : tasks) names.push_back(t->name);
    return names;
  }
  std::vector<std::string> log_;
  FakeTask a_{"A", &log_}, b_{"B", &log_}, c_{"C", &log_}, d_{"D", &log_};
  TaskQueue<FakeTask> queue_;
};

TEST_F(TaskQueueTest, FinishingTheRunningTaskStartsTheWaitingOne) {
  EXPECT_EQ(queue_.MaxRunning(), 1u);
  EXPECT_FALSE(queue_.Enqueue(nullptr));
  EXPECT_TRUE(queue_.Enqueue(&a_));
  EXPECT_TRUE(queue_.Enqueue(&b_));
  EXPECT_EQ(Take(), (Names{"A:start:2", "B:wait:1"}));
  queue_.SetState(&a_, QueueOp::kComplete);
  EXPECT_EQ(Take(), (Names{"A:complete:6", "B:start:2"}));
  EXPECT_EQ(NamesOf(queue_.Running()), Names{"B"});
  EXPECT_TRUE(queue_.Waiting().empty());
}

// The ops keep the numbers the lists store and log, and a TaskState (whose 3 is paused where
// the op 3 is finished) is refused in their place.
template <typename Op, typename = void>
struct SetStateTakes : std::false_type {};
template <typename Op>
struct SetStateTakes<Op, std::void_t<decltype(std::declval<TaskQueue<FakeTask>&>().SetState(
                             std::declval<FakeTask*>(), std::declval<Op>()))>> : std::true_type {};
static_assert(SetStateTakes<QueueOp>::value);
static_assert(!SetStateTakes<TaskState>::value, "a TaskState must not pass for a queue op");
static_assert(!SetStateTakes<int>::value, "a plain number must not pass for a queue op");
static_assert(static_cast<int>(QueueOp::kIdle) == 0 && static_cast<int>(QueueOp::kFail) == 1 &&
              static_cast<int>(QueueOp::kFailNoRetry) == 2 &&
              static_cast<int>(QueueOp::kComplete) == 3 && static_cast<int>(QueueOp::kPause) == 4);

TEST_F(TaskQueueTest, EachOpSetsItsStateAndCallsItsOperation) {
  const struct {
    QueueOp op;
    const char* entry;
  } cases[] = {{QueueOp::kIdle, "A:idle:0"},
               {QueueOp::kFail, "A:fail:4"},
               {QueueOp::kFailNoRetry, "A:fail:5"},
               {QueueOp::kComplete, "A:complete:6"},
               {QueueOp::kPause, "A:pause:3"}};
  for (const auto& c : cases) {
    queue_.Enqueue(&a_);
    Take();
    queue_.SetState(&a_, c.op);
    EXPECT_EQ(Take(), Names{c.entry}) << c.entry;
    EXPECT_TRUE(queue_.Running().empty()) << c.entry;
  }
}

TEST_F(TaskQueueTest, LoweringTheLimitMovesTheNewestRunningTasksBackToWaiting) {
  queue_.SetMaxRunning(3);
  for (FakeTask* t : {&a_, &b_, &c_, &d_}) queue_.Enqueue(t);
  Take();
  queue_.SetMaxRunning(1);
  EXPECT_EQ(Take(), (Names{"C:wait:1", "B:wait:1"}));
  EXPECT_EQ(NamesOf(queue_.Running()), Names{"A"});
  EXPECT_EQ(NamesOf(queue_.Waiting()), (Names{"D", "C", "B"}));

  // Raising it starts waiting tasks in their queue order.
  queue_.SetMaxRunning(3);
  EXPECT_EQ(Take(), (Names{"D:start:2", "C:start:2"}));
  EXPECT_EQ(NamesOf(queue_.Waiting()), Names{"B"});
}

TEST_F(TaskQueueTest, PausingAWaitingTaskKeepsItFromStarting) {
  queue_.Enqueue(&a_);
  queue_.Enqueue(&b_);
  queue_.SetState(&b_, QueueOp::kPause);
  Take();
  queue_.SetState(&a_, QueueOp::kComplete);
  EXPECT_EQ(Take(), Names{"A:complete:6"});
  EXPECT_TRUE(queue_.Running().empty());
}

// A task moved back to waiting by a lower limit that then finishes or fails (its worker was
// still busy) leaves the waiting set as well, so it is never started again.
TEST_F(TaskQueueTest, TaskEndingAfterItWasMovedToWaitingIsNotStartedAgain) {
  for (QueueOp op : {QueueOp::kFail, QueueOp::kFailNoRetry, QueueOp::kComplete}) {
    queue_.SetMaxRunning(2);
    queue_.Enqueue(&a_);
    queue_.Enqueue(&b_);
    queue_.SetMaxRunning(1);  // B goes back to waiting
    Take();
    queue_.SetState(&b_, op);
    queue_.SetState(&a_, QueueOp::kComplete);  // frees the place B would have taken
    const Names log = Take();
    for (const std::string& entry : log) EXPECT_NE(entry, "B:start:2") << static_cast<int>(op);
    EXPECT_TRUE(queue_.Waiting().empty()) << static_cast<int>(op);
  }
}

// A task started from the waiting set that calls back into the queue from its Start (here it
// ends another running task) is started once, and the place that frees goes to the next one.
TEST_F(TaskQueueTest, CallBackFromStartStartsEachTaskOnce) {
  queue_.SetMaxRunning(2);
  for (FakeTask* t : {&a_, &c_, &b_, &d_}) queue_.Enqueue(t);
  b_.onStart = [this] { queue_.SetState(&c_, QueueOp::kComplete); };
  Take();
  queue_.SetState(&a_, QueueOp::kComplete);
  EXPECT_EQ(Take(), (Names{"A:complete:6", "B:start:2", "C:complete:6", "D:start:2"}));
  EXPECT_EQ(NamesOf(queue_.Running()), (Names{"B", "D"}));
  EXPECT_TRUE(queue_.Waiting().empty());
}

TEST_F(TaskQueueTest, OtherOpsLeaveTheTaskWhereItIsAndOnlyFill) {
  queue_.Enqueue(&a_);
  queue_.Enqueue(&b_);
  Take();
  queue_.SetState(&a_, static_cast<QueueOp>(5));
  queue_.SetState(&a_, static_cast<QueueOp>(-1));
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(a_.state, kTaskRunning);
  EXPECT_EQ(NamesOf(queue_.Running()), Names{"A"});
  EXPECT_EQ(NamesOf(queue_.Waiting()), Names{"B"});
}

TEST_F(TaskQueueTest, EnqueueOfAQueuedTaskChangesNothing) {
  queue_.Enqueue(&a_);
  queue_.Enqueue(&b_);
  Take();
  queue_.Enqueue(&a_);
  queue_.Enqueue(&b_);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(NamesOf(queue_.Waiting()), Names{"B"});
  EXPECT_EQ(b_.state, kTaskWaiting);
}

// Workers report ends while the user-interface thread queues and pauses: every Start, which
// runs under the queue's lock, sees at most the limit running and the task there once.
TEST(TaskQueue, ConcurrentCallersKeepTheLimit) {
  struct CheckingTask : ITask {
    void Start() override {
      const auto running = queue->Running();
      if (running.size() > 3 || std::count(running.begin(), running.end(), this) != 1) ++*faults;
    }
    void Wait() override {}
    void Pause() override {}
    void Fail() override {}
    void Complete() override {}
    void Idle() override {}
    TaskQueue<CheckingTask>* queue = nullptr;
    std::atomic<int>* faults = nullptr;
    std::atomic<int> state{0};
  };
  TaskQueue<CheckingTask> queue;
  queue.SetMaxRunning(3);
  std::atomic<int> faults{0};
  std::vector<CheckingTask> tasks(12);
  for (auto& t : tasks) {
    t.queue = &queue;
    t.faults = &faults;
  }
  std::vector<std::thread> threads;
  for (int w = 0; w < 4; ++w) {
    threads.emplace_back([&, w] {
      for (int round = 0; round < 300; ++round) {
        CheckingTask& t = tasks[(w * 5 + round * 7) % tasks.size()];
        if (round % 3 == 0) {
          queue.Enqueue(&t);
        } else {
          queue.SetState(&t, static_cast<QueueOp>(round % 6));
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  for (auto& t : tasks) queue.SetState(&t, QueueOp::kPause);
  EXPECT_EQ(faults, 0);
  EXPECT_TRUE(queue.Running().empty());
  EXPECT_TRUE(queue.Waiting().empty());
}

}  // namespace
}  // namespace core
