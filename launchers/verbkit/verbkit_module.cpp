#include "launchers/common/com_module.h"
#include "launchers/verbkit/verbkit.h"

namespace verbkit {

win::HRESULT CanUnloadNow() { return launchers::CanUnloadNow(); }

win::HRESULT GetClassObject(win::REFCLSID clsid, win::REFIID iid, void** object) {
  return launchers::GetClassObject(clsid, CLSID_CVerbkit, &CVerbkit::Create, iid, object);
}

std::vector<launchers::RegistryEntry> RegistryScript(const std::wstring& modulePath) {
  std::vector<launchers::RegistryEntry> entries = launchers::ClassEntries({CLSID_CVerbkit,
                                                                           L"CVerbkit Class",
                                                                           L"Verbkit.CVerbkit.1",
                                                                           L"Verbkit.CVerbkit",
                                                                           LIBID_VERBKITLib,
                                                                           {}},
                                                                          modulePath);
  // The handler of every file type's context menu.
  const std::vector<launchers::RegistryEntry> handler = {
      {L"*", L"", {}, true},
      {L"*\\shellex", L"", {}, true},
      {L"*\\shellex\\ContextMenuHandlers", L"", {}, true},
      {L"*\\shellex\\ContextMenuHandlers\\Verbkit", win::GuidToString(CLSID_CVerbkit), {}, false},
  };
  entries.insert(entries.end(), handler.begin(), handler.end());
  return entries;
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
