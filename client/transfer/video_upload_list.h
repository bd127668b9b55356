// CVideoUploadList: the controller of the main window's video upload tab.
//
// One row of "videoupload_list" per local video file, built from "videoupload_item.xml", and
// one VUploadData task per row (video_upload_task.h), queued in the list's TaskQueue with the
// running limit of the settings (`vmaxupload` + 1). Files come from the command line's
// "UpFile=", dropped files and the add dialog ("select", "emptyvupload"); adding asks for the
// login first (core::EnsureLogin). A row shows the task's state, the phase of its run ("测试网络",
// "校验MD5", "正在上传"), percent, speed and time left, and offers start ("start", "continue",
// "retry"), pause and delete (asked first unless finished). Each row carries the video
// information form (video_info_form.h: title, introduction, tags, channel, privacy), which
// opens by "writeInfo"/"NwriteInfo", by itself when an upload finishes with its information
// incomplete, and on the first row left after "clear". The information reaches the site once
// the video has an id (PostVideoInfo); before that a save stores it with the row. A finished
// row's title opens the member's videos on the site.
//
// Table v_upload (one row per file and member, made when missing):
//   id integer primary key, localpath, remotepath, remotepic, transout varchar(256), vid
//   integer, titlename, introduce varchar(256), tagone ... tagfive varchar(11), channel
//   integer default 0, transtype integer, hostid integer (written as text), username
//   varchar(512), upload_time_use integer default 0, begin_upload_time integer, and secret int
//   (added when a row read back has 19 columns; the two before it are added by
//   EnsureUploadColumns to a table of an older version).
// AddFile inserts the member's row, the main window's timer rewrites it every 2 s (SaveTasks),
// Init and Reload restore the member's rows in the order they were added, never started
// (paused, or finished with a video id). A row is keyed by its local path and the member id.
// `remotepath` holds the upload's address without the FTP account; a restore adds site.ini's
// account back. Text values go into statements as quoted literals, single quotes doubled.
//
// Threads: clicks, form events, AddFiles, Init and Reload come on the user-interface thread;
// task events ("updateprogress", "process_error", "process_error_noretry", "success") and the
// task's calls (SetUploadStatusText, SetRunningStatus, SaveUploadRecord, PostVideoInfo) on the
// task's worker or speed-test thread; SaveTasks on the timer job's thread; the configuration
// setters on the statistics thread. Locks, in order: the queue's, the row lock (rows, tasks,
// table writes, `lastUsed`), the kit lock, the information lock (every task's UploadVideoInfo
// record and channel code), a task's field locks. A task goes only through DeleteTasks: its
// row removed under the row lock, its worker joined outside every lock, then its buffers, its
// record and the task freed.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "client/core/critical_lock.h"
#include "client/core/local_db.h"
#include "client/core/locked_value.h"
#include "client/core/task_queue.h"
#include "client/core/ui/duilist.h"
#include "client/core/ui/list_controllers.h"
#include "client/core/ui/shell_menu.h"
#include "client/transfer/video_info_form.h"
#include "client/transfer/video_upload_task.h"

