#include "platform/shell.h"

#include "platform/registry.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cwctype>
#include <map>
#include <mutex>
#include <set>

#include "platform/cmdline.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/utf8.h"

namespace win {

struct ShellRecorder::State {
  std::vector<ShellExecuteRecord> executions;
  std::vector<ChangeNotifyRecord> changeNotifications;
  std::vector<PowerOffRecord> powerOffs;
  std::vector<PrivilegeRecord> privileges;
  BOOL powerOffResult = FALSE;
  DWORD powerOffError = ERROR_NOT_SUPPORTED;
  std::set<std::wstring> refused;
  DWORD openTokenError = ERROR_SUCCESS;
};

namespace {

constexpr int kShellSuccess = 42;  // any value above 32 means success
constexpr wchar_t kOpener[] = L"xdg-open";

struct Privilege {
  const wchar_t* name;
  DWORD luid;
};
constexpr Privilege kPrivileges[] = {{SE_SHUTDOWN_NAME, 19}, {SE_DEBUG_NAME, 20}};

// The default value of HKCR\<key>, or an empty text.
std::wstring ClassesRootText(const std::wstring& key) {
  LONG size = 0;
  if (RegQueryValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, &size) != ERROR_SUCCESS ||
      size <= 0) {
    return std::wstring();
  }
  std::wstring text(static_cast<size_t>(size) / sizeof(wchar_t) + 1, L'\0');
  LONG got = static_cast<LONG>(text.size() * sizeof(wchar_t));
  if (RegQueryValueW(HKEY_CLASSES_ROOT, key.c_str(), text.data(), &got) != ERROR_SUCCESS) {
    return std::wstring();
  }
  text.resize(wcsnlen(text.c_str(), text.size()));
  return text;
}

// The command that our registry names for opening a document: HKCR\.<ext> names its class,
// whose shell\open\command it is; empty when the file has no extension or no such command.
std::wstring DocumentCommand(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"/\\");
  const std::size_t dot = path.rfind(L'.');
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash) ||
      dot + 1 == path.size()) {
    return std::wstring();
  }
  const std::wstring documentClass = ClassesRootText(path.substr(dot));
  if (documentClass.empty()) return std::wstring();
  return ClassesRootText(documentClass + L"\\shell\\open\\command");
}

}  // namespace

std::wstring RegistrySchemeCommand(const std::wstring& scheme) {
  return ClassesRootText(scheme + L"\\shell\\open\\command");
}

