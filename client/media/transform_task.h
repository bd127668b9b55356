// The conversion task: one conversion of one local video file into a phone format.
//
// A VTransformData is a worker (utility::CWorker, client/core/worker.h) whose thread runs the
// whole job in Run. It belongs to the conversion list, which makes it, sets `owner`, starts,
// pauses, stops and deletes it, and stores its `state`; the task never schedules itself.
//
// For the list, in short:
//
//     auto* task = new media::VTransformData(source, output, L"$f3gp|$usmall");
//     task->owner = this;              // an ITransformTaskOwner, before the first Start
//     task->SaveRecord();              // its row of v_transform
//     task->state = core::kTaskRunning;
//     task->Start(false);              // a new thread runs Run (or a paused one goes on)
//     ...
//     task->Pause();                   // the worker and the tool it runs halt
//     task->Start(false);              // both go on where they were
//     ...
//     task->Stop();                    // ends the job for good; returns once Run has ended
//     delete task;                     // (the destructor stops a job that still runs)
//
// The job (Run), on the worker's thread:
//   1. The source is missing: "file_no_exist"; the job ends (phase unchanged).
//   2. Phase 0: "wm_transform_getfileinfo", then the file's name, extension and size
//      (GetFileInfo); failing: "wm_transform_getfileinfo_error" and "statistics" 8. Phase 1.
//   3. Phase 1 or more (a restored task probes again): "wm_transform_getmediainfo", then the
//      probe (media_probe.h); failing: "wm_transform_getmediainfo_error" and "statistics" 8.
//      Phase 3.
//   4. With a size key, the conversion server is asked for a command made for this file
//      (RequestConvertCommand, with its bounded retries, conversion_server.h); its two texts
//      run only when AcceptServerFFmpegOptions and AcceptServerMp4BoxOptions take them.
//      Otherwise, or when the server gives none, the local preset of the format and size is
//      used (ConvertWithPreset, conversion_presets.h).
//   5. Success: phase 4, "wm_transform_success", "statistics" 7; Run answers 1.
//      Failure: phase 5, "wm_transform_error" and "statistics" 8; Run answers 0.
// A stop at any step ends the job with phase 5 and sends neither an error nor statistics. Run
// marks itself finishing (utility::CWorker) right before its last report, so a Start that the
// list makes on that report runs the job again once Run has returned.
//
// Notifications go synchronously (SendNotify) to the receivers of owner->NotifyManager(), on
// the worker's thread, with no sender: the task ones with lParam = the task (wParam 0),
// "statistics" with the code in wParam and lParam 0. UpdateRowProgress is called on the tool
// runner's reader thread while FFmpeg converts and the task is not paused, after `fraction`
// and `elapsedMs` were updated.
//
// Pausing halts the worker (its pause gate, platform/thread.h) and the tool it runs (SIGSTOP
// of the tool's process group, through the run context); a tool that starts while the task
// is paused halts as soon as its reader attaches. Stop marks the run context cancelled (no
// later tool run starts), ends the tool in progress, asks the worker's stop token (a retry's
// sleep or a request in flight ends at once) and waits for Run's end; StopAndWait waits at
// most stopWaitMs for it.
//
// The database row (table v_transform, kCreateTransformTableSql): localpath, filename,
// laststate (the phase), convertpath, format (the parameter list), every text a quoted literal
// with its quotes doubled. SaveRecord runs on the timer job's thread and the user-interface
// thread; it reads `files` under `lock` (which GetFileInfo and LoadRecord hold while they
// write them) and writes the row outside it, so `lock` is never held while the database is
// used. The task keeps what its row's last committed save wrote (core/row_saves.h), so a
// save of unchanged values sends nothing, whoever calls it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "client/core/critical_lock.h"
#include "client/core/local_db.h"
#include "client/core/net/signing.h"
#include "client/core/row_saves.h"
#include "client/core/worker.h"
#include "client/media/conversion_commands.h"
#include "client/media/media_info.h"
#include "client/media/tool_runner.h"
#include "windowkit/paint_manager.h"

