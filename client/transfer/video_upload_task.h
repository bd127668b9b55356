// VUploadData: the upload of one video file, a row of the video upload list.
//
// The list makes one task per row with the file's local path, queues it (core::TaskQueue),
// draws its state and deletes it with its row. A run of the task (its worker thread) checks
// the file, probes it with MediaInfo, hashes it, asks the upload API whether and how it may go
// up, uploads it by FTP with resume, confirms it and reports the outcome to the list. Every
// step writes a line to the task's log, which goes to the feedback account's "errorlog/" when
// the run fails.
//
// A run (video_upload_task_run.cpp), one life of the worker from ThreadProc on:
//
//   BeginUpload   log named and opened, failure text buffer, the upload hosts of this run
//   UploadMain    phase 0  the file check (GetFileInfo)
//                 phase 1  the speed-test thread starts (speed_test.cpp); MediaInfo; MD5
//                 phase 3  the check (CheckVideoWithRetry), unless an earlier run knows the
//                          upload type; type 1 waits for the speed test's choice and takes
//                          its upload over; the speed test ends (EndSpeedTest)
//                 phase 4  the host (debugon.ini converthost, the speed test's, else the first
//                          listed); Upload repeats while a pause cuts the FTP upload short
//                 phase 5  the confirmation (SaveVideoInfo)
//                 phase 7  confirmed: statistics 1, the list saves and posts the information,
//                          "success", the upload statistic, "shutdown"
//
// Upload types (the check's "trans_type"; debugon.ini uploadtype replaces it at each upload):
// 0 becomes 1 just before the FTP upload and does not wait for the speed test; 1 waits for the
// speed test, uploads by FTP to the chosen host, then confirms; 2 and any other confirm at once.
//
// Pause and start: a pause (the queue's Wait or Pause) resets `runEvent`, which ends a running
// FTP upload at its next read as if the file were complete; such an upload is never confirmed,
// the worker waits and the next attempt appends from the size the server holds. While the
// speed test is alive (phases 1 to 3) a pause also halts the worker at its next check (between
// steps, between MD5 chunks, in waits), holding no lock; a start lets it go on and starts a
// speed test again that has ended meanwhile, which goes straight on to the upload when its
// host is chosen. A start during the run's last steps (after its failure notification or its
// "success") runs it again (core::TaskWorker).
//
// Notifications reach the list through its paint manager (VideoUploadOwner), synchronously, on
// the thread that sends them, without a sender control:
//   "process_error_noretry"  wParam the failure text (messageBuffer), lParam the task
//   "process_error"          the same, for a failed FTP upload that may be retried
//   "updateprogress"         wParam 0, lParam the task (at most about once a second)
//   "success"                wParam 0, lParam the task: the upload was confirmed
//   "statistics"             wParam the code (core::StatisticsCode), lParam 0
//   "shutdown"               after a confirmed upload
// A failure notification goes out only while the run holds its messageBuffer
// (AllocateMessageBuffer); the list answers the first one by failing the task, which frees it,
// so each failure sends one notification. A stopped thread sends nothing.
//
// Log lines are written as the site's support reads them; file names, hosts and texts in them
// are wide (%ls). The log, the remote name and every address leave out the FTP accounts'
// passwords, except the address libcurl needs for the upload itself.
//
// Threads: the run and its requests go on the worker thread (core::TaskWorker), the speed test
// on a second thread (win::CreateThread, `speedTestThread`); the list's handlers run on
// whichever of the two sends a notification. The queue's operations come from the
// user-interface thread or from inside a notification, under the queue's lock. The worker and
// the speed test share `ftp` and `transfer`: the worker uses them only once the speed test has
// ended. The fields the main window's timer job saves while a worker writes them (`host`,
// `storedRemotePath`, `serviceVideoName`, `videoId`, `uploadType`, `uploadTimeUsed`, and the
// row's `message`) are core::LockedValue. Stop, StopWorker and the destructor stop and join
// both threads (bounded) before anything a thread uses is freed. Time (seconds since 1970) and
// waits follow the platform clock (platform/sync.h), so tests run retries of 30 s and the FTP
// helper's 2 s waits on a ManualClock.
#pragma once

