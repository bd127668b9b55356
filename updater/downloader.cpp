#include "updater/downloader.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "client/core/file_helpers.h"
#include "client/core/net/curl_debug.h"
#include "client/core/net/ftp_uploader.h"
#include "client/core/progress.h"
#include "client/core/text.h"
#include "platform/debug.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace updater {

namespace {

constexpr int kProbeRuns = 10;
constexpr int kRepeats = 10;
constexpr win::DWORD kRepeatPauseMs = 500;
constexpr long kProbeTimeoutSeconds = 120;
constexpr long kFtpResponseTimeoutSeconds = 100;
constexpr long kReceiveBufferBytes = 16384;

std::mutex g_limitsMutex;
TransferLimits g_limits;

// The probe's header lines also reach the body callback (CURLOPT_HEADER); they are nobody's
// output.
std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

bool StopRequested() { return win::ThisThreadShouldStop(); }

// libcurl's progress in the context's classic (double) form; a stop of the thread aborts.
int ToContextProgress(void* data, curl_off_t downloadTotal, curl_off_t downloadNow,
                      curl_off_t uploadTotal, curl_off_t uploadNow) {
  if (StopRequested()) return 1;
  auto* context = static_cast<core::TransferContext*>(data);
  return context->progressCallback(
      context->progressData, static_cast<double>(downloadTotal), static_cast<double>(downloadNow),
      static_cast<double>(uploadTotal), static_cast<double>(uploadNow));
}

int StopOnly(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return StopRequested() ? 1 : 0;
}

std::int64_t LengthOf(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 ? info.st_size : 0;
}

void CutBack(const std::string& path, std::int64_t length) {
  if (path.empty()) return;
  // A cut that fails leaves the file longer than it was; its digest then refuses it.
  if (::truncate(path.c_str(), static_cast<off_t>(length)) != 0) {
    win::OutputDebugStringA("updater: a download could not be cut back\n");
  }
}

std::string PartOf(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || !text) return std::string();
  std::string value = text;
  curl_free(text);
  return value;
}

// Whether the response being read is a redirect (its status line has been read).
bool IsRedirect(CURL* curl) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status >= 300 && status < 400;
}

std::string EffectiveUrl(CURL* curl) {
  char* url = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url);
  return url ? url : "";
}

