// The upload of a crash report, as the dialog's worker thread runs it.
//
//   1. waits for the packer (at most 120 s; one still running then is ended) and goes on to
//      the upload only when it ended with 0 and the archive is a file: the archive must be
//      complete before a byte of it is sent;
//   2. progress 10; FTP upload of the archive (FtpUploader::PutFile, connect limit 20 s, at
//      most 120 s for the transfer) to [hosts] feedback_ftp with the account [ftp] crash_user /
//      crash_password, into debugon.ini's "crashreportdir" or "debugreport", under the remote
//      name; a failed upload is not reported; progress 50, then 60. A server that cannot be
//      found or reached, or that refuses the account, ends the job there: straight to 4,
//      without the ping;
//   3. progress 80; the statistics ping of code 22 (StatisticsPingUrl) with the header
//      "Accept: text/plain, text/html, text/htm", no cookies and a 20 s connect limit. An
//      answer other than 204 shows "http请求出错，错误代号：%d" with its status; a ping that
//      got no answer shows nothing; progress 100;
//   4. posts WM_CLOSE to the dialog.
//
// Progress goes to the dialog as the posted message kProgressMessage (wParam the percentage).
// The job is shared with the dialog, which reads `uploaded` once the worker has ended (or its
// wait for it ran out): only a completed upload lets the dialog delete the dump and the archive.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/handle.h"
#include "platform/message.h"
#include "platform/window.h"

namespace faultsend {

// The dialog's progress bar: wParam is the new value (0 to 100).
constexpr win::UINT kProgressMessage = win::WM_USER + 0x101;

struct UploadJob {
  win::HWND dialog = nullptr;
  win::HANDLE packer = nullptr;  // the packer's process, owned by the job (may be null)
  std::wstring archivePath;
  std::wstring remoteName;
  std::atomic<bool> uploaded{false};
  ~UploadJob();
};

// The address of the archive on the feedback server (account and password inside: never
// logged).
std::wstring CrashArchiveUrl(const std::wstring& remoteName);

// The steps above, on the calling thread.
void RunUpload(UploadJob& job);

// The worker thread's procedure: `parameter` is a new std::shared_ptr<UploadJob>, deleted here.
win::DWORD UploadReportThread(void* parameter);

}  // namespace faultsend
