// VDownloadData: the download of one video that the member names by the address of its play
// page.
//
// The worker asks the upload API host's "qiro_down_flv.php" for the page's title and media
// address (ResolveMediaUrl), probes the media file's size, downloads it with resume into the
// download folder as "<title>.flv.udf" (client/transfer/http_download.h) and renames it to
// "<title>.flv" once it holds exactly the remote size. It reports to its list by notifications
// on the main window's paint manager, sent synchronously from the worker (so the list's
// handlers run there): "updateprogress" (wParam the remaining seconds, at most once a second),
// "error" (wParam the failure text, a const wchar_t*), "success", and the sender-less
// "statistics" (4 at the first failure of the task, 27 at each failure and each failed
// address request, 3 at a success) and "shutdown" (after a success).
//
// The worker's steps, logged one line each (core::TaskLog, in the temporary folder):
//   begin -> [park while paused -> resolve and probe -> download] until not stopped by a pause
//         -> tail: failure (log sent to "download_errorlog/" of the feedback account, then
//            "error") or success (rename, "success")
// A pause, a wait or a failure sets `pauseEvent`, which ends a running transfer through the
// progress callback and parks the worker; Start resets it and the same worker goes on. A
// Start that comes while the worker is in its tail runs the job again (core::TaskWorker). A
// task is "success" only when its file is known complete: a remote size of 0 or less, a file
// of another size and a failed rename are failures, the ".udf" kept.
//
// Threads: the ITask operations run under the task queue's lock on whichever thread changes
// the queue; the worker and libcurl's callbacks on the task's worker. The fields that other
// threads read while the worker changes them (local path, media address, remote size, title,
// message) are core::LockedValue; `transfer` is the worker's own copy for the transfer that
// runs. A stopped worker (StopWorker, the task's destruction) runs no further step.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/core/locked_value.h"
#include "client/core/pause_event.h"
#include "client/core/progress.h"
#include "client/core/task.h"
#include "client/core/task_log.h"
#include "client/core/task_worker.h"
#include "client/core/ui/duilist.h"
#include "client/transfer/http_download.h"
#include "platform/wintypes.h"

namespace transfer {

// Texts of a failed download shown by its row.
constexpr const wchar_t* kIncompleteText = L"下载文件不完整";
constexpr const wchar_t* kDiskFullText = L"下载失败：磁盘空间不足";
constexpr const wchar_t* kFolderUnwritableText = L"下载失败：无法写入下载目录";

// The text of a failed download by the download's code and the system's reason of a failed
// write (DownloadHandle::writeError): a full disk, a folder that cannot be written, or else an
// incomplete file.
std::wstring DownloadFailureText(int code, int writeError);

// The remote folder of the failed downloads' logs on the feedback account.
constexpr const wchar_t* kDownloadLogFolder = L"download_errorlog/";

// The longest file name the file system takes, in bytes.
constexpr size_t kMaxFileNameBytes = 255;

class VDownloadData : public core::IReceiver, public core::ITask {
 public:
  using Owner = core::IListContorlUI<VDownloadData>;
  static constexpr size_t kMessageBufferChars = 1024;

  VDownloadData();
  // Stops the worker, then deletes the log file.
  ~VDownloadData() override;
  VDownloadData(const VDownloadData&) = delete;
  VDownloadData& operator=(const VDownloadData&) = delete;

  // ITask: each ends by redrawing the row (the owner's RenderRowStatus).
  void Start() override;  // resets pauseEvent; starts or lets the worker go on
  void Wait() override;   // sets pauseEvent
  void Pause() override;  // sets pauseEvent
  void Fail() override;   // sets pauseEvent
  void Complete() override;
  void Idle() override;

  // IReceiver: "updateprogress" with the remaining seconds.
  void OnProgress(int code, core::ITask* task) override;

  // Sets pauseEvent, stops the worker and waits for it, bounded: true when it has ended.
  bool StopWorker();

  // libcurl's progress callback (data: the task): -1 while pauseEvent is set; otherwise the
  // ProgressNotify is updated and the receivers told, at most once a second.
  static int OnCurlProgress(void* data, double total, double now, double, double);
  // The worker's body (parameter: the task).
  static win::DWORD DownloadMain(void* data);

