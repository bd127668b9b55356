// PUploadData: one photo on its way into one of the member's albums.
//
// The photo list makes one per photo, queues it and draws its row. When the queue starts it,
// the task's worker runs one job, each step logged ("Step Pack.") in its log file:
//
//   Configure  the upload host, its FTP port and the size limit: the list's cache, else
//              "get_servers_qiro" of the configuration host
//   Check      the photo exists (an absolute path; one stray last character is dropped) and is
//              below the limit
//   Pack       the package of sized copies (photo_prepare.h), reused when a whole one is there
//   Ftp        the package by FTP to "/<package name>" of the upload host, as the photo
//              account ([ftp] photo_user, "ftp" when absent, and photo_password), resumed from
//              what the server holds, in passes of six tries; a pause ends a pass and parks
//              the worker until Start; three passes without success fail the step
//   Confirm    POST "did=..&file=..&type=..&title=..&width=..&height=..&charset=.." (GBK) to
//              http://<upload host>:<[ports] photo_confirm>/album/api/superUpload.php with the
//              member's cookies, up to five exchanges: a positive number is the photo's id
//   Done       statistics 5, "puprog_success", "shutdown"
//
// Steps from Pack to Confirm hold the package's name lock (PackageNameLock): two tasks of the
// same member and contents share a package and go one after the other.
//
// A failed step ends the job: its text goes to the row ("puprog_error", or for a missing or
// too large photo "process_error_noretry", wParam the text), the log is closed and sent to
// "photo_upload_errorlog/" of the feedback account, and statistics 6 follows. Each failed
// confirmation exchange (a transfer error or a status of 400 or more) sends statistics 27.
//
// Notifications go to the owner's paint manager (the main window's), synchronously, on the
// worker's thread: "update_puprog" (progress, at most once a second), "puprog_prog_tip" (each
// FTP pass), the two failures above, "puprog_success", and the sender-less "statistics" and
// "shutdown". None is sent once the worker was asked to stop.
//
// Threads: the ITask operations run under the queue's lock on whichever thread changes the
// queue; the job and libcurl's callbacks on the task's worker (core::TaskWorker: a Start during
// the failure tail runs the job again; one after its end waits for it and starts anew). The
// fields other threads read while the worker writes them (photoPath, photoId, errorText) are
// core::LockedValue, the progress an atomic. The destructor stops and joins the worker before
// anything of the task goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "client/core/locked_value.h"
#include "client/core/net/ftp_uploader.h"
#include "client/core/pause_event.h"
#include "client/core/progress.h"
#include "client/core/task.h"
#include "client/core/task_log.h"
#include "client/core/task_worker.h"
#include "client/core/ui/duilist.h"
#include "client/transfer/photo_prepare.h"
#include "platform/wintypes.h"
#include "windowkit/uilib.h"

namespace transfer {

class PUploadData;

// Texts of a failed photo upload, shown by its row.
constexpr const wchar_t* kPhotoConfigFailedText = L"上传失败：获取配置失败";
constexpr const wchar_t* kPhotoMissingText = L"上传失败：相片不存在";
constexpr const wchar_t* kPhotoTooLargeText = L"上传失败：相片超过20M";
constexpr const wchar_t* kPhotoPrepareFailedText = L"上传失败：处理相片失败";
constexpr const wchar_t* kPhotoFtpFailedText = L"上传失败：上传相片失败";
constexpr const wchar_t* kPhotoConfirmFailedText = L"上传失败：确认上传失败";
constexpr const wchar_t* kPhotoUploadingText = L"上传中";

// The remote folder of the failed photo uploads' logs on the feedback account.
constexpr const wchar_t* kPhotoLogFolder = L"photo_upload_errorlog/";

// How often the FTP step runs its passes before it gives up, and the tries of one pass.
constexpr int kPhotoFtpPasses = 3;
constexpr int kPhotoFtpTries = 6;
constexpr int kPhotoConfirmExchanges = 5;

// What a photo task asks of the list that owns it.
class IPhotoTaskOwner {
 public:
  virtual ~IPhotoTaskOwner() = default;
  // The photo upload server from the upload-server configuration ("" until it came), and the
  // size limit in MiB (0 until then).
  virtual std::wstring GetFtpHost() = 0;
  virtual std::wstring GetFtpPort() = 0;
  virtual int GetSizeLimitMb() = 0;
  // Redraws the task's row.
  virtual void RenderRowStatus(PUploadData* task) = 0;
  // Where the task's notifications go (the main window's paint manager); may be null.
  virtual DuiLib::CPaintManagerUI* TaskNotifier() = 0;
};

// The steps of the job, as its log names them.
enum class PhotoStep { kConfigure, kCheck, kPack, kFtp, kConfirm, kDone };
const wchar_t* PhotoStepName(PhotoStep step);

class PUploadData : public core::IReceiver, public core::ITask {
 public:
  static constexpr std::size_t kMessageBufferChars = 512;  // 1,024 bytes of UTF-16
  // The longest text a notification carries (the rest is cut).
  static constexpr std::size_t kNotifiedChars = 126;

