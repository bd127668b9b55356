#include "client/transfer/http_download.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "client/core/file_helpers.h"
#include "client/core/net/curl_debug.h"
#include "client/core/net/curl_progress.h"
#include "client/core/net/ftp_uploader.h"
#include "client/core/net/http_client.h"
#include "client/core/text.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace transfer {
namespace {

constexpr int kRepeats = 10;
constexpr win::DWORD kProbeWaitMs = 2000;
constexpr win::DWORD kRepeatWaitMs = 1000;
constexpr long kReceiveBuffer = 16384;

bool StopRequested() { return win::ThisThreadShouldStop(); }

// The header lines that NOBODY with HEADER on hands to the write callback are nobody's data.
size_t DiscardCallback(char*, size_t size, size_t count, void*) { return size * count; }

// Only the web: an address or a redirect to "file:", "ftp:" or anything else is refused.
void WebOnly(CURL* curl) {
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
}

void SetProbeOptions(CURL* curl, const std::string& url, ResponseHead* head, long limitMs) {
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  core::ConfigureCurlDebug(curl);
  WebOnly(curl);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReadResponseHead);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, head);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, DiscardCallback);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(curl, CURLOPT_HEADER, 1L);
  // An error page's length is not the video's: a final status of 400 or more fails the try.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limitMs > 0 ? limitMs : core::ExchangeTimeLimitMs());
  core::SetTransferProgress(curl, nullptr);
}

// Up to `tries` performs, 2 s apart: whether the last one succeeded, and the length of its
// final reply when that was a 2xx. Nothing waits after the last try.
bool RunProbe(CURL* curl, ResponseHead& head, int tries, std::int64_t& size) {
  size = 0;
  for (int t = 0; t < tries && !StopRequested(); ++t) {
    if (t > 0) win::Sleep(kProbeWaitMs);
    head = ResponseHead();
    if (curl_easy_perform(curl) == CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
      if (status >= 200 && status <= 299 && head.length > 0) size = head.length;
      return true;
    }
  }
  return false;
}

bool Repeatable(int result, const FlashStreamWriteInfo& target) {
  return result != CURLE_OK && result != kDownloadStopped && target.writeError == 0 &&
         !StopRequested();
}

}  // namespace

size_t ReadResponseHead(char* line, size_t size, size_t count, void* data) {
  const size_t length = size * count;
  auto* head = static_cast<ResponseHead*>(data);
  if (!head || !line) return length;
  if (length > 5 && std::strncmp(line, "HTTP/", 5) == 0) {
    const std::string text(line, length);
    const size_t blank = text.find(' ');
    head->status = blank == std::string::npos ? 0 : std::atol(text.c_str() + blank + 1);
    head->length = -1;
    return length;
  }
  std::int64_t value = -1;
  core::ParseContentLength(line, size, count, &value);
  if (value >= 0) head->length = value;
  return length;
}

FlashStreamWriteInfo::~FlashStreamWriteInfo() {
  file = nullptr;
  skipFlvHeader = false;
}

bool OpenDownloadHandle(DownloadHandle& handle) {
  CloseDownloadHandle(handle);
  handle.writeInfo = new (std::nothrow) FlashStreamWriteInfo;
  handle.curl = curl_easy_init();
  if (!handle.writeInfo || !handle.curl) {
    CloseDownloadHandle(handle);
    return false;
  }
  return true;
}

void CloseDownloadHandle(DownloadHandle& handle) {
  if (handle.curl) curl_easy_cleanup(handle.curl);
  handle.curl = nullptr;
  if (FlashStreamWriteInfo* target = handle.writeInfo) {
    if (FileHolder* holder = target->file) {
      if (holder->stream) {
        std::fflush(holder->stream);
        std::fclose(holder->stream);
      }
      delete holder;
    }
    delete target;
  }
  handle.writeInfo = nullptr;
}

bool GetRemoteFileSize(const std::wstring& address, std::int64_t& size) {
  size = 0;
  if (address.empty()) return false;
  CURL* curl = curl_easy_init();
  if (!curl) return false;
  ResponseHead head;
  const std::string url = core::CStringToStd(address);
  SetProbeOptions(curl, url, &head, core::ExchangeTimeLimitMs());
  const bool ok = RunProbe(curl, head, kRepeats, size);
  curl_easy_cleanup(curl);
  return ok;
}

std::int64_t ProbeRemoteFileSize(const std::wstring& address, DownloadHandle& handle,
                                 const ProbeLimits& limits) {
  if (address.empty()) return 0;
  if (!handle.curl && !OpenDownloadHandle(handle)) return 0;
  curl_easy_reset(handle.curl);
  ResponseHead head;
  const std::string url = core::CStringToStd(address);
  SetProbeOptions(handle.curl, url, &head, limits.timeLimitMs);
  std::int64_t size = 0;
  RunProbe(handle.curl, head, limits.tries, size);
  curl_easy_reset(handle.curl);
  return size;
}

