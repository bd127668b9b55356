// The list base of the task lists: uibase::CDUIList holds a list control and finds rows, and
// IListContorlUI<T> adds what the four task lists share (their registration as receivers of
// the main window's notifications and the drawing of a row's common controls).
//
// A row is a ListContainerElement made from the list's row layout; its tag holds its task.
// While the list control is not bound (or no longer part of the window) every operation
// answers its empty value (false, null, 0 or -1).
//
// Threads: rows are drawn from the task operations and from workers' progress notifications,
// on the user-interface thread or a worker's. RenderRowStatus and FillRowProgress hold the
// kit lock (windowkit/kit_types.h) from the row's lookup to its last change, so a row is never
// seen half drawn, and a row the user removes meanwhile is either drawn whole or not found.
// The lists guard their row data with their own locks; take those before the kit lock, never
// inside it.
//
// A list registers itself with the main window's paint manager when it is made and removes
// itself when it goes, so no notification reaches a destroyed list. The main window detaches
// every list (DetachNotifications) before it destroys any, so that no list hears another's
// notification while it is half destroyed.
//
// Tasks and their end: a list owns the tasks of its rows (AdoptTask; the rows may be gone, as
// once the window is destroyed, while the tasks still run). DeleteTasks is the one way a task
// goes: under the list's row lock its row is removed (so no handler finds it any more) and
// the list forgets it; then, outside every lock, its worker is stopped and joined with a bound
// and only then is the task freed, so no worker ever uses a freed task and no handler of a
// notifying worker waits on a lock held by the thread that joins it. Lock order: the task
// queue's, then the row lock, then the kit lock, then a task's own field locks
// (client/core/locked_value.h).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/core/critical_lock.h"
#include "client/core/task.h"
#include "windowkit/uilib.h"

namespace uibase {

class CDUIList : public virtual DuiLib::INotifyUI {
 public:
  CDUIList();
  ~CDUIList() override;

  // Binds the list control (null unbinds).
  void BindList(DuiLib::CListUI* list);
  DuiLib::CListUI* GetList() const;
  // Set, and still the control of that name in its window.
  bool IsListUsable() const;

  bool RemoveItem(DuiLib::CControlUI* row);
  // Stores `task` as the tag of the row at `index`; false outside 0 .. count - 1.
  bool SetItemData(int index, const void* task);
  void* GetItemData(int index) const;
  int GetCount() const;
  // The row (class "ListContainerElementUI") that holds `control`, or null.
  DuiLib::CControlUI* FindRowElement(DuiLib::CControlUI* control) const;
  DuiLib::CControlUI* GetItemByData(const void* task) const;
  // The last row holding `task`, or -1.
  int IndexOfData(const void* task) const;

  void Notify(DuiLib::TNotifyUI&) override {}

  // Leaves the paint manager whose notifications the list receives; once it returns, no call
  // of Notify runs or follows (calls under way on other threads are waited for). A second call
  // does nothing.
  void DetachNotifications();

 protected:
  // Receives `owner`'s notifications from now on (the list base does this when it is made).
  void AttachNotifications(DuiLib::CPaintManagerUI* owner);

  // The row template: parsed once, a new tree for each row.
  DuiLib::CDialogBuilder m_RowBuilder;
  DuiLib::CListUI* m_pList = nullptr;

 private:
  DuiLib::CPaintManagerUI* listManager_ = nullptr;
  std::wstring listName_;
  std::atomic<DuiLib::CPaintManagerUI*> notifying_{nullptr};  // whose notifications it receives
};

// The row's progress ("progressValue", when `percent` is not empty), time ("time") and speed
// ("updateSpeed": "--K/s" at "100%", unchanged for a negative speed, else the speed in whole
// K, M or G per second) of `task`'s row. Nothing when the task has no row.
void FillRowProgress(CDUIList* list, const void* task, const std::wstring& percent,
                     const std::wstring& time, std::int64_t bytesPerSecond);

// The speed text of FillRowProgress for a speed of 0 or more.
std::wstring FormatSpeed(std::int64_t bytesPerSecond);

// Where a task type keeps its state and the text shown when it failed. A task type without
// the fields `state` and `message` specialises this.
template <typename T>
struct RowTaskTraits {
  static int State(const T& task) { return static_cast<int>(task.state); }
  static std::wstring Message(const T& task) { return task.message; }
};

// Draws a row's common controls by its task's state (see the .cpp for the table).
void RenderRowState(CDUIList* list, const void* task, int state, const std::wstring& message);

// Whether some row's task is finished, by the state reader given.
bool AnyRowFinished(const CDUIList* list, int (*stateOf)(const void* task));

}  // namespace uibase

