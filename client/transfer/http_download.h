// The resumable HTTP download of a video: the remote size from a header-only request, the rest
// of a partial file asked for with a start offset in the query, the FLV header that the server
// puts in front of a resumed part dropped, and failed transfers repeated.
//
//   transfer::DownloadHandle handle;
//   core::TransferContext context;           // localPath "…/标题.flv.udf", remotePath the media
//   context.remotePath = L"http://media/flv/a.flv";     // address; progress callback optional
//   int code = transfer::DownloadFileResumable(context, handle);   // 0: the file is whole
//
// Codes: 0 complete, 42 stopped by the progress callback (or a stop of the calling thread),
// 52 nothing done (no address, no size, nothing missing), 23 the local file cannot be opened
// or written (DownloadHandle::writeError holds the system's reason), other codes libcurl's
// (22 for a status of 400 or more, whose body is never written).
//
// The file is opened for appending; what it holds is what was received, block by block, so
// its length is always where a later resume starts. A resumed request is the address with
// "start=N&dmode=1" added (after "&" when the address has a query, "?" otherwise); the server
// sends the file's 13-byte FLV header and then the bytes from N on. A server that answers it
// with the whole file (its length the remote size) gets the file written anew from its start.
// A local file longer than the remote one cannot be a part of it and is downloaded anew; one
// exactly as long is complete and answers 52 without a GET.
//
// Only http and https are spoken, also across redirects: a "file:" or other address is refused.
// The probes take a size only from a final reply of 2xx, end within the exchange limit
// (site.ini [http] exchange_timeout_ms) and stop on a stop request of the calling thread;
// retries wait through the platform clock (platform/sync.h), which tests replace. libcurl's
// verbose output follows core::ConfigureCurlDebug.
//
// Threads: a DownloadHandle belongs to one task and is used by one thread at a time (the
// list's thread for the size probe before the task is queued, then the task's worker); the
// callbacks run on that thread.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "client/core/progress.h"

namespace transfer {

constexpr int kDownloadNothingDone = 52;  // CURLE_GOT_NOTHING
constexpr int kDownloadStopped = 42;      // CURLE_ABORTED_BY_CALLBACK
constexpr int kDownloadWriteFailed = 23;  // CURLE_WRITE_ERROR
constexpr int kFlvHeaderSize = 13;

// The status and length of the reply whose header lines are coming (the last one after
// redirects): status 0 before a status line, length -1 while no Content-Length came.
struct ResponseHead {
  long status = 0;
  std::int64_t length = -1;
};

// The libcurl header callback of the probes and the download: a status line starts a new
// reply, a "Content-Length" line (core::ParseContentLength) gives its length.
size_t ReadResponseHead(char* line, size_t size, size_t count, void* head);

// The open local file of a download.
struct FileHolder {
  std::FILE* stream = nullptr;
};

// The write target that libcurl hands to the write callback.
struct FlashStreamWriteInfo {
  // Clears the members; neither closes nor frees the file holder (CloseDownloadHandle does).
  virtual ~FlashStreamWriteInfo();

  FileHolder* file = nullptr;  // null until a download opens its file
  bool skipFlvHeader = false;  // the reply starts with the 13 header bytes to drop
  int skipped = 0;             // header bytes dropped so far (a block may be shorter)

  // Set by the download for each reply: where the resumed part starts (0: not resumed), the
  // remote size, the reply's head, and whether the first body byte was seen.
  std::int64_t resumedFrom = 0;
  std::int64_t remoteSize = 0;
  ResponseHead head;
  bool bodyStarted = false;
  // Set when a resume was answered with the whole file: it was written anew from byte 0.
  bool restartedWhole = false;
  // The progress whose bytes-present-before go to 0 when that happens (may be null).
  core::ProgressNotify* progress = nullptr;
  // errno of the write that fell short (0: none).
  int writeError = 0;
};

// One libcurl easy handle and one write target. The download task owns one.
struct DownloadHandle {
  CURL* curl = nullptr;
  FlashStreamWriteInfo* writeInfo = nullptr;
  // errno of the open or write that failed in the last download (0: none); kept by
  // CloseDownloadHandle, so the caller can tell a full disk from an unwritable folder.
  int writeError = 0;
};

// A new write target and a new easy handle (what the handle held is released first); false,
// with everything released, when either cannot be made.
bool OpenDownloadHandle(DownloadHandle& handle);
// Cleans up the easy handle, flushes and closes the file and frees its holder, deletes the
// write target: both members null afterwards.
void CloseDownloadHandle(DownloadHandle& handle);

// How hard a size probe tries: the number of tries (2 s apart) and the time limit
// of one try (0: the exchange limit of site.ini).
struct ProbeLimits {
  int tries = 10;
  long timeLimitMs = 0;
};

// A header-only request on an easy handle of its own, tried up to 10 times 2 s apart: true
// when the last try succeeded; `size` is then the reply's length (0 without one). An empty
// address answers false and size 0.
bool GetRemoteFileSize(const std::wstring& address, std::int64_t& size);
// The same request on the handle (opened when it has none, reset afterwards): the remote size,
// 0 when no try brought one.
std::int64_t ProbeRemoteFileSize(const std::wstring& address, DownloadHandle& handle,
                                 const ProbeLimits& limits = ProbeLimits());

// The libcurl write callback: `target` is a FlashStreamWriteInfo. 23 without a target, 0 (a
// write error for libcurl) without a file or when the file takes fewer bytes than given;
// otherwise size × count, the FLV header of a resumed part dropped first.
size_t WriteDownloadData(char* data, size_t size, size_t count, void* target);

// The download into context.localPath from context.remotePath (see the top of this file).
// context.readCallback, when set, takes the place of WriteDownloadData; the progress callback
// (libcurl's classic form) gets the context's progressData, and the context's ProgressNotify
// gets the remote size as its total and the bytes present as its offset.
int DownloadFileResumable(core::TransferContext* context, DownloadHandle& handle);

// The address of the part from `present` on: the address itself for 0.
std::wstring ResumeAddress(const std::wstring& address, std::int64_t present);

}  // namespace transfer
