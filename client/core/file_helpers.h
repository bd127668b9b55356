// Small helpers on local files: parts of a path, a file's size and MD5, showing a file in the
// file manager, the stdio operations that the transfers read from and write to, and the file
// and folder dialogs.
//
// Paths split on both '/' and '\' (the client joins names with either). Wide paths go to the
// file system through PathToOs, so a name whose bytes are not UTF-8 reaches the same file;
// narrow paths are such bytes already. "A file" is a regular file: a folder has no size, no
// digest and cannot be opened as a file. Every helper answers "", 0 or false instead of
// failing and shows no message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/shell_ui.h"
#include "platform/wintypes.h"

namespace core {

// The text after the last '.' of the last path component; "" for an empty path, a path that
// names nothing, or a last component without '.'.
std::wstring GetFileExtension(const std::wstring& path);
// The text after the last separator; "" for an empty path or one without a separator.
std::wstring GetFileName(const std::wstring& path);
// GetFileName without the text from its last '.' on.
std::wstring GetFileTitle(const std::wstring& path);
// The path unchanged when it ends with a separator or ':'; else the path without its last
// component, the separator kept. "" for an empty path or one without a separator.
std::wstring GetDirOfPath(const std::wstring& path);
// True when the path names a regular file (not a folder, device or pipe).
bool IsRegularFile(const std::wstring& path);
// The size of a regular file; 0 when it does not exist, is no regular file or cannot be read.
std::int64_t GetFileSize64(const std::wstring& path);
// The MD5 of a file as 32 lower-case hex digits; "" for an empty path, a missing file, a folder
// or a failed read.
std::wstring GetFileMd5(const std::wstring& path);
// Shows the file's folder in the file manager through the desktop's opener (paths up to 259
// characters; a doubled separator before the name is made single). The opener cannot select
// the file itself: the folder is what it shows.
void OpenFolderAndSelect(const std::wstring& path);

// Stream operations for the transfers' libcurl callbacks. OpenLocalFile with `read` opens an
// existing regular file "rb", otherwise "ab" (created when missing); true when open. What is
// not a regular file (a folder, a named pipe, a device) is refused without waiting on it.
bool OpenLocalFile(const std::string& path, std::FILE*& stream, bool read);
// The length of the open file; 0 when none is open.
std::int64_t FileLength64(std::FILE* stream);
// Reads `count` items of `size` bytes: the items read when all came or the end of the file was
// reached, 0x10000000 (libcurl's read abort) for a short read before the end, 0 when the
// stream or buffer is missing.
size_t ReadFileChunk(void* buffer, std::FILE* stream, size_t count, size_t size);
// Writes and flushes; the items written; 0 when the stream or data is missing.
size_t WriteFileChunk(const void* data, size_t size, std::FILE* stream, size_t count);
// Moves to the offset from the start of the file (nothing when no stream is open).
void SeekFile64(std::FILE* stream, std::int64_t offset);

// The multi-selection file dialog (a buffer of 20800 characters): true and, once per chosen
// file, its folder, a separator, its name and "|" appended to `output`; false when cancelled.
// A null filter shows all files. With `thumbnails` the dialog is hooked to switch its list to
// thumbnails (the view command 0x702D, armed until the hook sends it).
bool ShowOpenFilesDialog(win::OPENFILENAMEW* ofn, std::wstring& output, const wchar_t* filter,
                         win::HWND owner, bool thumbnails);
// The folder browser, titled "请选择保存目录" and opened on `initialFolder`: true and the
// chosen folder in `output`; false when cancelled.
bool BrowseForFolder(win::BROWSEINFOW* info, std::wstring& output, win::HWND owner,
                     const std::wstring& initialFolder);

}  // namespace core
