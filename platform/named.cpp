#include "platform/named.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "platform/file.h"
#include "platform/handle.h"

namespace win {

namespace {

std::mutex& FolderMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

std::string& FolderOverride() {
  static std::string* folder = new std::string;  // guarded by FolderMutex
  return *folder;
}

std::atomic<DWORD> g_pollIntervalMs{50};

std::string DefaultFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return std::string(runtime) + "/qiro";
  return "/tmp/qiro-" + std::to_string(static_cast<unsigned long>(geteuid()));
}

int OpenNoFollow(const std::string& path, int flags) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int Flock(int fd, int operation) {
  int rc;
  do {
    rc = flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// Holds "named.lock" of a folder exclusively for the lifetime of a scope, so that creating,
// opening and closing named objects never interleave across processes.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder)
      : fd_(OpenNoFollow(folder + "/named.lock", O_RDWR | O_CREAT)) {
    if (fd_ >= 0 && Flock(fd_, LOCK_EX) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) close(fd_);  // closing drops the lock
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_;
};

// The file name of a named object: letters, digits and "-_.{}" stay, every other character
// becomes "%" and six hex digits, so distinct names give distinct files. A very long name is
// cut and completed with a hash of the whole name to stay within the file-name limit.
std::string EncodeName(const std::wstring& name) {
  std::string encoded;
  for (wchar_t c : name) {
    const bool plain = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
                       (c >= L'0' && c <= L'9') || c == L'-' || c == L'_' || c == L'.' ||
                       c == L'{' || c == L'}';
    if (plain) {
      encoded += static_cast<char>(c);
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "%%%06lx",
                    static_cast<unsigned long>(static_cast<std::uint32_t>(c) & 0xFFFFFFu));
      encoded += buffer;
    }
  }
  constexpr std::size_t kMaximum = 200;
  if (encoded.size() > kMaximum) {
    std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
    for (wchar_t c : name) {
      hash ^= static_cast<std::uint32_t>(c);
      hash *= 1099511628211ULL;
    }
    char buffer[20];
    std::snprintf(buffer, sizeof buffer, "~%016llx", static_cast<unsigned long long>(hash));
    encoded = encoded.substr(0, kMaximum - 17) + buffer;
  }
  return encoded;
}

std::string EventPath(const std::string& folder, const std::wstring& name) {
  return folder + "/event." + EncodeName(name);
}

// Reads the two bytes of an event file: state and kind.
bool ReadEventBytes(int fd, unsigned char bytes[2]) { return pread(fd, bytes, 2, 0) == 2; }

}  // namespace

// Wakes this process's waiters when another process changed one of the named events it
// holds. One thread, started with the first named event, polling every interval.
class detail::NamedEventWatcher {
 public:
  static NamedEventWatcher& Instance() {
    static NamedEventWatcher* watcher = new NamedEventWatcher;  // lives to the process end
    return *watcher;
  }

  void Add(NamedEventFile* file) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_.insert(file);
    if (!started_) {
      std::thread([this] { Run(); }).detach();
      started_ = true;
    }
  }

  void Remove(NamedEventFile* file) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_.erase(file);
  }

 private:
  void Run() {
    for (;;) {
      std::this_thread::sleep_for(
          std::chrono::milliseconds(g_pollIntervalMs.load(std::memory_order_relaxed)));
      bool changed = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (NamedEventFile* file : files_) {
          const int now = file->IsSignaled() ? 1 : 0;
          if (now != file->lastSeen_) changed = true;
          file->lastSeen_ = now;
        }
      }
      if (changed) KernelObject::NotifyAll();
    }
  }

  std::mutex mutex_;
  std::unordered_set<NamedEventFile*> files_;
  bool started_ = false;
};

std::string PrivateRuntimeFolder() {
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(FolderMutex());
    folder = FolderOverride();
  }
  if (folder.empty()) folder = DefaultFolder();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return detail::PreparePrivateFolder(folder) == ERROR_SUCCESS ? folder : std::string();
}

void SetPrivateRuntimeFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(FolderMutex());
  FolderOverride() = folder;
}

DWORD NamedEventPollInterval() { return g_pollIntervalMs.load(std::memory_order_relaxed); }

void SetNamedEventPollInterval(DWORD milliseconds) {
  g_pollIntervalMs.store(milliseconds == 0 ? 1 : milliseconds, std::memory_order_relaxed);
}

namespace detail {

NamedEventFile::NamedEventFile(int fd, std::string path, bool manualReset)
    : fd_(fd), path_(std::move(path)), manualReset_(manualReset) {
  NamedEventWatcher::Instance().Add(this);
}

NamedEventFile::~NamedEventFile() {
  NamedEventWatcher::Instance().Remove(this);
  const std::string folder = path_.substr(0, path_.rfind('/'));
  FolderLock lock(folder);
  // Whoever can take the file exclusively is its last holder and removes it.
  if (lock.Held() && Flock(fd_, LOCK_EX | LOCK_NB) == 0) unlink(path_.c_str());
  close(fd_);
}

std::unique_ptr<NamedEventFile> NamedEventFile::Create(const std::wstring& name, bool manualReset,
                                                       bool initialState, bool* existed,
                                                       DWORD* error) {
  return Join(name, true, manualReset, initialState, existed, error);
}

std::unique_ptr<NamedEventFile> NamedEventFile::Open(const std::wstring& name, DWORD* error) {
  bool existed = false;
  return Join(name, false, false, false, &existed, error);
}

std::unique_ptr<NamedEventFile> NamedEventFile::Join(const std::wstring& name, bool create,
                                                     bool manualReset, bool initialState,
                                                     bool* existed, DWORD* error) {
  *existed = false;
  *error = ERROR_ACCESS_DENIED;
  const std::string folder = PrivateRuntimeFolder();
  if (folder.empty()) return nullptr;
  FolderLock lock(folder);
  if (!lock.Held()) return nullptr;
  std::string path = EventPath(folder, name);
  const int fd = OpenNoFollow(path, create ? O_RDWR | O_CREAT : O_RDWR);
  if (fd < 0) {
    if (!create && errno == ENOENT) *error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  unsigned char bytes[2] = {0, 1};  // state, kind
  if (Flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // Nobody holds the file: it is new, or a killed process left it behind.
    if (!create) {
      unlink(path.c_str());
      close(fd);
      *error = ERROR_FILE_NOT_FOUND;
      return nullptr;
    }
    bytes[0] = initialState ? 1 : 0;
    bytes[1] = manualReset ? 1 : 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, bytes, 2, 0) != 2 || Flock(fd, LOCK_SH) != 0) {
      unlink(path.c_str());
      close(fd);
      return nullptr;
    }
  } else {
    if (Flock(fd, LOCK_SH) != 0) {
      close(fd);
      return nullptr;
    }
    ReadEventBytes(fd, bytes);
    *existed = true;
  }
  *error = ERROR_SUCCESS;
  return std::unique_ptr<NamedEventFile>(new NamedEventFile(fd, std::move(path), bytes[1] != 0));
}

bool NamedEventFile::IsSignaled() const {
  unsigned char state = 0;
  return pread(fd_, &state, 1, 0) == 1 && state != 0;
}

bool NamedEventFile::SetSignaled(bool signaled) {
  const unsigned char state = signaled ? 1 : 0;
  return pwrite(fd_, &state, 1, 0) == 1;
}

}  // namespace detail

}  // namespace win
