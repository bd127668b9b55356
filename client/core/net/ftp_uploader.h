// FTP uploads: task logs, photo packages and videos, with resume.
//
// Before an upload the helper asks the server how many bytes of the file it holds already
// (the SIZE of the remote file; a file the server does not have counts as 0), so an
// interrupted upload continues where it stopped: the rest of the local file is appended.
// A remote file larger than the local one cannot be a part of it and is written anew.
//
// Addresses are full FTP addresses with account and path ("ftp://user:password@host/path"),
// made by the callers from site.ini; they are never logged. The retries wait 2 s through the
// platform clock (platform/sync.h), which tests replace. A stop requested for the calling
// thread ends a probe or transfer within about a second (net/curl_progress.h), also one that
// waits for a connection or a reply, and runs no further attempt.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace core {

struct TransferContext;

// The source of an upload: the owner's value handed back to its read callback, and the open
// local file.
struct FtpSource {
  void* context = nullptr;
  std::FILE* file = nullptr;
};

// The libcurl read callback of plain uploads: fills the buffer from the source's file.
// Answers the bytes read, 0 at the end of the file or when the file or buffer is missing, and
// CURL_READFUNC_ABORT when there is no source, a read falls short before the end of the file,
// or a stop was requested.
size_t FtpReadCallback(char* buffer, size_t size, size_t count, void* source);

// The libcurl header callback that reads a "Content-Length: N" line (any case) into the
// std::int64_t that `target` points to. Answers size × count.
size_t ParseContentLength(char* line, size_t size, size_t count, void* target);

// Time limits of one connection and of one transfer (milliseconds); 0 keeps libcurl's own
// (no limit on a transfer). A transfer that runs into its limit fails with
// CURLE_OPERATION_TIMEDOUT.
struct FtpLimits {
  long connectTimeoutMs = 0;
  long transferTimeoutMs = 0;
};

// Asks the server for the size of the remote file: up to 10 probes, 2 s after each failure,
// each within `limits`. True when a probe succeeded; `size` is then the server's length, 0
// when it has none or does not have the file. An empty address answers false and leaves
// `size` as it is.
bool FtpRemoteFileSize(const std::wstring& url, std::int64_t& size, const FtpLimits& limits = {});

// The address of a file in a folder of the feedback account, where failed tasks send their
// logs: "ftp://<log_user>:<log_password>@<feedback_ftp>/<folder><name>" from site.ini ([ftp]
// log_user and log_password percent-encoded; [hosts] feedback_ftp with port 21 when it names
// none). The folder ends with "/".
std::wstring FeedbackFtpUrl(const std::wstring& folder, const std::wstring& name);

class FtpUploader {
 public:
  FtpUploader() = default;
  ~FtpUploader();
  FtpUploader(const FtpUploader&) = delete;
  FtpUploader& operator=(const FtpUploader&) = delete;

  // A new handle and the local file opened for reading (it must be a regular file); on false
  // everything is released.
  bool Open(const std::wstring& localPath);
  // Releases the handle and closes the source.
  void Close();

  // One upload of a task log: appends the rest of the local file to what the server holds.
  // The libcurl result; 52 for an empty argument or a local file that cannot be opened.
  int PutFile(const std::wstring& url, const std::wstring& localPath);
  // The upload of a video or photo package: up to 10 attempts, each after a 2 s wait and a
  // size probe, continuing from the server's size. The result of the last attempt; 52 when no
  // attempt ran (bad arguments, the local file cannot be opened or is empty).
  int PutFileResumable(TransferContext& context);
  // Uploads what the context's read callback gives (written anew) and answers the average
  // upload speed in bytes per second; 0 for bad arguments or a file that cannot be opened.
  long long MeasureUploadSpeed(TransferContext* context);

  CURL* curl = nullptr;         // the handle of the current upload, or null
  FtpSource* source = nullptr;  // the current source, or null
  FtpLimits limits;             // of every probe and upload
};

}  // namespace core
