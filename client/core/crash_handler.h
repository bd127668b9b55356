// The crash handler: when the client crashes it writes a dump of itself, starts the crash
// reporter (faultsend) with the dump's path and ends.
//
// CrashHandler::Install runs in a static initialiser of the qiro program (which registers
// Uninstall to run at exit). It catches SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT (an
// escaping C++ exception ends in abort) with SA_SIGINFO | SA_ONSTACK, and gives the calling
// thread and every thread made by win::CreateThread a 64 KiB signal stack, so that a stack
// overflow is caught too.
//
// The handler is async-signal-safe: Install computes beforehand everything it needs (the dump
// folder, the reporter's resolved path and argument vector, a copy of the environment, the
// local-time offset for the dump's name) and calls backtrace() once so that the unwinder is
// loaded; the handler itself makes only the calls signal-safety(7) allows, plus that
// backtrace(), and never allocates, uses stdio or takes a lock. On a crash it:
//
//   1. lets only the first crashing thread through (a crash of another thread meanwhile
//      blocks that thread; a second signal on the same thread restores the default action and
//      raises the signal again);
//   2. records its own registers and call stack, then sends every other thread of the process
//      DumpRequestSignal(); each answers from its own handler with its registers and call stack
//      and stays blocked there; a thread that has not answered within 1 s is marked silent;
//   3. reads the executable mappings of /proc/self/maps;
//   4. writes the dump (below) to the temporary folder, opened O_CREAT|O_TRUNC|O_NOFOLLOW with
//      mode 0600;
//   5. starts the reporter with _Fork() (not fork(), whose atfork handlers take malloc's locks:
//      a crash inside malloc would hang there): the child makes a session of its own, reads
//      /dev/null, keeps only its standard output and error, and execs the reporter with the
//      dump's path as its one argument; a close-on-exec pipe tells the parent when the exec
//      failed. The parent waits up to 1000 ms for the reporter, then ends with _exit(0).
//
// The reporter missing or not started: the default action is restored and the signal raised
// again, so the process ends by it. A dump that cannot be created: "Failed to create the
// mini-dump file '%s' (error %d)" on stderr and _exit(0), nothing started. A dump that cannot
// be written whole: "Failed to save the mini-dump file to '%s' (error %d)" on stderr after the
// reporter was started (it finds a short dump). The unwinder missing at Install: "Call to
// LoadLibrary failed to find DBGHELP.DLL." (or, without its entry point, "Call to
// GetProcAddress failed to find MiniDumpWriteDump. The DBGHELP.DLL is possibly outdated.") on
// stderr, and the dump is written without call stacks.
//
// The dump's name is "%d_%d_%d_%d_%d_%d.dmp" of the local year, month, day, hour, minute and
// second, without padding (2013_1_31_9_5_7.dmp). It holds no memory contents: a general
// register or a fault address that points into no mapping and lies 64 KiB or more away from 0
// (either way: -1 and error codes stay) is written masked (as 0, with its bit set), and so is a
// return address outside the executable mappings, so that no key, password or cookie that a
// register happened to hold can travel in a report. The registers the processor and kernel
// fill (flags, segments, trap number, signal mask) are written as they are. scripts/readdump prints
// a dump with function, file and line of every frame.
//
// Dump layout, version 1. Integers are unsigned unless marked signed, in the byte order of the
// machine that wrote them (little-endian on x86-64 and AArch64); a text is its length (u32)
// followed by that many bytes of UTF-8, without a terminating zero.
//
//   header     char[4] "QDMP", u32 version (1), u32 machine (ELF e_machine: 62 x86-64,
//              183 AArch64), u32 signal, s32 si_code, u32 flags (1: fault address masked),
//              u64 fault address (si_addr; 0 for a signal another process or thread sent),
//              u32 process id, u32 crashing thread id,
//              s64 time (seconds since 1970 UTC), s32 local offset (seconds east of UTC),
//              text program path, u32 thread count
//   thread     u32 thread id, u32 flags (1: the crashing thread, 2: answered; a silent thread
//              has no registers and no frames), text name, u32 register count R,
//              u32 frame count F, u64 masked registers (bit i: register i masked),
//              u64 register[R], u64 frame[F]
//              Registers in the order of the machine's signal context (x86-64: r8 to r15,
//              rdi, rsi, rbp, rbx, rdx, rax, rcx, rsp, rip, eflags, csgsfs, err, trapno,
//              oldmask, cr2; AArch64: x0 to x30, sp, pc, pstate). Frame 0 is the interrupted
//              instruction, the others are return addresses; a masked frame reads 0.
//   mappings   u32 count, then per executable mapping: u64 start, u64 end, u64 file offset,
//              text path
//   end        char[4] "QEND" (a dump without it was cut short)
#pragma once

#include <signal.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/shell.h"

namespace core {

// Where the handler writes and whom it starts; the defaults are the installation's.
struct CrashHandlerSetup {
  std::wstring dumpFolder;           // "": the temporary folder (GetTempDir)
  std::wstring reporterPath;         // "": the program folder's "faultsend.exe"
  std::time_t (*clock)() = nullptr;  // the time the dump is named for; null: the real time
};

class CrashHandler {
 public:
  // Installs the handler with the installation's folders; true when the signals are caught.
  static bool Install();
  static bool Install(const CrashHandlerSetup& setup);
  // Hands crashes back to the system's default handling and frees what Install made.
  static void Uninstall();
  // The signal handler (see the top of this file); returns only by ending the process.
  static void OnUnhandledException(int signal, siginfo_t* info, void* context);
  // The dump folder + the dump's name for the current local time.
  static std::wstring MakeDumpPath();
  // The real-time signal that asks a thread for its registers and call stack.
  static int DumpRequestSignal();
};

// "%d_%d_%d_%d_%d_%d.dmp" of the local time at `utcSeconds` with the offset east of UTC.
std::wstring DumpFileName(std::int64_t utcSeconds, std::int32_t offsetSeconds);

// Enables "SeDebugPrivilege" in the token, keeping its previous state in `previous` (may be
// null); true unless the lookup or the change failed or the privilege was not granted. The
// platform records privileges and never carries them out (platform/shell.h), so the handler
// has no use for it.
bool EnableDebugPrivilege(win::HANDLE token, win::TOKEN_PRIVILEGES* previous);

}  // namespace core
