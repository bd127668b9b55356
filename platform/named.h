// Named objects shared by the processes of one user, and the private runtime folder they live
// in.
//
// The private runtime folder is "$XDG_RUNTIME_DIR/qiro", else "/tmp/qiro-<uid>", made with
// mode 0700. It is refused (and nothing named can be made) when it is not a real folder,
// when another user owns it, or when others may enter it; tests point it at a folder of their
// own with SetPrivateRuntimeFolder.
//
// A named event is one file in that folder, "event.<encoded name>". Every process that holds
// a handle to the event holds a shared flock on the file, so the event exists exactly while
// some live process holds it: the kernel drops the lock when that process ends, also by
// kill -9, and a file left behind by a killed process counts as absent (and is removed by the
// next create or open). The last holder to close removes the file. Creating, opening and
// closing take an exclusive flock on "named.lock" in the folder, so that they never race.
//
// The event's state is the file's first byte (1 = signalled) and its kind the second (1 =
// manual reset). Set and reset write the byte; a wait reads it, and a watcher thread polls
// the files of the named events this process holds every NamedEventPollInterval() ms and
// wakes the waiters when one changed, so a wait sees another process's SetEvent within about
// one interval. When two processes wait on one auto-reset event, both may be let through by
// one SetEvent (the reset is not atomic across processes); manual-reset events have no such
// caveat.
#pragma once

#include <memory>
#include <string>

#include "platform/wintypes.h"

namespace win {

// The folder (without a trailing '/'), made on first use; empty when it is refused.
std::string PrivateRuntimeFolder();
// Uses `folder` instead (an empty text returns to the default). Handles already open keep
// their files.
void SetPrivateRuntimeFolder(const std::string& folder);

// How often the watcher looks at the named events' files (default 50 ms).
DWORD NamedEventPollInterval();
void SetNamedEventPollInterval(DWORD milliseconds);

namespace detail {

class NamedEventWatcher;

// One process's hold on a named event's file. Destroying it lets go of the event.
class NamedEventFile {
 public:
  // Creates the event, or joins it when a live process holds it (`*existed` true, and the
  // kind and state in the file stay as they are). Null with `*error` set on failure.
  static std::unique_ptr<NamedEventFile> Create(const std::wstring& name, bool manualReset,
                                                bool initialState, bool* existed, DWORD* error);
  // Joins an event that a live process holds; null with ERROR_FILE_NOT_FOUND otherwise.
  static std::unique_ptr<NamedEventFile> Open(const std::wstring& name, DWORD* error);
  ~NamedEventFile();
  NamedEventFile(const NamedEventFile&) = delete;
  NamedEventFile& operator=(const NamedEventFile&) = delete;

  bool ManualReset() const { return manualReset_; }
  bool IsSignaled() const;
  // False when the state could not be written.
  bool SetSignaled(bool signaled);

 private:
  NamedEventFile(int fd, std::string path, bool manualReset);
  static std::unique_ptr<NamedEventFile> Join(const std::wstring& name, bool create,
                                              bool manualReset, bool initialState, bool* existed,
                                              DWORD* error);
  friend class NamedEventWatcher;

  int fd_;
  std::string path_;
  bool manualReset_;
  int lastSeen_ = -1;  // the watcher's last reading; used by the watcher only
};

}  // namespace detail

}  // namespace win