namespace {

struct ShellState {
  std::mutex mutex;
  ShellRecorder::State* recorder = nullptr;
  SchemeCommandLookup lookup = &RegistrySchemeCommand;
  std::map<DWORD, bool> enabled;  // privilege LUID -> enabled, for the whole process
};

ShellState& Shell() {
  static ShellState* state = new ShellState;  // lives to the process end
  return *state;
}

std::wstring Lower(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

std::wstring Trim(const std::wstring& s) {
  const std::size_t first = s.find_first_not_of(L" \t");
  if (first == std::wstring::npos) return std::wstring();
  return s.substr(first, s.find_last_not_of(L" \t") - first + 1);
}

bool IsSchemeChar(wchar_t c, bool first) {
  const bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
  return letter || (!first && ((c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.'));
}

// The scheme of an address "scheme:...". One letter before ':' is a drive, not a scheme.
bool AddressScheme(const std::wstring& text, std::wstring* scheme) {
  const std::size_t colon = text.find(L':');
  if (colon == std::wstring::npos || colon < 2) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    if (!IsSchemeChar(text[i], i == 0)) return false;
  }
  *scheme = Lower(text.substr(0, colon));
  return true;
}

int ResultForError(DWORD error) {
  switch (error) {
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
      return SE_ERR_PNF;
    case ERROR_ACCESS_DENIED:
      return SE_ERR_ACCESSDENIED;
    case ERROR_NOT_ENOUGH_MEMORY:
      return SE_ERR_OOM;
    case ERROR_NO_ASSOCIATION:
      return SE_ERR_NOASSOC;
    default:
      return SE_ERR_FNF;
  }
}

DWORD ErrorForResult(int result) {
  switch (result) {
    case SE_ERR_PNF:
      return ERROR_PATH_NOT_FOUND;
    case SE_ERR_ACCESSDENIED:
      return ERROR_ACCESS_DENIED;
    case SE_ERR_OOM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case SE_ERR_NOASSOC:
      return ERROR_NO_ASSOCIATION;
    default:
      return ERROR_FILE_NOT_FOUND;
  }
}

// What one ShellExecute call would run.
struct ShellCommand {
  int result = kShellSuccess;
  std::vector<std::wstring> argv;  // argv[0]: the program to run, or kOpener
  bool viaOpener = false;
};

ShellCommand Failed(int result) {
  ShellCommand c;
  c.result = result;
  return c;
}

// Replaces every "%1" and "%L" of the handler's arguments with the address.
bool PlaceAddress(std::vector<std::wstring>* argv, const std::wstring& address) {
  bool placed = false;
  for (std::size_t i = 1; i < argv->size(); ++i) {
    std::wstring& arg = (*argv)[i];
    for (std::size_t at = 0; (at = arg.find(L'%', at)) != std::wstring::npos;) {
      if (at + 1 < arg.size() && (arg[at + 1] == L'1' || arg[at + 1] == L'L')) {
        arg.replace(at, 2, address);
        at += address.size();
        placed = true;
      } else {
        ++at;
      }
    }
  }
  return placed;
}

// What opens `target` (an address or a document): the handler command that our registry
// names, else the desktop's opener.
ShellCommand ResolveHandler(const std::wstring& handler, const std::wstring& target) {
  ShellCommand c;
  if (handler.empty()) {
    c.argv = {kOpener, target};
    c.viaOpener = true;
    return c;
  }
  // Split first, then place the target: it stays one argument whatever it holds.
  c.argv = SplitCommandLine(handler);
  if (c.argv.empty()) return Failed(SE_ERR_NOASSOC);
  if (!PlaceAddress(&c.argv, target)) c.argv.push_back(target);
  std::wstring program;
  if (const DWORD error = detail::ResolveProgramToRun(c.argv[0], &program)) {
    return Failed(ResultForError(error));
  }
  c.argv[0] = program;
  return c;
}

ShellCommand ResolveAddress(const std::wstring& address, const std::wstring& scheme) {
  SchemeCommandLookup lookup;
  {
    std::lock_guard<std::mutex> lock(Shell().mutex);
    lookup = Shell().lookup;
  }
  return ResolveHandler(lookup ? lookup(scheme) : std::wstring(), address);
}

// The browser's program, which the client starts with an address to show.
bool IsBrowserProgram(const std::wstring& file) {
  const std::size_t slash = file.find_last_of(L"/\\");
  return Lower(slash == std::wstring::npos ? file : file.substr(slash + 1)) == L"iexplore.exe";
}

ShellCommand ResolveFile(const std::wstring& file, const std::wstring& parameters) {
  wchar_t cwd[4096];
  const std::wstring here = GetCurrentDirectoryW(4096, cwd) < 4096 ? cwd : L".";
  std::wstring path;
  if (file[0] == L'/') {
    path = ResolveProgramPath(file);
  } else {
    path = ResolveProgramPath(here + L"/" + file);
    // A bare program name that is not in the current folder is looked for in PATH.
    if (file.find(L'/') == std::wstring::npos &&
        GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
      std::wstring found;
      if (detail::ResolveProgramToRun(file, &found) == ERROR_SUCCESS) path = found;
    }
  }
  const std::string bytes = detail::ToUtf8(path);
  struct stat st;
  if (stat(bytes.c_str(), &st) != 0) {
    return Failed(ResultForError(detail::ErrorFromErrno(errno, bytes)));
  }
  if (S_ISREG(st.st_mode) && access(bytes.c_str(), X_OK) == 0) {
    ShellCommand c;
    c.argv = {path};
    for (auto& a : SplitArguments(parameters)) c.argv.push_back(std::move(a));
    return c;
  }
  return ResolveHandler(S_ISREG(st.st_mode) ? DocumentCommand(path) : std::wstring(), path);
}

ShellCommand Resolve(const std::wstring& verb, const std::wstring& file,
                     const std::wstring& parameters, const std::wstring& directory) {
  const std::wstring v = Lower(verb);
  if (!v.empty() && v != L"open" && v != L"runas") return Failed(SE_ERR_NOASSOC);
  if (file.empty()) return Failed(SE_ERR_FNF);
  if (!directory.empty() && GetFileAttributesW(directory.c_str()) != FILE_ATTRIBUTE_DIRECTORY) {
    return Failed(SE_ERR_PNF);
  }
  std::wstring scheme;
  if (AddressScheme(file, &scheme)) return ResolveAddress(file, scheme);
  // The browser started with an address: the address opens as the desktop shows web pages.
  const std::wstring address = Trim(parameters);
  if (IsBrowserProgram(file) && AddressScheme(address, &scheme)) {
    return ResolveAddress(address, scheme);
  }
  return ResolveFile(file, parameters);
}

std::wstring Text(LPCWSTR s) { return s ? std::wstring(s) : std::wstring(); }

// Resolves, then records or starts; answers the ShellExecuteW value.
int Execute(LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, int show,
            HANDLE* process) {
  ShellCommand c = Resolve(Text(verb), Text(file), Text(parameters), Text(directory));
  {
    std::lock_guard<std::mutex> lock(Shell().mutex);
    if (ShellRecorder::State* recorder = Shell().recorder) {
      ShellExecuteRecord r{
          Text(verb),      Text(file), Text(parameters),
          Text(directory), show,       c.result > 32 ? c.argv : std::vector<std::wstring>{},
          c.result};
      recorder->executions.push_back(std::move(r));
      return c.result;
    }
  }
  if (c.result <= 32) return c.result;

  detail::SpawnRequest request;
  request.argv = c.argv;
  request.directory = Text(directory);
  request.newSession = true;
  if (const DWORD error = detail::ResolveProgramToRun(c.argv[0], &request.program)) {
    return c.viaOpener ? SE_ERR_NOASSOC : ResultForError(error);
  }
  PROCESS_INFORMATION info;
  if (const DWORD error = detail::Spawn(request, &info)) return ResultForError(error);
  CloseHandle(info.hThread);
  if (process) {
    *process = info.hProcess;
  } else {
    CloseHandle(info.hProcess);
  }
  return kShellSuccess;
}

class TokenObject : public KernelObject {
 public:
  explicit TokenObject(DWORD access) : access_(access) {}
  bool IsSignaledLocked() const override { return false; }
  DWORD Access() const { return access_; }

 private:
  const DWORD access_;
};

const wchar_t* PrivilegeName(DWORD luid) {
  for (const auto& p : kPrivileges) {
    if (p.luid == luid) return p.name;
  }
  return nullptr;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

std::wstring ShellCommandLineFor(LPCWSTR file, LPCWSTR parameters) {
  ShellCommand c = Resolve(L"open", Text(file), Text(parameters), std::wstring());
  if (c.result <= 32) return std::wstring();
  std::wstring program;
  if (detail::ResolveProgramToRun(c.argv[0], &program) != ERROR_SUCCESS) return std::wstring();
  // The started program reads its own path as the system gives it: links resolved.
  char real[PATH_MAX];
  if (realpath(detail::ToUtf8(program).c_str(), real)) program = detail::FromUtf8(real);
  c.argv[0] = program;
  return BuildCommandLine(c.argv);
}

HINSTANCE ShellExecuteW(HWND, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                        LPCWSTR lpDirectory, INT nShowCmd) {
  const int result = Execute(lpOperation, lpFile, lpParameters, lpDirectory, nShowCmd, nullptr);
  return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(result));
}

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* pExecInfo) {
  if (!pExecInfo || pExecInfo->cbSize != sizeof(SHELLEXECUTEINFOW)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  HANDLE process = nullptr;
  const bool keep = (pExecInfo->fMask & SEE_MASK_NOCLOSEPROCESS) != 0;
  const int result = Execute(pExecInfo->lpVerb, pExecInfo->lpFile, pExecInfo->lpParameters,
                             pExecInfo->lpDirectory, pExecInfo->nShow, keep ? &process : nullptr);
  pExecInfo->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(result));
  pExecInfo->hProcess = process;
  return result > 32 ? TRUE : Fail(ErrorForResult(result));
}

void SetSchemeCommandLookup(SchemeCommandLookup lookup) {
  std::lock_guard<std::mutex> lock(Shell().mutex);
  Shell().lookup = lookup;
}

BOOL PathIsURLW(LPCWSTR pszPath) {
  static const std::set<std::wstring> kSchemes = {
      L"ftp",    L"http",  L"gopher",     L"mailto",   L"news",  L"nntp",
      L"telnet", L"wais",  L"file",       L"mk",       L"https", L"shell",
      L"snews",  L"local", L"javascript", L"vbscript", L"about", L"res"};
  std::wstring scheme;
  return pszPath && AddressScheme(pszPath, &scheme) && kSchemes.count(scheme) ? TRUE : FALSE;
}

void SHChangeNotify(LONG wEventId, UINT uFlags, LPCVOID, LPCVOID) {
  std::lock_guard<std::mutex> lock(Shell().mutex);
  if (ShellRecorder::State* recorder = Shell().recorder) {
    recorder->changeNotifications.push_back(ChangeNotifyRecord{wEventId, uFlags});
  }
}

BOOL ExitWindowsEx(UINT uFlags, DWORD dwReason) {
  std::lock_guard<std::mutex> lock(Shell().mutex);
  ShellRecorder::State* recorder = Shell().recorder;
  if (!recorder) return Fail(ERROR_NOT_SUPPORTED);
  recorder->powerOffs.push_back(PowerOffRecord{uFlags, dwReason});
  SetLastError(recorder->powerOffError);
  return recorder->powerOffResult;
}

BOOL OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, HANDLE* TokenHandle) {
  if (!TokenHandle) return Fail(ERROR_INVALID_PARAMETER);
  if (ProcessHandle != GetCurrentProcess()) return Fail(ERROR_ACCESS_DENIED);
  {
    std::lock_guard<std::mutex> lock(Shell().mutex);
    if (Shell().recorder && Shell().recorder->openTokenError != ERROR_SUCCESS) {
      return Fail(Shell().recorder->openTokenError);
    }
  }
  *TokenHandle = MakeHandle(std::make_shared<TokenObject>(DesiredAccess));
  return TRUE;
}

BOOL OpenThreadToken(HANDLE, DWORD, BOOL, HANDLE* TokenHandle) {
  if (TokenHandle) *TokenHandle = nullptr;
  return Fail(ERROR_NO_TOKEN);
}

BOOL LookupPrivilegeValueW(LPCWSTR, LPCWSTR lpName, LUID* lpLuid) {
  if (!lpName || !lpLuid) return Fail(ERROR_INVALID_PARAMETER);
  const std::wstring name = Lower(lpName);
  for (const auto& p : kPrivileges) {
    if (Lower(p.name) == name) {
      *lpLuid = LUID{p.luid, 0};
      return TRUE;
    }
  }
  return Fail(ERROR_NO_SUCH_PRIVILEGE);
}

BOOL AdjustTokenPrivileges(HANDLE TokenHandle, BOOL DisableAllPrivileges,
                           TOKEN_PRIVILEGES* NewState, DWORD BufferLength,
                           TOKEN_PRIVILEGES* PreviousState, DWORD* ReturnLength) {
  auto token = ObjectAs<TokenObject>(TokenHandle);
  if (!token) return Fail(ERROR_INVALID_HANDLE);
  if (!(token->Access() & TOKEN_ADJUST_PRIVILEGES)) return Fail(ERROR_ACCESS_DENIED);
  if (!DisableAllPrivileges && !NewState) return Fail(ERROR_INVALID_PARAMETER);

  std::vector<LUID_AND_ATTRIBUTES> changes;
  if (DisableAllPrivileges) {
    for (const auto& p : kPrivileges) changes.push_back(LUID_AND_ATTRIBUTES{LUID{p.luid, 0}, 0});
  } else {
    for (DWORD i = 0; i < NewState->PrivilegeCount; ++i) changes.push_back(NewState->Privileges[i]);
  }
  const DWORD needed =
      static_cast<DWORD>(offsetof(TOKEN_PRIVILEGES, Privileges) +
                         std::max<std::size_t>(1, changes.size()) * sizeof(LUID_AND_ATTRIBUTES));
  if (PreviousState) {
    if (ReturnLength) *ReturnLength = needed;
    if (BufferLength < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
  }

  std::lock_guard<std::mutex> lock(Shell().mutex);
  ShellRecorder::State* recorder = Shell().recorder;
  bool allAssigned = true;
  DWORD written = 0;
  for (const auto& change : changes) {
    const wchar_t* name = change.Luid.HighPart == 0 ? PrivilegeName(change.Luid.LowPart) : nullptr;
    if (!name) {
      allAssigned = false;
      continue;
    }
    const bool enable =
        (change.Attributes & SE_PRIVILEGE_ENABLED) && !(change.Attributes & SE_PRIVILEGE_REMOVED);
    bool& state = Shell().enabled[change.Luid.LowPart];
    const bool granted = !(enable && recorder && recorder->refused.count(name));
    if (PreviousState) {
      PreviousState->Privileges[written++] =
          LUID_AND_ATTRIBUTES{change.Luid, state ? SE_PRIVILEGE_ENABLED : 0};
    }
    if (granted) {
      state = enable;
    } else {
      allAssigned = false;
    }
    if (recorder) recorder->privileges.push_back(PrivilegeRecord{name, enable, granted});
  }
  if (PreviousState) PreviousState->PrivilegeCount = written;
  SetLastError(allAssigned ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
  return TRUE;
}

ShellRecorder::ShellRecorder() : state_(new State) {
  std::lock_guard<std::mutex> lock(Shell().mutex);
  previous_ = Shell().recorder;
  Shell().recorder = state_;
  Shell().enabled.clear();  // each test starts from the default: every privilege disabled
}

ShellRecorder::~ShellRecorder() {
  {
    std::lock_guard<std::mutex> lock(Shell().mutex);
    Shell().recorder = previous_;
  }
  delete state_;
}

std::vector<ShellExecuteRecord> ShellRecorder::Executions() const {
  std::lock_guard<std::mutex> lock(Shell().mutex);
  return state_->executions;
}

std::vector<ChangeNotifyRecord> ShellRecorder::ChangeNotifications() const {
  std::lock_guard<std::mutex> lock(Shell().mutex);
  return state_->changeNotifications;
}

std::vector<PowerOffRecord> ShellRecorder::PowerOffs() const {
  std::lock_guard<std::mutex> lock(Shell().mutex);
  return state_->powerOffs;
}

std::vector<PrivilegeRecord> ShellRecorder::PrivilegeChanges() const {
  std::lock_guard<std::mutex> lock(Shell().mutex);
  return state_->privileges;
}

void ShellRecorder::SetPowerOffAnswer(BOOL result, DWORD error) {
  std::lock_guard<std::mutex> lock(Shell().mutex);
  state_->powerOffResult = result;
  state_->powerOffError = error;
}

void ShellRecorder::RefusePrivilege(const std::wstring& name) {
  std::lock_guard<std::mutex> lock(Shell().mutex);
  state_->refused.insert(name);
}

void ShellRecorder::SetOpenTokenError(DWORD error) {
  std::lock_guard<std::mutex> lock(Shell().mutex);
  state_->openTokenError = error;
}

}  // namespace win