size_t WriteDownloadData(char* data, size_t size, size_t count, void* target) {
  auto* info = static_cast<FlashStreamWriteInfo*>(target);
  if (!info) return kDownloadWriteFailed;
  if (!info->file || !info->file->stream) return 0;
  std::FILE* stream = info->file->stream;
  const size_t total = size * count;
  if (!info->bodyStarted) {
    info->bodyStarted = true;
    // A resume answered with the whole file (its length the remote size, not the header and
    // the rest): it is written anew from its start, nothing dropped.
    const std::int64_t resumedLength = kFlvHeaderSize + info->remoteSize - info->resumedFrom;
    if (info->skipFlvHeader && info->head.length >= 0 && info->head.length == info->remoteSize &&
        info->head.length != resumedLength) {
      if (::ftruncate(fileno(stream), 0) != 0) {
        info->writeError = errno;
        return 0;
      }
      info->skipFlvHeader = false;
      info->restartedWhole = true;
      if (info->progress) info->progress->offset = 0;
    }
  }
  const char* from = data;
  size_t left = total;
  if (info->skipFlvHeader && from) {
    const size_t drop = std::min<size_t>(left, static_cast<size_t>(kFlvHeaderSize - info->skipped));
    from += drop;
    left -= drop;
    info->skipped += static_cast<int>(drop);
    if (info->skipped >= kFlvHeaderSize) info->skipFlvHeader = false;
  }
  if (left > 0 && from) {
    errno = 0;
    const size_t written = std::fwrite(from, 1, left, stream);
    if (written != left || std::fflush(stream) != 0) {
      info->writeError = errno ? errno : EIO;
      return 0;
    }
  }
  return total;
}

std::wstring ResumeAddress(const std::wstring& address, std::int64_t present) {
  if (present <= 0) return address;
  const wchar_t* joint = address.find(L'?') == std::wstring::npos ? L"?" : L"&";
  return address + joint + L"start=" + std::to_wstring(present) + L"&dmode=1";
}

int DownloadFileResumable(core::TransferContext* context, DownloadHandle& handle) {
  if (!context || context->remotePath.empty()) return kDownloadNothingDone;
  handle.writeError = 0;
  if (!OpenDownloadHandle(handle)) {
    CloseDownloadHandle(handle);
    return kDownloadNothingDone;
  }
  const curl_write_callback write =
      context->readCallback ? context->readCallback : WriteDownloadData;
  FlashStreamWriteInfo* target = handle.writeInfo;
  target->file = new (std::nothrow) FileHolder;
  errno = 0;
  if (!target->file ||
      !core::OpenLocalFile(core::PathToOs(context->localPath), target->file->stream, false)) {
    // Nothing is asked of the server for a file that cannot be written.
    handle.writeError = errno ? errno : EISDIR;
    CloseDownloadHandle(handle);
    return kDownloadWriteFailed;
  }
  std::FILE* stream = target->file->stream;
  std::setvbuf(stream, nullptr, _IONBF, 0);  // every block reaches the file as it comes
  std::int64_t present = core::FileLength64(stream);

  std::int64_t remote = 0;
  if (!GetRemoteFileSize(context->remotePath, remote)) {
    CloseDownloadHandle(handle);
    context->readContext = nullptr;
    return kDownloadNothingDone;
  }
  if (remote <= 0 || present == remote) {
    CloseDownloadHandle(handle);
    return kDownloadNothingDone;
  }
  if (present > remote) {  // not a part of this file: it is downloaded anew
    if (::ftruncate(fileno(stream), 0) != 0) {
      handle.writeError = errno;
      CloseDownloadHandle(handle);
      return kDownloadWriteFailed;
    }
    present = 0;
  }
  context->progress.totalSize = remote;
  context->progress.offset = present;
  target->remoteSize = remote;
  target->progress = &context->progress;

  CURL* curl = handle.curl;
  core::ConfigureCurlDebug(curl);
  WebOnly(curl);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, target);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReadResponseHead);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &target->head);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);  // an error page is never written
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
  // A stop of the calling thread ends the transfer; otherwise the owner's callback decides.
  core::SetTransferProgress(curl, context);

  // One request for the part from `present` on; a resume answered with the whole file moves
  // `present` to 0 for the repeats.
  auto perform = [&]() {
    target->resumedFrom = present;
    target->skipFlvHeader = present > 0;
    target->skipped = 0;
    target->head = ResponseHead();
    target->bodyStarted = false;
    target->restartedWhole = false;
    const std::string url = core::CStringToStd(ResumeAddress(context->remotePath, present));
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    const int code = curl_easy_perform(curl);
    if (target->restartedWhole) present = 0;
    return code;
  };
  int result = perform();
  for (int repeat = 0; repeat < kRepeats && Repeatable(result, *target); ++repeat) {
    // The same request continues the same file: no byte of the failed one stays.
    if (::ftruncate(fileno(stream), static_cast<off_t>(present)) != 0) {
      target->writeError = errno;
      result = kDownloadWriteFailed;
      break;
    }
    if (target->progress) target->progress->offset = present;
    result = perform();
    if (Repeatable(result, *target)) win::Sleep(kRepeatWaitMs);
  }
  handle.writeError = target->writeError;
  CloseDownloadHandle(handle);
  return result;
}

}  // namespace transfer