// A Location header's value, resolved against the address it answers; "" when unreadable.
std::string ResolvedLocation(CURL* curl, std::string value) {
  const std::size_t start = value.find_first_not_of(" \t\r\n");
  const std::size_t end = value.find_last_not_of(" \t\r\n");
  value = start == std::string::npos ? std::string() : value.substr(start, end - start + 1);
  const std::string base = EffectiveUrl(curl);
  CURLU* url = curl_url();
  if (!url) return std::string();
  std::string resolved;
  if (!value.empty() && curl_url_set(url, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(url, CURLUPART_URL, value.c_str(), 0) == CURLUE_OK) {
    resolved = PartOf(url, CURLUPART_URL);
  }
  curl_url_cleanup(url);
  return resolved;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

TransferLimits Limits() {
  std::lock_guard<std::mutex> hold(g_limitsMutex);
  return g_limits;
}

void SetTransferLimits(const TransferLimits& limits) {
  std::lock_guard<std::mutex> hold(g_limitsMutex);
  g_limits = limits;
}

// ---- the file sink ----

CFileWriterImpl::~CFileWriterImpl() { Close(); }

bool CFileWriterImpl::Open(const std::string& path) {
  Close();
  if (!core::OpenLocalFile(path, file_, false)) return false;
  // Every block is flushed as it is written anyway: without a stream buffer it goes to the file
  // in one write.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  return true;
}

std::int64_t CFileWriterImpl::GetSize() { return core::FileLength64(file_); }

int CFileWriterImpl::Seek(std::int64_t position) {
  if (!file_) return 0;
  return ::fseeko(file_, static_cast<off_t>(position), SEEK_SET);
}

void CFileWriterImpl::Close() {
  if (!file_) return;
  std::fflush(file_);
  std::fclose(file_);
  file_ = nullptr;
}

std::size_t CFileWriterImpl::Write(const void* data, std::size_t size, std::size_t count) {
  return core::WriteFileChunk(data, size, file_, count);  // flushed at once
}

std::size_t WriteToFileSink(char* data, std::size_t size, std::size_t count, void* target) {
  auto* info = static_cast<FlashStreamWriteInfo*>(target);
  if (!info || !info->writer) return 23;
  info->writer->Write(data, size, count);
  return size * count;
}

std::string ToGbkString(const std::wstring& text) { return core::WideToMb(text); }

std::string OriginOf(const std::string& address) {
  CURLU* url = curl_url();
  if (!url) return std::string();
  std::string origin;
  if (curl_url_set(url, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK) {
    const std::string scheme = Lower(PartOf(url, CURLUPART_SCHEME));
    const std::string host = Lower(PartOf(url, CURLUPART_HOST));
    const std::string port = PartOf(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if ((scheme == "http" || scheme == "https") && !host.empty() && !port.empty()) {
      origin = scheme + "://" + host + ":" + port;
    }
  }
  curl_url_cleanup(url);
  return origin;
}

// ---- the downloader ----

// What the header callback of one transfer looks at: where the responses may come from,
// whether one came from elsewhere, and the size a probe reads.
struct CurlDownloader::Watch {
  CURL* curl = nullptr;
  const std::string* origin = nullptr;
  bool left = false;
  std::int64_t* size = nullptr;
};

// Every response's header lines, checked against the allowed origin: its status line (the
// effective address is the one this response answers), and the Location of a redirect, so that
// libcurl does not even ask another host. A probe also reads Content-Length.
std::size_t CurlDownloader::OnHeader(char* line, std::size_t size, std::size_t count, void* data) {
  auto* watch = static_cast<Watch*>(data);
  const std::size_t length = size * count;
  if (!watch->origin->empty()) {
    const bool statusLine = length >= 5 && std::memcmp(line, "HTTP/", 5) == 0;
    const bool location = !statusLine && length > 9 && strncasecmp(line, "Location:", 9) == 0 &&
                          IsRedirect(watch->curl);
    if (statusLine || location) {
      const std::string address =
          statusLine ? EffectiveUrl(watch->curl)
                     : ResolvedLocation(watch->curl, std::string(line + 9, length - 9));
      if (OriginOf(address) != *watch->origin) {
        watch->left = true;
        return 0;  // libcurl ends the transfer here: nothing of it is written or followed
      }
    }
  }
  if (watch->size) return core::ParseContentLength(line, size, count, watch->size);
  return length;
}

CurlDownloader::~CurlDownloader() { Cleanup(); }

bool CurlDownloader::Init() {
  Cleanup();
  writeInfo_ = new (std::nothrow) FlashStreamWriteInfo;
  curl_ = curl_easy_init();
  if (!writeInfo_ || !curl_) {
    Cleanup();
    return false;
  }
  return true;
}

void CurlDownloader::Cleanup() {
  if (curl_) curl_easy_cleanup(curl_);
  curl_ = nullptr;
  if (writeInfo_ && ownsWriter_) delete writeInfo_->writer;
  ownsWriter_ = false;
  delete writeInfo_;
  writeInfo_ = nullptr;
}

void CurlDownloader::RestrictToOrigin(const std::wstring& address) {
  origin_ = address.empty() ? std::string() : OriginOf(ToGbkString(address));
  // An origin that cannot be read allows nothing rather than everything.
  if (!address.empty() && origin_.empty()) origin_ = "-";
}

void CurlDownloader::SetCommonOptions(Watch& watch) {
  const TransferLimits limits = Limits();
  watch.curl = curl_;
  watch.origin = &origin_;
  core::ConfigureCurlDebug(curl_);
  curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
  curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
  curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &watch);
}

bool CurlDownloader::Allows(const std::wstring& address) const {
  return origin_.empty() || OriginOf(ToGbkString(address)) == origin_;
}

int CurlDownloader::Perform(Watch& watch) {
  watch.left = false;
  const int result = curl_easy_perform(curl_);
  return watch.left ? kLeftOrigin : result;
}

std::int64_t CurlDownloader::QueryRemoteSize(const std::wstring& address) {
  if (address.empty() || !Allows(address)) return 0;
  if (!curl_ && !Init()) return 0;
  curl_easy_reset(curl_);
  std::int64_t size = 0;
  Watch watch;
  watch.size = &size;
  const std::string url = ToGbkString(address);
  curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
  SetCommonOptions(watch);
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, StopOnly);
  curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(curl_, CURLOPT_HEADER, 1L);
  curl_easy_setopt(curl_, CURLOPT_TIMEOUT, kProbeTimeoutSeconds);
  curl_easy_setopt(curl_, CURLOPT_FTP_RESPONSE_TIMEOUT, kFtpResponseTimeoutSeconds);
  int result = -1;
  for (int run = 0; run < kProbeRuns && result != CURLE_OK && !StopRequested(); ++run) {
    result = Perform(watch);
    if (result == kLeftOrigin) {
      size = 0;
      break;
    }
  }
  curl_easy_reset(curl_);
  return size;
}

int CurlDownloader::DownloadToFile(const std::wstring& path, const std::wstring& address) {
  if (address.empty()) return kNotAttempted;
  if (!Allows(address)) return kLeftOrigin;
  if (!Init()) return kNotAttempted;
  auto* writer = new CFileWriterImpl;
  writeInfo_->writer = writer;
  ownsWriter_ = true;
  const std::string local = core::PathToOs(path);
  if (!writer->Open(local)) {
    Cleanup();
    return kNotAttempted;
  }
  Watch watch;
  const std::string url = ToGbkString(address);
  curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
  SetCommonOptions(watch);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, writeInfo_);
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, WriteToFileSink);
  curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, StopOnly);
  curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 1L);
  const int result = Perform(watch);
  Cleanup();
  if (result == kLeftOrigin) ::unlink(local.c_str());
  return result;
}

