// Child processes, anonymous pipes, the process list and the `.exe` rule.
//
// Starting a program (CreateProcessW) takes a program path and one command text, as Windows
// does. The text is split into the child's arguments by the rules of platform/cmdline.h and
// the program is started directly (posix_spawn); nothing ever goes through a shell. The child
// still reads the text exactly as it was given (its GetCommandLineW, runs of blanks and quotes
// included), as a program started on Windows does.
// CreateProcessWithArguments (ours) takes the arguments as a vector instead, for callers whose
// arguments hold names that the text's rules would split. Every child:
//   - runs in a process group of its own, so that terminate, suspend and resume reach the
//     programs it starts in turn (a wrapper's encoder, a tool's helper);
//   - gets /dev/null as standard input unless a pipe (or a descriptor handle) is given;
//   - gets the given standard output and standard error (one pipe end may serve both; a null
//     handle means /dev/null); without STARTF_USESTDHANDLES it shares ours;
//   - inherits no other descriptor, whatever bInheritHandles and the inherit flags say;
//   - is reaped by a thread of its own as soon as it ends, so no zombie stays; its handle
//     then reads the exit code and is signalled, so that any number of threads can wait on it
//     with WaitForSingleObject/WaitForMultipleObjects (platform/handle.h).
//
// Differences from Windows:
//   - The `.exe` rule: a program named "x.exe" that does not exist is started as "x". It
//     applies to CreateProcessW's program, to the first argument when no program is given,
//     and to the shell (platform/shell.h). Files here carry no ".exe".
//   - A program named without a '/' in the command text is searched in PATH only.
//   - When a program path is given and the command text's first argument is empty (a text
//     that begins with a blank), the child's argument zero is the program path.
//   - CREATE_SUSPENDED and an own environment block are refused (ERROR_NOT_SUPPORTED); the
//     other creation flags, the show-window fields and the security attributes are accepted
//     and have no effect (there is no console and no window to hide).
//   - The child's main thread handle (PROCESS_INFORMATION::hThread) stands for the whole
//     child: suspending or terminating it suspends or terminates the child's process group.
//     The thread id is the process id.
//   - Exit codes: a child ended by TerminateProcess answers the code given; one killed by a
//     signal otherwise answers 128 + the signal number. An exit code of 259 cannot be told
//     from STILL_ACTIVE, as on Windows.
//   - A process opened by id (OpenProcess) that we did not start: terminate, suspend and resume
//     signal that process alone (not its group), and its exit code reads 0 (or the code given
//     to our TerminateProcess), since only a parent learns the real one.
//   - Terminating a process that has already ended fails with ERROR_ACCESS_DENIED.
//
// Pipes are Linux pipes behind handles. CreatePipe honours a requested size up to the
// system's limit (/proc/sys/fs/pipe-max-size, 1 MiB by default). PeekNamedPipe answers the
// bytes waiting (and copies them) without consuming them and without blocking. ReadFile and
// WriteFile on a descriptor handle block until some bytes moved, but give up with
// ERROR_OPERATION_ABORTED when the calling thread is asked to stop (thread stop token of
// platform/handle.h). A read from a pipe whose writers have all closed answers
// ERROR_BROKEN_PIPE; a write to a pipe without readers ERROR_NO_DATA (no SIGPIPE).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/handle.h"
#include "platform/wintypes.h"

namespace win {

struct OVERLAPPED;  // overlapped I/O is not offered: pass null

constexpr DWORD DETACHED_PROCESS = 0x00000008;
constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010;
constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;
constexpr DWORD CREATE_NEW_PROCESS_GROUP = 0x00000200;
constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x00000400;
constexpr DWORD CREATE_NO_WINDOW = 0x08000000;

constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
constexpr DWORD STARTF_USESTDHANDLES = 0x00000100;

constexpr DWORD HANDLE_FLAG_INHERIT = 0x00000001;

constexpr DWORD STD_INPUT_HANDLE = static_cast<DWORD>(-10);
constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);
constexpr DWORD STD_ERROR_HANDLE = static_cast<DWORD>(-12);

constexpr DWORD PROCESS_TERMINATE = 0x0001;
constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
constexpr DWORD PROCESS_SUSPEND_RESUME = 0x0800;
constexpr DWORD PROCESS_ALL_ACCESS = 0x001FFFFF;

constexpr DWORD TH32CS_SNAPPROCESS = 0x00000002;

