// TaskQueue: runs at most a given number of tasks at a time, the rest wait first in first out.
//
// T is a task type with the ITask operations and a `state` field (client/core/task.h). The
// queue does not own its tasks: the list that shows them creates and deletes them.
//
// Every operation holds the queue's lock from start to end and calls the tasks' operations
// while it holds it. Those redraw rows through their list, which takes the list's own lock:
// the order is always queue lock first, list lock second, so code that holds a list's lock
// must not call into its queue. The lock is recursive, so a task operation may call back into
// the queue on the same thread.
//
// SetState takes a QueueOp, a numbering of its own beside TaskState (its 3 is finished where
// TaskState's 3 is paused), so the compiler refuses a TaskState in its place. Each op takes the
// task out of both the running and the waiting set before it applies, so a task that ends
// after it was moved to waiting is never started again. A value outside the five ops leaves the
// task where it is. Every SetState then fills free running places from the waiting set.
#pragma once

#include <algorithm>
#include <vector>

#include "client/core/critical_lock.h"
#include "client/core/task.h"

namespace core {

// The state changes a list reports to its queue.
enum class QueueOp : int {
  kIdle = 0,         // set idle (restored, not queued)
  kFail = 1,         // failed; may be retried
  kFailNoRetry = 2,  // failed without retry
  kComplete = 3,     // finished
  kPause = 4,        // paused by the user, or stopped with all tasks
};

template <typename T>
class TaskQueue {
 public:
  TaskQueue() = default;
  // Forgets the tasks without deleting them.
  ~TaskQueue() {
    ScopedLock hold(lock_);
    running_.clear();
    waiting_.clear();
  }
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  // Changes the limit; the newest running tasks go back to the end of the waiting set, or
  // waiting tasks start in their order.
  void SetMaxRunning(unsigned max) {
    ScopedLock hold(lock_);
    maxRunning_ = max;
    if (running_.size() > maxRunning_) {
      while (running_.size() > maxRunning_) {
        T* task = running_.back();
        running_.pop_back();
        waiting_.push_back(task);
        task->state = kTaskWaiting;
        task->Wait();
      }
    } else {
      Fill();
    }
  }

  // Starts the task when a place is free, else makes it wait. A task that already runs or
  // waits stays as it is. False only for a null task.
  bool Enqueue(T* task) {
    if (!task) return false;
    ScopedLock hold(lock_);
    if (Contains(running_, task) || Contains(waiting_, task)) return true;
    if (running_.size() < maxRunning_) {
      running_.push_back(task);
      task->state = kTaskRunning;
      task->Start();
    } else {
      waiting_.push_back(task);
      task->state = kTaskWaiting;
      task->Wait();
    }
    return true;
  }

  // Applies a state change reported for a task, then fills free places.
  void SetState(T* task, QueueOp op) {
    if (!task) return;
    ScopedLock hold(lock_);
    switch (op) {
      case QueueOp::kIdle:
        Apply(task, kTaskIdle, &T::Idle);
        break;
      case QueueOp::kFail:
        Apply(task, kTaskFailed, &T::Fail);
        break;
      case QueueOp::kFailNoRetry:
        Apply(task, kTaskFailedNoRetry, &T::Fail);
        break;
      case QueueOp::kComplete:
        Apply(task, kTaskFinished, &T::Complete);
        break;
      case QueueOp::kPause:
        Apply(task, kTaskPaused, &T::Pause);
        break;
    }
    Fill();
  }

  unsigned MaxRunning() {
    ScopedLock hold(lock_);
    return maxRunning_;
  }
  std::vector<T*> Running() {
    ScopedLock hold(lock_);
    return running_;
  }
  std::vector<T*> Waiting() {
    ScopedLock hold(lock_);
    return waiting_;
  }
  // Nothing runs and nothing waits.
  bool Idle() {
    ScopedLock hold(lock_);
    return running_.empty() && waiting_.empty();
  }

 private:
  static bool Contains(const std::vector<T*>& set, T* task) {
    return std::find(set.begin(), set.end(), task) != set.end();
  }
  static void Remove(std::vector<T*>& set, T* task) {
    set.erase(std::remove(set.begin(), set.end(), task), set.end());
  }
  void Apply(T* task, TaskState state, void (T::*operation)()) {
    Remove(running_, task);
    Remove(waiting_, task);
    task->state = state;
    (task->*operation)();
  }
  void Fill() {
    while (running_.size() < maxRunning_ && !waiting_.empty()) {
      // The task leaves the waiting set before Start: a call back into the queue from
      // inside Start then neither finds it waiting nor starts it a second time.
      T* task = waiting_.front();
      waiting_.erase(waiting_.begin());
      running_.push_back(task);
      task->state = kTaskRunning;
      task->Start();
    }
  }

  std::vector<T*> running_;  // in the order the tasks were started
  std::vector<T*> waiting_;  // first in first out
  CriticalLock lock_;
  unsigned maxRunning_ = 1;
};

}  // namespace core
