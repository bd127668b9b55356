#include "platform/process.h"
#include "platform/thread.h"

#include <dirent.h>
#include <fcntl.h>

#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>
#include <unordered_map>

#include "platform/cmdline.h"
#include "platform/file.h"
#include "platform/utf8.h"

extern char** environ;

namespace win {

namespace {

using detail::FromUtf8;
using detail::ToUtf8;

// How often blocking pipe reads and writes look at the thread's stop flag.
constexpr int kStopPollMs = 50;
// How often a watcher of a process that we did not start looks whether its handle is gone.
constexpr int kWatchPollMs = 100;

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Through syscall(): this glibc's <sys/pidfd.h> declares them without C linkage.
int PidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }
int PidfdSignal(int pidfd, int sig) {
  return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

// A process: one of our children (reaped by its own thread) or one opened by id (watched
// through a pidfd).
class ProcessObject : public KernelObject {
 public:
  ProcessObject(pid_t pid, bool child, int pidfd) : pid_(pid), child_(child), pidfd_(pidfd) {}
  ~ProcessObject() override {
    if (pidfd_ >= 0) close(pidfd_);
  }
  bool IsSignaledLocked() const override { return exited_; }

  pid_t Pid() const { return pid_; }
  int Pidfd() const { return pidfd_; }

  DWORD ExitCode() const {
    std::lock_guard<std::mutex> lock(SignalMutex());
    return exited_ ? exitCode_ : STILL_ACTIVE;
  }

  BOOL Terminate(UINT code) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_ || !Signal(SIGKILL)) return Fail(ERROR_ACCESS_DENIED);
    terminated_ = true;
    terminateCode_ = code;
    return TRUE;
  }

  DWORD Suspend() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_ || (suspendCount_ == 0 && !Signal(SIGSTOP))) {
      SetLastError(ERROR_ACCESS_DENIED);
      return static_cast<DWORD>(-1);
    }
    return suspendCount_++;
  }

  DWORD Resume() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) {
      SetLastError(ERROR_ACCESS_DENIED);
      return static_cast<DWORD>(-1);
    }
    const DWORD previous = suspendCount_;
    if (previous > 0 && --suspendCount_ == 0) Signal(SIGCONT);
    return previous;
  }

  // Called once when the process has ended (a child: before it is reaped, so its id is not
  // yet free); answers the exit code its handle will read.
  DWORD Ended(const siginfo_t* info) {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    if (info && info->si_code == CLD_EXITED) return static_cast<DWORD>(info->si_status);
    if (terminated_) return terminateCode_;
    if (info && (info->si_code == CLD_KILLED || info->si_code == CLD_DUMPED)) {
      return 128 + static_cast<DWORD>(info->si_status);
    }
    return 0;
  }

  void MarkExited(DWORD code) {
    {
      std::lock_guard<std::mutex> lock(SignalMutex());
      exited_ = true;
      exitCode_ = code;
    }
    NotifyAll();
  }

 private:
  // A child leads its own group (or session), whose id is its pid; until it is reaped that id
  // cannot be reused. A process we did not start is signalled through its pidfd.
  bool Signal(int sig) {
    if (child_) return kill(-pid_, sig) == 0;
    return PidfdSignal(pidfd_, sig) == 0;
  }

  const pid_t pid_;
  const bool child_;
  const int pidfd_;
  std::mutex mutex_;
  bool ended_ = false;
  bool terminated_ = false;
  UINT terminateCode_ = 0;
  DWORD suspendCount_ = 0;
  bool exited_ = false;            // under SignalMutex
  DWORD exitCode_ = STILL_ACTIVE;  // under SignalMutex
};

// PROCESS_INFORMATION::hThread: stands for the child as a whole, so that SuspendThread,
// ResumeThread, TerminateThread and GetExitCodeThread on it act on the whole process group.
class ProcessThreadObject : public detail::ThreadLike {
 public:
  explicit ProcessThreadObject(std::shared_ptr<ProcessObject> process)
      : process_(std::move(process)) {}
  bool IsSignaledLocked() const override { return process_->IsSignaledLocked(); }
  const std::shared_ptr<ProcessObject>& Process() const { return process_; }

