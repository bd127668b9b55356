// The shell: opening programs, documents and addresses, the URL test, power-off and
// privileges.
//
// ShellExecuteW and ShellExecuteExW know the verbs "open" and "runas" (and none, which means
// "open"); both do the same, since there is no elevation to ask for. What they open:
//   - An address "scheme:..." (a scheme of two or more letters, digits, '+', '-' or '.'): the
//     handler command that our registry names for the scheme (HKCR\<scheme>\shell\open\command,
//     found through the hook below), with "%1" (or "%L") replaced by the address; without a
//     handler, the desktop's opener `xdg-open` with the address. The handler text is split into
//     arguments before the address goes in, so an address never adds arguments of its own.
//   - A program (an executable file; the `.exe` rule of platform/process.h applies): started
//     detached (a session of its own, standard input /dev/null) with the parameters split by
//     the Windows rules (platform/cmdline.h) and lpDirectory as its current folder.
//   - A document (any other regular file): the command that our registry names for its type,
//     HKCR\.<extension> -> its class -> <class>\shell\open\command, with "%1" (or "%L")
//     replaced by the document's full path after the split, as for a scheme's handler;
//     without one, `xdg-open` with its full path (the parameters are not used).
//   - A folder: `xdg-open` with its full path.
//   - The browser's program "IEXPLORE.EXE" (any folder, any case) that is not there, with an
//     address as its parameters: the address, opened as above.
// The desktop's own associations are neither read nor written: only what our registry holds
// opens documents here.
// A program name without '/' is looked for in the current folder, then in PATH. Nothing goes
// through a shell. The answer is an HINSTANCE above 32 on success, else SE_ERR_FNF,
// SE_ERR_PNF, SE_ERR_ACCESSDENIED or SE_ERR_NOASSOC (unknown verb, or no opener to run).
//
// Tests install a ShellRecorder: while it lives, every ShellExecute call is resolved as above
// and recorded with the command it would run, and nothing is started; power-off and privilege
// changes are recorded and answer as the test set them, and so are change notifications.
//
// Power-off (ExitWindowsEx) and privileges (OpenProcessToken, LookupPrivilegeValueW,
// AdjustTokenPrivileges) are never carried out: there is no machine to shut down from here and
// no privilege that guards what the client does (its processes are the user's own). Without a
// recorder, privilege changes succeed and are kept per process (so a previous state can be
// restored); ExitWindowsEx answers FALSE with ERROR_NOT_SUPPORTED, because nothing was shut
// down.
#pragma once

#include <string>
#include <vector>

#include "platform/handle.h"
#include "platform/wintypes.h"

namespace win {

constexpr int SE_ERR_FNF = 2;
constexpr int SE_ERR_PNF = 3;
constexpr int SE_ERR_ACCESSDENIED = 5;
constexpr int SE_ERR_OOM = 8;
constexpr int SE_ERR_NOASSOC = 31;

constexpr DWORD SEE_MASK_DEFAULT = 0x00000000;
constexpr DWORD SEE_MASK_NOCLOSEPROCESS = 0x00000040;
constexpr DWORD SEE_MASK_FLAG_NO_UI = 0x00000400;

struct SHELLEXECUTEINFOW {
  DWORD cbSize = sizeof(SHELLEXECUTEINFOW);
  ULONG fMask = 0;
  HWND hwnd = nullptr;
  LPCWSTR lpVerb = nullptr;
  LPCWSTR lpFile = nullptr;
  LPCWSTR lpParameters = nullptr;
  LPCWSTR lpDirectory = nullptr;
  int nShow = 0;
  HINSTANCE hInstApp = nullptr;  // out: as ShellExecuteW answers
  void* lpIDList = nullptr;
  LPCWSTR lpClass = nullptr;
  void* hkeyClass = nullptr;
  DWORD dwHotKey = 0;
  HANDLE hIcon = nullptr;
  HANDLE hProcess = nullptr;  // out, with SEE_MASK_NOCLOSEPROCESS: the started process
};

HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                        LPCWSTR lpDirectory, INT nShowCmd);
// TRUE on success; FALSE with ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
// ERROR_ACCESS_DENIED or ERROR_NO_ASSOCIATION.
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* pExecInfo);

// The command line that the program ShellExecuteW(null, "open", file, parameters, ...) would
// start reads as its own (its GetCommandLineW, platform/cmdline.h): the program's real path,
// then the arguments the shell gives it. For an address whose scheme has a handler that is the
// handler's program with the address in place of "%1"; without one, the opener's. Empty when
// the call would fail. Senders use it to keep a text within what a receiver accepts.
std::wstring ShellCommandLineFor(LPCWSTR file, LPCWSTR parameters);

// The registry's answer for a scheme: the default value of HKCR\<scheme>\shell\open\command
// (for example "\"/opt/qiro/qiro.exe\" \"%1\""), or an empty text when the scheme has no
// handler. By default it reads HKCR\<scheme>\shell\open\command from the registry (the scheme
// is passed in lower case); with no handler, or with the hook removed (null), the address goes
// to `xdg-open`.
using SchemeCommandLookup = std::wstring (*)(const std::wstring& scheme);
void SetSchemeCommandLookup(SchemeCommandLookup lookup);
// The default hook: the handler the registry names under HKCR\<scheme>\shell\open\command.
std::wstring RegistrySchemeCommand(const std::wstring& scheme);