namespace core {

template <typename T>
class IListContorlUI : public uibase::CDUIList {
 public:
  explicit IListContorlUI(DuiLib::CPaintManagerUI* owner) : m_pOwner(owner) {
    AttachNotifications(m_pOwner);
  }
  ~IListContorlUI() override {
    DetachNotifications();
    BindList(nullptr);
  }
  IListContorlUI(const IListContorlUI&) = delete;
  IListContorlUI& operator=(const IListContorlUI&) = delete;

  // The name of the list's control in the main window's layout.
  virtual std::wstring GetListName() const { return std::wstring(); }
  // The common row drawing; lists that replace it call it first.
  virtual void RenderRowStatus(T* task) {
    if (!task) return;
    uibase::RenderRowState(this, task, uibase::RowTaskTraits<T>::State(*task),
                           uibase::RowTaskTraits<T>::Message(*task));
  }
  // "clear" enabled as soon as one row's task is finished.
  virtual void UpdateClearButton() {
    if (!m_pOwner) return;
    DuiLib::CControlUI* clear = m_pOwner->FindControl(L"clear");
    if (!clear) return;
    clear->SetEnabled(uibase::AnyRowFinished(this, &StateOf));
  }

  T* GetTask(int index) const { return static_cast<T*>(GetItemData(index)); }
  DuiLib::CPaintManagerUI* GetOwner() const { return m_pOwner; }

  // The tasks the list owns, in the order it took them (a copy).
  std::vector<T*> OwnedTasks() const {
    ScopedLock hold(m_RowLock);
    return m_Tasks;
  }

 protected:
  static int StateOf(const void* task) {
    return uibase::RowTaskTraits<T>::State(*static_cast<const T*>(task));
  }

  // The list becomes the owner of the task (it has, or is about to get, a row).
  void AdoptTask(T* task) {
    ScopedLock hold(m_RowLock);
    if (task && std::find(m_Tasks.begin(), m_Tasks.end(), task) == m_Tasks.end()) {
      m_Tasks.push_back(task);
    }
  }

  // Deletes tasks the list owns. They must have left the task queue (paused or never queued),
  // so that the queue starts none of them again; call it holding neither the queue's lock nor
  // the row lock. Under the row lock, per task: its row is removed, the list forgets it and
  // `forget` runs (to drop its stored row, say). Then, outside the lock, per task:
  // T::StopWorker() stops its worker and waits for it with a bound, answering whether it has
  // ended; the task is freed then. A task whose worker did not end in time is left allocated,
  // since its thread may still use it. Answers the number of tasks freed.
  int DeleteTasks(const std::vector<T*>& tasks, const std::function<void(T*)>& forget = nullptr) {
    std::vector<T*> gone;
    {
      ScopedLock hold(m_RowLock);
      for (T* task : tasks) {
        auto owned = std::find(m_Tasks.begin(), m_Tasks.end(), task);
        if (owned == m_Tasks.end()) continue;
        m_Tasks.erase(owned);
        if (DuiLib::CControlUI* row = GetItemByData(task)) RemoveItem(row);
        if (forget) forget(task);
        gone.push_back(task);
      }
    }
    int freed = 0;
    for (T* task : gone) {
      if (!task->StopWorker()) continue;
      delete task;
      ++freed;
    }
    return freed;
  }

  // Guards the rows, the tasks the list owns and the list's table writes.
  mutable CriticalLock m_RowLock;
  DuiLib::CPaintManagerUI* m_pOwner;

 private:
  std::vector<T*> m_Tasks;  // owned
};

}  // namespace core