  DWORD ThreadId() const override { return static_cast<DWORD>(process_->Pid()); }
  DWORD ExitCode() const override { return process_->ExitCode(); }
  BOOL Terminate(DWORD exitCode) override { return process_->Terminate(exitCode); }
  DWORD Suspend() override { return process_->Suspend(); }
  DWORD Resume() override { return process_->Resume(); }

 private:
  std::shared_ptr<ProcessObject> process_;
};

std::shared_ptr<ProcessObject> ProcessFromHandle(HANDLE h) {
  if (auto p = ObjectAs<ProcessObject>(h)) return p;
  if (auto t = ObjectAs<ProcessThreadObject>(h)) return t->Process();
  return nullptr;
}

// Our live children by id, so that OpenProcess on one answers the same object.
struct ChildTable {
  std::mutex mutex;
  std::unordered_map<pid_t, std::weak_ptr<ProcessObject>> live;
};

ChildTable& Children() {
  static ChildTable* table = new ChildTable;  // lives to the process end
  return *table;
}

void ForgetChild(pid_t pid) {
  std::lock_guard<std::mutex> lock(Children().mutex);
  Children().live.erase(pid);
}

// Waits for the child to end, reads its status while it is still a zombie, then reaps it and
// signals the handle, so that a waiter that wakes finds no zombie left.
void ReapChild(std::shared_ptr<ProcessObject> process) {
  const pid_t pid = process->Pid();
  siginfo_t info{};
  int rc;
  while ((rc = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT)) != 0 &&
         errno == EINTR) {
  }
  const DWORD code = process->Ended(rc == 0 ? &info : nullptr);
  ForgetChild(pid);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  process->MarkExited(code);
}

// Watches a process that we did not start until it ends or its last handle is gone.
void WatchProcess(std::weak_ptr<ProcessObject> weak) {
  for (;;) {
    std::shared_ptr<ProcessObject> process = weak.lock();
    if (!process) return;
    pollfd pfd{process->Pidfd(), POLLIN, 0};
    const int r = poll(&pfd, 1, kWatchPollMs);
    if (r > 0) {
      process->MarkExited(process->Ended(nullptr));
      return;
    }
  }
}

bool EndsWithExe(const std::wstring& s) {
  if (s.size() < 4) return false;
  std::wstring tail = s.substr(s.size() - 4);
  for (auto& c : tail) c = static_cast<wchar_t>(std::towlower(c));
  return tail == L".exe";
}

bool PathExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::wstring CurrentFolder() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? FromUtf8(buffer) : L"";
}

// The descriptor a child gets for one standard stream, and the object that keeps it open.
struct GivenStream {
  std::shared_ptr<DescriptorObject> object;
  int fd = detail::kNullDevice;
};

// Standard input is given only as a pipe or a descriptor handle of our own making; our own
// standard input (and anything else) becomes /dev/null.
GivenStream InputStream(HANDLE h) {
  GivenStream s;
  s.object = ObjectAs<DescriptorObject>(h);
  if (s.object && s.object->GetKind() != DescriptorObject::Kind::kStandard) {
    s.fd = s.object->Descriptor();
  }
  return s;
}

GivenStream OutputStream(HANDLE h) {
  GivenStream s;
  s.object = ObjectAs<DescriptorObject>(h);
  if (s.object) s.fd = s.object->Descriptor();
  return s;
}

struct ProcessRecord {
  DWORD pid = 0;
  DWORD parent = 0;
  DWORD threads = 0;
  DWORD uid = 0;
  std::wstring name;
  std::wstring path;
  std::wstring user;
};

std::wstring UserName(uid_t uid) {
  passwd pw;
  passwd* found = nullptr;
  char buffer[1024];
  if (getpwuid_r(uid, &pw, buffer, sizeof buffer, &found) == 0 && found) {
    return FromUtf8(found->pw_name);
  }
  return std::to_wstring(uid);
}

