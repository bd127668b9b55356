// Folders and file attributes: the program's own path, the temporary folder, the current
// folder, making a folder, and what a path names.
//
// Paths are wide texts inside the programs and go to the system as UTF-8 (platform/utf8.h).
// The separator is '/': every path answered here uses it, and the temporary folder ends in
// one, as the client expects of a folder it appends names to. Helpers that split paths accept
// '\\' as well (IsPathSeparator), because the client's texts may join with either.
//
// Differences from Windows:
//   - GetModuleFileNameW(null) reads /proc/self/exe. For a non-null module it answers the file
//     of the loaded object that holds the given address (dladdr), so a shared library passes
//     any address of its own.
//   - GetTempPathW answers a private folder of the user on disk, "qiro-<uid>" under $TMPDIR
//     (when set and not empty) or else /tmp, with a trailing '/', so that crash dumps, update
//     packages and conversion parts never lie where another user can plant a link or swap a
//     file. The folder is made with mode 0700 on first use. When it is a link, not a folder,
//     owned by another user or open to others, the call answers 0: ERROR_DIRECTORY for a link
//     or not a folder, ERROR_ACCESS_DENIED for another owner or open modes, the system's error
//     when it cannot be made.
//   - Attributes: FILE_ATTRIBUTE_DIRECTORY for a folder, FILE_ATTRIBUTE_NORMAL for a regular
//     file and FILE_ATTRIBUTE_DEVICE for anything else (a pipe, a socket, a device), so that
//     "is a regular file" is one test; links are followed. No read-only, hidden or archive bits.
//   - Creation times are the times of the last status change (Linux keeps no creation time in
//     stat).
#pragma once

#include <string>

#include "platform/wintypes.h"

namespace win {

constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x00000040;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard = 0, GetFileExMaxInfoLevel = 1 };

struct WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes = 0;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh = 0;
  DWORD nFileSizeLow = 0;
};

constexpr wchar_t kPathSeparator = L'/';
inline bool IsPathSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// The texts below follow the Windows buffer protocol: on success the length without the
// terminating zero; when the buffer is too small, GetTempPathW and GetCurrentDirectoryW answer
// the size needed (with the zero) and write nothing, GetModuleFileNameW writes what fits (with
// a zero), answers nSize and sets ERROR_INSUFFICIENT_BUFFER; 0 on failure.
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer);
DWORD GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer);
BOOL SetCurrentDirectoryW(LPCWSTR lpPathName);

// Makes one folder level: FALSE with ERROR_ALREADY_EXISTS when the name exists (as anything),
// ERROR_PATH_NOT_FOUND when its parent does not.
BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);

// INVALID_FILE_ATTRIBUTES with ERROR_FILE_NOT_FOUND (or ERROR_PATH_NOT_FOUND when a folder on
// the way is missing) for a path that names nothing.
DWORD GetFileAttributesW(LPCWSTR lpFileName);
// The attributes, times and the 64-bit size (nFileSizeHigh, nFileSizeLow) of what a path names.
BOOL GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId,
                          LPVOID lpFileInformation);

namespace detail {
// The Windows error code for an errno of an operation on `path` (which tells a missing file
// from a missing folder on the way).
DWORD ErrorFromErrno(int errnum, const std::string& path = std::string());
// Makes `folder` (mode 0700) when it is missing and answers ERROR_SUCCESS when it is a real
// folder (not a link) of the calling user that nobody else may enter; else the error code.
DWORD PreparePrivateFolder(const std::string& folder);
}  // namespace detail

}  // namespace win
