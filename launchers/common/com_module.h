// What the launcher libraries share as in-process COM servers: the module's lock count, which
// DllCanUnloadNow reads; the class factory that DllGetClassObject hands out; and the library's
// own file and folder, which registration writes and the settings come from. Each library
// carries its own copy of this code, and so its own count.
#pragma once

#include <string>

#include "platform/com.h"

namespace launchers {

// Objects, class factories and LockServer(TRUE) calls each hold one lock while they live.
void LockModule();
void UnlockModule();
win::LONG ModuleLockCount();
// DllCanUnloadNow: S_OK when nothing holds the module, else S_FALSE.
win::HRESULT CanUnloadNow();

// Holds one module lock for its lifetime (a member of each COM object).
class ModuleLock {
 public:
  ModuleLock() { LockModule(); }
  ~ModuleLock() { UnlockModule(); }
  ModuleLock(const ModuleLock&) = delete;
  ModuleLock& operator=(const ModuleLock&) = delete;
};

// The reference count of an object with one interface chain `Base`: AddRef, and Release that
// deletes the object with its last reference. The object still answers its QueryInterface.
template <typename Base>
class Counted : public Base {
 public:
  win::ULONG AddRef() override {
    return static_cast<win::ULONG>(win::InterlockedIncrement(&refs_));
  }
  win::ULONG Release() override {
    const win::LONG left = win::InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<win::ULONG>(left);
  }

 protected:
  virtual ~Counted() = default;

 private:
  win::LONG volatile refs_ = 0;
};

// An address inside the binary that carries this code, as a module handle: GetModuleFileNameW
// answers that binary's file for it (the library, or a test program that links the code).
win::HMODULE ThisModule();
std::wstring ModulePath();
// The folder of ModulePath(), with its trailing '/'.
std::wstring ModuleFolder();

// IDispatch::GetTypeInfoCount and GetTypeInfo of an object without a type library: no type
// information (0, and E_NOTIMPL with a null answer).
win::HRESULT NoTypeInfoCount(win::UINT* count);
win::HRESULT NoTypeInfo(win::ITypeInfo** info);

// Makes the library's object: `outer` is the controlling unknown when the caller aggregates.
using CreateInstanceFunction = win::HRESULT (*)(win::IUnknown* outer, win::REFIID iid,
                                                void** object);
// DllGetClassObject of a library with one class: a new class factory (asked for `iid`) when
// `requested` is `served`; CLASS_E_CLASSNOTAVAILABLE for another class, E_POINTER without
// `object`.
win::HRESULT GetClassObject(win::REFCLSID requested, win::REFCLSID served,
                            CreateInstanceFunction create, win::REFIID iid, void** object);

}  // namespace launchers