  explicit PUploadData(std::wstring photo);
  // Stops and joins the worker, then closes and deletes the log file of the last run.
  ~PUploadData() override;
  PUploadData(const PUploadData&) = delete;
  PUploadData& operator=(const PUploadData&) = delete;

  // ITask: each ends by redrawing the row.
  void Start() override;  // resets stopEvent; starts the worker or lets it go on
  void Wait() override;   // sets stopEvent
  void Pause() override;  // sets stopEvent
  void Fail() override;
  void Complete() override;
  void Idle() override;

  // IReceiver: progressPercent from the transfer (99 at most: a package sent is no photo
  // confirmed), then "update_puprog".
  void OnProgress(int code, core::ITask* task) override;

  // Sets stopEvent, asks the worker to stop and joins it, bounded: true when it has ended.
  bool StopWorker();
  bool Paused() const;

  // libcurl's progress callback (data: the task): non-zero while stopEvent is set; otherwise,
  // once bytes were sent, the progress is updated and, at most once a second, the receivers
  // told.
  static int OnCurlProgress(void* data, double downloadTotal, double downloadNow,
                            double uploadTotal, double uploadNow);
  // The worker's start routine: 1 without a task, else the job (again while a Start came
  // during its tail) and 0.
  static win::DWORD ThreadProc(void* data);

  // The confirmation's address and body (for the values the task holds now); no body ("")
  // when GBK cannot write the photo's title, which then is never sent with a "?".
  std::wstring BuildConfirmUrl() const;
  std::wstring BuildConfirmForm() const;
  // The FTP address of the package on the upload host.
  std::wstring BuildFtpUrl() const;

  core::LockedValue<std::wstring> photoId;    // the photo's id on the site; "" until confirmed
  core::TransferContext transfer;             // localPath: the package
  core::LockedValue<std::wstring> photoPath;  // may lose a stray last character (Check)
  std::atomic<int> progressPercent{0};        // 99 at most until confirmed, then 100
  core::LockedValue<std::wstring> errorText;  // the failure text the row shows
  IPhotoTaskOwner* owner = nullptr;
  std::atomic<int> state{core::kTaskIdle};
  std::int64_t albumId = 0;  // set before the task is queued
  core::StoredRow savedRow;  // what the list's last save committed of the task's row
  core::TaskWorker worker;
  core::FtpUploader ftp;
  core::TaskLog log;

  // The worker's own values of the running job.
  std::wstring ftpHost;
  std::wstring ftpPort;
  int sizeLimitMb = 0;
  int width = 0;
  int height = 0;
  int imageType = kImageOther;
  std::wstring logPath;

 private:
  struct Failure {
    const wchar_t* type;
    std::wstring text;
  };

  // The job of one run; false when it did not get as far as its first step.
  void UploadMain();
  bool OpenLog();
  void BuildLogPath();
  void SetStep(PhotoStep step);
  bool FetchUploadConfig();
  bool CheckLocalFile(Failure& failure);
  bool PreparePackage();
  bool FtpUploadPackage();
  bool ConfirmUpload();
  void UploadLogFile();

  void NotifyOwner(const wchar_t* type, const std::wstring& text);
  void SendStatistics(int code);
  void SendToOwner(const wchar_t* type, win::WPARAM wParam, win::LPARAM lParam);
  void Render();

  core::PauseEvent stopEvent_;  // set means pause: the FTP step ends and the worker parks
  std::unique_ptr<wchar_t[]> messageBuffer_;
  std::int64_t lastReportMs_ = -1;  // this task's last progress report (-1: none yet)
  PackageNameLock packageLock_;
};

// The form's "charset=": the code page of the screen's font character set, 0 when it has none.
unsigned ScreenCharsetCodePage();

}  // namespace transfer

// The row drawing reads the task's state and failure text.
template <>
struct uibase::RowTaskTraits<transfer::PUploadData> {
  static int State(const transfer::PUploadData& task) { return task.state.load(); }
  static std::wstring Message(const transfer::PUploadData& task) { return task.errorText; }
};