struct STARTUPINFOW {
  DWORD cb = sizeof(STARTUPINFOW);
  LPWSTR lpReserved = nullptr;
  LPWSTR lpDesktop = nullptr;
  LPWSTR lpTitle = nullptr;
  DWORD dwX = 0;
  DWORD dwY = 0;
  DWORD dwXSize = 0;
  DWORD dwYSize = 0;
  DWORD dwXCountChars = 0;
  DWORD dwYCountChars = 0;
  DWORD dwFillAttribute = 0;
  DWORD dwFlags = 0;
  WORD wShowWindow = 0;
  WORD cbReserved2 = 0;
  BYTE* lpReserved2 = nullptr;
  HANDLE hStdInput = nullptr;
  HANDLE hStdOutput = nullptr;
  HANDLE hStdError = nullptr;
};
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION {
  HANDLE hProcess = nullptr;
  HANDLE hThread = nullptr;
  DWORD dwProcessId = 0;
  DWORD dwThreadId = 0;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

// A kernel object that holds one file descriptor: a pipe end, a standard stream, or a file
// given to a child. Closing its last handle closes an owned descriptor.
class DescriptorObject : public KernelObject {
 public:
  enum class Kind { kPipe, kStandard, kOther };
  DescriptorObject(int fd, bool owned, Kind kind);
  ~DescriptorObject() override;
  int Descriptor() const { return fd_; }
  Kind GetKind() const { return kind_; }
  bool IsSignaledLocked() const override { return true; }

  // Copies up to `size` waiting bytes of a pipe without consuming them; answers the count,
  // or -1 with errno.
  ssize_t PeekPipe(void* buffer, std::size_t size);

 private:
  const int fd_;
  const bool owned_;
  const Kind kind_;
  std::mutex peekMutex_;
  int scratch_[2] = {-1, -1};  // a pipe that tee() copies peeked bytes into
};

// A handle that owns `fd` (for instance a file to give a child as its output). Our own.
HANDLE MakeDescriptorHandle(int fd);

// Our standard streams. Given as a child's standard input, ours becomes /dev/null there.
HANDLE GetStdHandle(DWORD nStdHandle);
// Recorded nowhere: inheritance is decided by CreateProcessW alone (see above).
BOOL SetHandleInformation(HANDLE hObject, DWORD dwMask, DWORD dwFlags);

BOOL CreatePipe(HANDLE* hReadPipe, HANDLE* hWritePipe, LPSECURITY_ATTRIBUTES lpPipeAttributes,
                DWORD nSize);
// Bytes waiting in a pipe: copies up to nBufferSize of them (not consumed) and answers their
// count in *lpBytesRead and the total waiting in *lpTotalBytesAvail; never blocks. An empty
// pipe whose writers have all closed answers FALSE with ERROR_BROKEN_PIPE.
BOOL PeekNamedPipe(HANDLE hNamedPipe, LPVOID lpBuffer, DWORD nBufferSize, LPDWORD lpBytesRead,
                   LPDWORD lpTotalBytesAvail, LPDWORD lpBytesLeftThisMessage);
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, OVERLAPPED* lpOverlapped);
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, OVERLAPPED* lpOverlapped);

// Fills the structure as an empty start-up record (no flags, no handles).
void GetStartupInfoW(LPSTARTUPINFOW lpStartupInfo);

// Starts a program (see above). Failure: FALSE with ERROR_FILE_NOT_FOUND or
// ERROR_PATH_NOT_FOUND (no such program), ERROR_ACCESS_DENIED (not an executable file),
// ERROR_DIRECTORY (the current folder is not a folder), ERROR_BAD_EXE_FORMAT,
// ERROR_INVALID_PARAMETER (no program at all) or ERROR_NOT_SUPPORTED.
BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                    LPSECURITY_ATTRIBUTES lpProcessAttributes,
                    LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles,
                    DWORD dwCreationFlags, LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory,
                    LPSTARTUPINFOW lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation);

// CreateProcessW with the child's arguments given one by one instead of as one command text,
// so that no argument is split or joined again: a file name that holds a double quote, blanks
// or a trailing backslash reaches the child as the one argument it is. `arguments` is the
// whole vector, argument zero first. Everything else follows CreateProcessW: the program is
// lpApplicationName when given, else argument zero (searched in PATH when it holds no '/');
// the `.exe` rule; an empty argument zero becomes the program path; the folder, the standard
// handles and the failures are the same (no program at all: ERROR_INVALID_PARAMETER).
BOOL CreateProcessWithArguments(LPCWSTR lpApplicationName,
                                const std::vector<std::wstring>& arguments,
                                LPSECURITY_ATTRIBUTES lpProcessAttributes,
                                LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles,
                                DWORD dwCreationFlags, LPVOID lpEnvironment,
                                LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                                LPPROCESS_INFORMATION lpProcessInformation);

