#include "client/core/crash_handler.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "client/core/app_dir.h"
#include "client/core/text.h"
#include "platform/process.h"
#include "platform/thread.h"

extern char** environ;

namespace core {
namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kAltStackSize = 64 * 1024;
constexpr int kMaxThreads = 256;
constexpr int kMaxFrames = 64;
constexpr int kMaxRegisters = 40;
constexpr int kMaxRanges = 8192;
constexpr int kMaxExecutableMappings = 1024;
constexpr std::size_t kMappingPathPool = 128 * 1024;
constexpr std::uint64_t kUnmaskedBelow = 64 * 1024;
constexpr long kAnswerWaitMs = 1000;
constexpr int kReporterWaitMs = 1000;
constexpr std::uint32_t kDumpVersion = 1;

constexpr std::uint32_t kThreadCrashed = 1;
constexpr std::uint32_t kThreadAnswered = 2;
constexpr std::uint32_t kFaultAddressMasked = 1;

#if defined(__x86_64__)
constexpr std::uint32_t kMachine = 62;
#elif defined(__aarch64__)
constexpr std::uint32_t kMachine = 183;
#else
constexpr std::uint32_t kMachine = 0;
#endif

enum : int { kSlotFree = 0, kSlotAsked = 1, kSlotAnswered = 2 };

// One thread's part of the dump, filled by the crasher (its own) or by the thread's own
// answer to the dump request.
struct ThreadSlot {
  std::atomic<int> state;
  pid_t tid;
  std::uint32_t registerCount;
  std::uint64_t registers[kMaxRegisters];
  std::uint32_t frameCount;
  std::uint64_t frames[kMaxFrames];
};

struct Range {
  std::uint64_t start;
  std::uint64_t end;
};

struct ExecutableMapping {
  std::uint64_t start;
  std::uint64_t end;
  std::uint64_t offset;
  std::uint32_t pathStart;
  std::uint32_t pathLength;
};

// Everything the handler uses lives here, in static storage: nothing is allocated on a crash.
struct HandlerState {
  std::atomic<bool> installed;
  std::atomic<pid_t> crasher;
  char dumpFolder[PATH_MAX];
  char reporter[PATH_MAX];
  char program[PATH_MAX];
  char dumpPath[PATH_MAX + 64];
  char* reporterArgv[3];
  char** environment;  // a copy made at Install
  std::int32_t utcOffset;
  std::time_t (*clock)();
  int requestSignal;
  const char* unwinderMessage;  // null when the unwinder is there

  std::atomic<int> slotCount;
  ThreadSlot slots[kMaxThreads];
  Range ranges[kMaxRanges];
  int rangeCount;
  ExecutableMapping executables[kMaxExecutableMappings];
  int executableCount;
  char pathPool[kMappingPathPool];
  std::uint32_t pathPoolUsed;
};

HandlerState g_state;

// ---- async-signal-safe helpers ----

std::size_t TextLength(const char* text) {
  std::size_t n = 0;
  while (text[n]) ++n;
  return n;
}

// Appends to a zero-terminated text in a buffer of `size` bytes; cuts what does not fit.
void Append(char* buffer, std::size_t size, const char* text) {
  std::size_t at = TextLength(buffer);
  while (*text && at + 1 < size) buffer[at++] = *text++;
  buffer[at] = 0;
}

void AppendNumber(char* buffer, std::size_t size, long long value) {
  char digits[24];
  int n = 0;
  unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                           : static_cast<unsigned long long>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  char text[26];
  int at = 0;
  if (value < 0) text[at++] = '-';
  while (n) text[at++] = digits[--n];
  text[at] = 0;
  Append(buffer, size, text);
}

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void WriteStderr(const char* text) { WriteAll(STDERR_FILENO, text, TextLength(text)); }

// "text '%s' (error %d)" with the dump's path and an errno, as one line on stderr.
void ReportFailure(const char* text, int error) {
  char line[PATH_MAX + 160] = {};
  Append(line, sizeof line, text);
  Append(line, sizeof line, " '");
  Append(line, sizeof line, g_state.dumpPath);
  Append(line, sizeof line, "' (error ");
  AppendNumber(line, sizeof line, error);
  Append(line, sizeof line, ")\n");
  WriteStderr(line);
}

[[noreturn]] void ResetAndRaise(int signal) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);
}

