#include "launchers/common/com_module.h"

#include <gtest/gtest.h>

#include <string>

#include "launchers/common/registry_script.h"
#include "launchers/testing/settings.h"
#include "platform/tests/temp_folder.h"

namespace {

using namespace win;

constexpr CLSID kServed = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr CLSID kOther = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 9}};

// An object of the module: it holds a lock while it lives.
class Thing final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (iid != IID_IUnknown) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG Release() override {
    const int left = --refs_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  static HRESULT Create(IUnknown* outer, REFIID iid, void** object) {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* thing = new Thing;
    thing->AddRef();
    const HRESULT hr = thing->QueryInterface(iid, object);
    thing->Release();
    return hr;
  }

 private:
  launchers::ModuleLock lock_;
  int refs_ = 0;
};

TEST(ComModule, FactoriesObjectsAndServerLocksKeepTheModuleLoaded) {
  EXPECT_EQ(launchers::CanUnloadNow(), S_OK);
  void* object = &object;
  EXPECT_EQ(launchers::GetClassObject(kOther, kServed, &Thing::Create, IID_IClassFactory, &object),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(launchers::GetClassObject(kServed, kServed, &Thing::Create, IID_IClassFactory, nullptr),
            E_POINTER);
  EXPECT_EQ(launchers::GetClassObject(kServed, kServed, &Thing::Create, IID_IDispatch, &object),
            E_NOINTERFACE);
  EXPECT_EQ(launchers::CanUnloadNow(), S_OK);  // the refused factory went at once

  IClassFactory* factory = nullptr;
  ASSERT_EQ(launchers::GetClassObject(kServed, kServed, &Thing::Create, IID_IClassFactory,
                                      reinterpret_cast<void**>(&factory)),
            S_OK);
  EXPECT_EQ(launchers::CanUnloadNow(), S_FALSE);
  IUnknown* thing = nullptr;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&thing)), S_OK);
  EXPECT_EQ(factory->CreateInstance(thing, IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory->Release();
  EXPECT_EQ(launchers::ModuleLockCount(), 2);  // the object and the server lock
  thing->Release();
  EXPECT_EQ(launchers::CanUnloadNow(), S_FALSE);
  ASSERT_EQ(launchers::GetClassObject(kServed, kServed, &Thing::Create, IID_IUnknown,
                                      reinterpret_cast<void**>(&factory)),
            S_OK);
  factory->LockServer(FALSE);
  factory->Release();
  EXPECT_EQ(launchers::CanUnloadNow(), S_OK);
}

TEST(ComModule, ModuleFileIsTheBinaryThatCarriesTheCode) {
  const std::wstring path = launchers::ModulePath();
  EXPECT_NE(path.find(L"launchers_common_tests"), std::wstring::npos);
  EXPECT_EQ(launchers::ModuleFolder() + L"launchers_common_tests", path);
}

std::wstring Default(const wchar_t* key, const wchar_t* name = nullptr) {
  return launchers::testing::RegistryText(HKEY_CLASSES_ROOT, key, name);
}

TEST(ComModule, RegistryEntriesGoAndComeBackLeavingSharedKeys) {
  TempFolder folder;
  SetRegistryRoot(folder.Path("registry"));
  const std::vector<launchers::RegistryEntry> entries = {
      {L"Thing.Thing.1", L"Thing Class", {}, false},
      {L"Thing.Thing.1\\CLSID", L"{1}", {}, false},
      {L"CLSID", L"", {}, true},
      {L"CLSID\\{1}", L"Thing Class", {{L"AppID", L"{2}"}}, false},
      {L"CLSID\\{1}\\Programmable", L"", {}, false},
      {L"CLSID\\{1}\\InprocServer32", L"/opt/thing.so", {{L"ThreadingModel", L"Apartment"}}, false},
  };
  // Someone else's class under the shared key.
  const std::vector<launchers::RegistryEntry> other = {{L"CLSID\\{9}", L"Other", {}, false}};
  ASSERT_EQ(launchers::ApplyRegistryEntries(HKEY_CLASSES_ROOT, other), S_OK);
  ASSERT_EQ(launchers::ApplyRegistryEntries(HKEY_CLASSES_ROOT, entries), S_OK);
  EXPECT_EQ(Default(L"Thing.Thing.1\\CLSID"), L"{1}");
  EXPECT_EQ(Default(L"CLSID\\{1}", L"AppID"), L"{2}");
  EXPECT_EQ(Default(L"CLSID\\{1}\\Programmable"), L"(none)");  // a key without a value
  EXPECT_EQ(Default(L"CLSID\\{1}\\InprocServer32", L"ThreadingModel"), L"Apartment");

  EXPECT_EQ(launchers::RemoveRegistryEntries(HKEY_CLASSES_ROOT, entries), S_OK);
  EXPECT_EQ(Default(L"Thing.Thing.1"), L"-");
  EXPECT_EQ(Default(L"CLSID\\{1}"), L"-");
  EXPECT_EQ(Default(L"CLSID"), L"(none)");  // shared: stays
  EXPECT_EQ(Default(L"CLSID\\{9}"), L"Other");
  EXPECT_EQ(launchers::RemoveRegistryEntries(HKEY_CLASSES_ROOT, entries), S_OK);  // twice
  SetRegistryRoot("");
}

}  // namespace
