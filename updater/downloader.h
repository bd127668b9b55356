// The updater's HTTP downloads: a size probe, a plain download into a file, and a download
// described by a TransferContext with progress and repeats, over one libcurl easy handle.
//
// Every transfer asks for the whole resource and appends what arrives to the target file, so
// the caller decides what the file holds before (the updater deletes it first). The bytes
// reach the file through a sink: libcurl's write callback WriteToFileSink hands each block to
// the IFileWriter of a FlashStreamWriteInfo; CFileWriterImpl appends it to a file opened with
// "ab" and flushes at once, so the file's length always shows what has arrived.
//
//   CurlDownloader downloader;
//   downloader.RestrictToOrigin(L"http://127.0.0.1:17085/");  // the update host only
//   std::int64_t size = downloader.QueryRemoteSize(address);  // 0: no Content-Length
//   int code = downloader.DownloadToFile(path, address);     // libcurl's code, 52: not tried
//
// DownloadWithProgress repeats a failed transfer up to 10 times, 500 ms apart on the
// platform's clock (platform/sync.h), and cuts the file back to the length it had when the
// call began before every repeat and when it ends without success, so a failed transfer leaves
// nothing behind. A transfer aborted by the progress callback (42) is not repeated.
//
// Addresses go to libcurl as GBK bytes (ToGbkString), paths go to the system as UTF-8. The HTTP
// status is not examined: an error page the server sends counts as a download. Only http and
// https are spoken, redirects included. With RestrictToOrigin, a response from anywhere else
// (another scheme, host or port, reached by a redirect) ends the transfer at its first header
// line with kLeftOrigin, before any byte of it is written, and the target file is deleted; it
// is not repeated. An address off that origin is not asked for at all (kLeftOrigin, or size 0).
//
// No transfer hangs for ever on a stalled host: connecting may take TransferLimits'
// connectTimeoutMs, and a transfer that moves less than one byte a second for stallSeconds
// fails with 28. Verbose output only goes where core's ConfigureCurlDebug sends it. A stop
// requested for the calling thread (platform/thread.h) ends a transfer with 42 and runs no
// further repeat.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace core {
struct TransferContext;
}

namespace updater {

// Answered when "nothing was attempted": no address, no handle, a file that cannot be opened,
// nothing (left) to download.
constexpr int kNotAttempted = 52;
// Answered when a response came from outside the allowed origin; libcurl answers the same for
// a redirect to a protocol it refuses.
constexpr int kLeftOrigin = CURLE_UNSUPPORTED_PROTOCOL;

// Time limits of every transfer of the updater; tests shorten them.
struct TransferLimits {
  long connectTimeoutMs = 30000;
  long stallSeconds = 60;     // below 1 byte per second for this long fails a transfer
  long pingTimeoutMs = 5000;  // the whole statistics ping (update_check.h)
};
TransferLimits Limits();
void SetTransferLimits(const TransferLimits& limits);

// A file of the downloads.
class IFileIO {
 public:
  virtual ~IFileIO() = default;
  // `path` as the system takes it (UTF-8).
  virtual bool Open(const std::string& path) = 0;
  virtual std::int64_t GetSize() = 0;
  // To a position from the start; 0 on success.
  virtual int Seek(std::int64_t position) = 0;
  virtual void Close() = 0;
};

class IFileWriter : public virtual IFileIO {
 public:
  // Writes count elements of size bytes; answers the elements written.
  virtual std::size_t Write(const void* data, std::size_t size, std::size_t count) = 0;
};

class CFileWriterImpl : public IFileWriter {
 public:
  CFileWriterImpl() = default;
  ~CFileWriterImpl() override;  // flushes and closes an open file
  CFileWriterImpl(const CFileWriterImpl&) = delete;
  CFileWriterImpl& operator=(const CFileWriterImpl&) = delete;

  // Opens for appending in binary mode ("ab"), creating the file; false for an empty path or
  // when the file cannot be opened or is not a regular file.
  bool Open(const std::string& path) override;
  // The open file's length, 0 when closed.
  std::int64_t GetSize() override;
  // 0 when closed.
  int Seek(std::int64_t position) override;
  // Flushes and closes.
  void Close() override;
  // Writes, then flushes; 0 when closed or without data.
  std::size_t Write(const void* data, std::size_t size, std::size_t count) override;

 private:
  std::FILE* file_ = nullptr;
};

// The write target handed to libcurl: the writer the blocks go to (not owned).
struct FlashStreamWriteInfo {
  IFileWriter* writer = nullptr;
};

// libcurl's write callback over a FlashStreamWriteInfo: 23 without a target or a writer in it
// (libcurl then stops with a write error), else the block goes to the writer and the answer
// is size × count, whatever the file write did.
std::size_t WriteToFileSink(char* data, std::size_t size, std::size_t count, void* target);

// The text as GBK bytes (code page 936), as addresses go to libcurl; "" for a text that GBK
// cannot write whole (a "?" in its place would make another address).
std::string ToGbkString(const std::wstring& text);

// "scheme://host:port" of an http or https address (scheme and host in lower case, the
// scheme's default port when none is given); "" for anything else.
std::string OriginOf(const std::string& address);

class CurlDownloader {
 public:
  CurlDownloader() = default;
  ~CurlDownloader();  // Cleanup
  CurlDownloader(const CurlDownloader&) = delete;
  CurlDownloader& operator=(const CurlDownloader&) = delete;

  // A new write target and easy handle (what there was before is released first); false,
  // with both released, when either cannot be made.
  bool Init();
  // Releases the handle, the writer when the downloader owns it, and the write target.
  void Cleanup();

  // Responses must come from the origin of `address` (see the top of this file); "" allows
  // any.
  void RestrictToOrigin(const std::wstring& address);

  // The last response's Content-Length of a HEAD request (redirects followed), 0 when there
  // is none or the address is empty. Up to 10 requests, without pause, until one succeeds;
  // 120 s each at most.
  std::int64_t QueryRemoteSize(const std::wstring& address);
  // Appends the resource to the file: libcurl's result of one transfer; kNotAttempted for an
  // empty address or when the handle or the file cannot be made or opened.
  int DownloadToFile(const std::wstring& path, const std::wstring& address);
  // The download a context describes (local path, remote path, remote size, progress
  // callback and data; the last two words are the write callback and its target: when the
  // context has no target the file is opened here and the bytes present are its length).
  // The remote size is the context's when positive, else QueryRemoteSize's. libcurl's result of
  // the last transfer; kNotAttempted without a context or address, for a file that cannot be
  // opened, a remote size of 0, or a file already as long as the remote size.
  int DownloadWithProgress(core::TransferContext* context);

 private:
  struct Watch;
  static std::size_t OnHeader(char* line, std::size_t size, std::size_t count, void* data);
  bool Allows(const std::wstring& address) const;
  void SetCommonOptions(Watch& watch);
  int Perform(Watch& watch);

  CURL* curl_ = nullptr;
  FlashStreamWriteInfo* writeInfo_ = nullptr;
  bool ownsWriter_ = false;
  std::string origin_;
};

}  // namespace updater
