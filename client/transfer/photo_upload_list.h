// CPhotoUploadList: the controller of the main window's photo tab.
//
// Photos come from the tab's buttons ("selectPhoto", "emptypupload": the multi-select photo
// dialog), the command line's "picurl=" and dropped files, as "|"-separated paths (AddPhotos).
// For each addition the member must be logged in and choose an album (CAlbumSelectDlg); every
// path that no row has yet becomes a PUploadData with a row from "photoupload_item.xml" and is
// queued, with the running limit of the settings (the stored `pmaxupload` + 1; 5 for a stored
// -1; 3 until read). A row shows the file's title, its state ("等待上传", "上传中", "暂停",
// "上传失败" with the failure text as tooltip, "完成"), progress, speed and time left, and
// offers start, pause, delete (asked first unless finished) and, once finished, the photo's
// page on the album host ("progressop": /album/?do=Show&did=<album>#pid=<photo id>).
//
// Table p_upload (made when missing; without it the list stores nothing): localpath
// varchar(256), albumid integer, progress integer, photoidentify varchar(128), username
// varchar(512). One row per photo and member: rows are read, updated and deleted by localpath
// and username together, so one member's list never changes another's rows. The main window's
// timer stores the rows every 2 s (SaveTasks); LoadTasks restores the member's rows at start
// and after a login: rows without a member are taken over by the member who signs in; a row
// whose photo is gone is shown only when it had finished. Restored tasks do not start by
// themselves. Text values go into statements as quoted literals with their quotes doubled.
//
// Threads: task events arrive on the tasks' workers, clicks and AddPhotos on the user-interface
// thread (AddPhotos runs the album dialog modally there), SaveTasks on the timer job's thread,
// and the upload-server configuration (SetPhotoServer, SetFileFilter) on the statistics thread,
// under a lock of its own. The row lock guards rows, tasks and table writes; the queue's lock
// comes before it. A task goes only through DeleteTasks: its row removed under the row lock,
// its worker stopped and joined outside it, then the task freed.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "client/core/local_db.h"
#include "client/core/task_queue.h"
#include "client/core/ui/duilist.h"
#include "client/core/ui/list_controllers.h"
#include "client/transfer/photo_upload_task.h"

namespace transfer {

class CPhotoUploadList : public core::IListContorlUI<PUploadData>,
                         public core::IPhotoUploadList,
                         public IPhotoTaskOwner {
 public:
  static constexpr int kDefaultMaxRunning = 3;
  static constexpr int kRowHeight = 42;

  // `owner`: the main window's paint manager; `database`: null for LocalDb::Instance().
  explicit CPhotoUploadList(DuiLib::CPaintManagerUI* owner, core::LocalDb* database = nullptr);
  // Stops every task (StopAll).
  ~CPhotoUploadList() override;

  // IListContorlUI (and IPhotoTaskOwner's RenderRowStatus)
  std::wstring GetListName() const override { return L"photoupload_list"; }
  void RenderRowStatus(PUploadData* task) override { IListContorlUI::RenderRowStatus(task); }
  void UpdateClearButton() override { IListContorlUI::UpdateClearButton(); }
  void Notify(DuiLib::TNotifyUI& msg) override;

  // IPhotoUploadList
  void BindList(DuiLib::CListUI* list) override { uibase::CDUIList::BindList(list); }
  int GetCount() const override { return uibase::CDUIList::GetCount(); }
  // LoadSettings, the queue's limit, LoadRows and RestoreTasks.
  void LoadTasks() override;
  void AddPhotos(const std::wstring& paths, bool showList) override;
  void SaveTasks() override;
  bool IsIdle() override;
  void ShowEmptyView(bool empty) override;
  void ClearFinished() override;
  void StopAll() override;
  void SetPhotoServer(const core::PhotoServer& server) override;
  void SetFileFilter(const std::wstring& dialogFilter) override;

  // IPhotoTaskOwner
  std::wstring GetFtpHost() override;
  std::wstring GetFtpPort() override;
  int GetSizeLimitMb() override;
  DuiLib::CPaintManagerUI* TaskNotifier() override { return m_pOwner; }

  // Reads `pmaxupload` of the setting table.
  void LoadSettings();
  // The member's stored rows (the table made when missing: none then).
  core::DbRows LoadRows();
  void RestoreTasks(const core::DbRows& rows);
  // A new row showing the title: its index, -1 without a list.
  int AddRow(const std::wstring& title);
  // No row's task has exactly this path (case counts).
  bool IsNewPhoto(const std::wstring& path) const;
  // Takes the task out of the queue (as a pause), then its stored row, its row and the task.
  void DeleteTask(PUploadData* task);
  // The photo's page on the album host.
  static std::wstring PhotoPageUrl(const PUploadData& task);

  int MaxRunning() const { return maxRunning_; }
  bool TableReady() const { return tableReady_; }
  core::TaskQueue<PUploadData>& Queue() { return queue_; }

 private:
  void RenderListStatus(PUploadData* task, DuiLib::CControlUI* row,
                        DuiLib::CControlUI* status) override;
  core::LocalDb& Db() const;
  void OnTaskEvent(DuiLib::TNotifyUI& msg, PUploadData* task);
  void OnRowClick(const std::wstring& name, PUploadData* task);
  std::wstring FileFilter();

  core::TaskQueue<PUploadData> queue_;
  std::atomic<int> maxRunning_{kDefaultMaxRunning};
  std::atomic<bool> tableReady_{true};  // read by the timer job's saves
  core::LocalDb* database_;

  std::mutex configLock_;  // the upload-server configuration, written by the statistics thread
  core::PhotoServer server_;
  std::wstring filter_;
};

}  // namespace transfer
