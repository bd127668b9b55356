#include "launchers/testing/file_manager.h"

#include "launchers/common/com_module.h"

namespace launchers::testing {

namespace {

using namespace win;

constexpr UINT kFirstExtensionId = 100;

class Selection final : public Counted<IDataObject> {
 public:
  explicit Selection(std::vector<std::wstring> paths) : paths_(std::move(paths)) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDataObject) {
      *object = static_cast<IDataObject*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (!format || !medium) return E_INVALIDARG;
    if (format->cfFormat != CF_HDROP || format->dwAspect != DVASPECT_CONTENT) {
      return DV_E_FORMATETC;
    }
    if (!(format->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
    HDROP drop = MakeDropHandle(paths_, POINT{});
    if (!drop) return E_OUTOFMEMORY;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = drop;
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT QueryGetData(FORMATETC* format) override {
    return format && format->cfFormat == CF_HDROP ? S_OK : DV_E_FORMATETC;
  }
  HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

 private:
  ~Selection() = default;

  std::vector<std::wstring> paths_;
};

std::wstring ItemText(HMENU menu, int position) {
  const int length = GetMenuStringW(menu, static_cast<UINT>(position), nullptr, 0, MF_BYPOSITION);
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  GetMenuStringW(menu, static_cast<UINT>(position), text.data(), length + 1, MF_BYPOSITION);
  return text;
}

}  // namespace

IDataObject* MakeSelection(const std::vector<std::wstring>& paths) {
  auto* selection = new Selection(paths);
  selection->AddRef();
  return selection;
}

HRESULT ComServer::Create(REFCLSID clsid, REFIID iid, void** object) const {
  IClassFactory* factory = nullptr;
  HRESULT hr = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(nullptr, iid, object);
  factory->Release();
  return hr;
}

ComServer ServerOf(const LoadedLibrary& library) {
  ComServer server;
  server.canUnloadNow = library.Symbol<decltype(server.canUnloadNow)>("DllCanUnloadNow");
  server.getClassObject = library.Symbol<decltype(server.getClassObject)>("DllGetClassObject");
  server.registerServer = library.Symbol<decltype(server.registerServer)>("DllRegisterServer");
  server.unregisterServer =
      library.Symbol<decltype(server.unregisterServer)>("DllUnregisterServer");
  return server;
}

ContextMenuRun RightClick(const ComServer& server, REFCLSID clsid,
                          const std::vector<std::wstring>& paths, bool choose, UINT flags) {
  ContextMenuRun run;
  IShellExtInit* init = nullptr;
  run.initialized = server.Create(clsid, IID_IShellExtInit, reinterpret_cast<void**>(&init));
  if (FAILED(run.initialized)) return run;
  IDataObject* selection = MakeSelection(paths);
  run.initialized = init->Initialize(nullptr, selection, nullptr);
  selection->Release();
  IContextMenu* menu = nullptr;
  init->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&menu));
  init->Release();
  if (!menu) return run;

  HMENU popup = CreatePopupMenu();
  AppendMenuW(popup, MF_STRING, 1, L"Open");
  AppendMenuW(popup, MF_STRING, 2, L"Properties");
  // As a file manager does, the extension is asked for its items only when it took the
  // selection.
  if (SUCCEEDED(run.initialized)) {
    run.queried =
        menu->QueryContextMenu(popup, 1, kFirstExtensionId, kFirstExtensionId + 99, flags);
  }
  for (int i = 0; i < GetMenuItemCount(popup); ++i) run.items.push_back(ItemText(popup, i));
  MENUITEMINFOW item;
  item.fMask = MIIM_CHECKMARKS;
  if (GetMenuItemInfoW(popup, kFirstExtensionId, FALSE, &item)) {
    run.itemHasBitmap = item.hbmpUnchecked != nullptr;
  }
  wchar_t help[128] = {};
  menu->GetCommandString(0, GCS_HELPTEXTW, nullptr, reinterpret_cast<LPSTR>(help), 128);
  run.helpText = help;
  if (choose && SUCCEEDED(run.queried) && HRESULT_CODE(run.queried) > 0) {
    CMINVOKECOMMANDINFO info;
    info.lpVerb = MAKEINTRESOURCEA(0);  // the first of the extension's ids
    info.nShow = 1;
    run.invoked = menu->InvokeCommand(&info);
  }
  DestroyMenu(popup);
  menu->Release();
  return run;
}

}  // namespace launchers::testing
