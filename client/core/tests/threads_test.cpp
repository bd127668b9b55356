#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "client/core/task_thread.h"
#include "client/core/timer_job.h"
#include "client/core/worker.h"
#include "platform/message.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace core {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Waits, with a generous bound, until `done` holds.
template <typename Predicate>
bool Eventually(Predicate done) {
  const auto deadline = steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

// A thread body that counts its runs and passes its checks until it is told to stop.
std::atomic<int> g_runs{0};
std::atomic<int> g_steps{0};
win::DWORD CountingBody(void*) {
  ++g_runs;
  while (win::CheckPoint()) {
    ++g_steps;
    win::Sleep(1);
  }
  return 7;
}

TEST(TaskThread, StartKeepsALiveThreadAndResumesASuspendedOne) {
  g_runs = 0;
  TaskThread slot;
  ASSERT_TRUE(slot.Start(&CountingBody, nullptr));
  const win::HANDLE first = slot.handle;
  EXPECT_EQ(slot.running, 1);
  ASSERT_TRUE(Eventually([] { return g_runs == 1; }));

  // The owner suspends the thread: it halts at its next check.
  win::SuspendThread(slot.handle);
  slot.suspended = 1;
  ASSERT_TRUE(Eventually([] {
    const int now = g_steps;
    std::this_thread::sleep_for(milliseconds(20));
    return g_steps == now;
  }));

  ASSERT_TRUE(slot.Start(&CountingBody, nullptr));
  EXPECT_EQ(slot.handle, first);  // no second thread
  EXPECT_EQ(slot.suspended, 0);
  const int halted = g_steps;
  EXPECT_TRUE(Eventually([&] { return g_steps > halted; }));
  EXPECT_EQ(g_runs, 1);

  slot.Stop();
  EXPECT_EQ(slot.handle, nullptr);
  EXPECT_EQ(slot.stopped, 1);
  EXPECT_EQ(slot.running, 0);

  // After the thread has gone, Start makes a new one.
  ASSERT_TRUE(slot.Start(&CountingBody, nullptr));
  EXPECT_TRUE(Eventually([] { return g_runs == 2; }));
  slot.Stop();
}

// A thread that answers each posted message's wParam until WM_QUIT.
std::atomic<int> g_lastPosted{0};
win::DWORD MessageLoopBody(void*) {
  win::MSG msg;
  while (win::GetMessage(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == win::WM_USER + 1) g_lastPosted = static_cast<int>(msg.wParam);
  }
  return 0;
}

TEST(TaskThread, PostMessageReachesTheThreadAndIsDroppedWithoutOne) {
  TaskThread slot;
  slot.PostMessage(win::WM_USER + 1, 5);  // no thread yet: nothing is sent
  EXPECT_EQ(slot.handle, nullptr);
  ASSERT_TRUE(slot.Start(&MessageLoopBody, nullptr));
  // The thread's queue exists from its creation, so a message posted at once is kept.
  slot.PostMessage(win::WM_USER + 1, 42);
  EXPECT_TRUE(Eventually([] { return g_lastPosted == 42; }));
  slot.Stop();  // GetMessage answers WM_QUIT to a thread asked to stop
  EXPECT_EQ(slot.handle, nullptr);
}

// A worker whose job waits at its checks until it is let go or stopped.
class GateWorker : public utility::CWorker {
 public:
  ~GateWorker() override { Stop(); }
  win::DWORD Run() override {
    ++runs;
    while (!finish && win::CheckPoint()) {
      ++steps;
      win::Sleep(1);
    }
    return 0;
  }
  void OnPause() override { ++pauses; }
  void OnResume() override { ++resumes; }
  void OnStop() override { ++stops; }
  std::atomic<int> runs{0}, steps{0}, pauses{0}, resumes{0}, stops{0};
  std::atomic<bool> finish{false};
};

TEST(Worker, PauseTwiceSuspendsOnceAndStartResumes) {
  GateWorker worker;
  ASSERT_TRUE(worker.Start(false));
  ASSERT_TRUE(Eventually([&] { return worker.steps > 0; }));
  worker.Pause();
  worker.Pause();
  EXPECT_EQ(worker.pauses, 2);
  EXPECT_EQ(worker.suspended, 1);
  EXPECT_EQ(worker.running, 0);

  // One Start undoes both Pauses: the thread was suspended once.
  ASSERT_TRUE(worker.Start(false));
  EXPECT_EQ(worker.resumes, 1);
  const int before = worker.steps;
  EXPECT_TRUE(Eventually([&] { return worker.steps > before + 5; }));
  EXPECT_EQ(worker.runs, 1);

  worker.Stop();
  EXPECT_EQ(worker.stops, 1);
  EXPECT_EQ(worker.stopped, 1);
  EXPECT_FALSE(worker.HasThread());
}

TEST(Worker, RunAgainAfterItEnded) {
  GateWorker worker;
  worker.finish = true;
  ASSERT_TRUE(worker.Start(false));
  ASSERT_TRUE(Eventually([&] { return !worker.HasThread(); }));
  ASSERT_TRUE(worker.Start(false));
  EXPECT_TRUE(Eventually([&] { return worker.runs == 2; }));
}

TEST(Worker, CreateSuspendedWaitsForTheNextStart) {
  GateWorker worker;
  ASSERT_TRUE(worker.Start(true));
  EXPECT_EQ(worker.suspended, 1);
  EXPECT_EQ(worker.running, 0);
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(worker.runs, 0);
  ASSERT_TRUE(worker.Start(false));
  EXPECT_TRUE(Eventually([&] { return worker.runs == 1; }));
}

// The thread's end closes its handle while other threads pause and stop the worker: the
// handle is never used after it was closed (ThreadSanitizer and the handle table would see it).
TEST(Worker, EndingThreadRacesWithPauseAndStop) {
  for (int round = 0; round < 50; ++round) {
    GateWorker worker;
    worker.finish = true;
    ASSERT_TRUE(worker.Start(false));
    std::thread pauser([&] { worker.Pause(); });
    std::thread stopper([&] { worker.Stop(); });
    worker.Start(false);
    pauser.join();
    stopper.join();
    worker.Stop();
    EXPECT_FALSE(worker.HasThread());
  }
}

// A gate that a thread body waits at, deaf to stop requests (a step that cannot be cut
// short), until the test opens it.
class Gate {
 public:
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return open_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// What a task's body does: its job (up to `job`), its last report, then its clean-up (up to
// `cleanup`). It counts its runs and how many of it run at once.
struct Probe {
  Gate job, cleanup;
  std::atomic<int> runs{0}, reports{0}, inside{0}, most{0};
};

win::DWORD ProbeBody(void* parameter) {
  auto* probe = static_cast<Probe*>(parameter);
  ++probe->runs;
  const int now = ++probe->inside;
  for (int most = probe->most; now > most && !probe->most.compare_exchange_weak(most, now);) {
  }
  probe->job.Wait();
  TaskThread::Finishing();
  ++probe->reports;
  probe->cleanup.Wait();
  --probe->inside;
  return 0;
}

class ProbeWorker : public utility::CWorker {
 public:
  explicit ProbeWorker(Probe* probe) : probe_(probe) {}
  win::DWORD Run() override { return ProbeBody(probe_); }

 private:
  Probe* probe_;
};

// The two thread slots of the client, driven alike: a task's TaskThread and a CWorker.
class Slot {
 public:
  virtual ~Slot() = default;
  virtual bool Start() = 0;
  virtual void Stop() = 0;
};

class TaskThreadSlot : public Slot {
 public:
  explicit TaskThreadSlot(Probe* probe) : probe_(probe) {}
  bool Start() override { return thread_.Start(&ProbeBody, probe_); }
  void Stop() override { thread_.Stop(); }

 private:
  Probe* probe_;
  TaskThread thread_;
};

class WorkerSlot : public Slot {
 public:
  explicit WorkerSlot(Probe* probe) : worker_(probe) {}
  bool Start() override { return worker_.Start(false); }
  void Stop() override { worker_.Stop(); }

 private:
  ProbeWorker worker_;
};

template <typename Test>
void ForEachSlot(Test test) {
  for (const char* kind : {"TaskThread", "CWorker"}) {
    SCOPED_TRACE(kind);
    auto probe = std::make_unique<Probe>();
    std::unique_ptr<Slot> slot;
    if (kind[0] == 'T') {
      slot = std::make_unique<TaskThreadSlot>(probe.get());
    } else {
      slot = std::make_unique<WorkerSlot>(probe.get());
    }
    test(*probe, slot);
    probe->job.Open();
    probe->cleanup.Open();
    slot.reset();
  }
}

// Stops time out after 50 ms while it lives.
class ShortStopBound {
 public:
  ShortStopBound() : saved_(win::ThreadStopTimeout()) { win::SetThreadStopTimeout(50); }
  ~ShortStopBound() { win::SetThreadStopTimeout(saved_); }

 private:
  win::DWORD saved_;
};

// A Start while the task still does its job lets it go on; a Start after its last report, while
// it only cleans up, runs it once more: the task never keeps a running place without running.
TEST(ThreadSlots, AStartAfterTheLastReportRunsTheTaskAgain) {
  ForEachSlot([](Probe& probe, std::unique_ptr<Slot>& slot) {
    ASSERT_TRUE(slot->Start());
    ASSERT_TRUE(Eventually([&] { return probe.runs == 1; }));
    ASSERT_TRUE(slot->Start());  // resumed mid-job: goes on where it is
    probe.job.Open();
    ASSERT_TRUE(Eventually([&] { return probe.reports == 1; }));
    ASSERT_TRUE(slot->Start());  // the owner saw the report and starts the task again
    probe.cleanup.Open();
    EXPECT_TRUE(Eventually([&] { return probe.reports == 2 && probe.inside == 0; }));
    EXPECT_EQ(probe.runs, 2);
    EXPECT_EQ(probe.most, 1);
  });
}

// A stop whose bounded wait ran out leaves the thread the slot's: no Start runs a second body
// beside it, and once it has ended a Start runs the task again.
TEST(ThreadSlots, AThreadWhoseStopTimedOutIsNotJoinedByASecond) {
  ShortStopBound bound;
  ForEachSlot([](Probe& probe, std::unique_ptr<Slot>& slot) {
    ASSERT_TRUE(slot->Start());
    ASSERT_TRUE(Eventually([&] { return probe.runs == 1; }));
    slot->Stop();  // the body is deaf at its gate: the wait runs out
    EXPECT_FALSE(slot->Start());
    EXPECT_EQ(probe.runs, 1);
    probe.job.Open();
    probe.cleanup.Open();
    ASSERT_TRUE(Eventually([&] { return slot->Start(); }));
    EXPECT_TRUE(Eventually([&] { return probe.runs == 2; }));
    EXPECT_EQ(probe.most, 1);
  });
}

// Destroying a slot whose thread could not be stopped waits for that thread, however long,
// instead of leaving it to write into freed memory.
TEST(ThreadSlots, TheDestructorWaitsForAThreadThatDidNotStop) {
  ShortStopBound bound;
  ForEachSlot([](Probe& probe, std::unique_ptr<Slot>& slot) {
    ASSERT_TRUE(slot->Start());
    ASSERT_TRUE(Eventually([&] { return probe.runs == 1; }));
    slot->Stop();
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
      slot.reset();
      destroyed = true;
    });
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_FALSE(destroyed);  // still waiting for the body
    probe.job.Open();
    probe.cleanup.Open();
    destroyer.join();
    EXPECT_EQ(probe.inside, 0);  // the body had ended before the slot went
  });
}

