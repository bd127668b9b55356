#include "client/core/net/ftp_uploader.h"

#include <strings.h>

#include <cinttypes>
#include <cstring>

#include "client/core/file_helpers.h"
#include "client/core/net/curl_debug.h"
#include "client/core/net/curl_progress.h"
#include "client/core/progress.h"
#include "client/core/site_config.h"
#include "client/core/text.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace core {
namespace {

constexpr int kNotAttempted = 52;
constexpr int kProbeRuns = 10;
constexpr int kAttempts = 10;
constexpr win::DWORD kRetryWaitMs = 2000;
constexpr long kResponseTimeoutSeconds = 100;

// The probe's answer lines (Content-Length, Accept-ranges) also reach the body callback; they
// are nobody's output.
size_t DiscardCallback(char*, size_t size, size_t count, void*) { return size * count; }

bool StopRequested() { return win::ThisThreadShouldStop(); }

void SetLimits(CURL* curl, const FtpLimits& limits) {
  if (limits.connectTimeoutMs > 0) {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
  }
  if (limits.transferTimeoutMs > 0) {
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limits.transferTimeoutMs);
  }
}

// The options every upload sets: address, no TLS, the response time-out, keep-alive, limits.
void SetUploadOptions(CURL* curl, const std::string& url, FtpSource* source,
                      curl_read_callback read, const FtpLimits& limits) {
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  ConfigureCurlDebug(curl);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, read);
  curl_easy_setopt(curl, CURLOPT_READDATA, source);
  curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_NONE));
  curl_easy_setopt(curl, CURLOPT_FTP_RESPONSE_TIMEOUT, kResponseTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  SetTransferProgress(curl, nullptr);  // a stop also ends a transfer that waits for a reply
  SetLimits(curl, limits);
}

}  // namespace

size_t FtpReadCallback(char* buffer, size_t size, size_t count, void* userdata);

namespace {
// The owner's read callback, or the plain file reader when the owner gives none.
curl_read_callback ReadCallbackOf(const TransferContext& context) {
  return context.readCallback ? context.readCallback : FtpReadCallback;
}
}  // namespace

size_t FtpReadCallback(char* buffer, size_t size, size_t count, void* userdata) {
  auto* source = static_cast<FtpSource*>(userdata);
  if (!source) return CURL_READFUNC_ABORT;
  if (!source->file || !buffer) return 0;
  if (StopRequested()) return CURL_READFUNC_ABORT;
  const size_t wanted = size * count;
  const size_t got = std::fread(buffer, 1, wanted, source->file);
  if (got < wanted && !std::feof(source->file)) return CURL_READFUNC_ABORT;
  return got;
}

size_t ParseContentLength(char* line, size_t size, size_t count, void* target) {
  const size_t length = size * count;
  static const char kName[] = "Content-Length:";
  const size_t nameLength = sizeof(kName) - 1;
  if (target && line && length > nameLength && strncasecmp(line, kName, nameLength) == 0) {
    const std::string rest(line + nameLength, length - nameLength);
    long long value = 0;
    if (std::sscanf(rest.c_str(), " %lld", &value) == 1) {
      *static_cast<std::int64_t*>(target) = value;
    }
  }
  return length;
}

bool FtpRemoteFileSize(const std::wstring& url, std::int64_t& size, const FtpLimits& limits) {
  if (url.empty()) return false;
  CURL* curl = curl_easy_init();
  if (!curl) return false;
  const std::string address = WideToMbString(url);
  std::int64_t found = 0;
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  ConfigureCurlDebug(curl);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ParseContentLength);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &found);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, DiscardCallback);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(curl, CURLOPT_HEADER, 1L);
  curl_easy_setopt(curl, CURLOPT_FTP_RESPONSE_TIMEOUT, kResponseTimeoutSeconds);
  SetTransferProgress(curl, nullptr);  // a silent server keeps no stopped thread waiting
  SetLimits(curl, limits);
  bool ok = false;
  for (int run = 0; run < kProbeRuns && !StopRequested(); ++run) {
    found = 0;
    const CURLcode code = curl_easy_perform(curl);
    // A file the server does not hold yet (SIZE answered 550) has nothing to continue: size 0.
    if (code == CURLE_OK || code == CURLE_REMOTE_FILE_NOT_FOUND) {
      if (code != CURLE_OK) found = 0;
      ok = true;
      break;
    }
    win::Sleep(kRetryWaitMs);
  }
  size = ok ? found : 0;
  curl_easy_cleanup(curl);
  return ok;
}