// TRUE when the text begins with "scheme:" for one of these schemes (case ignored): ftp, http,
// gopher, mailto, news, nntp, telnet, wais, file, mk, https, shell, snews, local, javascript,
// vbscript, about, res. Other schemes, such as the client's own, are not URLs to this test.
BOOL PathIsURLW(LPCWSTR pszPath);

// ---- Change notifications ----

constexpr LONG SHCNE_ASSOCCHANGED = 0x08000000;
constexpr UINT SHCNF_IDLIST = 0x0000;
constexpr UINT SHCNF_FLUSH = 0x1000;

// Tells the desktop's shell that something it shows changed (SHCNE_ASSOCCHANGED: file
// associations). No desktop shell reads our registry, so there is nobody to tell: a recorder
// records the call, which does nothing otherwise.
void SHChangeNotify(LONG wEventId, UINT uFlags, LPCVOID dwItem1, LPCVOID dwItem2);

// ---- Power-off ----

constexpr UINT EWX_LOGOFF = 0x00000000;
constexpr UINT EWX_SHUTDOWN = 0x00000001;
constexpr UINT EWX_REBOOT = 0x00000002;
constexpr UINT EWX_FORCE = 0x00000004;
constexpr UINT EWX_POWEROFF = 0x00000008;

// Recorded, never carried out (see above).
BOOL ExitWindowsEx(UINT uFlags, DWORD dwReason);

// ---- Tokens and privileges ----

struct LUID {
  DWORD LowPart = 0;
  LONG HighPart = 0;
};
struct LUID_AND_ATTRIBUTES {
  LUID Luid;
  DWORD Attributes = 0;
};
struct TOKEN_PRIVILEGES {
  DWORD PrivilegeCount = 0;
  LUID_AND_ATTRIBUTES Privileges[1];
};

constexpr DWORD TOKEN_QUERY = 0x0008;
constexpr DWORD TOKEN_ADJUST_PRIVILEGES = 0x0020;
constexpr DWORD SE_PRIVILEGE_ENABLED = 0x00000002;
constexpr DWORD SE_PRIVILEGE_REMOVED = 0x00000004;

// The privileges that LookupPrivilegeValueW knows, with their Windows values.
inline constexpr wchar_t SE_SHUTDOWN_NAME[] = L"SeShutdownPrivilege";  // LUID 19
inline constexpr wchar_t SE_DEBUG_NAME[] = L"SeDebugPrivilege";        // LUID 20

// A token of this process (ProcessHandle must be GetCurrentProcess()).
BOOL OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, HANDLE* TokenHandle);
// Threads carry no token of their own: FALSE with ERROR_NO_TOKEN.
BOOL OpenThreadToken(HANDLE ThreadHandle, DWORD DesiredAccess, BOOL OpenAsSelf,
                     HANDLE* TokenHandle);
// FALSE with ERROR_NO_SUCH_PRIVILEGE for a name not listed above (lpSystemName is ignored).
BOOL LookupPrivilegeValueW(LPCWSTR lpSystemName, LPCWSTR lpName, LUID* lpLuid);
// Enables or disables privileges of the process as Windows does: TRUE, with GetLastError()
// ERROR_SUCCESS, or ERROR_NOT_ALL_ASSIGNED when one was refused (a recorder refuses what the
// test named). PreviousState, when given, receives the earlier state of the privileges named.
// The token must have been opened with TOKEN_ADJUST_PRIVILEGES (else ERROR_ACCESS_DENIED).
BOOL AdjustTokenPrivileges(HANDLE TokenHandle, BOOL DisableAllPrivileges,
                           TOKEN_PRIVILEGES* NewState, DWORD BufferLength,
                           TOKEN_PRIVILEGES* PreviousState, DWORD* ReturnLength);

// ---- The recorder ----

struct ShellExecuteRecord {
  std::wstring verb;  // as given; empty for none
  std::wstring file;
  std::wstring parameters;
  std::wstring directory;
  int show = 0;
  // What would run, program first: a resolved program path or "xdg-open"; empty when the
  // call failed.
  std::vector<std::wstring> command;
  int result = 0;  // the value ShellExecuteW answers: above 32, or an SE_ERR_ code
};

struct ChangeNotifyRecord {
  LONG event = 0;
  UINT flags = 0;
};

struct PowerOffRecord {
  UINT flags = 0;
  DWORD reason = 0;
};

struct PrivilegeRecord {
  std::wstring name;
  bool enable = false;
  bool granted = false;
};

// Installed for its lifetime (one at a time; a newer one takes over until it ends). Installing
// one disables every privilege again, so that each test starts from the default state.
class ShellRecorder {
 public:
  ShellRecorder();
  ~ShellRecorder();
  ShellRecorder(const ShellRecorder&) = delete;
  ShellRecorder& operator=(const ShellRecorder&) = delete;

  std::vector<ShellExecuteRecord> Executions() const;
  std::vector<ChangeNotifyRecord> ChangeNotifications() const;
  std::vector<PowerOffRecord> PowerOffs() const;
  std::vector<PrivilegeRecord> PrivilegeChanges() const;

  // What ExitWindowsEx answers while recording (by default FALSE with ERROR_NOT_SUPPORTED).
  void SetPowerOffAnswer(BOOL result, DWORD error);
  // AdjustTokenPrivileges then leaves this privilege unchanged and reports
  // ERROR_NOT_ALL_ASSIGNED.
  void RefusePrivilege(const std::wstring& name);
  // OpenProcessToken then fails with this error (ERROR_SUCCESS: it succeeds again).
  void SetOpenTokenError(DWORD error);

  struct State;  // shared with the layer

 private:
  State* state_;
  State* previous_;
};

}  // namespace win