pid_t CurrentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

long MonotonicMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void SleepMs(long ms) {
  struct timespec delay {
    ms / 1000, (ms % 1000) * 1000000
  };
  nanosleep(&delay, nullptr);
}

// ---- machine state ----

std::uint32_t CopyRegisters(const void* context, std::uint64_t* out) {
  const auto* uc = static_cast<const ucontext_t*>(context);
  if (!uc) return 0;
#if defined(__x86_64__)
  static_assert(NGREG <= kMaxRegisters, "register slots");
  for (int i = 0; i < NGREG; ++i) out[i] = static_cast<std::uint64_t>(uc->uc_mcontext.gregs[i]);
  return NGREG;
#elif defined(__aarch64__)
  for (int i = 0; i < 31; ++i) out[i] = uc->uc_mcontext.regs[i];
  out[31] = uc->uc_mcontext.sp;
  out[32] = uc->uc_mcontext.pc;
  out[33] = uc->uc_mcontext.pstate;
  return 34;
#else
  (void)out;
  return 0;
#endif
}

std::uint64_t ProgramCounter(const void* context) {
  const auto* uc = static_cast<const ucontext_t*>(context);
  if (!uc) return 0;
#if defined(__x86_64__)
  return static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return uc->uc_mcontext.pc;
#else
  return 0;
#endif
}

// The call stack from the interrupted instruction on: the handler's own frames and the signal
// trampoline are left out when the interrupted instruction is found among the frames.
std::uint32_t CaptureFrames(const void* context, std::uint64_t* out) {
  if (g_state.unwinderMessage) return 0;
  void* frames[kMaxFrames + 32];
  const int count = backtrace(frames, kMaxFrames + 32);
  const std::uint64_t pc = ProgramCounter(context);
  int first = 0;
  for (int i = 0; i < count; ++i) {
    if (reinterpret_cast<std::uint64_t>(frames[i]) == pc) {
      first = i;
      break;
    }
  }
  std::uint32_t n = 0;
  for (int i = first; i < count && n < kMaxFrames; ++i) {
    out[n++] = reinterpret_cast<std::uint64_t>(frames[i]);
  }
  return n;
}

void FillSlot(ThreadSlot& slot, const void* context) {
  slot.registerCount = CopyRegisters(context, slot.registers);
  slot.frameCount = CaptureFrames(context, slot.frames);
}

// The answer of another thread to the dump request: its state, then it stays here until the
// process ends.
void OnDumpRequest(int, siginfo_t*, void* context) {
  const int savedErrno = errno;
  const pid_t me = CurrentTid();
  const int count = g_state.slotCount.load(std::memory_order_acquire);
  for (int i = 0; i < count; ++i) {
    ThreadSlot& slot = g_state.slots[i];
    if (slot.tid != me || slot.state.load(std::memory_order_acquire) != kSlotAsked) continue;
    FillSlot(slot, context);
    slot.state.store(kSlotAnswered, std::memory_order_release);
    for (;;) pause();
  }
  errno = savedErrno;
}

// The other threads of the process, from /proc/self/task (read with the system call itself:
// readdir allocates).
int ListOtherThreads(pid_t self, pid_t* out, int max) {
  const int fd = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  alignas(8) char buffer[4096];
  int count = 0;
  for (;;) {
    const long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (n <= 0) break;
    // struct linux_dirent64: u64 inode, s64 offset, u16 record length, u8 type, name.
    for (long at = 0; at < n;) {
      unsigned short length = 0;
      std::memcpy(&length, buffer + at + 16, sizeof length);
      const char* name = buffer + at + 19;
      long tid = 0;
      bool digits = *name != 0;
      for (const char* c = name; *c; ++c) {
        if (*c < '0' || *c > '9') {
          digits = false;
          break;
        }
        tid = tid * 10 + (*c - '0');
      }
      if (digits && tid != self && count < max) out[count++] = static_cast<pid_t>(tid);
      if (length == 0) break;
      at += length;
    }
  }
  close(fd);
  return count;
}