  bool Paused() const;
  // The file's path without ".udf": where the finished file lies.
  std::wstring FinishedPath() const;

  core::TransferContext transfer;  // the worker's copy for the running transfer
  core::TaskWorker worker;
  DownloadHandle handle;
  Owner* owner = nullptr;
  std::wstring pageAddress;  // set before the task is queued, not changed afterwards
  core::LockedValue<std::wstring> title;
  core::LockedValue<std::wstring> localPath;      // ".flv.udf" while unfinished
  core::LockedValue<std::wstring> remoteAddress;  // the media address
  core::LockedValue<std::int64_t> remoteSize;
  core::LockedValue<std::wstring> message;  // the last failure text
  std::wstring logPath;
  core::TaskLog log;
  std::atomic<int> state{core::kTaskFailedNoRetry};
  std::unique_ptr<wchar_t[]> messageBuffer;
  int failedOnce = 0;
  core::PauseEvent pauseEvent;  // set means stop (pause, wait, failure); the worker parks on it
  std::int64_t logStartTime = 0;
  core::StoredRow savedRow;  // what the list's last save committed of the task's row

 private:
  bool BeginTask();
  void BuildLogPath();
  void ResolveAndProbe();
  void FinishFailed(int code);
  void FinishComplete();
  void UploadLogFile();
  void NotifyOwner(const wchar_t* type, const std::wstring& text);
  void SendStatistics(int code);
  void SendToOwner(const wchar_t* type, win::WPARAM wParam, win::LPARAM lParam);
  void Render();
  std::int64_t progressTimerMs_ = -1;  // when the progress timer last restarted (-1: not yet)
};

// What the address request answered.
struct MediaAddress {
  std::wstring title;
  std::wstring media;  // the "flv=" value; empty when the page names no video
  std::wstring error;
};

// POSTs "showurl=<page>&t=<seconds>&token=<md5(key + t + page)>" to the upload API host's
// "/vup/api/qiro_down_flv.php" with the member's cookies. False when the exchange failed or
// the status was 403 or more (`out` unchanged); true otherwise, with the values of the reply.
// `onUiThread`: the request is made on the user-interface thread and gets its short limit.
bool ResolveMediaUrl(const std::wstring& pageAddress, MediaAddress& out, bool onUiThread = false);
// The values of the address request's reply "title=<title>&flv=<media address>&error=<text>":
// the reply's fields lie between its "&"s, and each value is the rest of the first field that
// begins with its key (a title that holds "flv=" is all title); a value whose key begins no
// field is left as it was.
void ReadMediaAddressReply(const std::wstring& reply, MediaAddress& out);
// The request body of ResolveMediaUrl for a page address at the time t (seconds since 1970).
// In the address only "&", "=", "+", "%", "#" and blanks are percent-encoded.
std::wstring MediaRequestBody(const std::wstring& pageAddress, std::int64_t t);

// The title as a file name: every \ / : * ? " < > | removed; an empty title becomes the local
// date and time "Y-M-D-h-m-s-unknown"; cut at a character so that it, "(n)" and ".flv.udf" fit
// kMaxFileNameBytes.
std::wstring SanitizeFileName(const std::wstring& title);
// The text ".udf".
std::wstring GetUdfExtension();

// Chooses the task's target before its row is made. The file "<title>.flv" already there with
// the remote size: the member is asked ("重新下载提示"); cancel answers false (nothing is
// added), OK takes the first free "<title>(n).flv". Without a question the first free
// "<title>(n).flv" is taken when the ".flv" exists with another size, its ".flv.udf" exists,
// or another row's task has it as its target (`taken`: their local paths). Free: neither the
// ".flv" nor its ".udf" exists and no other task has it. Answers true otherwise, the task's
// local path set to the choice followed by ".udf".
bool ChooseDownloadTarget(VDownloadData& task, win::HWND owner,
                          const std::vector<std::wstring>& taken);

// The page part of a log name: after the last "/", cut before ".html" (found after the first
// character), every "." made "-", separators taken out, at most 64 characters.
std::wstring LogPageName(const std::wstring& pageAddress);

}  // namespace transfer