#include <json/json.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/core/critical_lock.h"
#include "client/core/locked_value.h"
#include "client/core/net/ftp_uploader.h"
#include "client/core/progress.h"
#include "client/core/row_saves.h"
#include "client/core/task.h"
#include "client/core/task_log.h"
#include "client/core/task_worker.h"
#include "client/media/media_info.h"
#include "client/transfer/upload_api.h"
#include "platform/wintypes.h"
#include "windowkit/uilib.h"

namespace transfer {

class VUploadData;
struct UploadVideoInfo;  // the row's video information (title, tags, ...), the list's

// The speed test's time budget of one trial upload until the configuration sets another.
constexpr std::int64_t kDefaultSpeedTestSeconds = 10;

// What a task needs of its list. The video upload list implements it; tests implement it
// with a paint manager of their own. Every operation but RenderRowStatus is called from the
// task's worker or speed-test thread.
class VideoUploadOwner {
 public:
  virtual ~VideoUploadOwner() = default;
  // The paint manager whose notifiers hear the task's notifications (the main window's).
  virtual DuiLib::CPaintManagerUI* GetPaintManager() = 0;
  // Draws the task's row again (also from the queue's operations).
  virtual void RenderRowStatus(VUploadData* task) = 0;
  // The row's status text of a phase: 1 the speed test ("测试网络", "选择上传服务器"), 3 the
  // MD5 ("校验MD5", "正在校验MD5..."), 4 the upload ("正在上传", "上传中").
  virtual void SetUploadStatusText(VUploadData* task, int phase) = 0;
  // The row's status control "runningStatue": its text and tooltip.
  virtual void SetRunningStatus(VUploadData* task, const std::wstring& text,
                                const std::wstring& tooltip) = 0;
  // Whether the task still has a row.
  virtual bool HasRow(VUploadData* task) = 0;
  // After a confirmed upload, in this order: the row's information into the stored records,
  // then to the site (its "success" or "process_error_noretry" reaches the list too).
  virtual void SaveUploadRecord(VUploadData* task) = 0;
  virtual int PostVideoInfo(VUploadData* task) = 0;
  // The time budget of one speed-test trial in seconds (kDefaultSpeedTestSeconds until the
  // upload-server configuration sets it); read once per speed test.
  virtual std::int64_t SpeedTestSeconds() = 0;
};

// The size limits of an uploadable file, in bytes: 50 KiB and 20 GiB, both included.
constexpr std::int64_t kMinUploadFileSize = 51200;
constexpr std::int64_t kMaxUploadFileSize = 21474836480;

// The texts of a failed file check.
constexpr const wchar_t* kFileMissingText = L"文件不存在";
constexpr const wchar_t* kFileTooSmallText = L"上传失败：文件小于50K";
constexpr const wchar_t* kFileTooLargeText = L"上传失败：文件超过20G";

// The remote folder of the failed video uploads' logs on the feedback account.
constexpr const wchar_t* kVideoUploadLogFolder = L"errorlog/";

// The texts of a failed run, and of the row while the FTP upload runs.
constexpr const wchar_t* kNewTaskFailedText = L"新建任务失败";                 // no upload host
constexpr const wchar_t* kFileInfoFailedText = L"上传失败：获取文件信息失败";  // file check, MD5
constexpr const wchar_t* kMediaInfoFailedText = L"上传失败：视频信息错误";
constexpr const wchar_t* kUploadFailedText = L"上传失败";  // the FTP upload ("process_error")
constexpr const wchar_t* kUploadingText = L"正在上传";
constexpr const wchar_t* kUploadingTooltip = L"上传中";

// The MD5 read buffer for a file of `length` bytes: 10 MiB - 1 below 500 MiB, 20 MiB - 1
// below 1 GiB, 40 MiB - 1 from there on.
std::size_t Md5BufferSize(std::int64_t length);

// A member id as it enters the names of logs and remote files: ASCII letters, digits, "_" and
// "-" only (the id comes from a cookie; "/" or ".." would change both paths).
std::wstring MemberIdNamePart(const std::wstring& memberId);

// An "ftp://user:password@host/path" address without the account ("ftp://host/path"), as it
// may be shown or stored; any other text is answered as it is.
std::wstring StripFtpAccount(const std::wstring& url);
// An upload host's address without an account ("ftp://host/path", as stored) with the
// video-upload account of site.ini; an address with an account, or one that is not ftp://,
// is answered as it is.
std::wstring AddUploadAccount(const std::wstring& url);

class VUploadData : public core::IReceiver, public core::ITask {
 public:
  // Units of the failure text's buffer (the text, at most 125, and its terminator).
  static constexpr std::size_t kMessageBufferUnits = 126;