// Asks every other thread for its state and waits for the answers, at most kAnswerWaitMs.
void CollectOtherThreads(pid_t self) {
  pid_t tids[kMaxThreads];
  const int others = ListOtherThreads(self, tids, kMaxThreads - 1);
  const int base = g_state.slotCount.load(std::memory_order_relaxed);
  for (int i = 0; i < others; ++i) {
    ThreadSlot& slot = g_state.slots[base + i];
    slot.tid = tids[i];
    slot.registerCount = 0;
    slot.frameCount = 0;
    slot.state.store(kSlotAsked, std::memory_order_relaxed);
  }
  g_state.slotCount.store(base + others, std::memory_order_release);
  const pid_t pid = getpid();
  for (int i = 0; i < others; ++i) {
    // A thread that has ended since the list was read is left out of the dump.
    if (syscall(SYS_tgkill, pid, tids[i], g_state.requestSignal) != 0) {
      g_state.slots[base + i].state.store(kSlotFree, std::memory_order_relaxed);
    }
  }
  const long deadline = MonotonicMs() + kAnswerWaitMs;
  for (;;) {
    bool all = true;
    for (int i = 0; i < others; ++i) {
      if (g_state.slots[base + i].state.load(std::memory_order_acquire) == kSlotAsked) {
        all = false;
        break;
      }
    }
    if (all || MonotonicMs() >= deadline) break;
    SleepMs(1);
  }
}

// ---- /proc/self/maps ----

std::uint64_t ParseHex(const char*& p) {
  std::uint64_t value = 0;
  for (;; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') {
      value = value * 16 + static_cast<std::uint64_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value = value * 16 + static_cast<std::uint64_t>(c - 'a' + 10);
    } else {
      return value;
    }
  }
}

void SkipField(const char*& p) {
  while (*p && *p != ' ') ++p;
  while (*p == ' ') ++p;
}

// One line "start-end perms offset dev inode   path".
void TakeMapping(const char* line) {
  const char* p = line;
  const std::uint64_t start = ParseHex(p);
  if (*p != '-') return;
  ++p;
  const std::uint64_t end = ParseHex(p);
  if (*p != ' ') return;
  ++p;
  const bool executable = p[0] && p[1] && p[2] == 'x';
  SkipField(p);
  const std::uint64_t offset = ParseHex(p);
  while (*p == ' ') ++p;
  SkipField(p);  // device
  SkipField(p);  // inode
  const char* path = p;

  if (g_state.rangeCount > 0 && g_state.ranges[g_state.rangeCount - 1].end == start) {
    g_state.ranges[g_state.rangeCount - 1].end = end;
  } else if (g_state.rangeCount < kMaxRanges) {
    g_state.ranges[g_state.rangeCount++] = Range{start, end};
  }
  if (!executable || g_state.executableCount >= kMaxExecutableMappings) return;
  const std::uint32_t length = static_cast<std::uint32_t>(TextLength(path));
  if (g_state.pathPoolUsed + length > kMappingPathPool) return;
  std::memcpy(g_state.pathPool + g_state.pathPoolUsed, path, length);
  g_state.executables[g_state.executableCount++] =
      ExecutableMapping{start, end, offset, g_state.pathPoolUsed, length};
  g_state.pathPoolUsed += length;
}

void ReadMappings() {
  g_state.rangeCount = 0;
  g_state.executableCount = 0;
  g_state.pathPoolUsed = 0;
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char chunk[4096];
  char line[PATH_MAX + 256];
  std::size_t used = 0;
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (chunk[i] == '\n') {
        line[used] = 0;
        TakeMapping(line);
        used = 0;
      } else if (used + 1 < sizeof line) {
        line[used++] = chunk[i];
      }
    }
  }
  close(fd);
}

bool InSomeMapping(std::uint64_t value) {
  for (int i = 0; i < g_state.rangeCount; ++i) {
    if (value >= g_state.ranges[i].start && value < g_state.ranges[i].end) return true;
  }
  return false;
}

bool InExecutableMapping(std::uint64_t value) {
  for (int i = 0; i < g_state.executableCount; ++i) {
    if (value >= g_state.executables[i].start && value < g_state.executables[i].end) return true;
  }
  return false;
}

