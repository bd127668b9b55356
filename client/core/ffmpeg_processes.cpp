#include "client/core/ffmpeg_processes.h"

#include <vector>

#include "platform/handle.h"
#include "platform/process.h"

namespace core {

int KillFfmpegProcesses() {
  win::HANDLE snapshot = win::CreateToolhelp32Snapshot(win::TH32CS_SNAPPROCESS, 0);
  if (snapshot == win::INVALID_HANDLE_VALUE) return 0;
  const win::DWORD self = win::GetCurrentProcessId();
  std::vector<win::DWORD> own;
  win::PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (bool more = win::Process32FirstW(snapshot, &entry); more;
       more = win::Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID == self &&
        win::ProcessNameEquals(entry.szExeFile, L"ffmpeg.exe")) {
      own.push_back(entry.th32ProcessID);
    }
  }
  win::CloseHandle(snapshot);

  int terminated = 0;
  for (win::DWORD pid : own) {
    win::HANDLE process = win::OpenProcess(win::PROCESS_ALL_ACCESS, win::FALSE, pid);
    if (!process) continue;  // it has ended meanwhile
    if (win::TerminateProcess(process, 1)) {
      win::WaitForSingleObject(process, win::INFINITE);
      ++terminated;
    }
    win::CloseHandle(process);
  }
  return terminated;
}

}  // namespace core