  // Every text empty but channelCode ("3") and the transfer's local path; numbers 0,
  // uploadType -1, state 3 (paused); the two events made, not signalled.
  explicit VUploadData(const std::wstring& localPath);
  // Stops and joins the worker and the speed test (StopWorker; should a thread not end within
  // the bound, waits for it), closes the events and the log and deletes the log file.
  ~VUploadData() override;
  VUploadData(const VUploadData&) = delete;
  VUploadData& operator=(const VUploadData&) = delete;

  // ITask; each ends with the row's redraw.
  void Start() override;     // StartThread
  void Wait() override;      // SuspendWork (a stay in the waiting set counts as a pause)
  void Pause() override;     // SuspendWork
  void Fail() override;      // Stop
  void Complete() override;  // Stop
  void Idle() override;      // the redraw only
  // IReceiver: "updateprogress" with lParam `task`; the code is not looked at.
  void OnProgress(int code, core::ITask* task) override;

  // ---- the run's threads ----

  // Sets runEvent and starts the worker, or lets the live one go on (resumed when halted;
  // run again when it is in its last steps). pauseLength becomes the time since the last
  // pause when `paused` is set. A speed-test thread that has ended is replaced by a new one.
  // False when no worker could be made.
  bool StartThread();
  // Resets runEvent (a running FTP upload ends at its next read), notes the pause (pausedAt,
  // paused) and, while the speed test is alive, halts the worker at its next check.
  void SuspendWork();
  // The body of Fail and Complete: resets runEvent, ends the speed test, frees the run's
  // buffers (ReleaseBuffers), clears `paused`. From another thread than the worker's it stops
  // and joins the worker first; on the worker's own thread (the list fails or completes the
  // task inside its notification) the run goes on to send its report, statistics and log.
  void Stop();
  // The delete's stop: resets runEvent, stops and joins the worker, then the speed test, each
  // within the platform's bound (platform/thread.h); true when neither thread is left, and
  // only then may the task be freed (core::IListContorlUI::DeleteTasks).
  bool StopWorker();
  // When a speed test exists: logs "Terminate Check Speed Thread.", resets runEvent (so that
  // its upload ends at the next read), stops and joins its thread, forgets it and closes
  // `ftp`. True when no speed-test thread is left; false when it did not end within the
  // bound (it is kept, and `ftp` with it, for a later call).
  bool EndSpeedTest();
  // Whether a speed-test thread exists and has not ended; its id (0 when there is none).
  bool SpeedTestAlive();
  win::DWORD SpeedTestThreadId();

  // The worker's thread procedure (parameter: the task): BeginUpload, then UploadMain; a
  // failed BeginUpload releases the buffers and ends with 1. A start during the run's last
  // steps runs it again.
  static win::DWORD ThreadProc(void* task);
  // The speed test's thread procedure (parameter: the task): 0 without a task, else SpeedTest
  // and 1.
  static win::DWORD SpeedTestThreadProc(void* task);

