// The program folder, the temporary folder, the work folders under the program folder, the
// installed version (version.ini) and the per-machine overrides of debugon.ini.
//
// The program and the temporary folder end in '/'. Every call reads the file system or the ini file
// again; nothing is cached. Tests point the program and the temporary folder at folders of their
// own with SetAppDirForTesting and SetTempDirForTesting.
//
// version.ini: section "version", key "qiro", an integer that encodes version a.b.c.d as
// a*10000 + b*1000 + c*100 + d. debugon.ini: section "debugconf"; the file is optional, and
// while it is missing the readers answer -1 (numbers) or "" (texts) without reading it. An
// empty text means "not set": callers fall back to their built-in host or folder.
#pragma once

#include <string>

namespace core {

// The work folders under the program folder. The client spells some of them in two cases in
// different places; each is one folder, named by these constants only.
constexpr const wchar_t* kDataDirName = L"KivoData";
constexpr const wchar_t* kDownloadDirName = L"Kivodownload";
constexpr const wchar_t* kTransformDirName = L"Kivotransform";
constexpr const wchar_t* kCacheDirName = L"Kivocache";
constexpr const wchar_t* kTempDirName = L"Kivotemp";

// The folder of the running executable; "" when its path cannot be read.
std::wstring GetAppDir();
// The user's private temporary folder (win::GetTempPathW); "" when it is refused as not
// safe, so a caller fails instead of writing where another user could reach.
std::wstring GetTempDir();
// Replace the answers of GetAppDir and GetTempDir ('/' is added when missing); "" restores
// the real folders.
void SetAppDirForTesting(const std::wstring& folder);
void SetTempDirForTesting(const std::wstring& folder);

// Program folder + name (no '/' at the end); the folder is made (one level) when it is not a
// folder yet. The path is answered whether or not that succeeded.
std::wstring MakeAppSubDir(const std::wstring& name);
// Answers the current folder and makes the data folder (KivoData) the current folder when it
// is (or could be made) a folder; RestoreCurrentDir with the answer goes back.
std::wstring EnterDataDir();
void RestoreCurrentDir(const std::wstring& folder);

// The "qiro" integer of version.ini; 0 when the file or the key is missing.
int GetVersionNumber();
// "v2.0.9" for 20900, "v2.0.1.10" for 20110: the fourth part only when it is not 0.
std::wstring FormatVersion();
std::wstring FormatVersion(int number);

std::wstring GetDebugConfigPath();
// -1 when debugon.ini is missing; else the key's integer, or `defaultValue` when absent.
int ReadDebugConfigInt(const std::wstring& key, int defaultValue);
// "" when debugon.ini is missing; else the key's text (at most 1023 characters), or
// `defaultValue` when absent.
std::wstring ReadDebugConfigString(const std::wstring& key, const std::wstring& defaultValue);

std::wstring GetCheckVideoHost();  // "checkvideohost"
std::wstring GetConvertHost();     // "converthost"
std::wstring GetLogFileDir();      // "logfiledir"
std::wstring GetUserIp();          // "userip"
int GetDebugCpuNum();              // "cpunum", -1 = the machine's own count
int GetDebugCpuHz();               // "cpuhz", -1 = the machine's own clock

}  // namespace core
