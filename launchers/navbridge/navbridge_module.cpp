#include "launchers/navbridge/script_callable.h"

namespace navbridge {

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
  return launchers::ClassEntries({CLSID_ScriptCallable,
                                  L"ScriptCallable Class",
                                  L"Navbridge.ScriptCallable.1",
                                  L"Navbridge.ScriptCallable",
                                  LIBID_NavbridgeLib,
                                  {{L"AppID", win::GuidToString(APPID_Navbridge)}}},
                                 modulePath);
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