  // Names and opens the run's log, makes
  // the failure text buffer and fetches the upload hosts of this run. False, with the log sent
  // and "process_error_noretry" "新建任务失败", when no host came (or no buffer).
  bool BeginUpload();
  // The run after BeginUpload (see the top of the file); every failure notifies the list
  // once and sends the log.
  void UploadMain();
  // One try of the upload phase: 0 when a pause cut the FTP upload short (the caller waits
  // for runEvent and tries again), 1 failed (notified), 2 confirmed (`phase` 7).
  int Upload(CheckVideoResult& result);
  // The speed test (speed_test.h): the trials, the choice and the upload to the chosen host.
  void SpeedTest();

  // libcurl's progress callback of the task's FTP uploads (data: the task): at most once a
  // second the transfer's ProgressNotify is updated and the receivers told; nothing while
  // runEvent is reset. Always 0: a stop ends the transfer in the FTP helper.
  static int OnCurlProgress(void* data, double downloadTotal, double downloaded, double uploadTotal,
                            double uploaded);
  // libcurl's read callback of the task's FTP uploads (source: a core::FtpSource whose context
  // is the task): 0, the end of the data, while runEvent is reset, and the attempt counts as
  // cut short, so that Upload never confirms it; else the file's next bytes
  // (core::FtpReadCallback).
  static std::size_t ReadUploadData(char* buffer, std::size_t size, std::size_t count,
                                    void* source);
  // The read callback of a speed-test trial (source: a core::FtpSource whose context is the
  // test's SpeedTrialClock, speed_test.h).
  static std::size_t ReadSpeedTestData(char* buffer, std::size_t size, std::size_t count,
                                       void* source);

  // The row's redraw through the owner (nothing without one).
  void RedrawRow();
  // Makes the run's failure text buffer; false when memory is exhausted.
  bool AllocateMessageBuffer();
  // Frees messageBuffer and md5Buffer and empties convertHosts. While a worker or speed test
  // of the task lives on another thread it does nothing: its run frees them, or the task's
  // end does. Inside a failure notification the message buffer goes once the notification
  // has reached every notifier.
  void ReleaseBuffers();

  // Sends `type` with the text in messageBuffer (cut to 125 characters) and the task; nothing
  // without a buffer or an owner, or on a stopped thread. A failure notification begins the
  // run's last steps (core::TaskWorker::EnterTail).
  void NotifyOwner(const wchar_t* type, const std::wstring& text);
  // "statistics" with the code, through the owner (nothing without one, or on a stopped
  // thread).
  void SendStatistics(int code);

  // The channel of the row's information form ("3" at first).
  void SetChannelCode(const std::wstring& code);
  std::wstring GetChannelCode() const;

  // A stored upload address (the row's "remotepath") back into the task: `storedRemotePath`
  // without the account, the transfer's remote path with the upload account (libcurl's).
  void RestoreRemotePath(const std::wstring& stored);

  // ---- file and names ----

