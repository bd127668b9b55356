#include "client/core/file_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "client/core/md5.h"
#include "client/core/text.h"
#include "platform/shell.h"

namespace core {
namespace {

constexpr size_t kReadAbort = 0x10000000;  // CURL_READFUNC_ABORT

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

size_t LastSeparator(const std::wstring& path) { return path.find_last_of(L"/\\"); }

bool StatRegular(const std::wstring& path, struct stat& info) {
  return !path.empty() && ::stat(PathToOs(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

bool IsRegularFile(const std::wstring& path) {
  struct stat info {};
  return StatRegular(path, info);
}

std::wstring GetFileExtension(const std::wstring& path) {
  if (path.empty()) return L"";
  struct stat info {};
  if (::stat(PathToOs(path).c_str(), &info) != 0) return L"";
  const size_t separator = LastSeparator(path);
  const size_t nameStart = separator == std::wstring::npos ? 0 : separator + 1;
  const size_t dot = path.rfind(L'.');
  if (dot == std::wstring::npos || dot < nameStart) return L"";
  return path.substr(dot + 1);
}

std::wstring GetFileName(const std::wstring& path) {
  const size_t separator = LastSeparator(path);
  if (path.empty() || separator == std::wstring::npos) return L"";
  return path.substr(separator + 1);
}

std::wstring GetFileTitle(const std::wstring& path) {
  const std::wstring name = GetFileName(path);
  const size_t dot = name.rfind(L'.');
  return dot == std::wstring::npos ? name : name.substr(0, dot);
}

std::wstring GetDirOfPath(const std::wstring& path) {
  if (path.empty()) return L"";
  if (IsSeparator(path.back()) || path.back() == L':') return path;
  const size_t separator = LastSeparator(path);
  if (separator == std::wstring::npos) return L"";
  return path.substr(0, separator + 1);
}

std::int64_t GetFileSize64(const std::wstring& path) {
  struct stat info {};
  if (!StatRegular(path, info)) return 0;
  std::FILE* file = nullptr;
  if (!OpenLocalFile(PathToOs(path), file, true)) return 0;  // it must also be readable
  const std::int64_t size = FileLength64(file);
  std::fclose(file);
  return size;
}

std::wstring GetFileMd5(const std::wstring& path) {
  struct stat info {};
  if (!StatRegular(path, info)) return L"";
  Md5Digest digest(path, 1);
  if (!digest.Compute()) return L"";
  return digest.GetDigest();
}

void OpenFolderAndSelect(const std::wstring& path) {
  if (path.empty() || path.size() > 259) return;
  std::wstring text = path;
  // Paths joined from the program folder and a name carry a doubled separator there.
  const size_t separator = LastSeparator(text);
  if (separator != std::wstring::npos && separator > 0 && IsSeparator(text[separator - 1])) {
    text.erase(separator, 1);
  }
  const std::wstring folder = GetDirOfPath(text);
  if (folder.empty()) return;
  win::ShellExecuteW(nullptr, L"open", folder.c_str(), nullptr, nullptr, 1);  // failures ignored
}

bool OpenLocalFile(const std::string& path, std::FILE*& stream, bool read) {
  stream = nullptr;
  if (path.empty()) return false;
  // Opened non-blocking and checked before any read or write, so that a named pipe in the
  // path's place is refused at once instead of holding the caller until a peer comes.
  const int flags = read ? O_RDONLY : O_WRONLY | O_APPEND | O_CREAT;
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(fd, read ? "rb" : "ab");
  if (!file) {
    ::close(fd);
    return false;
  }
  stream = file;
  return true;
}

std::int64_t FileLength64(std::FILE* stream) {
  if (!stream) return 0;
  std::fflush(stream);
  struct stat info {};
  if (::fstat(fileno(stream), &info) != 0) return 0;
  return static_cast<std::int64_t>(info.st_size);
}

size_t ReadFileChunk(void* buffer, std::FILE* stream, size_t count, size_t size) {
  if (!stream || !buffer) return 0;
  const size_t got = std::fread(buffer, size, count, stream);
  if (got == count || std::feof(stream)) return got;
  return kReadAbort;
}

size_t WriteFileChunk(const void* data, size_t size, std::FILE* stream, size_t count) {
  if (!stream || !data) return 0;
  const size_t written = std::fwrite(data, size, count, stream);
  std::fflush(stream);
  return written;
}

void SeekFile64(std::FILE* stream, std::int64_t offset) {
  if (stream) ::fseeko(stream, static_cast<off_t>(offset), SEEK_SET);
}

}  // namespace core
