// The file steps of a video upload: the file check, the media probe, the MD5, the log's name
// and its upload, the remote name and the upload hosts' FTP addresses.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>

#include "client/core/app_dir.h"
#include "client/core/file_helpers.h"
#include "client/core/md5.h"
#include "client/core/net/login_session.h"
#include "client/core/site_config.h"
#include "client/core/statistics.h"
#include "client/core/text.h"
#include "client/transfer/upload_errors.h"
#include "client/transfer/video_upload_task.h"
#include "client/transfer/video_upload_task_internal.h"
#include "platform/com.h"
#include "platform/file.h"
#include "platform/thread.h"

namespace transfer {
namespace {

// The number of the process's last video upload log.
std::atomic<int> logCounter{0};

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// The address's "user:password@" part: [start, end) after "ftp://"; false when it has none.
bool FindFtpAccount(const std::wstring& url, std::size_t* start, std::size_t* end) {
  static const std::wstring kScheme = L"ftp://";
  if (url.compare(0, kScheme.size(), kScheme) != 0) return false;
  const std::size_t hostEnd = url.find(L'/', kScheme.size());
  const std::size_t at = url.rfind(L'@', hostEnd == std::wstring::npos ? url.size() : hostEnd);
  if (at == std::wstring::npos || at < kScheme.size()) return false;
  *start = kScheme.size();
  *end = at + 1;
  return true;
}

// "user:password@" of the video-upload account, percent-encoded.
std::wstring UploadAccount() {
  const std::string user =
      core::UrlEncode(core::WideToUtf8(core::SiteConfig::GetString(L"ftp", L"upload_user")));
  const std::string password =
      core::UrlEncode(core::WideToUtf8(core::SiteConfig::GetString(L"ftp", L"upload_password")));
  return core::Utf8ToWide(user) + L":" + core::Utf8ToWide(password) + L"@";
}

}  // namespace

std::size_t Md5BufferSize(std::int64_t length) {
  if (length < 524288000) return 10485759;
  if (length < 1073741824) return 20971519;
  return 41943039;
}

std::wstring MemberIdNamePart(const std::wstring& memberId) {
  std::wstring part;
  for (wchar_t c : memberId) {
    if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
        c == L'_' || c == L'-') {
      part += c;
    }
  }
  return part;
}

std::wstring StripFtpAccount(const std::wstring& url) {
  std::size_t start = 0, end = 0;
  if (!FindFtpAccount(url, &start, &end)) return url;
  return url.substr(0, start) + url.substr(end);
}

std::wstring AddUploadAccount(const std::wstring& url) {
  std::size_t start = 0, end = 0;
  if (url.compare(0, 6, L"ftp://") != 0 || FindFtpAccount(url, &start, &end)) return url;
  return L"ftp://" + UploadAccount() + url.substr(6);
}

bool VUploadData::GetFileInfo() {
  const std::wstring& path = transfer.localPath;
  if (path.empty() || win::GetFileAttributesW(path.c_str()) == win::INVALID_FILE_ATTRIBUTES) {
    log.Print(L"Get File Info Fail.Reason File Not Exist.\r\n");
    NotifyOwner(L"process_error_noretry", kFileMissingText);
    return false;
  }
  title = core::GetFileTitle(path);
  extension = core::GetFileExtension(path);
  transfer.localSize = core::GetFileSize64(path);
  const long long size = transfer.localSize;
  const auto outOfBounds = [&](const wchar_t* reason, const wchar_t* text, int code) {
    log.Print(L"Upload File Size %lld Fail Reason %ls.\r\n", size, reason);
    NotifyOwner(L"process_error_noretry", text);
    ReportError(code, L"");  // the table's text goes with it
    SendStatistics(core::kStatVideoUploadFailed);
    log.Print(L"Get File Info End.\r\n");
    return false;
  };
  if (size < kMinUploadFileSize) {
    return outOfBounds(L"Too Small", kFileTooSmallText, kUploadErrorFileTooSmall);
  }
  if (size > kMaxUploadFileSize) {
    return outOfBounds(L"Too Large", kFileTooLargeText, kUploadErrorFileTooLarge);
  }
  return true;
}