// The next four accept a process handle or a child's main-thread handle.
// STILL_ACTIVE while the process runs, then its exit code.
BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
// Kills the process (a child: its whole group) at once; its exit code becomes uExitCode.
// Asynchronous, as on Windows: wait on the handle to see it end. On GetCurrentProcess() this
// is ExitProcess.
BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode);
// Suspend count of the process (a child: its whole group): the first suspend stops it
// (SIGSTOP), the resume that brings the count back to 0 continues it (SIGCONT). Each answers
// the previous count, or (DWORD)-1 on failure, as SuspendThread/ResumeThread do. For a child's
// main-thread handle, the thread layer's SuspendThread/ResumeThread are to call these.
DWORD SuspendProcess(HANDLE hProcess);
DWORD ResumeProcess(HANDLE hProcess);

// A handle to a running process by id; for one of our children, to the same child as its
// CreateProcessW handle. No such process: null with ERROR_INVALID_PARAMETER; a process of
// another user: null with ERROR_ACCESS_DENIED.
HANDLE OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);
DWORD GetProcessId(HANDLE hProcess);
DWORD GetCurrentProcessId();
// Ends this process at once with the code (no static destructors run), as Windows does.
[[noreturn]] void ExitProcess(UINT uExitCode);

// One process of a snapshot. The fields after szExeFile are our own.
struct PROCESSENTRY32W {
  DWORD dwSize;
  DWORD cntUsage;
  DWORD th32ProcessID;
  ULONG_PTR th32DefaultHeapID;
  DWORD th32ModuleID;
  DWORD cntThreads;
  DWORD th32ParentProcessID;
  LONG pcPriClassBase;
  DWORD dwFlags;
  WCHAR szExeFile[MAX_PATH];  // the executable's file name (cut to fit)
  WCHAR szExePath[4096];      // its full path; empty when unreadable (another user, a kernel
                              // thread)
  WCHAR szUserName[64];       // the owner's user name, or its number
  DWORD dwUserId;             // the owner's user id
};
using LPPROCESSENTRY32W = PROCESSENTRY32W*;

// A snapshot of the running processes (TH32CS_SNAPPROCESS; ended processes that their parent
// has not yet reaped are left out). Failure: INVALID_HANDLE_VALUE. Walk it with
// Process32FirstW and Process32NextW, which need dwSize set to sizeof(PROCESSENTRY32W)
// (else ERROR_BAD_LENGTH) and answer FALSE with ERROR_NO_MORE_FILES after the last entry.
HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID);
BOOL Process32FirstW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe);
BOOL Process32NextW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe);

// The `.exe` rule: `path` itself when it exists or does not end in ".exe" (any case), else the
// same path without ".exe".
std::wstring ResolveProgramPath(const std::wstring& path);
// Compares two process names as process-list matches do: ".exe" dropped from the end of both,
// case ignored. ProcessNameEquals(L"FFmpeg", L"ffmpeg.exe") is true.
bool ProcessNameEquals(const std::wstring& a, const std::wstring& b);

namespace detail {

// What the shell needs to start a program detached. Descriptor fields: kNullDevice or an fd
// to give; standard output and error may also be kInheritDescriptor (ours).
constexpr int kNullDevice = -1;
constexpr int kInheritDescriptor = -2;
struct SpawnRequest {
  std::wstring program;            // resolved path (see ResolveProgramToRun)
  std::vector<std::wstring> argv;  // argument zero first
  std::wstring directory;          // empty: ours
  int input = kNullDevice;
  int output = kInheritDescriptor;
  int error = kInheritDescriptor;
  bool newSession = false;  // detached: a session of its own instead of just a group
  // The command text the child's GetCommandLineW reads (CreateProcessW's); empty: the child
  // rebuilds its own from its arguments.
  std::wstring commandLine;
};
// Starts the program and fills *info with new handles; answers ERROR_SUCCESS or an error code.
DWORD Spawn(const SpawnRequest& request, PROCESS_INFORMATION* info);
// Resolves a program name to the file to run: a name without '/' is searched in PATH, a
// relative path is taken from our current folder, and the `.exe` rule applies. Answers
// ERROR_SUCCESS with *path set, or the CreateProcessW error for a missing or unusable program.
DWORD ResolveProgramToRun(const std::wstring& name, std::wstring* path);

}  // namespace detail

}  // namespace win