// A value that could be data rather than an address: 64 KiB or more away from 0 (either way,
// so that -1 and error codes stay) and in no mapping. Written as 0.
bool Masked(std::uint64_t value) {
  const bool small = value < kUnmaskedBelow || value > ~std::uint64_t{0} - kUnmaskedBelow;
  return !small && !InSomeMapping(value);
}

// Registers the processor or the kernel fills (flags, segments, trap numbers, the signal
// mask), which never hold the program's data.
bool SystemRegister(std::uint32_t index) {
#if defined(__x86_64__)
  return index == REG_EFL || index == REG_CSGSFS || index == REG_ERR || index == REG_TRAPNO ||
         index == REG_OLDMASK;
#elif defined(__aarch64__)
  return index == 33;  // pstate
#else
  (void)index;
  return false;
#endif
}

// ---- the dump file ----

class DumpWriter {
 public:
  explicit DumpWriter(int fd) : fd_(fd) {}

  void Bytes(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size) {
      if (used_ == sizeof buffer_) Flush();
      std::size_t n = sizeof buffer_ - used_;
      if (n > size) n = size;
      std::memcpy(buffer_ + used_, p, n);
      used_ += n;
      p += n;
      size -= n;
    }
  }
  void U32(std::uint32_t value) { Bytes(&value, sizeof value); }
  void S32(std::int32_t value) { Bytes(&value, sizeof value); }
  void U64(std::uint64_t value) { Bytes(&value, sizeof value); }
  void S64(std::int64_t value) { Bytes(&value, sizeof value); }
  void Text(const char* text, std::size_t length) {
    U32(static_cast<std::uint32_t>(length));
    Bytes(text, length);
  }

  // Writes what is buffered; the first failure's errno stays in Error().
  void Flush() {
    const char* p = buffer_;
    std::size_t left = used_;
    while (left && error_ == 0) {
      const ssize_t n = write(fd_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = n < 0 ? errno : ENOSPC;
        break;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    used_ = 0;
  }
  int Error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
  std::size_t used_ = 0;
  char buffer_[16384];
};

void WriteThread(DumpWriter& out, const ThreadSlot& slot, bool crashed) {
  const bool answered = slot.state.load(std::memory_order_acquire) == kSlotAnswered;
  out.U32(static_cast<std::uint32_t>(slot.tid));
  out.U32((crashed ? kThreadCrashed : 0) | (answered ? kThreadAnswered : 0));
  // The thread's name from /proc (at most 15 bytes and a line end).
  char path[64] = "/proc/self/task/";
  AppendNumber(path, sizeof path, slot.tid);
  Append(path, sizeof path, "/comm");
  char name[32] = {};
  std::size_t length = 0;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    const ssize_t n = read(fd, name, sizeof name - 1);
    if (n > 0) length = static_cast<std::size_t>(n);
    close(fd);
  }
  while (length && (name[length - 1] == '\n' || name[length - 1] == 0)) --length;
  out.Text(name, length);

  const std::uint32_t registers = answered ? slot.registerCount : 0;
  const std::uint32_t frames = answered ? slot.frameCount : 0;
  out.U32(registers);
  out.U32(frames);
  std::uint64_t masked = 0;
  for (std::uint32_t i = 0; i < registers; ++i) {
    if (!SystemRegister(i) && Masked(slot.registers[i])) masked |= std::uint64_t{1} << i;
  }
  out.U64(masked);
  for (std::uint32_t i = 0; i < registers; ++i) {
    out.U64((masked >> i) & 1 ? 0 : slot.registers[i]);
  }
  for (std::uint32_t i = 0; i < frames; ++i) {
    out.U64(InExecutableMapping(slot.frames[i]) ? slot.frames[i] : 0);
  }
}

