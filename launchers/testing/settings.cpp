#include "launchers/testing/settings.h"

#include <fstream>

#include "launchers/common/site.h"
#include "platform/utf8.h"

namespace launchers::testing {

bool SetRegistryText(win::HKEY root, const std::wstring& key, const wchar_t* name,
                     const std::wstring& text) {
  win::HKEY handle = nullptr;
  if (win::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, win::KEY_WRITE, nullptr, &handle,
                           nullptr) != win::ERROR_SUCCESS) {
    return false;
  }
  const win::LSTATUS status = win::RegSetValueExW(
      handle, name, 0, win::REG_SZ, reinterpret_cast<const win::BYTE*>(text.c_str()),
      static_cast<win::DWORD>((text.size() + 1) * sizeof(wchar_t)));
  win::RegCloseKey(handle);
  return status == win::ERROR_SUCCESS;
}

std::wstring RegistryText(win::HKEY root, const std::wstring& key, const wchar_t* name) {
  win::HKEY handle = nullptr;
  if (win::RegOpenKeyExW(root, key.c_str(), 0, win::KEY_READ, &handle) != win::ERROR_SUCCESS) {
    return L"-";
  }
  wchar_t text[1024] = {};
  win::DWORD size = sizeof text;
  const win::LSTATUS status = win::RegQueryValueExW(handle, name, nullptr, nullptr,
                                                    reinterpret_cast<win::BYTE*>(text), &size);
  win::RegCloseKey(handle);
  return status == win::ERROR_SUCCESS ? text : L"(none)";
}

TestSite::TestSite(const std::string& folder, const std::string& domain) {
  win::SetRegistryRoot(folder + "/registry");
  std::ofstream(folder + "/site.ini") << "[site]\ndomain=" << domain << "\n";
  SetSiteIniPath(win::detail::FromUtf8(folder + "/site.ini"));
}

TestSite::~TestSite() {
  SetSiteIniPath(L"");
  win::SetRegistryRoot("");
}

}  // namespace launchers::testing