  // Checks the transfer's local path and sets title, extension and the transfer's local size
  // (a file that cannot be read has size 0). On failure the log says why and the list hears
  // "process_error_noretry": "文件不存在"; a size out of bounds, "上传失败：文件小于50K" or
  // "上传失败：文件超过20G", is also reported (-1103, -1104) and counted (statistics 2).
  bool GetFileInfo();
  // Fills `media` through `mediaInfo`: the video and the general facts must come; the audio
  // facts may be missing (a video without sound passes). False, with a log line, otherwise.
  bool GetMediaInfo();
  // The MD5 of a regular file into `md5` (32 lower-case hex digits), read in chunks of
  // Md5BufferSize into md5Buffer (freed again at the end). False, with a log line, when the
  // file cannot be opened, the buffer cannot be had, a read fails, or the thread is stopped
  // (a paused thread waits between chunks: platform/thread.h CheckPoint); `md5` then stays
  // as it was.
  bool ComputeFileMd5(const std::wstring& localPath);
  // Names the run's log: `serial` the next number of the process's video upload logs (the
  // first is 1), `logTime` now, and `logPath` =
  //   <folder>/<version>_<logTime>_<serial>_<member>_vupload.log
  // The folder is debugon.ini's logfiledir, or the temporary folder when it is not set, cut
  // after its last "/" or "\" (so "/var/log/qiro" gives "/var/log/"); a text with neither
  // gives the temporary folder. The member is MemberIdNamePart of the logged-in member ("" when
  // none). `logPath` stays "" when there is no temporary folder.
  void BuildLogPath();
  // Closes the log and sends the file at `logPath` to "errorlog/" of the feedback account
  // (site.ini [ftp] log_user, [hosts] feedback_ftp, port 21 when it names none) under its
  // own name. Nothing when `logPath` is empty or ends in a separator; the result is not
  // looked at.
  void UploadLogFile();
  // A new name of the video on the upload host: "<guid>_<seconds>.<extension>", or
  // "<guid>_<seconds>_<member>.<extension>" with a logged-in member; the GUID is random
  // (version 4) and written "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", so two names
  // of one second differ.
  std::wstring BuildRemoteName();
  // "ftp://<upload_user>:<upload_password>@<host>/" of site.ini [ftp] (the account
  // percent-encoded); the host text as it is, with its port when it has one. The callers
  // append the remote name. The address holds the password: show or store StripFtpAccount
  // of it.
  static std::wstring BuildFtpUrl(const std::wstring& host);

  // ---- the upload API ----

  // Appends the upload hosts of get_conv_ip_list (with "?ip=" and debugon.ini's userip when
  // set) to `hosts`: each text of every "ip" array of "idc_data", in order, null as "" (which
  // the speed test skips). An entry that is not a host name or address with its port is left
  // out with a log line: it goes into the upload's and the confirmation's addresses. A
  // transfer failure adds nothing; a reply that cannot give hosts adds nothing and logs why.
  void GetConvertHosts(std::vector<std::wstring>& hosts);
  // What GetConvertHosts does with the reply's body (bytes as received).
  void ReadConvertHosts(const std::string& body, std::vector<std::wstring>& hosts);

  // The media facts of the check and the confirmation: a JSON object of strings (v_md5,
  // version, collaborator, timestamp, machine_id, src_filesize, overall_bitrate, ext_name,
  // v_duration, v_format, v_interlaced, v_bitrate, v_width, v_height, v_par, v_framerate,
  // a_format, a_channels, a_bitrate, a_samplerate), the texts as GBK bytes. `writable`, when
  // given, turns false when a text holds a character GBK cannot write.
  Json::Value MediaParamsJson(bool* writable = nullptr);
  // The check's "json=" value: the media facts with "machine_attr" ({"cpu_cores", "cpu_hz"}:
  // debugon.ini's cpunum and cpuhz, else the machine's), signed, as styled GBK text without
  // line breaks, URL-encoded. "" when a text cannot be written in GBK.
  std::string CheckVideoJson();
  // The confirmation's "json=" value: the media facts with "subject" (the title) and "v_file"
  // (`remoteName`, the video's name on the upload host) as UTF-8, "trans_type" and "video_type" of
  // `result`, signed, as styled text with its line breaks, every byte URL-encoded. "" when a text
  // cannot be written in GBK.
  std::string SaveInfoJson(const CheckVideoResult& result, const std::wstring& remoteName);

