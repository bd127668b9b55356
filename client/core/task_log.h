// TaskLog: a transfer task's log file, one line per step.
//
// Every Print writes the local time of day as "[HH:MM:SS:mmmm]\t" (hour, minute, second and a
// four-digit millisecond) and then the caller's printf-style text. Callers end their formats
// with "\r\n", which reaches the file exactly as written. Wide-string arguments are passed
// with %ls (the wide printf functions read %s as a narrow string here). A text longer than
// 4095 characters is dropped: the line is then the prefix alone. Wide text goes to the file
// through the runtime's conversion in its current locale (client/core/text.h), so Chinese
// names appear in GBK once the HTTP client has switched it.
//
// Each line is flushed at once, so the file is complete up to the last step if the process
// dies. Open, Print, CloseFile and Close hold the log's lock, so lines of a task's worker
// and of its speed-test thread never mix inside a line.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "client/core/critical_lock.h"
#include "platform/wintypes.h"

namespace core {

class TaskLog {
 public:
  static constexpr std::size_t kBufferChars = 4096;

  TaskLog() = default;
  TaskLog(const TaskLog&) = delete;
  TaskLog& operator=(const TaskLog&) = delete;
  ~TaskLog() { Close(); }

  // Opens the file for appending when no file is open; answers whether a file is open.
  bool Open(const std::wstring& path);
  // Does nothing while no file is open.
  void Print(const wchar_t* format, ...);
  // Flushes and closes the file; the log can be opened again (and appends).
  void CloseFile();
  // The same as CloseFile (the lock itself goes with the object).
  void Close() { CloseFile(); }
  bool IsOpen();

 private:
  CriticalLock lock_;
  std::FILE* file_ = nullptr;
  std::unique_ptr<wchar_t[]> buffer_;  // the format buffer while the file is open
};

// The line prefix for a time of day.
std::string FormatLogPrefix(const win::SYSTEMTIME& time);

// A member id or page name made safe for a log file name: path separators removed.
std::wstring LogNamePart(const std::wstring& text);

// A failed task's report: closes the log (after its last line) and sends the file at `logPath`
// into `folder` (ending with "/") of the feedback account (net/ftp_uploader.h FeedbackFtpUrl),
// under its own name. The FTP result; 52 when the path names no file.
int SendTaskLog(TaskLog& log, const std::wstring& logPath, const std::wstring& folder);

}  // namespace core
