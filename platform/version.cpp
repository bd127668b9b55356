#include "platform/version.h"

#include <atomic>

namespace win {
namespace {

std::atomic<DWORD> g_major{6};
std::atomic<DWORD> g_minor{1};
std::atomic<DWORD> g_build{7601};

}  // namespace

BOOL GetVersionExW(OSVERSIONINFOEXW* info) {
  if (!info || (info->dwOSVersionInfoSize != 276 && info->dwOSVersionInfoSize != 284)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  info->dwMajorVersion = g_major.load();
  info->dwMinorVersion = g_minor.load();
  info->dwBuildNumber = g_build.load();
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  return TRUE;
}

void SetReportedVersion(DWORD major, DWORD minor, DWORD build) {
  g_major = major;
  g_minor = minor;
  g_build = build;
}

}  // namespace win