  // POSTs the check to the upload API host (debugon.ini's checkvideohost when set): 1 when
  // the file may go up (`uploadType` then holds "trans_type", `result` its "trans_msg" and
  // "video_type"), 0 otherwise with the reason in result.errorText and a report:
  //   network failure or 404          "上传失败：网络异常", statistics 27, report -1201
  //   reply unreadable or incomplete  "上传失败：请求数据失败", report -1202 (a reply that is
  //                                   not an object, or lacks a member, or has a member read
  //                                   as text that is neither a string nor null)
  //   wrong signature                 "上传失败：请求数据失败", report -1203
  //   refused ("result" not 1)        the server's "errormsg"; retryCount and retryInterval
  //                                   from the reply; reported with "result" and "errormsg"
  //                                   (only negative numbers are sent)
  int CheckVideo(CheckVideoResult& result);
  // What CheckVideo does with the reply's body (bytes as received), from its parse on.
  int ReadCheckVideoReply(const std::string& body, CheckVideoResult& result);
  // CheckVideo, and on a failure up to retryCount more tries, each followed by a wait of
  // retryInterval seconds when it fails too (both as the first failure left them: 3 and 30
  // after a network or reply failure, the server's after a refusal). True when a try was
  // accepted. A first try that succeeds counts the upload type (statistics 38, 39 or 34 for
  // types 0, 1 and 2); a final failure counts 14 and notifies "process_error_noretry" with
  // the reason. The waits end early, and the tries with them, when the thread is stopped.
  bool CheckVideoWithRetry(CheckVideoResult& result);

  // POSTs the confirmation to `host` (and, for upload type 2 after a transfer failure, to the
  // hosts of convertHosts in order until a transfer succeeds): 1 with `videoId` set, or 0 with
  // the reason in result.errorText and a report:
  //   network failure or 404   "确认失败：网络异常", statistics 27, report -1401
  //   reply not JSON           the reader's messages, statistics 13, report -1402
  //   wrong signature          "确认失败：签名不正确", report -1403
  //   reply incomplete         "上传失败：请求数据失败", report -1402
  //   refused                  the server's "errormsg", reported with "result" and it
  // The reply is read as the bytes that came (UTF-8), so a Chinese "errormsg" keeps its
  // signature; the reason goes to the ANSI code page.
  int SaveVideoInfo(CheckVideoResult& result, const std::wstring& remoteName);
  // What SaveVideoInfo does with the reply's body (bytes as received), from its parse on.
  int ReadSaveVideoInfoReply(const std::string& body, CheckVideoResult& result);

  // POSTs the upload statistic to the upload API host: file_size, upload_times, upload_speed
  // (bytes per second), md5_times, upload_start_time, upload_end_time, server_ip, timestamp,
  // all strings (the times and speed as 32-bit numbers), signed with site.ini [keys]
  // upload_stat, styled with its line breaks, URL-encoded. The answer is not looked at.
  void ReportStats();

  // ---- error reports ----

  // Reports a negative code to the upload API host's "upload_error.php?": the form
  //   mode=Kivoclient&user_id=<member>&msg=<text>&err_type=<code>&t=<logTime>&h=<host or 0>
  //   &token=<md5(error_salt + logTime + (host or "0"))>
  // with member, text (UTF-8) and host URL-encoded; an empty text is the table's for the
  // code (upload_errors.h). Nothing happens for a code that is not negative, without a
  // logged-in member, or without a digest. A report that cannot be sent (network failure or
  // 404) counts statistics 27 and is dropped.
  void ReportError(int code, const std::wstring& text);

  // ---- fields ----

