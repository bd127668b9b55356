#include "client/core/task_log.h"

#include <cstdarg>
#include <cwchar>
#include <new>

#include "client/core/net/ftp_uploader.h"
#include "client/core/text.h"
#include "platform/sync.h"

namespace core {

bool TaskLog::Open(const std::wstring& path) {
  ScopedLock hold(lock_);
  if (file_) return true;
  // Binary: the callers' "\r\n" line ends are written as they stand.
  std::FILE* file = std::fopen(PathToOs(path).c_str(), "ab");
  if (!file) return false;
  buffer_.reset(new (std::nothrow) wchar_t[kBufferChars]);
  if (!buffer_) {
    std::fclose(file);
    return false;
  }
  file_ = file;
  return true;
}

void TaskLog::Print(const wchar_t* format, ...) {
  ScopedLock hold(lock_);
  if (!file_ || !buffer_ || !format) return;
  win::SYSTEMTIME now;
  win::GetLocalTime(&now);
  const std::string prefix = FormatLogPrefix(now);
  std::fwrite(prefix.data(), 1, prefix.size(), file_);

  va_list args;
  va_start(args, format);
  // vswprintf answers -1 when the text does not fit in 4095 characters.
  const int length = std::vswprintf(buffer_.get(), kBufferChars, format, args);
  va_end(args);
  if (length >= 1) {
    const std::string bytes = RuntimeWideToMb(std::wstring(buffer_.get(), length));
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
  }
  std::fflush(file_);
}

void TaskLog::CloseFile() {
  ScopedLock hold(lock_);
  if (file_) {
    std::fflush(file_);
    std::fclose(file_);
    file_ = nullptr;
  }
  buffer_.reset();
}

bool TaskLog::IsOpen() {
  ScopedLock hold(lock_);
  return file_ != nullptr;
}

std::string FormatLogPrefix(const win::SYSTEMTIME& time) {
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "[%02d:%02d:%02d:%04d]\t", time.wHour, time.wMinute,
                time.wSecond, time.wMilliseconds);
  return prefix;
}

std::wstring LogNamePart(const std::wstring& text) {
  std::wstring safe;
  for (wchar_t c : text) {
    if (c != L'/' && c != L'\\') safe.push_back(c);
  }
  return safe;
}

int SendTaskLog(TaskLog& log, const std::wstring& logPath, const std::wstring& folder) {
  log.CloseFile();
  const size_t separator = logPath.find_last_of(L"/\\");
  const std::wstring name =
      separator == std::wstring::npos ? logPath : logPath.substr(separator + 1);
  if (name.empty()) return 52;
  FtpUploader uploader;
  return uploader.PutFile(FeedbackFtpUrl(folder, name), logPath);
}

}  // namespace core
