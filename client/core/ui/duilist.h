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
// (client/core/locked_value.h). A save (SaveRows) holds the row lock, then the database's
// lock (client/core/row_saves.h), then only the locks of a row's own fields.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cwchar>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "client/core/critical_lock.h"
#include "client/core/row_saves.h"
#include "client/core/task.h"
#include "client/core/task_queue.h"
#include "client/core/ui/message_tip.h"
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
  // A new row made from `layout` (parsed at the first row, the template kept), its control
  // `titleControl` showing `title` as text and tooltip, `height` high, at the end of the list:
  // its index, -1 without a usable list. `owner` is the main window's paint manager.
  int AddTitledRow(DuiLib::CPaintManagerUI* owner, const wchar_t* layout, const std::wstring& title,
                   int height, const wchar_t* titleControl = L"title");
  // The task of the row that holds `control` when the row is named `rowName` and its task is
  // one of the list's rows; else null.
  void* TaskOfRowControl(DuiLib::CControlUI* control, const wchar_t* rowName) const;
  // The "ProcessNormal" bar of the task's row takes `percent` (with `onlyShown`, only a bar
  // that is shown).
  void SetRowBar(DuiLib::CPaintManagerUI* owner, const void* task, int percent, bool onlyShown);
  // Whether the tab layout "switch" of `owner` shows the page that holds the list control;
  // also true when there is no "switch" or no bound list control to tell it by.
  bool IsOwnTabShown(DuiLib::CPaintManagerUI* owner) const;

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