std::wstring FeedbackFtpUrl(const std::wstring& folder, const std::wstring& name) {
  std::wstring host = SiteConfig::Host(L"feedback_ftp");
  const size_t bracket = host.rfind(L']');
  const size_t colon = host.rfind(L':');
  if (colon == std::wstring::npos || (bracket != std::wstring::npos && colon < bracket)) {
    host += L":21";
  }
  const std::string user = UrlEncode(WideToUtf8(SiteConfig::GetString(L"ftp", L"log_user")));
  const std::string password =
      UrlEncode(WideToUtf8(SiteConfig::GetString(L"ftp", L"log_password")));
  return L"ftp://" + Utf8ToWide(user) + L":" + Utf8ToWide(password) + L"@" + host + L"/" + folder +
         name;
}

FtpUploader::~FtpUploader() { Close(); }

bool FtpUploader::Open(const std::wstring& localPath) {
  Close();
  curl = curl_easy_init();
  if (!curl) return false;
  source = new FtpSource;
  if (!OpenLocalFile(PathToOs(localPath), source->file, true)) {
    Close();
    return false;
  }
  return true;
}

void FtpUploader::Close() {
  if (curl) curl_easy_cleanup(curl);
  curl = nullptr;
  if (source) {
    if (source->file) {
      std::fflush(source->file);
      std::fclose(source->file);
    }
    delete source;
    source = nullptr;
  }
}

int FtpUploader::PutFile(const std::wstring& url, const std::wstring& localPath) {
  if (url.empty() || localPath.empty()) return kNotAttempted;
  std::int64_t remoteSize = 0;
  FtpRemoteFileSize(url, remoteSize, limits);  // a failed probe leaves 0: the file is sent whole
  if (!Open(localPath)) return kNotAttempted;
  const std::int64_t localSize = FileLength64(source->file);
  const std::string address = WideToMbString(url);
  SetUploadOptions(curl, address, source, FtpReadCallback, limits);
  // What the server holds is continued; more than the local file cannot be a part of it.
  const bool resume = remoteSize > 0 && remoteSize <= localSize;
  curl_easy_setopt(curl, CURLOPT_APPEND, resume ? 1L : 0L);
  if (resume) SeekFile64(source->file, remoteSize);
  const int result = curl_easy_perform(curl);
  Close();
  return result;
}

int FtpUploader::PutFileResumable(TransferContext& context) {
  if (context.localPath.empty() || context.remotePath.empty()) return kNotAttempted;
  int result = kNotAttempted;
  const std::string address = WideToMbString(context.remotePath);
  for (int attempt = 0; attempt < kAttempts && !StopRequested(); ++attempt) {
    win::Sleep(kRetryWaitMs);
    if (StopRequested()) break;
    std::int64_t remoteSize = 0;
    if (!FtpRemoteFileSize(context.remotePath, remoteSize, limits)) continue;
    if (!Open(context.localPath)) break;
    context.localSize = FileLength64(source->file);
    if (context.localSize <= 0) {
      Close();
      break;
    }
    // A remote file larger than the local one is not a part of it: it is written anew.
    if (remoteSize > context.localSize) remoteSize = 0;
    source->context = context.readContext;
    SetUploadOptions(curl, address, source, ReadCallbackOf(context), limits);
    if (context.progressCallback) {
      context.progress.totalSize = context.localSize;
      context.progress.offset = remoteSize;
      SetTransferProgress(curl, &context);
    }
    if (remoteSize <= 0) {
      SeekFile64(source->file, 0);
      curl_easy_setopt(curl, CURLOPT_APPEND, 0L);
    } else {
      curl_easy_setopt(curl, CURLOPT_APPEND, 1L);
      SeekFile64(source->file, remoteSize);
    }
    result = curl_easy_perform(curl);
    Close();
    if (result == CURLE_OK) break;
    win::Sleep(kRetryWaitMs);
  }
  return result;
}

long long FtpUploader::MeasureUploadSpeed(TransferContext* context) {
  if (!context || context->localPath.empty() || context->remotePath.empty()) return 0;
  if (!Open(context->localPath)) return 0;
  const std::string address = WideToMbString(context->remotePath);
  source->context = context->readContext;
  SetUploadOptions(curl, address, source, ReadCallbackOf(*context), limits);
  curl_easy_setopt(curl, CURLOPT_APPEND, 0L);
  curl_easy_perform(curl);  // the speed is measured whether or not the sample went through
  curl_off_t speed = 0;
  curl_easy_getinfo(curl, CURLINFO_SPEED_UPLOAD_T, &speed);
  Close();
  return static_cast<long long>(speed);
}

}  // namespace core
