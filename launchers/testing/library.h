// A launcher library loaded as its host loads it (dlopen), and the entry points of an
// in-process COM server, taken from a loaded library or from code linked into the test.
#pragma once

#include <dlfcn.h>

#include <string>

#include "platform/com.h"

namespace launchers::testing {

class LoadedLibrary {
 public:
  explicit LoadedLibrary(const std::string& path)
      : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) error_ = dlerror();
  }
  ~LoadedLibrary() {
    if (handle_) dlclose(handle_);
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  bool Loaded() const { return handle_ != nullptr; }
  const std::string& Error() const { return error_; }
  // The exported function `name`, null when the library does not export it.
  template <typename Function>
  Function Symbol(const char* name) const {
    return handle_ ? reinterpret_cast<Function>(dlsym(handle_, name)) : nullptr;
  }

 private:
  void* handle_;
  std::string error_;
};

// The four exports of an in-process COM server.
struct ComServer {
  win::HRESULT (*canUnloadNow)() = nullptr;
  win::HRESULT (*getClassObject)(win::REFCLSID, win::REFIID, void**) = nullptr;
  win::HRESULT (*registerServer)() = nullptr;
  win::HRESULT (*unregisterServer)() = nullptr;

  bool Complete() const {
    return canUnloadNow && getClassObject && registerServer && unregisterServer;
  }
  // A new object of `clsid` through the server's class factory, asked for `iid`.
  win::HRESULT Create(win::REFCLSID clsid, win::REFIID iid, void** object) const;
};

ComServer ServerOf(const LoadedLibrary& library);

}  // namespace launchers::testing
