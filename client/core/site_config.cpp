#include "client/core/site_config.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#include "client/core/app_dir.h"
#include "platform/codepage.h"
#include "platform/profile.h"

namespace core {
namespace {

std::mutex& PathMutex() {
  static std::mutex m;
  return m;
}
std::wstring& PathSetting() {
  static std::wstring path;
  return path;
}

}  // namespace

std::wstring SiteConfig::Path() {
  {
    std::lock_guard<std::mutex> lock(PathMutex());
    if (!PathSetting().empty()) return PathSetting();
  }
  return GetAppDir() + L"site.ini";
}

void SiteConfig::SetPath(const std::wstring& path) {
  std::lock_guard<std::mutex> lock(PathMutex());
  PathSetting() = path;
}

std::wstring SiteConfig::GetString(const std::wstring& section, const std::wstring& key,
                                   const std::wstring& fallback) {
  std::vector<wchar_t> buffer(4096, L'\0');
  win::GetPrivateProfileStringW(section.c_str(), key.c_str(), fallback.c_str(), buffer.data(),
                                static_cast<win::DWORD>(buffer.size()), Path().c_str());
  return std::wstring(buffer.data());
}

long long SiteConfig::GetInt(const std::wstring& section, const std::wstring& key,
                             long long fallback) {
  const std::wstring text = GetString(section, key);
  if (text.empty()) return fallback;
  wchar_t* end = nullptr;
  const long long value = std::wcstoll(text.c_str(), &end, 10);
  return end && *end == L'\0' ? value : fallback;
}

std::wstring SiteConfig::Host(const std::wstring& name) { return GetString(L"hosts", name); }

std::wstring SiteConfig::HomePageUrl() {
  const std::wstring host = Host(L"main");
  return host.empty() ? L"" : L"http://" + host + L"/";
}

std::wstring SiteConfig::CookieDomain() { return GetString(L"site", L"domain"); }

std::string SiteConfig::Key(const std::wstring& name) {
  return win::WideToUtf8(GetString(L"keys", name));
}

}  // namespace core