// A job that records the clock time of each call.
class RecordingJob : public TimerJob {
 public:
  ~RecordingJob() override { Stop(); }
  void OnTimer() override {
    std::lock_guard<std::mutex> lock(mutex);
    times.push_back(win::CurrentClock().Now().count());
  }
  std::vector<long long> Times() {
    std::lock_guard<std::mutex> lock(mutex);
    return times;
  }
  std::size_t Count() { return Times().size(); }
  std::mutex mutex;
  std::vector<long long> times;
};

TEST(TimerJob, FiresTwoSecondsAfterStartThenEveryInterval) {
  for (int interval : {0, 2000}) {
    const long long period = interval ? interval : 1000;
    win::ManualClock clock;
    win::ScopedClock use(clock);
    RecordingJob job;
    job.interval = interval;
    ASSERT_TRUE(job.Start());
    const long long start = clock.Now().count();

    clock.Advance(milliseconds(1999));
    std::this_thread::sleep_for(milliseconds(30));
    EXPECT_EQ(job.Count(), 0u) << interval;
    clock.Advance(milliseconds(1));
    ASSERT_TRUE(Eventually([&] { return job.Count() == 1; })) << interval;
    clock.Advance(milliseconds(period - 1));
    std::this_thread::sleep_for(milliseconds(30));
    EXPECT_EQ(job.Count(), 1u) << interval;
    clock.Advance(milliseconds(1));
    ASSERT_TRUE(Eventually([&] { return job.Count() == 2; })) << interval;
    const auto times = job.Times();
    EXPECT_EQ(times[0] - start, 2000) << interval;
    EXPECT_EQ(times[1] - start, 2000 + period) << interval;
    job.Stop();
  }
}

