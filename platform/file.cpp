#include "platform/file.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/utf8.h"

namespace win {

namespace {

using detail::FromUtf8;
using detail::ToUtf8;

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Copies a text by the protocol that answers the size needed when it does not fit.
DWORD AnswerText(const std::wstring& text, DWORD size, LPWSTR buffer) {
  if (!buffer || text.size() >= size) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  return static_cast<DWORD>(text.size());
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FILETIME ToFileTime(const timespec& t) {
  constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600LL;
  const auto ticks = static_cast<std::uint64_t>(
      (static_cast<std::int64_t>(t.tv_sec) + kSecondsFrom1601To1970) * 10000000LL +
      t.tv_nsec / 100);
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

DWORD AttributesOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  if (S_ISREG(st.st_mode)) return FILE_ATTRIBUTE_NORMAL;
  return FILE_ATTRIBUTE_DEVICE;
}

bool StatPath(LPCWSTR path, struct stat* st) {
  if (!path || !*path) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  const std::string bytes = ToUtf8(path);
  if (stat(bytes.c_str(), st) != 0) {
    SetLastError(detail::ErrorFromErrno(errno, bytes));
    return false;
  }
  return true;
}

}  // namespace

DWORD detail::ErrorFromErrno(int errnum, const std::string& path) {
  switch (errnum) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT: {
      if (path.empty()) return ERROR_FILE_NOT_FOUND;
      const std::size_t slash = path.find_last_of('/');
      const std::string parent = slash == std::string::npos ? "." : path.substr(0, slash + 1);
      return IsFolder(parent) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR:
    case ELOOP:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    case ENAMETOOLONG:
      return ERROR_INVALID_NAME;
    case ENOMEM:
    case EAGAIN:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EPIPE:
      return ERROR_NO_DATA;
    default:
      return ERROR_INVALID_FUNCTION;
  }
}

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  std::string path;
  if (!hModule) {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n > 0) path.assign(buffer, static_cast<std::size_t>(n));
  } else {
    Dl_info info{};
    char resolved[PATH_MAX];
    if (dladdr(reinterpret_cast<const void*>(hModule), &info) && info.dli_fname &&
        realpath(info.dli_fname, resolved)) {
      path = resolved;
    }
  }
  if (path.empty()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  const std::wstring text = FromUtf8(path);
  if (!lpFilename || nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (text.size() >= nSize) {
    std::memcpy(lpFilename, text.c_str(), (nSize - 1) * sizeof(wchar_t));
    lpFilename[nSize - 1] = L'\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  std::memcpy(lpFilename, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(text.size());
}

DWORD detail::PreparePrivateFolder(const std::string& folder) {
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return ErrorFromErrno(errno, folder);
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0) return ErrorFromErrno(errno, folder);
  if (!S_ISDIR(st.st_mode)) return ERROR_DIRECTORY;  // a link, or not a folder
  if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
  const char* env = std::getenv("TMPDIR");
  std::string folder = env && *env ? env : "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder != "/") folder += '/';
  folder += "qiro-" + std::to_string(static_cast<unsigned long>(geteuid()));
  const DWORD error = detail::PreparePrivateFolder(folder);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return 0;
  }
  return AnswerText(FromUtf8(folder) + kPathSeparator, nBufferLength, lpBuffer);
}

DWORD GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer) {
  char buffer[PATH_MAX];
  if (!getcwd(buffer, sizeof buffer)) {
    SetLastError(detail::ErrorFromErrno(errno));
    return 0;
  }
  return AnswerText(FromUtf8(buffer), nBufferLength, lpBuffer);
}

BOOL SetCurrentDirectoryW(LPCWSTR lpPathName) {
  if (!lpPathName || !*lpPathName) return Fail(ERROR_INVALID_PARAMETER);
  const std::string bytes = ToUtf8(lpPathName);
  if (chdir(bytes.c_str()) != 0) return Fail(detail::ErrorFromErrno(errno, bytes));
  return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  if (!lpPathName || !*lpPathName) return Fail(ERROR_PATH_NOT_FOUND);
  std::string bytes = ToUtf8(lpPathName);
  while (bytes.size() > 1 && bytes.back() == '/') bytes.pop_back();  // "a/b/" names "a/b"
  if (mkdir(bytes.c_str(), 0777) == 0) return TRUE;
  const int e = errno;
  return Fail(e == ENOENT ? ERROR_PATH_NOT_FOUND : detail::ErrorFromErrno(e, bytes));
}

DWORD GetFileAttributesW(LPCWSTR lpFileName) {
  struct stat st;
  return StatPath(lpFileName, &st) ? AttributesOf(st) : INVALID_FILE_ATTRIBUTES;
}

BOOL GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId,
                          LPVOID lpFileInformation) {
  if (fInfoLevelId != GetFileExInfoStandard || !lpFileInformation) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  struct stat st;
  if (!StatPath(lpFileName, &st)) return FALSE;
  auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(lpFileInformation);
  data->dwFileAttributes = AttributesOf(st);
  data->ftCreationTime = ToFileTime(st.st_ctim);
  data->ftLastAccessTime = ToFileTime(st.st_atim);
  data->ftLastWriteTime = ToFileTime(st.st_mtim);
  const auto size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
  return TRUE;
}

}  // namespace win
