// The Windows version that the layer reports (GetVersionExW).
//
// Programs report a Windows version code to the site. There is no Windows version here: the
// layer reports the one of its setting, Windows 7 (6.1, build 7601, NT platform) by default,
// and tests set others.
#pragma once

#include "platform/wintypes.h"

namespace win {

constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize = 0;  // 284 for this structure, 276 for OSVERSIONINFOW
  DWORD dwMajorVersion = 0;
  DWORD dwMinorVersion = 0;
  DWORD dwBuildNumber = 0;
  DWORD dwPlatformId = 0;
  WCHAR szCSDVersion[128] = {};
  WORD wServicePackMajor = 0;
  WORD wServicePackMinor = 0;
  WORD wSuiteMask = 0;
  BYTE wProductType = 0;
  BYTE wReserved = 0;
};
using OSVERSIONINFOW = OSVERSIONINFOEXW;

// Fills the structure from the setting; FALSE with ERROR_INVALID_PARAMETER unless its size
// field is 276 or 284 (the Windows sizes, with 16-bit characters).
BOOL GetVersionExW(OSVERSIONINFOEXW* info);

// The version reported from now on (process-wide, safe from any thread).
void SetReportedVersion(DWORD major, DWORD minor, DWORD build = 0);

}  // namespace win