TEST(TimerJob, StopWakesAnIdleJobAndSecondStartAddsNoThread) {
  win::ManualClock clock;
  win::ScopedClock use(clock);
  RecordingJob job;
  job.interval = 2000;
  ASSERT_TRUE(job.Start());
  ASSERT_TRUE(job.Start());  // already running: nothing new
  clock.Advance(milliseconds(2000));
  ASSERT_TRUE(Eventually([&] { return job.Count() >= 1; }));
  std::this_thread::sleep_for(milliseconds(30));
  EXPECT_EQ(job.Count(), 1u);  // one timer, one thread

  // The thread waits on the stop event as well as the timer, so Stop does not sit out the
  // wait of interval + 100 ms.
  const auto before = steady_clock::now();
  job.Stop();
  EXPECT_LT(steady_clock::now() - before, milliseconds(1000));
  EXPECT_FALSE(job.IsRunning());
  clock.Advance(milliseconds(10000));
  std::this_thread::sleep_for(milliseconds(30));
  EXPECT_EQ(job.Count(), 1u);

  ASSERT_TRUE(job.Start());  // a stopped job starts again
  clock.Advance(milliseconds(2000));
  EXPECT_TRUE(Eventually([&] { return job.Count() == 2; }));
}

// OnTimer busy and deaf to stop requests until the test lets it go.
class BusyJob : public TimerJob {
 public:
  void OnTimer() override {
    std::unique_lock<std::mutex> lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    lock.unlock();
    ++calls;  // the thread's last touch of the job
  }
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool release = false;
  std::atomic<int> calls{0};
};