// Reads a small /proc file whole. Read errors are answers, not exceptions: a process that
// ends while it is being read makes read() fail with ESRCH.
bool ReadProcFile(const std::string& path, std::string* text) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  text->clear();
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
      text->append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      close(fd);
      return n == 0;
    }
  }
}

// Reads /proc/<pid>; false for a process that has gone or ended (a zombie).
bool ReadProcess(const std::string& pid, std::map<uid_t, std::wstring>* users,
                 ProcessRecord* record) {
  const std::string dir = "/proc/" + pid;
  std::string stat;
  if (!ReadProcFile(dir + "/stat", &stat)) return false;
  const std::size_t open = stat.find('(');
  const std::size_t close = stat.rfind(')');  // the name itself may hold ')'
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  const std::string comm = stat.substr(open + 1, close - open - 1);
  std::vector<std::string> fields;  // from the state on
  for (std::size_t i = close + 1; i < stat.size();) {
    while (i < stat.size() && stat[i] == ' ') ++i;
    const std::size_t end = stat.find(' ', i);
    if (i < stat.size()) fields.push_back(stat.substr(i, end - i));
    i = end == std::string::npos ? stat.size() : end;
  }
  if (fields.size() < 18 || fields[0] == "Z" || fields[0] == "X") return false;

  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return false;
  record->pid = static_cast<DWORD>(std::strtoul(pid.c_str(), nullptr, 10));
  record->parent = static_cast<DWORD>(std::strtoul(fields[1].c_str(), nullptr, 10));
  record->threads = static_cast<DWORD>(std::strtoul(fields[17].c_str(), nullptr, 10));
  record->uid = st.st_uid;
  auto user = users->find(st.st_uid);
  if (user == users->end()) user = users->emplace(st.st_uid, UserName(st.st_uid)).first;
  record->user = user->second;

  char target[PATH_MAX];
  const ssize_t n = readlink((dir + "/exe").c_str(), target, sizeof target);
  if (n > 0) {
    std::string path(target, static_cast<std::size_t>(n));
    const std::string deleted = " (deleted)";  // the file was replaced while it runs
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
      path.resize(path.size() - deleted.size());
    }
    record->path = FromUtf8(path);
    record->name = record->path.substr(record->path.rfind(L'/') + 1);
  } else {
    record->name = FromUtf8(comm);
  }
  return true;
}

class SnapshotObject : public KernelObject {
 public:
  explicit SnapshotObject(std::vector<ProcessRecord> records) : records_(std::move(records)) {}
  bool IsSignaledLocked() const override { return false; }

  BOOL Entry(bool first, PROCESSENTRY32W* entry) {
    if (!entry || entry->dwSize < sizeof(PROCESSENTRY32W)) return Fail(ERROR_BAD_LENGTH);
    std::lock_guard<std::mutex> lock(mutex_);
    next_ = first ? 0 : next_;
    if (next_ >= records_.size()) return Fail(ERROR_NO_MORE_FILES);
    Fill(records_[next_++], entry);
    return TRUE;
  }

 private:
  template <std::size_t N>
  static void CopyText(WCHAR (&target)[N], const std::wstring& text) {
    const std::size_t n = std::min(text.size(), N - 1);
    std::copy_n(text.data(), n, target);
    target[n] = L'\0';
  }

  static void Fill(const ProcessRecord& r, PROCESSENTRY32W* e) {
    const DWORD size = e->dwSize;
    *e = PROCESSENTRY32W{};
    e->dwSize = size;
    e->th32ProcessID = r.pid;
    e->th32ParentProcessID = r.parent;
    e->cntThreads = r.threads;
    e->dwUserId = r.uid;
    CopyText(e->szExeFile, r.name);
    CopyText(e->szExePath, r.path);
    CopyText(e->szUserName, r.user);
  }

  std::mutex mutex_;
  std::vector<ProcessRecord> records_;
  std::size_t next_ = 0;
};

