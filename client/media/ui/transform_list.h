// CVideoTransformList: the controller of the main window's conversion tab.
//
// The member adds local videos (the add dialog, files dropped on the tab, or a finished
// download handed over by the download list: "wm_transform_add_trans_task" with the path in
// lParam), chooses a format and a size once in the preset dialog (CTransformSelectDlg) unless
// a remembered choice exists, and the list makes one VTransformData and one row of
// "videotransform_item.xml" per file. It schedules the tasks itself, one at a time in the order
// of their rows: a finished, failed or paused task lets the waiting task of the topmost row
// start. Rows offer start, retry, continue, pause, delete (asked first unless finished), the
// output in its folder ("progressop") and, on a double click of a finished row, the output in
// the FLV player (the program folder's Reelvia, started with the output path as one argument).
// The main window's timer stores the rows (each task its row of v_transform) every 2 s; Init
// restores them at start in the table's order, finished (phase 4) or paused, none started.
//
// Output names: folder, separator, the source's file title, ".", the format key. Paths are
// kept normalised ('\' read as '/', no doubled separators), so a download's path and a dialog's
// find the same collision. When the target exists, is the source itself or is another row's
// output, the first free "title(n).ext" is taken, so no conversion overwrites a file.
//
// Deleting or replacing a task stops it first (its tool ends, a paused worker included) and
// frees it only once its worker has ended (DeleteTasks of the list base, bounded); the list's
// destruction waits for every worker without limit.
//
// Threads: the task notifications arrive on the tasks' workers and are handled there; clicks,
// drops and dialogs on the user-interface thread; SaveTasks on the timer job's thread;
// UpdateRowProgress on the tool runner's reader thread. The row lock (the base's) guards rows,
// tasks and the table; the scheduler lock the waiting and running tasks; the row lock comes
// before the scheduler lock, both before the kit lock.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "client/core/critical_lock.h"
#include "client/core/local_db.h"
#include "client/core/ui/duilist.h"
#include "client/core/ui/list_controllers.h"
#include "client/media/transform_task.h"

// The list base reads a conversion task's failure text under the task's lock: the task's
// notification handlers write it on the workers' threads.
namespace uibase {
template <>
struct RowTaskTraits<media::VTransformData> {
  static int State(const media::VTransformData& task) { return task.state; }
  static std::wstring Message(const media::VTransformData& task) {
    core::ScopedLock hold(const_cast<core::CriticalLock&>(task.lock));
    return task.message;
  }
};
}  // namespace uibase

namespace media {

class CVideoTransformList : public core::IListContorlUI<VTransformData>,
                            public core::IVideoTransformList,
                            public ITransformTaskOwner {
 public:
  static constexpr int kRowHeight = 42;
  static constexpr int kMaxRunning = 1;

  // `owner`: the main window's paint manager; `database`: null for LocalDb::Instance().
  explicit CVideoTransformList(DuiLib::CPaintManagerUI* owner, core::LocalDb* database = nullptr);
  // Stops every task, waits for each worker and frees the tasks.
  ~CVideoTransformList() override;

  // IListContorlUI
  std::wstring GetListName() const override { return L"videotransform_list"; }
  void Notify(DuiLib::TNotifyUI& msg) override;

  // IVideoTransformList
  void BindList(DuiLib::CListUI* list) override { uibase::CDUIList::BindList(list); }
  int GetCount() const override { return uibase::CDUIList::GetCount(); }
  // The presets (GetServerConvert), the table, the stored rows.
  void Init() override;
  // Paths each followed by "|"; empty: the add dialog.
  void AddFilesFromDialog(const std::wstring& paths) override;
  void SaveTasks() override { StoreRows(); }
  bool IsIdle() override;
  void ShowEmptyView(bool empty) override;
  void ClearFinished() override;
  void UpdateClearButton() override { IListContorlUI::UpdateClearButton(); }

  // ITransformTaskOwner
  DuiLib::CPaintManagerUI* NotifyManager() override { return m_pOwner; }
  void UpdateRowProgress(VTransformData* task) override;

  // The stored rows into `rows`: true when the table exists and holds some; the table is made
  // when missing (no rows then; the list stores nothing when that fails).
  bool CreateTable(core::DbRows* rows);
  void LoadTasks(const core::DbRows& rows);
  // Every row's task stores its row, all in one save (SaveRows); false when the table is
  // unusable or the save failed (rolled back, written again next time).
  bool StoreRows();
  // A finished download's file (asked first when it is listed), then the conversion tab shown.
  void AddDownloadedFile(const std::wstring& path);
  // A new row showing the source's file title: its index, -1 without a list or a path.
  int AddRow(const std::wstring& path);

  void StartOrQueue(VTransformData* task);
  void OnTaskFinished(VTransformData* task);
  void RemoveFromWaiting(VTransformData* task);
  // Both tasks of this list, and a's row above b's.
  bool CompareRowOrder(VTransformData* a, VTransformData* b) const;

  // No row's task has exactly this source path.
  bool IsNewPath(const std::wstring& path) const;
  // The task of the last row with exactly this source path, or null.
  VTransformData* FindTaskByPath(const std::wstring& path) const;

  // '\' as '/', and no doubled separators.
  static std::wstring NormalizePath(const std::wstring& path);
  // The output of `source` in `folder` (joined by `separator` unless the folder ends with
  // one) with the extension of `formatItem` ("$fmp4" gives "mp4"), normalised; "title(n).ext"
  // with the first free n when the name exists, is the source or is another row's output.
  std::wstring ChooseOutputPath(const std::wstring& folder, const std::wstring& source,
                                const std::wstring& formatItem, wchar_t separator) const;

  bool DatabaseUsable() const { return databaseUsable_; }
  std::vector<VTransformData*> Waiting() const;
  std::vector<VTransformData*> Running() const;

 protected:
  void RenderListStatus(VTransformData* task, DuiLib::CControlUI* row,
                        DuiLib::CControlUI* status) override;

 private:
  core::LocalDb& Db() const;
  // The parameter list, format item and size item of an addition (the stored choice or the
  // preset dialog), stored as the new defaults; false when the member cancelled.
  bool ChooseParams(std::wstring* params, std::wstring* formatItem, std::wstring* folder);
  // Out of the scheduling, then its row, its stored row and the task (stopped first).
  void ReplaceTask(VTransformData* task);
  void DeleteTask(VTransformData* task);
  // A new task of `source` with its row, started or queued.
  void AddTask(const std::wstring& source, const std::wstring& output, const std::wstring& params);
  void OnTaskNotify(const std::wstring& type, win::WPARAM wParam, VTransformData* task);
  void OnRowClick(const std::wstring& name, VTransformData* task);
  void OpenOutput(VTransformData* task);
  void PlayOutput(VTransformData* task);
  // "抱歉，未找到相关文件,是否重新转换?": OK converts again.
  void AskConvertAgain(VTransformData* task);
  // Sets the state of a task that left the scheduling and redraws its row.
  void EndTask(VTransformData* task, int state, const std::wstring* message);

  std::vector<VTransformData*> waiting_;
  std::vector<VTransformData*> running_;
  mutable core::CriticalLock schedulerLock_;
  std::atomic<bool> databaseUsable_{true};
  core::LocalDb* database_;
  DuiLib::CControlUI* tabOption_ = nullptr;  // "videotranform", looked up once
};

}  // namespace media
