// A process that installs the crash handler and crashes as the crash handler's tests ask.
//
//   crash_probe SCENARIO DUMP_FOLDER REPORTER EPOCH
//
// The dump is named for EPOCH (seconds since 1970 UTC, in the local time of TZ). Scenarios:
//   worker-null    a worker thread writes through a null pointer while a second worker sleeps
//                  and a third blocks every signal (it cannot answer the dump request)
//   two-at-once    two workers write through null pointers at the same moment
//   uncaught       an exception escapes a worker thread's function
//   overflow       a worker thread recurses until its stack is used up
//   secret         the main thread crashes with a secret on its stack and in two registers
//   size-limit     as worker-null, with files limited to 100 bytes (the dump cannot be written)
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <thread>

#include "client/core/crash_handler.h"
#include "platform/codepage.h"
#include "platform/sync.h"
#include "platform/thread.h"

// The sanitizers leave the crash signals to the handler under test.
extern "C" const char* __asan_default_options() {
  return "handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigill=0:handle_sigfpe=0:"
         "use_sigaltstack=0:detect_leaks=0";
}
extern "C" const char* __ubsan_default_options() {
  return "handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigill=0:handle_sigfpe=0";
}

namespace {

std::time_t g_epoch = 0;
std::time_t InjectedTime() { return g_epoch; }

std::atomic<bool> g_sleeping{false};
std::atomic<bool> g_go{false};
volatile int* volatile g_null = nullptr;

__attribute__((noinline, no_sanitize("address", "undefined"))) void CrashOnNullPointer() {
  *g_null = 1;
}

__attribute__((noinline)) void SleeperWaits() {
  g_sleeping = true;
  win::Sleep(win::INFINITE);
  g_sleeping = false;  // not a tail call: the function keeps its frame while it sleeps
}

volatile bool g_deeper = true;

__attribute__((noinline, no_sanitize("address", "undefined"))) int Recurse(int depth) {
  volatile char block[512];
  block[0] = static_cast<char>(depth);
  if (!g_deeper) return block[0];
  return Recurse(depth + 1) + block[0];  // not a tail call: every level keeps its frame
}

__attribute__((noinline, no_sanitize("address", "undefined"))) void CrashHoldingSecret() {
  volatile char secret[] = "hunter2-session-cookie-5f3a9c";
  if (secret[0] != 'h') return;
#if defined(__x86_64__)
  // "p4ssw0rd" and "hunter" as register values, then a write through a null pointer.
  __asm__ volatile(
      "movabs $0x6472307773733470, %%r12\n\t"
      "movabs $0x00007265746e7568, %%r13\n\t"
      "xorl %%eax, %%eax\n\t"
      "movl %%eax, (%%rax)\n\t"
      :
      :
      : "r12", "r13", "rax", "memory");
#endif
  CrashOnNullPointer();
}

win::DWORD SleeperThread(void*) {
  SleeperWaits();
  return 0;
}

win::DWORD NullThread(void*) {
  while (!g_go) {
  }
  CrashOnNullPointer();
  return 0;
}

win::DWORD ThrowingThread(void*) { throw std::runtime_error("nobody catches this"); }

win::DWORD OverflowThread(void*) { return static_cast<win::DWORD>(Recurse(0)); }

void WaitUntil(const std::atomic<bool>& flag) {
  while (!flag) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

[[noreturn]] void Idle() {
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const std::string scenario = argv[1];
  g_epoch = static_cast<std::time_t>(std::strtoll(argv[4], nullptr, 10));
  core::CrashHandlerSetup setup;
  setup.dumpFolder = win::Utf8ToWide(argv[2]);
  setup.reporterPath = win::Utf8ToWide(argv[3]);
  setup.clock = &InjectedTime;
  if (!core::CrashHandler::Install(setup)) return 3;

  if (scenario == "worker-null" || scenario == "size-limit") {
    if (scenario == "size-limit") {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit {
        100, 100
      };
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    win::CreateThread(nullptr, 0, SleeperThread, nullptr, 0, nullptr);
    WaitUntil(g_sleeping);
    std::atomic<bool> deaf{false};
    std::thread([&deaf] {
      sigset_t all;
      sigfillset(&all);
      pthread_sigmask(SIG_BLOCK, &all, nullptr);
      deaf = true;
      Idle();
    }).detach();
    WaitUntil(deaf);
    g_go = true;
    win::CreateThread(nullptr, 0, NullThread, nullptr, 0, nullptr);
    Idle();
  }
  if (scenario == "two-at-once") {
    win::CreateThread(nullptr, 0, NullThread, nullptr, 0, nullptr);
    win::CreateThread(nullptr, 0, NullThread, nullptr, 0, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    g_go = true;
    Idle();
  }
  if (scenario == "uncaught") {
    win::CreateThread(nullptr, 0, ThrowingThread, nullptr, 0, nullptr);
    Idle();
  }
  if (scenario == "overflow") {
    win::CreateThread(nullptr, 0, OverflowThread, nullptr, 0, nullptr);
    Idle();
  }
  if (scenario == "secret") CrashHoldingSecret();
  return 4;
}
