// Small file helpers shared by the registry, the profiles and the cookie store: whole-file
// reads, atomic replacement (temporary file, fsync, rename) and a lock that serialises the
// read-modify-write of the files of one folder across threads and processes.
//
// Readers need no lock: a file is only ever replaced whole by rename, so a reader sees either
// the old or the new contents. Writers take the folder's FolderLock, read, change, and write
// with WriteFileAtomically before they let go.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace win::detail {

enum class ReadStatus { kOk, kMissing, kError };

// Reads the whole file at `path` (UTF-8 file name). kMissing when it does not exist.
ReadStatus ReadWholeFile(const std::string& path, std::string& contents);

// Replaces the file at `path` with `contents`: written to a temporary file beside it, flushed
// to disk, renamed over the old file, and the folder flushed. A new file gets `mode`; an
// existing file keeps its own permission bits. False (errno set) when any step fails; the old
// file is then untouched.
bool WriteFileAtomically(const std::string& path, const std::string& contents, mode_t mode);

// Removes the file; true when it is gone (also when it was never there).
bool RemoveFile(const std::string& path);

// Makes the folder and its missing parents (mode for the new ones); true when it exists.
bool MakeFolders(const std::string& path, mode_t mode);

// The folder part of a path ("." when it has none).
std::string FolderOf(const std::string& path);

// An exclusive flock on a folder, held for the object's life. Blocks until granted. Every
// FolderLock opens the folder anew, so two threads of one process exclude each other too.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder);
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Record files: one record a line, fields separated by tabs. A text field is written as UTF-8
// with '%', tab, line breaks and the other control characters as %XX, so any text (an empty
// one included) survives the trip. UnescapeField answers false for a malformed field.
std::string EscapeField(const std::wstring& text);
bool UnescapeField(const std::string& field, std::wstring& text);
std::vector<std::string> SplitFields(const std::string& line);
// The lines of a text, without their line ends ("\n" or "\r\n"); no empty last line.
std::vector<std::string> SplitLines(const std::string& text);

// The user's data folder for qiro's own state: $XDG_DATA_HOME/qiro/<leaf>, or
// ~/.local/share/qiro/<leaf> when that variable is unset or not absolute.
std::string UserDataFolder(const std::string& leaf);

}  // namespace win::detail
