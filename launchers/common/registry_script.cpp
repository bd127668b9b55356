#include "launchers/common/registry_script.h"

namespace launchers {

namespace {

win::LSTATUS SetText(win::HKEY key, const wchar_t* name, const std::wstring& text) {
  return win::RegSetValueExW(key, name, 0, win::REG_SZ,
                             reinterpret_cast<const win::BYTE*>(text.c_str()),
                             static_cast<win::DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

win::LSTATUS Apply(win::HKEY root, const RegistryEntry& entry) {
  win::HKEY key = nullptr;
  win::LSTATUS status = win::RegCreateKeyExW(root, entry.key.c_str(), 0, nullptr, 0, win::KEY_WRITE,
                                             nullptr, &key, nullptr);
  if (status != win::ERROR_SUCCESS) return status;
  if (!entry.defaultText.empty()) status = SetText(key, nullptr, entry.defaultText);
  for (const auto& value : entry.values) {
    if (status != win::ERROR_SUCCESS) break;
    status = SetText(key, value.first.c_str(), value.second);
  }
  win::RegCloseKey(key);
  return status;
}

}  // namespace

std::vector<RegistryEntry> ClassEntries(const ComClassInfo& info, const std::wstring& modulePath) {
  const std::wstring clsid = win::GuidToString(info.clsid);
  const std::wstring classKey = L"CLSID\\" + clsid;
  return {
      {info.progId, info.name, {}, false},
      {info.progId + L"\\CLSID", clsid, {}, false},
      {info.independentProgId, info.name, {}, false},
      {info.independentProgId + L"\\CLSID", clsid, {}, false},
      {info.independentProgId + L"\\CurVer", info.progId, {}, false},
      {L"CLSID", L"", {}, true},
      {classKey, info.name, info.classValues, false},
      {classKey + L"\\ProgID", info.progId, {}, false},
      {classKey + L"\\VersionIndependentProgID", info.independentProgId, {}, false},
      {classKey + L"\\Programmable", L"", {}, false},
      {classKey + L"\\InprocServer32", modulePath, {{L"ThreadingModel", L"Apartment"}}, false},
      {classKey + L"\\TypeLib", win::GuidToString(info.typeLib), {}, false},
  };
}

win::HRESULT ApplyRegistryEntries(win::HKEY root, const std::vector<RegistryEntry>& entries) {
  for (const auto& entry : entries) {
    const win::LSTATUS status = Apply(root, entry);
    if (status != win::ERROR_SUCCESS)
      return win::HRESULT_FROM_WIN32(static_cast<win::DWORD>(status));
  }
  return win::S_OK;
}

win::HRESULT RemoveRegistryEntries(win::HKEY root, const std::vector<RegistryEntry>& entries) {
  win::HRESULT result = win::S_OK;
  for (const auto& entry : entries) {
    if (entry.shared) continue;
    const win::LSTATUS status = win::RegDeleteTreeW(root, entry.key.c_str());
    if (status != win::ERROR_SUCCESS && status != win::ERROR_FILE_NOT_FOUND &&
        win::SUCCEEDED(result)) {
      result = win::HRESULT_FROM_WIN32(static_cast<win::DWORD>(status));
    }
  }
  return result;
}

}  // namespace launchers
