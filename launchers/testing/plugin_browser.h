// The browser, played for the plug-in: the table of the browser's functions, a page whose
// window object tells its address as location.href, string identifiers, objects with their
// reference counts, and what page script does with an embedded plug-in (make an instance, ask
// for its scriptable object, call a method). One browser at a time: the table's functions
// reach the browser that lives.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "launchers/npdorvo/npapi.h"
#include "launchers/testing/library.h"

namespace launchers::testing {

// The four entry points of a plug-in library (from a loaded library or linked in).
struct PluginEntryPoints {
  NP_GetEntryPointsFunc getEntryPoints = nullptr;
  NP_InitializeFunc initialize = nullptr;
  NP_ShutdownFunc shutdown = nullptr;
  NP_GetMIMEDescriptionFunc getMimeDescription = nullptr;

  bool Complete() const { return getEntryPoints && initialize && shutdown && getMimeDescription; }
};

PluginEntryPoints PluginOf(const LoadedLibrary& library);

class PluginBrowser {
 public:
  // The page at `pageAddress` (UTF-8); with `windowObject` false the browser has no window
  // object to give, so the page's address stays unknown.
  explicit PluginBrowser(std::string pageAddress, bool windowObject = true);
  ~PluginBrowser();
  PluginBrowser(const PluginBrowser&) = delete;
  PluginBrowser& operator=(const PluginBrowser&) = delete;

  NPNetscapeFuncs* Functions() { return &functions_; }
  NPIdentifier Identifier(const std::string& name);
  // Objects the plug-in had made (createobject) that have not yet been freed.
  int LivePluginObjects() const { return livePluginObjects_; }

  // The page embeds the plug-in: NP_GetEntryPoints, NP_Initialize with this browser's table,
  // then NPP_New of one instance. The answers of each step are kept.
  void Embed(const PluginEntryPoints& plugin);
  NPError initialized = NPERR_GENERIC_ERROR;  // NP_Initialize (or NP_GetEntryPoints)
  NPError created = NPERR_GENERIC_ERROR;      // NPP_New
  NPPluginFuncs& Plugin() { return plugin_; }
  NPP Instance() { return &instance_; }
  // NPP_GetValue of the scriptable object: the object (its reference is the caller's), or null.
  NPObject* ScriptableObject();
  // Calls `method` on `object` with UTF-8 string arguments, as script does; false when the
  // call raised a script error. *result (when given) receives a copy of the result.
  bool Call(NPObject* object, const std::string& method, const std::vector<std::string>& args,
            NPVariant* result = nullptr);
  // Page script ends: NPP_Destroy and NP_Shutdown.
  void Leave();

  // The browser's functions, reached through the table.
  static NPError GetValue(NPP instance, NPNVariable variable, void* value);
  static NPIdentifier GetStringIdentifier(const NPUTF8* name);
  static NPObject* CreateObject(NPP npp, NPClass* aClass);
  static NPObject* RetainObject(NPObject* object);
  static void ReleaseObject(NPObject* object);
  static bool GetProperty(NPP npp, NPObject* object, NPIdentifier name, NPVariant* result);
  static void ReleaseVariantValue(NPVariant* variant);
  static void* MemAlloc(std::uint32_t size);
  static void MemFree(void* pointer);

 private:
  std::string pageAddress_;
  bool windowObject_;
  NPNetscapeFuncs functions_{};
  NPPluginFuncs plugin_{};
  NPP_t instance_{nullptr, nullptr};
  PluginEntryPoints entry_;
  bool embedded_ = false;
  std::map<std::string, std::unique_ptr<std::string>> identifiers_;
  int livePluginObjects_ = 0;
};

}  // namespace launchers::testing
