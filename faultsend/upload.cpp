#include "faultsend/upload.h"

#include <curl/curl.h>

#include <string>

#include "client/core/file_helpers.h"
#include "client/core/net/ftp_uploader.h"
#include "client/core/net/http_client.h"
#include "client/core/site_config.h"
#include "client/core/statistics.h"
#include "client/core/text.h"
#include "faultsend/report.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/shell_ui.h"
#include "platform/sync.h"

namespace faultsend {

namespace {

constexpr win::DWORD kPackerWaitMs = 120000;
constexpr long kConnectLimitMs = 20000;
constexpr long kTransferLimitMs = 120000;
constexpr int kNoContent = 204;

void Progress(const UploadJob& job, int percent) {
  win::PostMessage(job.dialog, kProgressMessage, static_cast<win::WPARAM>(percent), 0);
}

bool IsFile(const std::wstring& path) {
  const win::DWORD attributes = win::GetFileAttributesW(path.c_str());
  return attributes != win::INVALID_FILE_ATTRIBUTES &&
         (attributes & win::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Whether the upload ended before a connection stood: the server cannot be found or reached,
// or it refuses the account.
bool NotConnected(int result) {
  return result == CURLE_COULDNT_RESOLVE_PROXY || result == CURLE_COULDNT_RESOLVE_HOST ||
         result == CURLE_COULDNT_CONNECT || result == CURLE_LOGIN_DENIED;
}

// Whether the packer made the whole archive.
bool ArchiveComplete(const UploadJob& job) {
  if (!job.packer) return false;
  if (win::WaitForSingleObject(job.packer, kPackerWaitMs) != win::WAIT_OBJECT_0) {
    win::TerminateProcess(job.packer, 1);
    return false;
  }
  win::DWORD code = 1;
  return win::GetExitCodeProcess(job.packer, &code) && code == 0 && IsFile(job.archivePath);
}

// "a/b c" as "a/b%20c": each part of a folder path escaped, the separators kept.
std::wstring EscapePath(const std::wstring& path) {
  std::wstring escaped;
  std::wstring part;
  for (wchar_t c : path + L"/") {
    if (c == L'/' || c == L'\\') {
      if (!part.empty()) escaped += (escaped.empty() ? L"" : L"/") + core::UrlEncodeCString(part);
      part.clear();
    } else {
      part += c;
    }
  }
  return escaped;
}

}  // namespace

UploadJob::~UploadJob() {
  if (packer) win::CloseHandle(packer);
}

std::wstring CrashArchiveUrl(const std::wstring& remoteName) {
  const std::wstring user = core::SiteConfig::GetString(L"ftp", L"crash_user");
  const std::wstring password = core::SiteConfig::GetString(L"ftp", L"crash_password");
  std::wstring folder = EscapePath(ReadCrashReportDir());
  if (folder.empty()) folder = kDefaultReportDir;
  return L"ftp://" + core::UrlEncodeCString(user) + L":" + core::UrlEncodeCString(password) + L"@" +
         core::SiteConfig::Host(L"feedback_ftp") + L"/" + folder + L"/" +
         core::UrlEncodeCString(remoteName);
}

void RunUpload(UploadJob& job) {
  const bool complete = ArchiveComplete(job);
  Progress(job, 10);
  if (complete) {
    core::FtpUploader uploader;
    uploader.limits.connectTimeoutMs = kConnectLimitMs;
    uploader.limits.transferTimeoutMs = kTransferLimitMs;
    const int result = uploader.PutFile(CrashArchiveUrl(job.remoteName), job.archivePath);
    job.uploaded = result == CURLE_OK;
    if (NotConnected(result)) {
      win::PostMessage(job.dialog, win::WM_CLOSE, 0, 0);
      return;
    }
  }
  Progress(job, 50);
  Progress(job, 60);

  core::HttpClient client;
  core::HttpRequest ping;
  ping.url = core::StatisticsPingUrl(core::kStatCrashReport);
  ping.sendCookie = 0;
  ping.requestHeaders = L"Accept: text/plain, text/html, text/htm\r\n";
  ping.connectTimeoutMs = kConnectLimitMs;
  Progress(job, 80);
  if (client.Perform(ping) == 0 && ping.status != kNoContent) {
    const std::wstring text = L"http请求出错，错误代号：" + std::to_wstring(ping.status);
    win::MessageBox(nullptr, text.c_str(), L"faultsend", win::MB_OK);
  }
  Progress(job, 100);
  win::PostMessage(job.dialog, win::WM_CLOSE, 0, 0);
}

win::DWORD UploadReportThread(void* parameter) {
  std::unique_ptr<std::shared_ptr<UploadJob>> job(
      static_cast<std::shared_ptr<UploadJob>*>(parameter));
  if (job && *job) RunUpload(**job);
  return 0;
}

}  // namespace faultsend