int CurlDownloader::DownloadWithProgress(core::TransferContext* context) {
  if (!context || context->remotePath.empty()) return kNotAttempted;
  if (!Allows(context->remotePath)) return kLeftOrigin;
  if (!Init()) {
    Cleanup();
    return kNotAttempted;
  }
  if (!context->readCallback) context->readCallback = WriteToFileSink;
  const std::string local = core::PathToOs(context->localPath);
  const bool own = context->readContext == nullptr;
  std::int64_t present = 0;
  if (own) {
    auto* writer = new CFileWriterImpl;
    writeInfo_->writer = writer;
    ownsWriter_ = true;
    if (!writer->Open(local)) {
      Cleanup();
      return kNotAttempted;
    }
    context->readContext = writeInfo_;
    present = writer->GetSize();
  } else {
    present = LengthOf(local);
  }
  // The target made here goes with the downloader; the context must not keep it.
  auto finish = [&](int result) {
    Cleanup();
    if (own) context->readContext = nullptr;
    return result;
  };

  const std::int64_t remote =
      context->remoteSize > 0 ? context->remoteSize : QueryRemoteSize(context->remotePath);
  if (remote <= 0 || remote <= present) return finish(kNotAttempted);
  if (context->progressCallback) {
    context->progress.totalSize = remote;
    context->progress.offset = present;
  }

  Watch watch;
  const std::string url = ToGbkString(context->remotePath);
  curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
  SetCommonOptions(watch);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, context->readContext);
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, context->readCallback);
  curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl_, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(curl_, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
  if (context->progressCallback) {
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, ToContextProgress);
    curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, context);
  } else {
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, StopOnly);
  }

  int result = Perform(watch);
  for (int repeat = 0; repeat < kRepeats && result != CURLE_OK &&
                       result != CURLE_ABORTED_BY_CALLBACK && result != kLeftOrigin;
       ++repeat) {
    if (repeat > 0) win::Sleep(kRepeatPauseMs);
    if (StopRequested()) break;
    CutBack(local, present);
    result = Perform(watch);
  }
  if (result == kLeftOrigin) {
    ::unlink(local.c_str());
  } else if (result != CURLE_OK) {
    CutBack(local, present);
  }
  return finish(result);
}

}  // namespace updater
