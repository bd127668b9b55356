#include "client/core/app_dir.h"

#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/file.h"
#include "platform/profile.h"

namespace core {

namespace {

struct Overrides {
  std::mutex mutex;
  std::wstring appDir;
  std::wstring tempDir;
};

Overrides& TheOverrides() {
  static Overrides* overrides = new Overrides;  // read by threads that may outlive statics
  return *overrides;
}

std::wstring WithSeparator(std::wstring folder) {
  if (!folder.empty() && !win::IsPathSeparator(folder.back()))
    folder.push_back(win::kPathSeparator);
  return folder;
}

bool IsFolder(const std::wstring& path) {
  const win::DWORD attributes = win::GetFileAttributesW(path.c_str());
  return attributes != win::INVALID_FILE_ATTRIBUTES &&
         (attributes & win::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool Exists(const std::wstring& path) {
  return win::GetFileAttributesW(path.c_str()) != win::INVALID_FILE_ATTRIBUTES;
}

// A text answered by one of the Windows buffer calls, grown until it fits.
template <typename Call>
std::wstring ReadText(Call call) {
  std::vector<wchar_t> buffer(win::MAX_PATH);
  for (;;) {
    const win::DWORD n = call(static_cast<win::DWORD>(buffer.size()), buffer.data());
    if (n == 0) return std::wstring();
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(n + 1);
  }
}

}  // namespace

std::wstring GetAppDir() {
  {
    Overrides& o = TheOverrides();
    std::lock_guard<std::mutex> lock(o.mutex);
    if (!o.appDir.empty()) return o.appDir;
  }
  std::vector<wchar_t> buffer(win::MAX_PATH);
  for (;;) {
    const win::DWORD n =
        win::GetModuleFileNameW(nullptr, buffer.data(), static_cast<win::DWORD>(buffer.size()));
    if (n == 0) return std::wstring();
    if (n < buffer.size()) {
      std::wstring path(buffer.data(), n);
      const std::size_t cut = path.find_last_of(L"/\\");
      return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::wstring GetTempDir() {
  {
    Overrides& o = TheOverrides();
    std::lock_guard<std::mutex> lock(o.mutex);
    if (!o.tempDir.empty()) return o.tempDir;
  }
  return ReadText([](win::DWORD size, wchar_t* buffer) { return win::GetTempPathW(size, buffer); });
}

void SetAppDirForTesting(const std::wstring& folder) {
  Overrides& o = TheOverrides();
  std::lock_guard<std::mutex> lock(o.mutex);
  o.appDir = WithSeparator(folder);
}

void SetTempDirForTesting(const std::wstring& folder) {
  Overrides& o = TheOverrides();
  std::lock_guard<std::mutex> lock(o.mutex);
  o.tempDir = WithSeparator(folder);
}

std::wstring MakeAppSubDir(const std::wstring& name) {
  const std::wstring path = GetAppDir() + name;
  if (!IsFolder(path)) win::CreateDirectoryW(path.c_str(), nullptr);
  return path;
}

std::wstring EnterDataDir() {
  const std::wstring saved = ReadText(
      [](win::DWORD size, wchar_t* buffer) { return win::GetCurrentDirectoryW(size, buffer); });
  const std::wstring data = MakeAppSubDir(kDataDirName);
  if (IsFolder(data)) win::SetCurrentDirectoryW(data.c_str());
  return saved;
}

void RestoreCurrentDir(const std::wstring& folder) {
  if (!folder.empty()) win::SetCurrentDirectoryW(folder.c_str());
}

int GetVersionNumber() {
  const std::wstring path = GetAppDir() + L"version.ini";
  return static_cast<int>(win::GetPrivateProfileIntW(L"version", L"qiro", 0, path.c_str()));
}

std::wstring FormatVersion() { return FormatVersion(GetVersionNumber()); }

std::wstring FormatVersion(int number) {
  const int a = number / 10000, b = (number % 10000) / 1000, c = (number % 1000) / 100,
            d = number % 100;
  wchar_t text[64];
  if (d != 0) {
    std::swprintf(text, 64, L"v%d.%d.%d.%d", a, b, c, d);
  } else {
    std::swprintf(text, 64, L"v%d.%d.%d", a, b, c);
  }
  return text;
}

std::wstring GetDebugConfigPath() { return GetAppDir() + L"debugon.ini"; }

int ReadDebugConfigInt(const std::wstring& key, int defaultValue) {
  const std::wstring path = GetDebugConfigPath();
  if (!Exists(path)) return -1;
  return static_cast<int>(
      win::GetPrivateProfileIntW(L"debugconf", key.c_str(), defaultValue, path.c_str()));
}

std::wstring ReadDebugConfigString(const std::wstring& key, const std::wstring& defaultValue) {
  const std::wstring path = GetDebugConfigPath();
  if (!Exists(path)) return std::wstring();
  wchar_t value[1024] = {};
  const win::DWORD n = win::GetPrivateProfileStringW(
      L"debugconf", key.c_str(), defaultValue.c_str(), value, 1024, path.c_str());
  return std::wstring(value, n);
}

std::wstring GetCheckVideoHost() { return ReadDebugConfigString(L"checkvideohost", L""); }
std::wstring GetConvertHost() { return ReadDebugConfigString(L"converthost", L""); }
std::wstring GetLogFileDir() { return ReadDebugConfigString(L"logfiledir", L""); }
std::wstring GetUserIp() { return ReadDebugConfigString(L"userip", L""); }
int GetDebugCpuNum() { return ReadDebugConfigInt(L"cpunum", -1); }
int GetDebugCpuHz() { return ReadDebugConfigInt(L"cpuhz", -1); }

}  // namespace core