bool VUploadData::GetMediaInfo() {
  const std::wstring& path = transfer.localPath;
  if (path.empty() || win::GetFileAttributesW(path.c_str()) == win::INVALID_FILE_ATTRIBUTES) {
    log.Print(L"Get MediaInfo Fail, Reason:\t File Not Exist.\r\n");
    return false;
  }
  mediaInfo.filePath = path;
  if (!mediaInfo.QueryVideo(media.video)) {
    log.Print(L"Get Video Info Fail.\r\n");
    return false;
  }
  mediaInfo.QueryAudio(media.audio);  // a video without sound is uploaded all the same
  if (!mediaInfo.QueryGeneral(media.general)) {
    log.Print(L"Get General Info Fail.\r\n");
    return false;
  }
  return true;
}

bool VUploadData::ComputeFileMd5(const std::wstring& localPath) {
  std::FILE* file = nullptr;
  errno = 0;
  if (!core::OpenLocalFile(core::PathToOs(localPath), file, true)) {
    log.Print(L"Get File MD5 Fail.Reason: Open File Fail With ErrorCode %d.\r\n",
              static_cast<int>(win::detail::ErrorFromErrno(errno ? errno : EISDIR)));
    return false;
  }
  const std::size_t chunk = Md5BufferSize(core::FileLength64(file));
  md5Buffer.reset(new (std::nothrow) unsigned char[chunk]);
  if (!md5Buffer) {
    log.Print(L"Get File MD5 Fail.Reason Alloc Memory Fail.\r\n");
    std::fclose(file);
    return false;
  }
  std::memset(md5Buffer.get(), 0, chunk);
  core::Md5Context context;
  core::Md5Init(&context);
  bool complete = false;
  for (;;) {
    // A paused run waits here, between two chunks; a stopped one reads no further.
    if (!win::CheckPoint()) {
      log.Print(L"Get File MD5 Fail.Reason: Stopped.\r\n");
      break;
    }
    const std::size_t read = std::fread(md5Buffer.get(), 1, chunk, file);
    if (read > 0) core::Md5Update(&context, md5Buffer.get(), read);
    if (read < chunk) {
      // A read error is no end of the file: a digest of what came before would name another
      // file.
      if (std::ferror(file)) {
        log.Print(L"Get File MD5 Fail.Reason: Read File Fail With ErrorCode %d.\r\n",
                  static_cast<int>(win::detail::ErrorFromErrno(errno)));
      } else {
        complete = true;
      }
      break;
    }
  }
  md5Buffer.reset();
  std::fclose(file);
  if (!complete) return false;
  unsigned char digest[16];
  core::Md5Final(digest, &context);
  md5 = core::Utf8ToWide(core::Md5ToHex(digest));
  return true;
}

void VUploadData::BuildLogPath() {
  serial = ++logCounter;
  logTime = internal::NowSeconds();
  std::wstring folder = core::GetLogFileDir();
  if (folder.empty()) folder = core::GetTempDir();
  const std::size_t separator = folder.find_last_of(L"/\\");
  // Cut after the last separator: a folder given without one at its end loses its last part.
  folder = separator == std::wstring::npos ? core::GetTempDir() : folder.substr(0, separator + 1);
  if (folder.empty()) {
    logPath.clear();
    return;
  }
  // <version>_<time>_<serial>_<member>_vupload.log
  logPath = folder + std::to_wstring(core::GetVersionNumber()) + L"_" + std::to_wstring(logTime) +
            L"_" + std::to_wstring(serial) + L"_" +
            MemberIdNamePart(core::LoginSession::MemberId()) + L"_vupload.log";
}

void VUploadData::UploadLogFile() {
  if (logPath.empty() || IsSeparator(logPath.back()) ||
      logPath.find_first_of(L"/\\") == std::wstring::npos) {
    return;
  }
  core::SendTaskLog(log, logPath, kVideoUploadLogFolder);
}

std::wstring VUploadData::BuildRemoteName() {
  win::GUID guid{};
  win::CoCreateGuid(&guid);
  wchar_t text[64];
  std::swprintf(
      text, sizeof text / sizeof text[0], L"%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
      static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
      guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  const std::wstring member = MemberIdNamePart(core::LoginSession::MemberId());
  const std::wstring seconds = std::to_wstring(internal::NowSeconds());
  if (member.empty()) return std::wstring(text) + L"_" + seconds + L"." + extension;
  return std::wstring(text) + L"_" + seconds + L"_" + member + L"." + extension;
}

std::wstring VUploadData::BuildFtpUrl(const std::wstring& host) {
  return L"ftp://" + UploadAccount() + host + L"/";
}

}  // namespace transfer
