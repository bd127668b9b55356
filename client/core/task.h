// The task interface: state numbers, the operations through which a queue drives a task, and
// the progress sink of a transfer.
//
// Every queued task class derives from IReceiver and ITask, in this order, and has a field
// `state` holding its TaskState (an int, or std::atomic<int> when other threads read it).
// TaskQueue (client/core/task_queue.h) sets `state` before it calls the operation, so the
// operation sees the new state; every implementation ends by redrawing the task's row.
#pragma once

namespace core {

enum TaskState : int {
  kTaskIdle = 0,     // restored or stopped, not queued (shown as paused)
  kTaskWaiting = 1,  // waiting for a free running place
  kTaskRunning = 2,
  kTaskPaused = 3,         // paused by the user
  kTaskFailed = 4,         // failed; may be retried
  kTaskFailedNoRetry = 5,  // failed without retry
  kTaskFinished = 6,
};

class ITask {
 public:
  virtual ~ITask() = default;
  virtual void Start() = 0;     // entered the running set
  virtual void Wait() = 0;      // entered the waiting set
  virtual void Pause() = 0;     // was paused
  virtual void Fail() = 0;      // failed, with or without retry
  virtual void Complete() = 0;  // finished
  virtual void Idle() = 0;      // was set idle
};

// Told of each progress report of a transfer (client/core/progress.h).
class IReceiver {
 public:
  virtual ~IReceiver() = default;
  virtual void OnProgress(int code, ITask* task) = 0;
};

}  // namespace core
