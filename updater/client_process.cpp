#include "updater/client_process.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "client/core/app_dir.h"
#include "platform/handle.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/sync.h"

namespace updater {

namespace {

constexpr int kOwnerTries = 19;
constexpr win::DWORD kOwnerPauseMs = 500;

bool IsClient(const win::PROCESSENTRY32W& entry, const std::wstring& image) {
  if (entry.dwUserId != static_cast<win::DWORD>(::geteuid())) return false;
  const std::wstring path = entry.szExePath;
  return path == image || path == image + L".exe";
}

// The client processes of the process list, in its order; false when it cannot be read.
bool ClientProcesses(std::vector<win::DWORD>& found) {
  win::HANDLE snapshot = win::CreateToolhelp32Snapshot(win::TH32CS_SNAPPROCESS, 0);
  if (snapshot == win::INVALID_HANDLE_VALUE) return false;
  const std::wstring image = core::GetAppDir() + L"qiro";
  win::PROCESSENTRY32W entry;
  entry.dwSize = sizeof entry;
  const bool listed = win::Process32FirstW(snapshot, &entry) != 0;
  for (bool more = listed; more; more = win::Process32NextW(snapshot, &entry) != 0) {
    if (IsClient(entry, image)) found.push_back(entry.th32ProcessID);
  }
  win::CloseHandle(snapshot);
  return listed;
}

}  // namespace

bool EnableDebugPrivilege() {
  win::HANDLE token = nullptr;
  if (!win::OpenProcessToken(win::GetCurrentProcess(),
                             win::TOKEN_ADJUST_PRIVILEGES | win::TOKEN_QUERY, &token)) {
    return false;
  }
  win::TOKEN_PRIVILEGES privileges;
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = win::SE_PRIVILEGE_ENABLED;
  const bool ok =
      win::LookupPrivilegeValueW(nullptr, win::SE_DEBUG_NAME, &privileges.Privileges[0].Luid) &&
      win::AdjustTokenPrivileges(token, win::FALSE, &privileges, sizeof privileges, nullptr,
                                 nullptr);
  win::CloseHandle(token);
  return ok;
}

win::DWORD FindClientProcessId() {
  EnableDebugPrivilege();
  std::vector<win::DWORD> clients;
  return ClientProcesses(clients) && !clients.empty() ? clients.front() : 0;
}

win::HWND FindTopWindowOfProcess(win::DWORD processId) {
  if (processId == 0) return nullptr;
  for (win::HWND window = win::GetTopWindow(nullptr); window;
       window = win::GetWindow(window, win::GW_HWNDNEXT)) {
    win::DWORD owner = 0;
    win::GetWindowThreadProcessId(window, &owner);
    if (owner == processId) return window;
  }
  return nullptr;
}

win::HWND WaitForClientWindow() {
  for (int attempt = 0; attempt < kOwnerTries; ++attempt) {
    const win::HWND window = FindTopWindowOfProcess(FindClientProcessId());
    if (window && win::IsWindow(window)) return window;
    win::Sleep(kOwnerPauseMs);
  }
  return nullptr;
}

int KillClientProcess(win::HWND owner) {
  EnableDebugPrivilege();
  std::vector<win::DWORD> clients;
  if (!ClientProcesses(clients)) return 0;
  win::DWORD ownerProcess = 0;
  if (owner) win::GetWindowThreadProcessId(owner, &ownerProcess);
  const auto ownersProcess = std::find(clients.begin(), clients.end(), ownerProcess);
  if (ownersProcess != clients.end())
    std::rotate(clients.begin(), ownersProcess, ownersProcess + 1);
  for (const win::DWORD id : clients) {
    win::HANDLE process = win::OpenProcess(win::PROCESS_ALL_ACCESS, win::FALSE, id);
    if (!process) continue;
    win::TerminateProcess(process, 1);
    win::CloseHandle(process);
    break;
  }
  return 1;
}

}  // namespace updater
