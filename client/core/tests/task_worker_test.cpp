// TaskWorker: a Start while the worker parks keeps it, a Start in its tail runs the job again,
// a Start after its end waits for it and starts a new thread, Stop joins.
#include "client/core/task_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sync.h"
#include "platform/thread.h"

namespace core {
namespace {

using std::chrono::milliseconds;

template <typename Predicate>
bool Eventually(Predicate done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

// A job whose steps the test lets through one by one: the loop parks until `go`, the tail
// waits for `tail` (both manual-reset events), and every step is written down.
struct Job {
  TaskWorker worker;
  win::HANDLE go = win::CreateEvent(nullptr, win::TRUE, win::FALSE, nullptr);
  win::HANDLE tail = win::CreateEvent(nullptr, win::TRUE, win::FALSE, nullptr);
  std::atomic<int> runs{0};
  std::atomic<bool> inTail{false};
  std::atomic<bool> ended{false};
  std::mutex mutex;
  std::vector<std::string> steps;
  std::vector<win::DWORD> threads;

  ~Job() {
    worker.Stop();
    win::CloseHandle(go);
    win::CloseHandle(tail);
  }
  void Step(const std::string& what) {
    std::lock_guard<std::mutex> hold(mutex);
    steps.push_back(what);
  }
  static win::DWORD Body(void* p) {
    auto* job = static_cast<Job*>(p);
    {
      std::lock_guard<std::mutex> hold(job->mutex);
      job->threads.push_back(win::GetCurrentThreadId());
    }
    do {
      job->Step("loop");  // before the count, which the test waits on before it reads the steps
      ++job->runs;
      if (win::WaitForSingleObject(job->go, win::INFINITE) != win::WAIT_OBJECT_0) return 1;
      if (!win::CheckPoint()) return 1;  // a suspended worker halts here
      win::ResetEvent(job->go);
      job->worker.EnterTail();
      job->inTail = true;
      job->Step("tail");
      if (win::WaitForSingleObject(job->tail, win::INFINITE) != win::WAIT_OBJECT_0) return 1;
      if (!win::CheckPoint()) return 1;  // ... and here
      win::ResetEvent(job->tail);
      job->inTail = false;
    } while (job->worker.Finish());
    job->Step("end");
    job->ended = true;
    std::this_thread::sleep_for(milliseconds(30));  // slow to return: a Start must wait
    return 0;
  }
  bool Start() { return worker.Start(&Job::Body, this); }
};

TEST(TaskWorker, StartWhileParkedKeepsTheThread) {
  Job job;
  ASSERT_TRUE(job.Start());
  ASSERT_TRUE(Eventually([&] { return job.runs == 1; }));
  const win::DWORD id = job.worker.ThreadId();
  EXPECT_TRUE(job.Start());
  EXPECT_TRUE(job.Start());
  EXPECT_EQ(job.worker.ThreadId(), id);
  EXPECT_EQ(job.runs, 1);
}

TEST(TaskWorker, StartInTheTailRunsTheJobAgain) {
  Job job;
  ASSERT_TRUE(job.Start());
  win::SetEvent(job.go);
  ASSERT_TRUE(Eventually([&] { return job.inTail.load(); }));
  EXPECT_TRUE(job.Start());  // the worker is past its last look at the pause state
  win::SetEvent(job.tail);
  ASSERT_TRUE(Eventually([&] { return job.runs == 2; }));
  win::SetEvent(job.go);
  ASSERT_TRUE(Eventually([&] { return job.inTail.load(); }));
  win::SetEvent(job.tail);  // no Start this time: the worker ends
  ASSERT_TRUE(Eventually([&] { return job.ended.load(); }));
  std::lock_guard<std::mutex> hold(job.mutex);
  EXPECT_EQ(job.steps, (std::vector<std::string>{"loop", "tail", "loop", "tail", "end"}));
  EXPECT_EQ(job.threads.size(), 1u);
}

TEST(TaskWorker, StartAfterTheEndWaitsForItAndStartsANewThread) {
  Job job;
  ASSERT_TRUE(job.Start());
  win::SetEvent(job.go);
  win::SetEvent(job.tail);
  ASSERT_TRUE(Eventually([&] { return job.ended.load(); }));
  ASSERT_TRUE(job.worker.Alive());  // still returning
  job.ended = false;
  win::ResetEvent(job.go);
  EXPECT_TRUE(job.Start());
  ASSERT_TRUE(Eventually([&] { return job.runs == 2; }));
  std::lock_guard<std::mutex> hold(job.mutex);
  ASSERT_EQ(job.threads.size(), 2u);
  EXPECT_NE(job.threads[0], job.threads[1]);
  EXPECT_FALSE(win::detail::IsThreadAlive(job.threads[0]));  // the first had gone
  EXPECT_EQ(job.steps, (std::vector<std::string>{"loop", "tail", "end", "loop"}));
}

// A worker halted by Suspend goes on at the next Start, in its loop and in its tail (where the
// Start also runs the job again).
TEST(TaskWorker, ASuspendedWorkerGoesOnAtTheNextStart) {
  Job job;
  ASSERT_TRUE(job.Start());
  ASSERT_TRUE(Eventually([&] { return job.runs == 1; }));
  job.worker.Suspend();
  win::SetEvent(job.go);
  EXPECT_TRUE(job.Start());
  ASSERT_TRUE(Eventually([&] { return job.inTail.load(); }));
  job.worker.Suspend();
  job.worker.Suspend();  // halted once
  win::SetEvent(job.tail);
  EXPECT_TRUE(job.Start());
  ASSERT_TRUE(Eventually([&] { return job.runs == 2; }));
  std::lock_guard<std::mutex> hold(job.mutex);
  EXPECT_EQ(job.threads.size(), 1u);
}

TEST(TaskWorker, StopJoinsAParkedOrTailingWorker) {
  for (bool tail : {false, true}) {
    SCOPED_TRACE(tail ? "in the tail" : "parked");
    Job job;
    ASSERT_TRUE(job.Start());
    ASSERT_TRUE(Eventually([&] { return job.runs == 1; }));
    if (tail) {
      win::SetEvent(job.go);
      ASSERT_TRUE(Eventually([&] { return job.inTail.load(); }));
      job.Start();  // a Start that came too late is not run after a stop
    }
    EXPECT_TRUE(job.worker.Stop());
    EXPECT_FALSE(job.worker.Alive());
    EXPECT_EQ(job.worker.ThreadId(), 0u);
    EXPECT_EQ(job.runs, 1);
  }
  TaskWorker idle;
  EXPECT_TRUE(idle.Stop());
}

}  // namespace
}  // namespace core