namespace transfer {

class CVideoUploadList : public core::IListContorlUI<VUploadData>,
                         public core::IVideoUploadList,
                         public VideoUploadOwner {
 public:
  static constexpr int kRowHeight = 42;
  static constexpr int kOpenRowHeight = 282;
  // The units of the add dialog's filter (display name, NUL, patterns, NUL, NUL).
  static constexpr std::size_t kFileFilterUnits = 512;
  static constexpr std::int64_t kSpeedTestSecondsAtStart = 10;

  // `owner`: the main window's paint manager; `database`: null for LocalDb::Instance().
  explicit CVideoUploadList(DuiLib::CPaintManagerUI* owner, core::LocalDb* database = nullptr);
  // Stops and deletes every task, removes the rows, the menu and the blink threads.
  ~CVideoUploadList() override;

  // IListContorlUI (and VideoUploadOwner's redraw)
  std::wstring GetListName() const override { return L"videoupload_list"; }
  void RenderRowStatus(VUploadData* task) override { IListContorlUI::RenderRowStatus(task); }
  // Nothing: a finished row enables "clear" when its information is complete.
  void UpdateClearButton() override {}
  void Notify(DuiLib::TNotifyUI& msg) override;

  // IVideoUploadList
  void BindList(DuiLib::CListUI* list) override { uibase::CDUIList::BindList(list); }
  int GetCount() const override { return uibase::CDUIList::GetCount(); }
  // The settings, then the member's stored rows; the empty view, and "clear"'s tooltip
  // "补充上传视频信息后才可以清空" when rows came.
  void Init() override;
  // After a login: the settings and the member's stored rows.
  void Reload() override;
  // Paths, each followed by "|"; "" opens the add dialog. Asks for the login first; nothing
  // happens without one.
  void AddFiles(const std::wstring& paths) override;
  void SaveTasks() override;
  bool IsIdle() override { return taskQueue_.Idle(); }
  // "vupload_empty" shown and "clear", "select", "operator_bar" and "switch" hidden when
  // empty, the reverse otherwise; "selectPhoto" hidden either way (only while this tab shows).
  void ShowEmptyView(bool empty) override;
  // Deletes the finished rows whose information is complete; opens the form of the first row
  // left and blinks its "NwriteInfo".
  void ClearFinished() override;
  // At a logout: every task stopped and deleted, every row removed.
  void StopAll() override;
  // The add dialog's filter, cut to kFileFilterUnits - 1 units with a terminating NUL.
  void SetFileFilter(const std::wstring& dialogFilter) override;
  void SetSpeedTestSeconds(long long seconds) override { speedTestSeconds_ = seconds; }

  // VideoUploadOwner
  DuiLib::CPaintManagerUI* GetPaintManager() override { return m_pOwner; }
  // "runningStatue" of the task's row by phase: 1 "测试网络" ("选择上传服务器"), 3 "校验MD5"
  // ("正在校验MD5..."), 4 "正在上传" ("上传中"); other phases change nothing.
  void SetUploadStatusText(VUploadData* task, int phase) override;
  // "runningStatue" of the task's row: its text and tooltip.
  void SetRunningStatus(VUploadData* task, const std::wstring& text,
                        const std::wstring& tooltip) override;
  bool HasRow(VUploadData* task) override { return IndexOfData(task) >= 0; }
  std::int64_t SpeedTestSeconds() override { return speedTestSeconds_; }
  // The row's information into `lastUsed` and v_saveRecord, then into the member's row of
  // v_upload (updated where path and member match, else inserted with the member).
  void SaveUploadRecord(VUploadData* task) override;
  // Sends the row's information to update_videoinfo (on the task's host, else the upload API
  // host): 1 when the site answered. Before the video has an id it only stores the values
  // (when a title and something more are given) and answers 0. On the user-interface thread
  // it asks for the login and waits at most [http] ui_exchange_timeout_ms; on a worker it asks
  // no login (not logged in, it stores and sends nothing). An answer "result" 1 sends
  // "success", any other "process_error_noretry" "保存信息失败"; a network failure or 404
  // counts statistics 27; a malformed or wrongly signed reply does nothing.
  int PostVideoInfo(VUploadData* task) override;

  // ---- the steps (public for the tests) ----

  // `vmaxupload` of the setting table (made when missing) + 1 becomes the running limit.
  void LoadSettings();
  // The member's stored rows (in the order they were added) into `rows`; false without a
  // member, a table (it is made) or rows.
  bool LoadRows(core::DbRows& rows);
  // upload_time_use and begin_upload_time added to a table that lacks them.
  bool EnsureUploadColumns();
  void RestoreTasks(const core::DbRows& rows);
  // One path: false when it is empty, "/", missing (also without its last character) or
  // listed already.
  bool AddFile(const std::wstring& path);
  // A new row for the file, its title in "videotitle" and `info`: its index, or -1.
  int AddRow(const std::wstring& path, UploadVideoInfo& info);
  void UpdateRowProgress(VUploadData* task);
  // Opens or closes the form of a row ("videoupload_item" holding a task).
  void ToggleRowForm(DuiLib::CControlUI* row);
  // Takes the task out of the queue (as a pause), then its row, its stored row, its worker,
  // its buffers and record, and the task.
  void DeleteTask(VUploadData* task);
  // Every task out of the queue and deleted with its row (their stored rows stay).
  void StopAllTasks();
  // The form's save on the row of `control` ("saveinfoNo").
  void SaveRowForm(DuiLib::CControlUI* control);
  // Copies the form of the row that holds `control` into its task's record and channel code.
  bool ReadRowForm(DuiLib::CControlUI* control);

  // A copy of the task's record (empty without one).
  UploadVideoInfo InfoOf(VUploadData* task) const;
  // The last used values (a copy).
  LastUsedInfo LastUsed() const;
  int MaxRunning() const { return maxRunning_; }
  bool DatabaseUsable() const { return databaseUsable_; }
  std::wstring FileFilter() const { return fileFilter_; }
  core::TaskQueue<VUploadData>& Queue() { return taskQueue_; }
  core::RichEditMenu* Menu() const { return richEditMenu_.get(); }
  // Waits for the blink threads to end (tests).
  void WaitForBlinks();

 private:
  struct BlinkJob;

  void RenderListStatus(VUploadData* task, DuiLib::CControlUI* row,
                        DuiLib::CControlUI* status) override;
  core::LocalDb& Db() const;
  bool OnUserInterfaceThread() const;
  bool LoadAndRestore();
  // The task owned with its record (`info`), its row and its form, the record's title the
  // file's, or `storedTitle` when given; false, task and record freed, when no row came.
  bool AdoptWithRow(VUploadData* task, UploadVideoInfo* info, const std::wstring* storedTitle);
  // The stored row of a path and member goes (under the row lock).
  void DeleteStoredRow(const std::wstring& localPath);
  void ReleaseTask(VUploadData* task);
  void StartBlink(VUploadData* task, DuiLib::CControlUI* row);
  static win::DWORD BlinkInfoThread(void* job);
  void ShowRichEditMenu();
  void OnTaskEvent(DuiLib::TNotifyUI& msg, VUploadData* task);
  void OnClick(const std::wstring& name, DuiLib::CControlUI* sender);
  void OnFieldFocus(DuiLib::CControlUI* field, bool focused);
  void OnOptionClick(DuiLib::CControlUI* option);
  void OnLastUse(DuiLib::CControlUI* button, bool take);
  void OpenMemberVideos();
  // The row ("videoupload_item") that holds `control`, or null.
  DuiLib::CControlUI* RowOf(DuiLib::CControlUI* control) const;
  DuiLib::CControlUI* RowControl(DuiLib::CControlUI* row, const wchar_t* name) const;
  void SetInfo(VUploadData* task, const UploadVideoInfo& info);

  // Columns of v_upload and their values as SQL literals.
  using Columns = std::vector<std::pair<std::wstring, std::wstring>>;
  // What both saves of a row write: vid, remotepath (`remote` without the FTP account),
  // remotepic, transout, titlename, introduce, the tags, secret, channel.
  Columns InfoColumns(VUploadData* task, const UploadVideoInfo& info,
                      const std::wstring& remote) const;
  // Under the row lock: the member's row of the task's file updated with `columns`, or
  // inserted with the path and the member; `secret` added to a table that lacks it. False
  // when a statement failed.
  bool WriteMemberRow(VUploadData* task, Columns columns);
  // v_upload made when missing.
  bool EnsureUploadTable();

  core::TaskQueue<VUploadData> taskQueue_;
  std::atomic<int> maxRunning_{1};
  core::LockedValue<std::wstring> fileFilter_;
  std::atomic<std::int64_t> speedTestSeconds_{kSpeedTestSecondsAtStart};
  std::unique_ptr<core::RichEditMenu> richEditMenu_;
  std::atomic<bool> databaseUsable_{true};  // read by the timer job's saves
  LastUsedInfo lastUsed_;                   // under the row lock
  VideoInfoForm form_;
  std::atomic<bool> restoring_{false};
  core::LocalDb* database_;
  mutable core::CriticalLock infoLock_;  // innermost but the tasks' own
  std::mutex blinkMutex_;                // guards blinks_
  std::vector<win::HANDLE> blinks_;
};

}  // namespace transfer