// The whole dump; the errno of the first failed write, or 0.
int WriteDump(int fd, int signal, const siginfo_t* info, std::int64_t utc) {
  DumpWriter out(fd);
  out.Bytes("QDMP", 4);
  out.U32(kDumpVersion);
  out.U32(kMachine);
  out.U32(static_cast<std::uint32_t>(signal));
  out.S32(info ? info->si_code : 0);
  // Only a signal of the kernel has a fault address; in a sent one the field is the sender's.
  const bool fromKernel = info && info->si_code > 0;
  const std::uint64_t fault = fromKernel ? reinterpret_cast<std::uint64_t>(info->si_addr) : 0;
  const bool faultMasked = Masked(fault);
  out.U32(faultMasked ? kFaultAddressMasked : 0);
  out.U64(faultMasked ? 0 : fault);
  out.U32(static_cast<std::uint32_t>(getpid()));
  out.U32(static_cast<std::uint32_t>(g_state.slots[0].tid));
  out.S64(utc);
  out.S32(g_state.utcOffset);
  out.Text(g_state.program, TextLength(g_state.program));
  const int count = g_state.slotCount.load(std::memory_order_acquire);
  std::uint32_t written = 0;
  for (int i = 0; i < count; ++i) {
    if (g_state.slots[i].state.load(std::memory_order_acquire) != kSlotFree) ++written;
  }
  out.U32(written);
  for (int i = 0; i < count; ++i) {
    if (g_state.slots[i].state.load(std::memory_order_acquire) != kSlotFree) {
      WriteThread(out, g_state.slots[i], i == 0);
    }
  }
  out.U32(static_cast<std::uint32_t>(g_state.executableCount));
  for (int i = 0; i < g_state.executableCount; ++i) {
    const ExecutableMapping& m = g_state.executables[i];
    out.U64(m.start);
    out.U64(m.end);
    out.U64(m.offset);
    out.Text(g_state.pathPool + m.pathStart, m.pathLength);
  }
  out.Bytes("QEND", 4);
  out.Flush();
  return out.Error();
}

// ---- the dump's name ----

// The civil date of a day count since 1970-01-01 (proleptic Gregorian calendar).
void CivilFromDays(std::int64_t days, int& year, int& month, int& day) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

void FormatDumpName(char* buffer, std::size_t size, std::int64_t utc, std::int32_t offset) {
  const std::int64_t local = utc + offset;
  std::int64_t days = local / 86400;
  std::int64_t seconds = local % 86400;
  if (seconds < 0) {
    seconds += 86400;
    --days;
  }
  int year = 0;
  int month = 0;
  int day = 0;
  CivilFromDays(days, year, month, day);
  const long long parts[] = {year, month, day, seconds / 3600, seconds / 60 % 60, seconds % 60};
  for (int i = 0; i < 6; ++i) {
    if (i) Append(buffer, size, "_");
    AppendNumber(buffer, size, parts[i]);
  }
  Append(buffer, size, ".dmp");
}

std::int64_t CrashTime() {
  if (g_state.clock) return static_cast<std::int64_t>(g_state.clock());
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec);
}

// ---- the reporter ----

// Starts the reporter with the dump's path; false when it is missing or could not be started.
bool StartReporter() {
  if (access(g_state.reporter, X_OK) != 0) return false;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  const pid_t child = _Fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (child == 0) {
    setsid();
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0 && null != STDIN_FILENO) {
      dup2(null, STDIN_FILENO);
      close(null);
    }
    const unsigned keep = static_cast<unsigned>(fds[1]);
    if (keep > 3) close_range(3, keep - 1, 0);
    close_range(keep + 1, ~0U, 0);
    execve(g_state.reporter, g_state.reporterArgv, g_state.environment);
    const int error = errno;
    WriteAll(fds[1], reinterpret_cast<const char*>(&error), sizeof error);
    _exit(127);
  }
  close(fds[1]);
  // The pipe ends empty when the exec succeeded, and holds its errno when it failed.
  struct pollfd answer {
    fds[0], POLLIN, 0
  };
  const long deadline = MonotonicMs() + kReporterWaitMs;
  bool failed = false;
  for (;;) {
    const long left = deadline - MonotonicMs();
    const int ready = poll(&answer, 1, left > 0 ? static_cast<int>(left) : 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready > 0) {
      int error = 0;
      ssize_t n;
      do {
        n = read(fds[0], &error, sizeof error);
      } while (n < 0 && errno == EINTR);
      failed = n == static_cast<ssize_t>(sizeof error);
    }
    break;
  }
  close(fds[0]);
  if (failed) {
    waitpid(child, nullptr, 0);
    return false;
  }
  // A reporter that ends at once (it refused its argument) is reaped; one that runs is left.
  const long end = MonotonicMs() + kReporterWaitMs;
  while (waitpid(child, nullptr, WNOHANG) == 0 && MonotonicMs() < end) SleepMs(10);
  return true;
}