TEST(TimerJob, StopIsBoundedWhileOnTimerIsBusy) {
  win::ManualClock clock;
  win::ScopedClock use(clock);
  BusyJob job;
  ASSERT_TRUE(job.Start());
  clock.Advance(milliseconds(2000));
  {
    std::unique_lock<std::mutex> lock(job.mutex);
    ASSERT_TRUE(job.changed.wait_for(lock, std::chrono::seconds(20), [&] { return job.entered; }));
  }
  const auto before = steady_clock::now();
  job.Stop();
  const auto took = steady_clock::now() - before;
  EXPECT_GE(took, milliseconds(TimerJob::kStopWaitMs - 50));
  EXPECT_LT(took, milliseconds(TimerJob::kStopWaitMs + 3000));
  EXPECT_FALSE(job.IsRunning());

  // Once OnTimer returns the thread ends by itself and calls nothing more. (The job has to
  // outlive a busy OnTimer, as any object that a thread still uses.)
  {
    std::lock_guard<std::mutex> lock(job.mutex);
    job.release = true;
  }
  job.changed.notify_all();
  ASSERT_TRUE(Eventually([&] { return job.calls == 1; }));
  clock.Advance(milliseconds(5000));
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(job.calls, 1);
}

// A job that stops itself from its OnTimer only asks: it does not wait its bound on itself.
TEST(TimerJob, StopFromItsOwnOnTimerWaitsForNothing) {
  class SelfStoppingJob : public TimerJob {
   public:
    ~SelfStoppingJob() override { Stop(); }
    void OnTimer() override {
      const auto before = steady_clock::now();
      Stop();
      took = steady_clock::now() - before;
      ++calls;
    }
    steady_clock::duration took{};
    std::atomic<int> calls{0};
  };
  win::ManualClock clock;
  win::ScopedClock use(clock);
  SelfStoppingJob job;
  ASSERT_TRUE(job.Start());
  clock.Advance(milliseconds(2000));
  ASSERT_TRUE(Eventually([&] { return job.calls == 1; }));
  EXPECT_LT(job.took, milliseconds(TimerJob::kStopWaitMs / 2));
  EXPECT_FALSE(job.IsRunning());
  clock.Advance(milliseconds(5000));
  std::this_thread::sleep_for(milliseconds(30));
  EXPECT_EQ(job.calls, 1);
  ASSERT_TRUE(job.Start());  // and it can start again
  clock.Advance(milliseconds(2000));
  EXPECT_TRUE(Eventually([&] { return job.calls == 2; }));
}

TEST(TimerJob, DestructorStopsARunningJob) {
  // A job without a Stop of its own: the base destructor ends its thread before it returns.
  class ThreadRecordingJob : public TimerJob {
   public:
    void OnTimer() override {
      *thread = win::GetCurrentThreadId();
      ++*calls;
    }
    std::atomic<win::DWORD>* thread = nullptr;
    std::atomic<int>* calls = nullptr;
  };
  win::ManualClock clock;
  win::ScopedClock use(clock);
  std::atomic<win::DWORD> thread{0};
  std::atomic<int> calls{0};
  {
    ThreadRecordingJob job;
    job.thread = &thread;
    job.calls = &calls;
    ASSERT_TRUE(job.Start());
    clock.Advance(milliseconds(2000));
    ASSERT_TRUE(Eventually([&] { return calls == 1; }));
    EXPECT_TRUE(win::detail::IsThreadAlive(thread));
  }  // the clock stands still: the job's thread is idle while the job goes
  EXPECT_FALSE(win::detail::IsThreadAlive(thread));
  clock.Advance(milliseconds(5000));
  std::this_thread::sleep_for(milliseconds(30));
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace core
