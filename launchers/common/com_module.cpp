#include "launchers/common/com_module.h"

#include "platform/file.h"

namespace launchers {

namespace {

win::LONG volatile g_locks = 0;
const char kModuleMarker = 0;  // its address names this binary

class ClassFactory final : public Counted<win::IClassFactory> {
 public:
  explicit ClassFactory(CreateInstanceFunction create) : create_(create) {}

  win::HRESULT QueryInterface(win::REFIID iid, void** object) override {
    if (!object) return win::E_POINTER;
    if (iid == win::IID_IUnknown || iid == win::IID_IClassFactory) {
      *object = static_cast<win::IClassFactory*>(this);
      AddRef();
      return win::S_OK;
    }
    *object = nullptr;
    return win::E_NOINTERFACE;
  }
  win::HRESULT CreateInstance(win::IUnknown* outer, win::REFIID iid, void** object) override {
    if (!object) return win::E_POINTER;
    *object = nullptr;
    return create_(outer, iid, object);
  }
  win::HRESULT LockServer(win::BOOL lock) override {
    if (lock) {
      LockModule();
    } else {
      UnlockModule();
    }
    return win::S_OK;
  }

 private:
  ~ClassFactory() = default;

  ModuleLock lock_;
  CreateInstanceFunction create_;
};

}  // namespace

void LockModule() { win::InterlockedIncrement(&g_locks); }
void UnlockModule() { win::InterlockedDecrement(&g_locks); }
win::LONG ModuleLockCount() { return __atomic_load_n(&g_locks, __ATOMIC_SEQ_CST); }
win::HRESULT CanUnloadNow() { return ModuleLockCount() == 0 ? win::S_OK : win::S_FALSE; }

win::HMODULE ThisModule() {
  return reinterpret_cast<win::HMODULE>(const_cast<char*>(&kModuleMarker));
}

std::wstring ModulePath() {
  wchar_t path[4096];
  const win::DWORD n = win::GetModuleFileNameW(ThisModule(), path, 4096);
  return n > 0 && n < 4096 ? std::wstring(path, n) : std::wstring();
}

std::wstring ModuleFolder() {
  const std::wstring path = ModulePath();
  const std::size_t slash = path.find_last_of(L'/');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

win::HRESULT NoTypeInfoCount(win::UINT* count) {
  if (!count) return win::E_POINTER;
  *count = 0;
  return win::S_OK;
}

win::HRESULT NoTypeInfo(win::ITypeInfo** info) {
  if (info) *info = nullptr;
  return win::E_NOTIMPL;
}

win::HRESULT GetClassObject(win::REFCLSID requested, win::REFCLSID served,
                            CreateInstanceFunction create, win::REFIID iid, void** object) {
  if (!object) return win::E_POINTER;
  *object = nullptr;
  if (requested != served) return win::CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new ClassFactory(create);
  factory->AddRef();
  const win::HRESULT hr = factory->QueryInterface(iid, object);
  factory->Release();
  return hr;
}

}  // namespace launchers
