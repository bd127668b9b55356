// CVideoDownloadList: the controller of the main window's download tab.
//
// The member pastes the address of a play page ("download_ok" with "play_address",
// "emptydownload" with "downAddr", or the command line's "play="); AddByUrl asks the site for
// the video's title and media address and its size, chooses the file (ChooseDownloadTarget),
// makes a VDownloadData and a row from "videodownload_item.xml", and queues the task with the
// running limit (the stored `vmaxdownload` + 1, else 3). Rows show the state, the progress, the
// speed and the time left, and offer start, pause, delete (asked first unless finished), the
// file in its folder ("progressop"), the finished file in the FLV player (a double click) and
// its hand-over to the conversion list ("transform", the notification
// "wm_transform_add_trans_task" with the path). The main window's timer stores the rows in the
// table v_download every 2 s; Init restores them at start, paused (or finished at 100 %).
//
// Table v_download (made when missing): id integer primary key, localpath, remotepath,
// playurl, filename (varchar(256) each), currentprog integer default 0, remotesize "interger"
// default 0 (64-bit both ways). Rows are read, updated and deleted by playurl (the media
// address changes at each resolve); titles and sizes are written by the first insert only.
// Text values go into statements as quoted literals with their single quotes doubled.
//
// Threads: task events ("updateprogress", "error", "success") arrive on the tasks' workers,
// clicks and AddByUrl on the user-interface thread (AddByUrl blocks there for its request and
// its single size probe, together within site.ini [http] ui_exchange_timeout_ms; the worker
// probes again with all its tries), SaveTasks on the timer job's thread. The row lock guards rows,
// tasks and table writes; the queue's lock comes before it. A task goes only through DeleteTasks
// (its row removed under the row lock, its worker joined outside it, then freed).
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "client/core/local_db.h"
#include "client/core/task_queue.h"
#include "client/core/ui/duilist.h"
#include "client/core/ui/list_controllers.h"
#include "client/transfer/video_download_task.h"

namespace transfer {

class CVideoDownloadList : public core::IListContorlUI<VDownloadData>,
                           public core::IVideoDownloadList {
 public:
  static constexpr int kDefaultMaxRunning = 3;
  static constexpr int kRowHeight = 42;

  // `owner`: the main window's paint manager; `database`: null for LocalDb::Instance().
  explicit CVideoDownloadList(DuiLib::CPaintManagerUI* owner, core::LocalDb* database = nullptr);
  // Stops every task (StopAllTasks).
  ~CVideoDownloadList() override;

  // IListContorlUI
  std::wstring GetListName() const override { return L"videodownload_list"; }
  void UpdateClearButton() override { IListContorlUI::UpdateClearButton(); }
  void Notify(DuiLib::TNotifyUI& msg) override;

  // IVideoDownloadList
  void BindList(DuiLib::CListUI* list) override { uibase::CDUIList::BindList(list); }
  int GetCount() const override { return uibase::CDUIList::GetCount(); }
  // LoadSettings, the running limit, the table, the stored rows.
  void Init() override;
  void AddByUrl(const std::wstring& address) override;
  void SaveTasks() override;
  bool IsIdle() override;
  void ShowEmptyView(bool empty) override;
  void ClearFinished() override;

  // Reads `vmaxdownload` and `vdsavepath` of the setting table (made when missing).
  void LoadSettings();
  // The stored rows; the table made when missing (no rows then).
  core::DbRows CreateTable();
  void LoadTasks(const core::DbRows& rows);
  // A new row showing the title: its index, -1 without a list or a title.
  int AddRow(const std::wstring& title);
  // Takes the task out of the queue (as a pause), then its row, its stored row and the task.
  void DeleteTask(VDownloadData* task);
  // Every task out of the queue, then rows and tasks deleted (at the end of the client).
  void StopAllTasks();
  // "抱歉，未找到相关文件,是否重新下载?": OK queues the task again.
  void AskRetryMissingFile(VDownloadData* task);

  int MaxRunning() const { return maxRunning_; }
  const std::wstring& SaveFolder() const { return saveFolder_; }
  bool DatabaseUsable() const { return databaseUsable_; }
  core::TaskQueue<VDownloadData>& Queue() { return taskQueue_; }

 private:
  void RenderListStatus(VDownloadData* task, DuiLib::CControlUI* row,
                        DuiLib::CControlUI* status) override;
  core::LocalDb& Db() const;
  void OnTaskEvent(DuiLib::TNotifyUI& msg, VDownloadData* task);
  void OnRowClick(const std::wstring& name, VDownloadData* task);
  void OnItemActivate(VDownloadData* task);
  void OnAddressFocus(DuiLib::CControlUI* field, bool focused);
  std::vector<std::wstring> TakenPaths() const;

  core::TaskQueue<VDownloadData> taskQueue_;
  int maxRunning_ = kDefaultMaxRunning;
  std::wstring saveFolder_;
  std::atomic<bool> databaseUsable_{true};  // read by the timer job's saves
  core::LocalDb* database_;
};

}  // namespace transfer