namespace media {

class VTransformData;

// What a conversion task needs of the list that owns it. The conversion list implements it
// (tests record through it). Both operations are called on the task's threads, never on the
// user-interface thread, so they take the list's own locks, not the kit's lock around a send.
class ITransformTaskOwner {
 public:
  virtual ~ITransformTaskOwner() = default;
  // The paint manager whose receivers get the task's notifications: the main window's. Null
  // sends nothing.
  virtual DuiLib::CPaintManagerUI* NotifyManager() = 0;
  // Redraws the task's row from `fraction`, `elapsedMs` and GetRemainingTime; on the reader
  // thread of the FFmpeg run.
  virtual void UpdateRowProgress(VTransformData* task) = 0;
};

// How far a job got; stored as the column laststate.
enum TransformPhase : int {
  kPhaseNew = 0,        // file facts not read yet
  kPhaseFileInfo = 1,   // file facts read
  kPhaseProbed = 2,     // media facts probed (passed through at once)
  kPhaseReady = 3,      // ready to convert
  kPhaseConverted = 4,  // converted
  kPhaseFailed = 5,     // failed or stopped
};

// The notification types of a task.
inline constexpr const wchar_t* kNotifyFileMissing = L"file_no_exist";
inline constexpr const wchar_t* kNotifyGetFileInfo = L"wm_transform_getfileinfo";
inline constexpr const wchar_t* kNotifyGetFileInfoError = L"wm_transform_getfileinfo_error";
inline constexpr const wchar_t* kNotifyGetMediaInfo = L"wm_transform_getmediainfo";
inline constexpr const wchar_t* kNotifyGetMediaInfoError = L"wm_transform_getmediainfo_error";
inline constexpr const wchar_t* kNotifyError = L"wm_transform_error";
inline constexpr const wchar_t* kNotifySuccess = L"wm_transform_success";
inline constexpr const wchar_t* kNotifyStatistics = L"statistics";
// Statistics codes of a conversion.
constexpr int kStatisticsConverted = 7;
constexpr int kStatisticsConversionFailed = 8;

// The members every command reply must have: "result", "errormsg", "retry",
// "retry_interval", "trans_msg", "normalize_msg", "signature".
constexpr int kConvertCmdResponseKeyCount = 7;
extern const core::ResponseKey ConvertCmdResponseKeys[kConvertCmdResponseKeyCount];

// The table of the conversion list's rows (the list makes it; each task keeps its own row).
extern const wchar_t* const kCreateTransformTableSql;
// Its index on the source path, by which every row is found (made with the table, and added
// to a table of an older client at start).
extern const wchar_t* const kCreateTransformIndexSql;

// The four texts of a task's file: the first two from the constructor, the other two from
// GetFileInfo or LoadRecord.
struct TransformFileInfo {
  std::wstring sourcePath;
  std::wstring outputPath;  // the converted file's full path (the list builds it)
  std::wstring fileName;    // after the last separator of the source path
  std::wstring extension;   // after the last "." of the source path, without it
};

// What a command reply (the bytes of get_climbl_convert_cmd, as received) answers: 0 with the
// two texts set when its "result" is the string "1", both texts are strings and both are
// accepted (AcceptServerFFmpegOptions, AcceptServerMp4BoxOptions); the retry count of
// ConversionRetryAnswer for another "result"; -1 for everything else.
int TakeConvertCommandReply(const std::string& body, std::wstring* trans, std::wstring* normalize,
                            int* retryIntervalMs);

// The job's data and the worker's hooks: the file, its facts, the run context, the phase and
// the database row.
class VTransformDataBase : public utility::CWorker {
 public:
  // `db` keeps the row (the process's database unless a test gives one).
  VTransformDataBase(const std::wstring& sourcePath, const std::wstring& outputPath,
                     const std::wstring& paramList, core::LocalDb& db = core::LocalDb::Instance());
  // Stops a job that still runs (Stop) before the task goes.
  ~VTransformDataBase() override;

  // Resumes a paused task (worker and tool) or starts a new thread on Run.
  bool Start(bool createSuspended) override;
  // Ends the job for good: the run context is cancelled (its resultCode 1), the tool in
  // progress ended, the worker asked to stop; returns once Run has ended. Nothing to wait for
  // without a job.
  void Stop() override;
  // The same, waiting at most stopWaitMs for Run's end (the list's destructor).
  void StopAndWait();
  // StopAndWait, then whether Run has ended, so that the task may be freed (the list's
  // deletes: a paused worker and its halted tool end too).
  bool StopWorker();
  // Halt and continue the tool in progress with the worker.
  void OnResume() override;
  void OnPause() override;

  virtual bool ConvertWithPreset() { return true; }
  virtual bool ConvertWithCommand(const std::wstring& trans, const std::wstring& normalize) {
    (void)trans;
    (void)normalize;
    return true;
  }

  // False for an empty or missing source; else the file name, extension and size are set.
  bool GetFileInfo();
  // False for an empty or missing source; else ProbeMediaFile into `media`.
  bool GetMediaInfo();
  // Reads paramList into params: "$f<format>" and "$u<size>" items separated by "|"; empty
  // items and other items are ignored, a later item of a kind replaces an earlier one.
  void ParseParamList();
  static void ParseParamItem(const std::wstring& item, TranscodeParams& params);