// The number a list stored in a text column: its leading decimal digits, 0 for an empty text.
inline long long StoredNumber(const std::wstring& column) {
  return column.empty() ? 0 : std::wcstoll(column.c_str(), nullptr, 10);
}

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
  // The common row drawing, then the list's own (RenderListStatus) on the task's row.
  virtual void RenderRowStatus(T* task) {
    if (!task) return;
    uibase::RenderRowState(this, task, uibase::RowTaskTraits<T>::State(*task),
                           uibase::RowTaskTraits<T>::Message(*task));
    DuiLib::CKitLock lock;
    DuiLib::CControlUI* row = GetItemByData(task);
    DuiLib::CControlUI* status =
        row && m_pOwner ? m_pOwner->FindSubControlByName(row, L"runningStatue") : nullptr;
    if (status) RenderListStatus(task, row, status);
  }
  // "clear" enabled as soon as one row's task is finished.
  virtual void UpdateClearButton() {
    if (DuiLib::CControlUI* clear = ClearButton()) {
      clear->SetEnabled(uibase::AnyRowFinished(this, &StateOf));
    }
  }

  T* GetTask(int index) const { return static_cast<T*>(GetItemData(index)); }
  DuiLib::CPaintManagerUI* GetOwner() const { return m_pOwner; }
  // The main window (to own the list's message boxes and dialogs), a control of its layout,
  // and a sender-less "statistics" notification on it (its statistics thread counts the code).
  win::HWND OwnerWindow() const { return m_pOwner ? m_pOwner->GetPaintWindow() : nullptr; }
  DuiLib::CControlUI* FindOwnerControl(const wchar_t* name) const {
    return m_pOwner ? m_pOwner->FindControl(name) : nullptr;
  }
  void SendStatistics(int code) {
    if (m_pOwner) m_pOwner->SendNotify(nullptr, L"statistics", static_cast<win::WPARAM>(code), 0);
  }
  // The task of the row named `rowName` that holds `control` (a clicked button), or null.
  T* TaskOfControl(DuiLib::CControlUI* control, const wchar_t* rowName) const {
    return static_cast<T*>(TaskOfRowControl(control, rowName));
  }

  // The tab's "clear" (looked up once, by whichever thread draws first); `row` is a row just
  // drawn finished: "clear" is enabled when the row is shown.
  DuiLib::CControlUI* ClearButton() {
    if (!clear_) clear_ = FindOwnerControl(L"clear");
    return clear_;
  }
  void EnableClearFor(DuiLib::CControlUI* row) {
    DuiLib::CControlUI* clear = ClearButton();
    if (clear && row && row->IsVisible()) clear->SetEnabled(true);
  }

  // A task that runs or waits in its queue, and one that has finished.
  static bool IsBusy(const T& task) {
    const int state = uibase::RowTaskTraits<T>::State(task);
    return state == kTaskRunning || state == kTaskWaiting;
  }
  static bool IsFinished(const T& task) {
    return uibase::RowTaskTraits<T>::State(task) == kTaskFinished;
  }
  // The finished tasks the list owns (the "clear" button's).
  std::vector<T*> FinishedTasks() const {
    std::vector<T*> finished;
    for (T* task : OwnedTasks()) {
      if (IsFinished(*task)) finished.push_back(task);
    }
    return finished;
  }
  // The row buttons every list has: "start" queues the task, "pause" pauses it, "deleteitem"
  // has `remove` delete it, a task that has not finished only after the member answered
  // `question` (a box with the picture `icon`) with OK, and while its row is still there. True
  // when `button` was one of them.
  bool HandleRowButton(const std::wstring& button, T* task, TaskQueue<T>& queue,
                       const wchar_t* question, const std::function<void(T*)>& remove,
                       int icon = kTipInfo) {
    if (button == L"start") {
      queue.Enqueue(task);
    } else if (button == L"pause") {
      queue.SetState(task, QueueOp::kPause);
    } else if (button == L"deleteitem") {
      if (!IsFinished(*task) &&
          ShowMessageTip(OwnerWindow(), L"提示", question, 2, icon) != kTipAnswerOk) {
        return true;
      }
      if (IndexOfData(task) >= 0) remove(task);  // still there after the question
    } else {
      return false;
    }
    return true;
  }
  // Shows the tab's empty view `emptyView` (`empty`) or the list and the tab's toolbar
  // controls. The empty views sit beside the tab layout "switch", not inside its pages, so the
  // whole of "switch" gives way to the view while the list is empty. Nothing changes while
  // "switch" shows another tab's page (a list restored at start, say): that tab's own controls
  // stay as they are, and the tab change shows the list's state when its tab comes.
  void ShowListOrEmptyView(bool empty, const wchar_t* emptyView,
                           std::initializer_list<const wchar_t*> toolbar) {
    if (!IsOwnTabShown(m_pOwner)) return;
    if (DuiLib::CControlUI* view = FindOwnerControl(emptyView)) view->SetVisible(empty);
    if (DuiLib::CControlUI* tabs = FindOwnerControl(L"switch")) tabs->SetVisible(!empty);
    for (const wchar_t* name : toolbar) {
      if (DuiLib::CControlUI* control = FindOwnerControl(name)) control->SetVisible(!empty);
    }
  }
  // One task out of `queue` (as paused when it runs or waits), then deleted with its row
  // (DeleteTasks: `forget` under the row lock, `release` once its worker has ended).
  void DeleteTaskOf(TaskQueue<T>& queue, T* task, const std::function<void(T*)>& forget,
                    const std::function<void(T*)>& release = nullptr) {
    if (!task) return;
    if (IsBusy(*task)) queue.SetState(task, QueueOp::kPause);
    DeleteTasks({task}, forget, release);
  }
  // Every task the list owns out of `queue` (those that run or wait as paused), then their
  // rows and the tasks themselves gone (DeleteTasks): the end of the list, or a logout.
  void DeleteAllTasks(TaskQueue<T>& queue, const std::function<void(T*)>& release = nullptr) {
    const std::vector<T*> tasks = OwnedTasks();
    for (T* task : tasks) {
      if (IsBusy(*task)) queue.SetState(task, QueueOp::kPause);
    }
    DeleteTasks(tasks, nullptr, release);
  }

  // The tasks the list owns, in the order it took them (a copy).
  std::vector<T*> OwnedTasks() const {
    ScopedLock hold(m_RowLock);
    return m_Tasks;
  }

 protected:
  static int StateOf(const void* task) {
    return uibase::RowTaskTraits<T>::State(*static_cast<const T*>(task));
  }
  // A list's own drawing of a task's row, after the common one, under the kit lock; `status`
  // is the row's "runningStatue".
  virtual void RenderListStatus(T*, DuiLib::CControlUI* /*row*/, DuiLib::CControlUI* /*status*/) {}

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
  // ended; then `release` frees what the list keeps for it (what its worker may use up to its
  // end), and the task is freed. A task whose worker did not end in time is left allocated
  // with all it uses, since its thread may still use them. Answers the number of tasks freed.
  int DeleteTasks(const std::vector<T*>& tasks, const std::function<void(T*)>& forget = nullptr,
                  const std::function<void(T*)>& release = nullptr) {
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
      if (release) release(task);
      delete task;
      ++freed;
    }
    return freed;
  }

  // One save of the rows (the timer job's): under the row lock, in one SavePass of `db`,
  // `save` stores each row's task through the pass and answers its Store. The first failure
  // ends the save, rolled back (its rows are written again next time). True when every row is
  // stored; also true for an empty list.
  bool SaveRows(LocalDb& db, const std::function<bool(T*, SavePass&)>& save) {
    ScopedLock hold(m_RowLock);
    // The rows' tasks first: the kit lock is never taken while the database's is held.
    std::vector<T*> tasks;
    const int count = GetCount();
    for (int i = 0; i < count; ++i) {
      if (T* task = GetTask(i)) tasks.push_back(task);
    }
    SavePass pass(db);
    for (T* task : tasks) {
      if (!save(task, pass)) return false;
    }
    return pass.Commit();
  }

  // Guards the rows, the tasks the list owns and the list's table writes.
  mutable CriticalLock m_RowLock;
  DuiLib::CPaintManagerUI* m_pOwner;

 private:
  std::vector<T*> m_Tasks;  // owned
  std::atomic<DuiLib::CControlUI*> clear_{nullptr};
};

}  // namespace core