// Blocks SIGPIPE on this thread for a write, and swallows the one the write raised, so that a
// write to a pipe without readers fails with EPIPE instead of ending the process.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeGuard() {
    if (raised_ && !wasPending_) {
      const timespec zero{};
      sigtimedwait(&pipe_, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;
  void Raised() { raised_ = true; }

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool wasPending_ = false;
  bool raised_ = false;
};

bool IsPipeDescriptor(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

// Waits until `fd` is ready for `events` or the calling thread is asked to stop.
// Answers 1 ready, 0 stopped, -1 error (errno set).
int WaitReady(int fd, short events) {
  for (;;) {
    if (detail::CurrentThreadStopRequested()) return 0;
    pollfd pfd{fd, events, 0};
    const int r = poll(&pfd, 1, kStopPollMs);
    if (r > 0) return 1;
    if (r < 0 && errno != EINTR) return -1;
  }
}

int PipeMaxSize() {
  std::ifstream in("/proc/sys/fs/pipe-max-size");
  int size = 0;
  in >> size;
  return size;
}

}  // namespace

// ---- Descriptors and pipes ----

DescriptorObject::DescriptorObject(int fd, bool owned, Kind kind)
    : fd_(fd), owned_(owned), kind_(kind) {}

DescriptorObject::~DescriptorObject() {
  if (owned_ && fd_ >= 0) close(fd_);
  for (int fd : scratch_) {
    if (fd >= 0) close(fd);
  }
}

ssize_t DescriptorObject::PeekPipe(void* buffer, std::size_t size) {
  std::lock_guard<std::mutex> lock(peekMutex_);
  if (scratch_[0] < 0 && pipe2(scratch_, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  // tee() copies pipe contents without consuming them; the copy is read back and dropped.
  const ssize_t copied = tee(fd_, scratch_[1], size, SPLICE_F_NONBLOCK);
  if (copied <= 0) return copied;
  auto* out = static_cast<char*>(buffer);
  ssize_t got = 0;
  while (got < copied) {
    const ssize_t n = read(scratch_[0], out + got, static_cast<std::size_t>(copied - got));
    if (n <= 0) break;
    got += n;
  }
  return got;
}

HANDLE MakeDescriptorHandle(int fd) {
  if (fd < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return MakeHandle(std::make_shared<DescriptorObject>(fd, true, DescriptorObject::Kind::kOther));
}

HANDLE GetStdHandle(DWORD nStdHandle) {
  static HANDLE* handles = [] {
    auto* h = new HANDLE[3];  // lives to the process end
    for (int fd = 0; fd < 3; ++fd) {
      h[fd] = MakeHandle(
          std::make_shared<DescriptorObject>(fd, false, DescriptorObject::Kind::kStandard));
    }
    return h;
  }();
  switch (nStdHandle) {
    case STD_INPUT_HANDLE:
      return handles[0];
    case STD_OUTPUT_HANDLE:
      return handles[1];
    case STD_ERROR_HANDLE:
      return handles[2];
    default:
      SetLastError(ERROR_INVALID_HANDLE);
      return INVALID_HANDLE_VALUE;
  }
}

BOOL SetHandleInformation(HANDLE hObject, DWORD, DWORD) {
  return ObjectFromHandle(hObject) ? TRUE : Fail(ERROR_INVALID_HANDLE);
}

BOOL CreatePipe(HANDLE* hReadPipe, HANDLE* hWritePipe, LPSECURITY_ATTRIBUTES, DWORD nSize) {
  if (!hReadPipe || !hWritePipe) return Fail(ERROR_INVALID_PARAMETER);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  if (nSize > 0) {
    const int wanted = static_cast<int>(std::min<DWORD>(nSize, INT_MAX));
    // Above the system's limit the kernel refuses; the limit itself is the closest size.
    if (fcntl(fds[1], F_SETPIPE_SZ, wanted) < 0) {
      const int limit = PipeMaxSize();
      if (limit > 0) fcntl(fds[1], F_SETPIPE_SZ, std::min(wanted, limit));
    }
  }
  using Kind = DescriptorObject::Kind;
  *hReadPipe = MakeHandle(std::make_shared<DescriptorObject>(fds[0], true, Kind::kPipe));
  *hWritePipe = MakeHandle(std::make_shared<DescriptorObject>(fds[1], true, Kind::kPipe));
  return TRUE;
}

BOOL PeekNamedPipe(HANDLE hNamedPipe, LPVOID lpBuffer, DWORD nBufferSize, LPDWORD lpBytesRead,
                   LPDWORD lpTotalBytesAvail, LPDWORD lpBytesLeftThisMessage) {
  auto pipe = ObjectAs<DescriptorObject>(hNamedPipe);
  if (!pipe) return Fail(ERROR_INVALID_HANDLE);
  const int fd = pipe->Descriptor();
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return Fail(ERROR_INVALID_FUNCTION);
  int waiting = 0;
  if (ioctl(fd, FIONREAD, &waiting) != 0) return Fail(ERROR_INVALID_HANDLE);
  DWORD copied = 0;
  if (lpBuffer && nBufferSize > 0 && waiting > 0) {
    const ssize_t n =
        pipe->PeekPipe(lpBuffer, std::min<std::size_t>(nBufferSize, static_cast<DWORD>(waiting)));
    if (n > 0) copied = static_cast<DWORD>(n);
  }
  if (waiting == 0) {
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLHUP)) return Fail(ERROR_BROKEN_PIPE);
  }
  if (lpBytesRead) *lpBytesRead = copied;
  if (lpTotalBytesAvail) *lpTotalBytesAvail = static_cast<DWORD>(waiting);
  if (lpBytesLeftThisMessage) *lpBytesLeftThisMessage = 0;
  return TRUE;
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, OVERLAPPED* lpOverlapped) {
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  auto object = ObjectAs<DescriptorObject>(hFile);
  if (!object) return Fail(ERROR_INVALID_HANDLE);
  if (lpOverlapped) return Fail(ERROR_NOT_SUPPORTED);
  if (nNumberOfBytesToRead == 0) return TRUE;
  if (!lpBuffer) return Fail(ERROR_INVALID_PARAMETER);
  const int fd = object->Descriptor();
  for (;;) {
    const int ready = WaitReady(fd, POLLIN);
    if (ready == 0) return Fail(ERROR_OPERATION_ABORTED);
    if (ready < 0) return Fail(detail::ErrorFromErrno(errno));
    const ssize_t n = read(fd, lpBuffer, nNumberOfBytesToRead);
    if (n > 0) {
      if (lpNumberOfBytesRead) *lpNumberOfBytesRead = static_cast<DWORD>(n);
      return TRUE;
    }
    if (n == 0) return IsPipeDescriptor(fd) ? Fail(ERROR_BROKEN_PIPE) : TRUE;
    if (errno != EINTR && errno != EAGAIN) return Fail(detail::ErrorFromErrno(errno));
  }
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, OVERLAPPED* lpOverlapped) {
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  auto object = ObjectAs<DescriptorObject>(hFile);
  if (!object) return Fail(ERROR_INVALID_HANDLE);
  if (lpOverlapped) return Fail(ERROR_NOT_SUPPORTED);
  if (nNumberOfBytesToWrite > 0 && !lpBuffer) return Fail(ERROR_INVALID_PARAMETER);
  const int fd = object->Descriptor();
  // Pipe writes go in pieces that fit once poll says there is room, so none blocks for long.
  const std::size_t piece = IsPipeDescriptor(fd) ? PIPE_BUF : nNumberOfBytesToWrite;
  const auto* data = static_cast<const char*>(lpBuffer);
  DWORD written = 0;
  SigpipeGuard guard;
  while (written < nNumberOfBytesToWrite) {
    const int ready = WaitReady(fd, POLLOUT);
    if (ready == 0) return Fail(ERROR_OPERATION_ABORTED);
    if (ready < 0) return Fail(detail::ErrorFromErrno(errno));
    const ssize_t n =
        write(fd, data + written, std::min<std::size_t>(piece, nNumberOfBytesToWrite - written));
    if (n > 0) {
      written += static_cast<DWORD>(n);
      if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = written;
    } else if (n < 0 && errno == EPIPE) {
      guard.Raised();
      return Fail(ERROR_NO_DATA);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      return Fail(detail::ErrorFromErrno(errno));
    }
  }
  return TRUE;
}

// ---- Processes ----

void GetStartupInfoW(LPSTARTUPINFOW lpStartupInfo) {
  if (lpStartupInfo) *lpStartupInfo = STARTUPINFOW{};
}

std::wstring ResolveProgramPath(const std::wstring& path) {
  if (!EndsWithExe(path) || PathExists(ToUtf8(path))) return path;
  const std::wstring bare = path.substr(0, path.size() - 4);
  return PathExists(ToUtf8(bare)) ? bare : path;
}

bool ProcessNameEquals(const std::wstring& a, const std::wstring& b) {
  const std::size_t na = EndsWithExe(a) ? a.size() - 4 : a.size();
  const std::size_t nb = EndsWithExe(b) ? b.size() - 4 : b.size();
  if (na != nb) return false;
  for (std::size_t i = 0; i < na; ++i) {
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  }
  return true;
}

DWORD detail::ResolveProgramToRun(const std::wstring& name, std::wstring* path) {
  if (name.empty()) return ERROR_INVALID_PARAMETER;
  if (name.find(L'/') == std::wstring::npos) {
    const char* env = std::getenv("PATH");
    const std::wstring search = FromUtf8(env ? env : "/usr/local/bin:/usr/bin:/bin");
    for (std::size_t start = 0; start <= search.size();) {
      std::size_t end = search.find(L':', start);
      if (end == std::wstring::npos) end = search.size();
      const std::wstring dir = search.substr(start, end - start);
      const std::wstring candidate = ResolveProgramPath((dir.empty() ? L"." : dir) + L"/" + name);
      if (IsExecutableFile(ToUtf8(candidate))) {
        *path = candidate;
        return ERROR_SUCCESS;
      }
      start = end + 1;
    }
    return ERROR_FILE_NOT_FOUND;
  }
  const std::wstring full =
      ResolveProgramPath(name[0] == L'/' ? name : CurrentFolder() + L"/" + name);
  const std::string bytes = ToUtf8(full);
  struct stat st;
  if (stat(bytes.c_str(), &st) != 0) return detail::ErrorFromErrno(errno, bytes);
  if (!S_ISREG(st.st_mode) || access(bytes.c_str(), X_OK) != 0) return ERROR_ACCESS_DENIED;
  *path = full;
  return ERROR_SUCCESS;
}

DWORD detail::Spawn(const SpawnRequest& request, PROCESS_INFORMATION* info) {
  std::vector<std::string> args;
  for (const auto& a : request.argv) args.push_back(ToUtf8(a));
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string program = ToUtf8(request.program);
  const std::string directory = ToUtf8(request.directory);

  // Given descriptors are first copied above 2, so that placing them on 0..2 cannot overwrite
  // one another (our stdout given as the child's stderr, and so on).
  const int given[3] = {request.input, request.output, request.error};
  int copies[3] = {-1, -1, -1};
  auto closeCopies = [&copies] {
    for (int fd : copies) {
      if (fd >= 0) close(fd);
    }
  };
  for (int i = 0; i < 3; ++i) {
    if (given[i] >= 0 && (copies[i] = fcntl(given[i], F_DUPFD_CLOEXEC, 3)) < 0) {
      const int e = errno;
      closeCopies();
      return ErrorFromErrno(e);
    }
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int i = 0; i < 3; ++i) {
    if (copies[i] >= 0) {
      posix_spawn_file_actions_adddup2(&actions, copies[i], i);
    } else if (given[i] == kNullDevice) {
      posix_spawn_file_actions_addopen(&actions, i, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);  // ignored signals stay ignored otherwise
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(
      &attributes,
      static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                         (request.newSession ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP)));

  // The child's environment: ours, without a command text meant for us, with the one it was
  // started with (platform/cmdline.h reads it back).
  const std::string textKey = std::string(detail::kCommandLineVariable) + "=";
  std::vector<std::string> variables;
  for (char** e = environ; e && *e; ++e) {
    if (std::strncmp(*e, textKey.c_str(), textKey.size()) != 0) variables.emplace_back(*e);
  }
  if (!request.commandLine.empty()) variables.push_back(textKey + ToUtf8(request.commandLine));
  std::vector<char*> envp;
  for (auto& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int rc =
      posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  closeCopies();
  if (rc != 0) return ErrorFromErrno(rc, program);

  auto process = std::make_shared<ProcessObject>(pid, true, -1);
  {
    std::lock_guard<std::mutex> lock(Children().mutex);
    Children().live[pid] = process;
  }
  try {
    std::thread(ReapChild, process).detach();
  } catch (const std::system_error&) {
    // Without its reaper the child would stay a zombie: end it now and report the failure.
    kill(-pid, SIGKILL);
    ReapChild(process);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  info->hProcess = MakeHandle(process);
  info->hThread = MakeHandle(std::make_shared<ProcessThreadObject>(process));
  info->dwProcessId = static_cast<DWORD>(pid);
  info->dwThreadId = static_cast<DWORD>(pid);
  return ERROR_SUCCESS;
}

namespace {

// CreateProcessW and CreateProcessWithArguments once the child's arguments are known.
BOOL StartProcess(LPCWSTR lpApplicationName, std::vector<std::wstring> arguments,
                  const std::wstring& commandLine, DWORD dwCreationFlags, LPVOID lpEnvironment,
                  LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                  LPPROCESS_INFORMATION lpProcessInformation) {
  if ((dwCreationFlags & CREATE_SUSPENDED) || lpEnvironment) return Fail(ERROR_NOT_SUPPORTED);

  detail::SpawnRequest request;
  request.argv = std::move(arguments);
  request.commandLine = commandLine;
  std::wstring name;
  if (lpApplicationName) {
    // A given program is never searched for: a bare name is one in the current folder.
    name = lpApplicationName;
    if (!name.empty() && name.find(L'/') == std::wstring::npos) name = L"./" + name;
  } else if (!request.argv.empty()) {
    name = request.argv[0];
  }
  if (const DWORD error = detail::ResolveProgramToRun(name, &request.program)) return Fail(error);
  if (request.argv.empty()) request.argv.push_back(name);
  if (request.argv[0].empty()) request.argv[0] = request.program;

  if (lpCurrentDirectory && *lpCurrentDirectory) {
    request.directory = lpCurrentDirectory;
    struct stat st;
    if (stat(ToUtf8(request.directory).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return Fail(ERROR_DIRECTORY);
    }
  }

  GivenStream streams[3];  // keep the given descriptors open until the child has them
  if (lpStartupInfo && (lpStartupInfo->dwFlags & STARTF_USESTDHANDLES)) {
    streams[0] = InputStream(lpStartupInfo->hStdInput);
    streams[1] = OutputStream(lpStartupInfo->hStdOutput);
    streams[2] = OutputStream(lpStartupInfo->hStdError);
    request.input = streams[0].fd;
    request.output = streams[1].fd;
    request.error = streams[2].fd;
  }
  PROCESS_INFORMATION info;
  if (const DWORD error = detail::Spawn(request, &info)) return Fail(error);
  *lpProcessInformation = info;
  return TRUE;
}

}  // namespace

BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES,
                    LPSECURITY_ATTRIBUTES, BOOL, DWORD dwCreationFlags, LPVOID lpEnvironment,
                    LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                    LPPROCESS_INFORMATION lpProcessInformation) {
  if (!lpProcessInformation || (!lpApplicationName && !lpCommandLine)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const std::wstring text = lpCommandLine ? lpCommandLine : L"";
  return StartProcess(lpApplicationName, SplitCommandLine(text), text, dwCreationFlags,
                      lpEnvironment, lpCurrentDirectory, lpStartupInfo, lpProcessInformation);
}

BOOL CreateProcessWithArguments(LPCWSTR lpApplicationName,
                                const std::vector<std::wstring>& arguments, LPSECURITY_ATTRIBUTES,
                                LPSECURITY_ATTRIBUTES, BOOL, DWORD dwCreationFlags,
                                LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory,
                                LPSTARTUPINFOW lpStartupInfo,
                                LPPROCESS_INFORMATION lpProcessInformation) {
  if (!lpProcessInformation || (!lpApplicationName && arguments.empty())) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  return StartProcess(lpApplicationName, arguments, std::wstring(), dwCreationFlags, lpEnvironment,
                      lpCurrentDirectory, lpStartupInfo, lpProcessInformation);
}

BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  if (!lpExitCode) return Fail(ERROR_INVALID_PARAMETER);
  if (hProcess == GetCurrentProcess()) {
    *lpExitCode = STILL_ACTIVE;
    return TRUE;
  }
  auto process = ProcessFromHandle(hProcess);
  if (!process) return Fail(ERROR_INVALID_HANDLE);
  *lpExitCode = process->ExitCode();
  return TRUE;
}

BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode) {
  if (hProcess == GetCurrentProcess()) ExitProcess(uExitCode);
  auto process = ProcessFromHandle(hProcess);
  if (!process) return Fail(ERROR_INVALID_HANDLE);
  return process->Terminate(uExitCode);
}

namespace {

DWORD ChangeSuspendCount(HANDLE hProcess, DWORD (ProcessObject::*change)()) {
  auto process = ProcessFromHandle(hProcess);
  if (!process) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  return ((*process).*change)();
}

}  // namespace

DWORD SuspendProcess(HANDLE hProcess) {
  return ChangeSuspendCount(hProcess, &ProcessObject::Suspend);
}

DWORD ResumeProcess(HANDLE hProcess) {
  return ChangeSuspendCount(hProcess, &ProcessObject::Resume);
}

HANDLE OpenProcess(DWORD, BOOL, DWORD dwProcessId) {
  const auto pid = static_cast<pid_t>(dwProcessId);
  if (pid <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(Children().mutex);
    auto it = Children().live.find(pid);
    if (it != Children().live.end()) {
      if (auto child = it->second.lock()) return MakeHandle(std::move(child));
    }
  }
  const int pidfd = PidfdOpen(pid);
  if (pidfd < 0) {
    SetLastError(errno == ESRCH ? ERROR_INVALID_PARAMETER : detail::ErrorFromErrno(errno));
    return nullptr;
  }
  if (kill(pid, 0) != 0 && errno == EPERM) {
    close(pidfd);
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  auto process = std::make_shared<ProcessObject>(pid, false, pidfd);
  try {
    std::thread(WatchProcess, std::weak_ptr<ProcessObject>(process)).detach();
  } catch (const std::system_error&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return MakeHandle(std::move(process));
}

DWORD GetProcessId(HANDLE hProcess) {
  if (hProcess == GetCurrentProcess()) return GetCurrentProcessId();
  auto process = ProcessFromHandle(hProcess);
  if (!process) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return static_cast<DWORD>(process->Pid());
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

void ExitProcess(UINT uExitCode) {
  std::fflush(nullptr);
  _exit(static_cast<int>(uExitCode));
}

// ---- Snapshots ----

HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD) {
  std::vector<ProcessRecord> records;
  if (dwFlags & TH32CS_SNAPPROCESS) {
    DIR* proc = opendir("/proc");
    if (!proc) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    std::map<uid_t, std::wstring> users;
    while (const dirent* entry = readdir(proc)) {
      const std::string name = entry->d_name;
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      ProcessRecord record;
      if (ReadProcess(name, &users, &record)) records.push_back(std::move(record));
    }
    closedir(proc);
    std::sort(records.begin(), records.end(),
              [](const ProcessRecord& a, const ProcessRecord& b) { return a.pid < b.pid; });
  }
  return MakeHandle(std::make_shared<SnapshotObject>(std::move(records)));
}

BOOL Process32FirstW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe) {
  auto snapshot = ObjectAs<SnapshotObject>(hSnapshot);
  return snapshot ? snapshot->Entry(true, lppe) : Fail(ERROR_INVALID_HANDLE);
}

BOOL Process32NextW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe) {
  auto snapshot = ObjectAs<SnapshotObject>(hSnapshot);
  return snapshot ? snapshot->Entry(false, lppe) : Fail(ERROR_INVALID_HANDLE);
}

}  // namespace win