  std::wstring GetSourcePath();
  std::wstring GetOutputPath();

  // The task's row of v_transform (found by its source path): inserted or updated, in `pass`
  // (the list's save of all rows) or in a transaction of its own; nothing when the row holds
  // these values from the last save already. False when a statement failed (the pass fails).
  bool SaveRecord(core::SavePass* pass = nullptr);
  // Restores files, phase and paramList from the first row of the source path (the extension
  // and size again from the file); false when the query fails, true also without a row.
  bool LoadRecord();
  // Deletes the row; the next SaveRecord writes it again.
  bool DeleteRecord();

  // True once the job was stopped (Stop, StopAndWait): the task converts no more.
  bool Stopped();

  MediaInfoResult media;
  TransformFileInfo files;
  std::atomic<long long> sourceSize{0};
  TranscodeParams params;
  ToolRunContext runContext;
  std::wstring sourcePath;
  std::wstring paramList;
  std::atomic<int> phase{kPhaseNew};
  std::atomic<int> state{3};  // the list's TaskState (core/task.h); 3 (paused) at first
  core::CriticalLock lock;    // held while the row is written and `files` changes

  // How long StopAndWait waits for Run (200 ms; tests give more).
  win::DWORD stopWaitMs = 200;

 protected:
  // Run brackets its job with these, so that Stop knows when it has ended.
  void RunBegins();
  void RunEnds();

 private:
  // Stop's work; waits for Run's end at most `waitMs` (INFINITE: without a limit).
  void StopJob(win::DWORD waitMs);

  core::LocalDb& db_;
  core::StoredRow savedRow_;  // what the last committed save wrote of the row
  std::mutex runLock_;        // guards runsInFlight_ and runThread_
  std::condition_variable runEnded_;
  int runsInFlight_ = 0;
  win::DWORD runThread_ = 0;  // the thread in Run, 0 when none
};

class VTransformData : public VTransformDataBase {
 public:
  // Builds the task with phase 0 and state 3, and registers OnProgress (the FFmpeg run's
  // callback) and OnProgressValue (MP4Box's) with the run context, the task as their data.
  // `owner` stays null until the list sets it.
  VTransformData(const std::wstring& sourcePath, const std::wstring& outputPath,
                 const std::wstring& paramList, core::LocalDb& db = core::LocalDb::Instance());
  ~VTransformData() override;

  // The job (see the top of this file): 1 when the conversion succeeded, else 0.
  win::DWORD Run() override;
  void OnResume() override { VTransformDataBase::OnResume(); }
  void OnPause() override { VTransformDataBase::OnPause(); }
  bool ConvertWithPreset() override;
  bool ConvertWithCommand(const std::wstring& trans, const std::wstring& normalize) override;

  // One request for a command made for this file (the members of the job's facts): 0 with the
  // texts set, a retry count when the server asks for retries (with `retryIntervalMs`), -1 for
  // every failure: a fact the request needs is empty, the exchange or the reply failed, or the
  // reply's texts are not accepted.
  int RequestConvertCommand(std::wstring* trans, std::wstring* normalize, int* retryIntervalMs);
  // The request's object, unsigned; false when a member that must not be empty is.
  bool BuildConvertCommandRequest(Json::Value* request);

  // The remaining time of the FFmpeg run from `fraction` and `elapsedMs`: days, hours, minutes
  // and seconds as "%02d" (all four "0" while fraction is 0). The estimate is kept in 32 bits of
  // milliseconds, so it wraps beyond about 49 days.
  void GetRemainingTime(std::wstring* days, std::wstring* hours, std::wstring* minutes,
                        std::wstring* seconds) const;

  // The run context's progress callbacks (data: the task), on the reader threads.
  static void OnProgress(void* task, ToolProgress progress);
  static void OnProgressValue(void* task, ToolProgress progress);

  std::wstring message;  // the failure text the list stores and shows (under its own lock)
  std::atomic<double> fraction{0};
  std::atomic<int> elapsedMs{0};
  std::atomic<int> stageValue{0};
  ITransformTaskOwner* owner = nullptr;

 private:
  // A task notification (lParam: the task) or "statistics" (wParam: the code).
  void SendTaskNotify(const wchar_t* type);
  void SendStatistics(int code);
  // The job's end after a stop: phase 5, no notification.
  win::DWORD EndStopped();
};

}  // namespace media
