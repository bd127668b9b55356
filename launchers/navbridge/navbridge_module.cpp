#include "launchers/navbridge/script_callable.h"

namespace navbridge {

namespace {

constexpr const wchar_t* kClassName = L"ScriptCallable Class";
constexpr const wchar_t* kProgId = L"Navbridge.ScriptCallable.1";
constexpr const wchar_t* kIndependentProgId = L"Navbridge.ScriptCallable";

}  // namespace

win::HRESULT CanUnloadNow() { return launchers::CanUnloadNow(); }

win::HRESULT GetClassObject(win::REFCLSID clsid, win::REFIID iid, void** object) {
  return launchers::GetClassObject(clsid, CLSID_ScriptCallable, &CScriptCallable::Create, iid,
                                   object);
}

std::vector<launchers::RegistryEntry> AppIdScript() {
  const std::wstring appId = win::GuidToString(APPID_Navbridge);
  return {
      {L"AppID", L"", {}, true},
      {L"AppID\\" + appId, L"Navbridge", {}, false},
      {L"AppID\\Navbridge.DLL", L"", {{L"AppID", appId}}, false},
  };
}

std::vector<launchers::RegistryEntry> ClassScript(const std::wstring& modulePath) {
  const std::wstring clsid = win::GuidToString(CLSID_ScriptCallable);
  const std::wstring classKey = L"CLSID\\" + clsid;
  return {
      {kProgId, kClassName, {}, false},
      {std::wstring(kProgId) + L"\\CLSID", clsid, {}, false},
      {kIndependentProgId, kClassName, {}, false},
      {std::wstring(kIndependentProgId) + L"\\CLSID", clsid, {}, false},
      {std::wstring(kIndependentProgId) + L"\\CurVer", kProgId, {}, false},
      {L"CLSID", L"", {}, true},
      {classKey, kClassName, {{L"AppID", win::GuidToString(APPID_Navbridge)}}, false},
      {classKey + L"\\ProgID", kProgId, {}, false},
      {classKey + L"\\VersionIndependentProgID", kIndependentProgId, {}, false},
      {classKey + L"\\Programmable", L"", {}, false},
      {classKey + L"\\InprocServer32", modulePath, {{L"ThreadingModel", L"Apartment"}}, false},
      {classKey + L"\\TypeLib", win::GuidToString(LIBID_NavbridgeLib), {}, false},
  };
}

win::HRESULT RegisterServer() {
  const win::HRESULT hr = launchers::ApplyRegistryEntries(win::HKEY_CLASSES_ROOT, AppIdScript());
  if (win::FAILED(hr)) return hr;
  return launchers::ApplyRegistryEntries(win::HKEY_CLASSES_ROOT,
                                         ClassScript(launchers::ModulePath()));
}

win::HRESULT UnregisterServer() {
  const win::HRESULT hr = launchers::RemoveRegistryEntries(win::HKEY_CLASSES_ROOT,
                                                           ClassScript(launchers::ModulePath()));
  const win::HRESULT appId =
      launchers::RemoveRegistryEntries(win::HKEY_CLASSES_ROOT, AppIdScript());
  return win::FAILED(hr) ? hr : appId;
}

}  // namespace navbridge
