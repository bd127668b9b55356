#include "launchers/common/com_module.h"
#include "launchers/verbkit/verbkit.h"

namespace verbkit {

namespace {

constexpr const wchar_t* kClassName = L"CVerbkit Class";
constexpr const wchar_t* kProgId = L"Verbkit.CVerbkit.1";
constexpr const wchar_t* kIndependentProgId = L"Verbkit.CVerbkit";

}  // namespace

win::HRESULT CanUnloadNow() { return launchers::CanUnloadNow(); }

win::HRESULT GetClassObject(win::REFCLSID clsid, win::REFIID iid, void** object) {
  return launchers::GetClassObject(clsid, CLSID_CVerbkit, &CVerbkit::Create, iid, object);
}

std::vector<launchers::RegistryEntry> RegistryScript(const std::wstring& modulePath) {
  const std::wstring clsid = win::GuidToString(CLSID_CVerbkit);
  const std::wstring classKey = L"CLSID\\" + clsid;
  return {
      {kProgId, kClassName, {}, false},
      {std::wstring(kProgId) + L"\\CLSID", clsid, {}, false},
      {kIndependentProgId, kClassName, {}, false},
      {std::wstring(kIndependentProgId) + L"\\CLSID", clsid, {}, false},
      {std::wstring(kIndependentProgId) + L"\\CurVer", kProgId, {}, false},
      {L"CLSID", L"", {}, true},
      {classKey, kClassName, {}, false},
      {classKey + L"\\ProgID", kProgId, {}, false},
      {classKey + L"\\VersionIndependentProgID", kIndependentProgId, {}, false},
      {classKey + L"\\Programmable", L"", {}, false},
      {classKey + L"\\InprocServer32", modulePath, {{L"ThreadingModel", L"Apartment"}}, false},
      {classKey + L"\\TypeLib", win::GuidToString(LIBID_VERBKITLib), {}, false},
      {L"*", L"", {}, true},
      {L"*\\shellex", L"", {}, true},
      {L"*\\shellex\\ContextMenuHandlers", L"", {}, true},
      {L"*\\shellex\\ContextMenuHandlers\\Verbkit", clsid, {}, false},
  };
}

win::HRESULT RegisterServer() {
  return launchers::ApplyRegistryEntries(win::HKEY_CLASSES_ROOT,
                                         RegistryScript(launchers::ModulePath()));
}

win::HRESULT UnregisterServer() {
  return launchers::RemoveRegistryEntries(win::HKEY_CLASSES_ROOT,
                                          RegistryScript(launchers::ModulePath()));
}

}  // namespace verbkit