  core::LockedValue<std::wstring> message;  // the row's failure text, written by the list
  VideoUploadOwner* owner = nullptr;
  UploadVideoInfo* info = nullptr;                 // the row's video information, the list's
  core::LockedValue<std::int64_t> uploadTimeUsed;  // seconds of FTP uploads, summed over runs
  std::int64_t addedTime = 0;                      // when the file was added (seconds since 1970)
  core::StoredRow savedRow;             // what the list's last save committed of the task's row
  core::TransferContext transfer;       // local path, remote address, size, progress, reading
  core::FtpUploader ftp;                // the video's and the speed test's uploads
  win::HANDLE runEvent = nullptr;       // manual reset: set while the task may run
  win::HANDLE speedTestDone = nullptr;  // manual reset: set when the speed test has chosen
  std::wstring transcodeOutput;         // stored with the row; not written by the task
  std::wstring remotePicture;           // stored with the row; not written by the task
  // The upload's address as stored (StripFtpAccount of the transfer's remote path).
  core::LockedValue<std::wstring> storedRemotePath;
  core::LockedValue<std::wstring> serviceVideoName;  // the video's name on the upload host
  core::LockedValue<std::wstring> host;      // the chosen upload host ("name" or "name:port")
  std::wstring md5;                          // 32 lower-case hex digits
  std::wstring extension;                    // the file's extension, after its last "."
  std::wstring title;                        // the file's name without its extension
  std::wstring transMessage;                 // "trans_msg" of the check, taken before each upload
  core::LockedValue<std::int64_t> videoId;   // the confirmation's "vid"; 0 before
  media::MediaInfoResult media;              // the file's audio, video and general facts
  core::TaskWorker worker;                   // the run's thread
  std::atomic<std::int64_t> pauseLength{0};  // seconds of the last pause
  core::LockedValue<int> uploadType{-1};     // -1 until the check answers its "trans_type"
  core::TaskLog log;
  unsigned char formOpen = 0;  // the row's information form is open (the list's)
  std::int64_t logTime = 0;    // when the current log was named (seconds since 1970)
  std::atomic<int> state{core::kTaskPaused};
  core::LockedValue<std::wstring> channelCode{L"3"};
  int serial = 0;                              // the current log's number among the process's
  std::vector<std::wstring> convertHosts;      // this run's upload hosts, in the reply's order
  int phase = 0;                               // progress of the current run
  std::unique_ptr<wchar_t[]> messageBuffer;    // kMessageBufferUnits while a run holds it
  std::int64_t md5Seconds = 0;                 // seconds the MD5 took
  std::unique_ptr<unsigned char[]> md5Buffer;  // while ComputeFileMd5 reads
  media::MediaInfo mediaInfo;                  // the probe that fills `media`
  std::atomic<std::int64_t> pausedAt{0};       // when the last pause began
  std::atomic<int> paused{0};                  // set by every pause, cleared by Stop
  // The speed test's thread, null when there is none; read and written under its own lock
  // (SpeedTestAlive, EndSpeedTest).
  win::HANDLE speedTestThread = nullptr;
  std::wstring logPath;
  std::int64_t lastProgressTime = -1;  // of the FTP upload's last progress report; -1: none

  // Tests only: called on the uploading thread by ReadUploadData before it looks at runEvent
  // (`cut` false) and when it ends the transfer for a pause (`cut` true).
  std::function<void(VUploadData& task, core::FtpSource& source, bool cut)> readHookForTesting;

 private:
  bool StartSpeedTestThread();
  bool OnWorkerThread();
  // Sets runEvent again after the worker reset it, unless a pause or stop came meanwhile.
  void ResumeRunEvent();
  // Waits for `event` or the thread's stop; then halts while the worker is suspended. False
  // on a stop.
  bool WaitOrStop(win::HANDLE event);
  // The run's last steps begin (once per run).
  void EnterTail();
  // A notification without a text buffer ("success", "shutdown"); nothing on a stopped
  // thread.
  void SendToOwner(const wchar_t* type, win::WPARAM wParam, win::LPARAM lParam);

  core::CriticalLock runLock_;                // runEvent's changes with runWanted_
  bool runWanted_ = false;                    // set by StartThread, cleared by a pause or a stop
  core::CriticalLock speedTestLock_;          // speedTestThread
  std::atomic<bool> cutShort_{false};         // the current FTP attempt ended for a pause
  bool inTail_ = false;                       // the worker's: the run's last steps have begun
  bool notifying_ = false;                    // the worker's: a failure notification is on its way
  std::unique_ptr<wchar_t[]> retiredBuffer_;  // a message buffer released inside it
};

}  // namespace transfer