// ---- installation ----

// A thread's signal stack, freed when the thread ends.
struct AltStack {
  void* memory = nullptr;
  ~AltStack() {
    if (!memory) return;
    stack_t off;
    std::memset(&off, 0, sizeof off);
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    std::free(memory);
  }
};

thread_local AltStack t_altStack;

void GiveThreadSignalStack(win::DWORD) {
  stack_t current;
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) &&
      current.ss_size >= kAltStackSize) {
    return;
  }
  void* memory = std::malloc(kAltStackSize);
  if (!memory) return;
  stack_t stack;
  std::memset(&stack, 0, sizeof stack);
  stack.ss_sp = memory;
  stack.ss_size = kAltStackSize;
  if (sigaltstack(&stack, nullptr) != 0) {
    std::free(memory);
    return;
  }
  std::free(t_altStack.memory);
  t_altStack.memory = memory;
}

void CopyText(char* buffer, std::size_t size, const std::string& text) {
  buffer[0] = 0;
  if (text.size() + 1 > size) return;  // a cut path would name another file
  std::memcpy(buffer, text.c_str(), text.size() + 1);
}

void FreeEnvironment(char** environment) {
  if (!environment) return;
  for (char** e = environment; *e; ++e) std::free(*e);
  std::free(environment);
}

char** CopyEnvironment() {
  std::size_t count = 0;
  while (environ && environ[count]) ++count;
  auto** copy = static_cast<char**>(std::calloc(count + 1, sizeof(char*)));
  if (!copy) return nullptr;
  for (std::size_t i = 0; i < count; ++i) copy[i] = strdup(environ[i]);
  return copy;
}

// What the unwinder lacks, read once while allocating is still allowed: backtrace() loads it.
const char* CheckUnwinder() {
  void* frames[4];
  backtrace(frames, 4);
  void* library = dlopen("libgcc_s.so.1", RTLD_NOW | RTLD_NOLOAD);
  if (!library) return "Call to LoadLibrary failed to find DBGHELP.DLL.\n";
  const bool found = dlsym(library, "_Unwind_Backtrace") != nullptr;
  dlclose(library);
  return found ? nullptr
               : "Call to GetProcAddress failed to find MiniDumpWriteDump. The DBGHELP.DLL is "
                 "possibly outdated.\n";
}

}  // namespace

bool CrashHandler::Install() { return Install(CrashHandlerSetup()); }

bool CrashHandler::Install(const CrashHandlerSetup& setup) {
  HandlerState& s = g_state;
  s.installed.store(false);
  std::wstring folder = setup.dumpFolder.empty() ? GetTempDir() : setup.dumpFolder;
  if (!folder.empty() && folder.back() != L'/') folder += L'/';
  CopyText(s.dumpFolder, sizeof s.dumpFolder, PathToOs(folder));
  const std::wstring reporter = win::ResolveProgramPath(
      setup.reporterPath.empty() ? GetAppDir() + L"faultsend.exe" : setup.reporterPath);
  CopyText(s.reporter, sizeof s.reporter, PathToOs(reporter));
  const ssize_t n = readlink("/proc/self/exe", s.program, sizeof s.program - 1);
  s.program[n > 0 ? n : 0] = 0;
  s.dumpPath[0] = 0;
  s.reporterArgv[0] = s.reporter;
  s.reporterArgv[1] = s.dumpPath;
  s.reporterArgv[2] = nullptr;
  FreeEnvironment(s.environment);
  s.environment = CopyEnvironment();
  const std::time_t now = std::time(nullptr);
  struct tm local;
  s.utcOffset = localtime_r(&now, &local) ? static_cast<std::int32_t>(local.tm_gmtoff) : 0;
  s.clock = setup.clock;
  s.unwinderMessage = CheckUnwinder();
  s.requestSignal = SIGRTMAX - 3;

  static bool hookAdded = false;
  if (!hookAdded) {
    win::detail::AddThreadStartHook(&GiveThreadSignalStack);
    hookAdded = true;
  }
  GiveThreadSignalStack(0);

  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  action.sa_sigaction = &CrashHandler::OnUnhandledException;
  bool ok = true;
  for (int signal : kCrashSignals) ok = sigaction(signal, &action, nullptr) == 0 && ok;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  action.sa_sigaction = &OnDumpRequest;
  ok = sigaction(s.requestSignal, &action, nullptr) == 0 && ok;
  s.installed.store(ok);
  return ok;
}

void CrashHandler::Uninstall() {
  HandlerState& s = g_state;
  if (!s.installed.exchange(false)) return;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  action.sa_handler = SIG_DFL;
  for (int signal : kCrashSignals) sigaction(signal, &action, nullptr);
  FreeEnvironment(s.environment);
  s.environment = nullptr;
}

void CrashHandler::OnUnhandledException(int signal, siginfo_t* info, void* context) {
  HandlerState& s = g_state;
  if (!s.installed.load()) ResetAndRaise(signal);
  const pid_t me = CurrentTid();
  pid_t first = 0;
  if (!s.crasher.compare_exchange_strong(first, me)) {
    if (first == me) ResetAndRaise(signal);  // the handler itself failed
    for (;;) pause();                        // the first crash ends the process
  }

  ThreadSlot& own = s.slots[0];
  own.tid = me;
  FillSlot(own, context);
  own.state.store(kSlotAnswered, std::memory_order_relaxed);
  s.slotCount.store(1, std::memory_order_release);
  CollectOtherThreads(me);
  ReadMappings();

  const std::int64_t utc = CrashTime();
  s.dumpPath[0] = 0;
  if (s.dumpFolder[0]) {
    Append(s.dumpPath, sizeof s.dumpPath, s.dumpFolder);
    FormatDumpName(s.dumpPath + TextLength(s.dumpPath), sizeof s.dumpPath - TextLength(s.dumpPath),
                   utc, s.utcOffset);
  }
  if (s.unwinderMessage) WriteStderr(s.unwinderMessage);
  const int fd = s.dumpPath[0]
                     ? open(s.dumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                            S_IRUSR | S_IWUSR)
                     : -1;
  if (fd < 0) {
    ReportFailure("Failed to create the mini-dump file", s.dumpPath[0] ? errno : ENOENT);
    _exit(0);
  }
  const int writeError = WriteDump(fd, signal, info, utc);
  close(fd);

  if (!StartReporter()) ResetAndRaise(signal);
  if (writeError) ReportFailure("Failed to save the mini-dump file to", writeError);
  _exit(0);
}

std::wstring CrashHandler::MakeDumpPath() {
  std::wstring folder = g_state.dumpFolder[0] ? Utf8ToWide(g_state.dumpFolder) : GetTempDir();
  if (!folder.empty() && folder.back() != L'/') folder += L'/';
  std::int64_t offset = g_state.utcOffset;
  if (!g_state.installed.load()) {
    const std::time_t now = std::time(nullptr);
    struct tm local;
    offset = localtime_r(&now, &local) ? local.tm_gmtoff : 0;
  }
  return folder + DumpFileName(CrashTime(), static_cast<std::int32_t>(offset));
}

int CrashHandler::DumpRequestSignal() { return SIGRTMAX - 3; }

std::wstring DumpFileName(std::int64_t utcSeconds, std::int32_t offsetSeconds) {
  char name[96] = {};
  FormatDumpName(name, sizeof name, utcSeconds, offsetSeconds);
  return Utf8ToWide(name);
}

bool EnableDebugPrivilege(win::HANDLE token, win::TOKEN_PRIVILEGES* previous) {
  win::TOKEN_PRIVILEGES wanted;
  wanted.PrivilegeCount = 1;
  if (!win::LookupPrivilegeValueW(nullptr, win::SE_DEBUG_NAME, &wanted.Privileges[0].Luid)) {
    return false;
  }
  wanted.Privileges[0].Attributes = win::SE_PRIVILEGE_ENABLED;
  win::DWORD length = 0;
  if (!win::AdjustTokenPrivileges(token, win::FALSE, &wanted,
                                  previous ? sizeof(win::TOKEN_PRIVILEGES) : 0, previous,
                                  previous ? &length : nullptr)) {
    return false;
  }
  return win::GetLastError() != win::ERROR_NOT_ALL_ASSIGNED;
}

}  // namespace core
