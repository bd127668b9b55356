#include "launchers/testing/plugin_browser.h"

#include <cstdlib>
#include <cstring>

namespace launchers::testing {

namespace {

PluginBrowser* g_browser = nullptr;  // the browser that lives

// The page's own objects: the window and its location.
struct PageObject : NPObject {
  bool isWindow = false;
};

NPObject* AllocatePageObject(NPP, NPClass*) { return new PageObject; }
void DeallocatePageObject(NPObject* object) { delete static_cast<PageObject*>(object); }

NPClass kPageClass = {NP_CLASS_STRUCT_VERSION,
                      AllocatePageObject,
                      DeallocatePageObject,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr};

std::string* IdentifierName(NPIdentifier id) { return static_cast<std::string*>(id); }

void CopyString(const std::string& text, NPVariant* result) {
  auto* bytes =
      static_cast<char*>(PluginBrowser::MemAlloc(static_cast<std::uint32_t>(text.size())));
  std::memcpy(bytes, text.data(), text.size());
  STRINGN_TO_NPVARIANT(bytes, static_cast<std::uint32_t>(text.size()), *result);
}

}  // namespace

PluginEntryPoints PluginOf(const LoadedLibrary& library) {
  PluginEntryPoints entry;
  entry.getEntryPoints = library.Symbol<NP_GetEntryPointsFunc>("NP_GetEntryPoints");
  entry.initialize = library.Symbol<NP_InitializeFunc>("NP_Initialize");
  entry.shutdown = library.Symbol<NP_ShutdownFunc>("NP_Shutdown");
  entry.getMimeDescription = library.Symbol<NP_GetMIMEDescriptionFunc>("NP_GetMIMEDescription");
  return entry;
}

PluginBrowser::PluginBrowser(std::string pageAddress, bool windowObject)
    : pageAddress_(std::move(pageAddress)), windowObject_(windowObject) {
  g_browser = this;
  functions_.size = sizeof functions_;
  functions_.version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
  functions_.memalloc = &MemAlloc;
  functions_.memfree = &MemFree;
  functions_.getvalue = &GetValue;
  functions_.getstringidentifier = &GetStringIdentifier;
  functions_.createobject = &CreateObject;
  functions_.retainobject = &RetainObject;
  functions_.releaseobject = &ReleaseObject;
  functions_.getproperty = &GetProperty;
  functions_.releasevariantvalue = &ReleaseVariantValue;
}

PluginBrowser::~PluginBrowser() {
  Leave();
  g_browser = nullptr;
}

NPIdentifier PluginBrowser::Identifier(const std::string& name) {
  auto& slot = identifiers_[name];
  if (!slot) slot = std::make_unique<std::string>(name);
  return slot.get();
}

void PluginBrowser::Embed(const PluginEntryPoints& plugin) {
  Leave();
  entry_ = plugin;
  created = NPERR_GENERIC_ERROR;
  plugin_ = NPPluginFuncs{};
  plugin_.size = sizeof plugin_;
  initialized = plugin.getEntryPoints(&plugin_);
  if (initialized == NPERR_NO_ERROR) initialized = plugin.initialize(&functions_);
  if (initialized != NPERR_NO_ERROR || !plugin_.newp) return;
  embedded_ = true;
  static char type[] = "application/x-kivoqiroplugin";
  created = plugin_.newp(type, &instance_, 1, 0, nullptr, nullptr, nullptr);
}

NPObject* PluginBrowser::ScriptableObject() {
  NPObject* object = nullptr;
  if (!plugin_.getvalue ||
      plugin_.getvalue(&instance_, NPPVpluginScriptableNPObject, &object) != NPERR_NO_ERROR) {
    return nullptr;
  }
  return object;
}

bool PluginBrowser::Call(NPObject* object, const std::string& method,
                         const std::vector<std::string>& args, NPVariant* result) {
  const NPIdentifier name = Identifier(method);
  if (!object->_class->hasMethod || !object->_class->hasMethod(object, name)) return false;
  std::vector<NPVariant> values(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    STRINGN_TO_NPVARIANT(args[i].data(), static_cast<std::uint32_t>(args[i].size()), values[i]);
  }
  NPVariant answer;
  VOID_TO_NPVARIANT(answer);
  const bool ok = object->_class->invoke(object, name, values.data(),
                                         static_cast<std::uint32_t>(values.size()), &answer);
  if (result) {
    *result = answer;
  } else {
    ReleaseVariantValue(&answer);
  }
  return ok;
}

void PluginBrowser::Leave() {
  if (!embedded_) return;
  embedded_ = false;
  if (plugin_.destroy && created == NPERR_NO_ERROR) plugin_.destroy(&instance_, nullptr);
  if (entry_.shutdown) entry_.shutdown();
}

NPError PluginBrowser::GetValue(NPP instance, NPNVariable variable, void* value) {
  if (!g_browser || variable != NPNVWindowNPObject || !g_browser->windowObject_) {
    return NPERR_GENERIC_ERROR;
  }
  auto* window = static_cast<PageObject*>(CreateObject(instance, &kPageClass));
  window->isWindow = true;
  *static_cast<NPObject**>(value) = window;
  return NPERR_NO_ERROR;
}

NPIdentifier PluginBrowser::GetStringIdentifier(const NPUTF8* name) {
  return g_browser && name ? g_browser->Identifier(name) : nullptr;
}

NPObject* PluginBrowser::CreateObject(NPP npp, NPClass* aClass) {
  NPObject* object = aClass->allocate ? aClass->allocate(npp, aClass)
                                      : static_cast<NPObject*>(std::malloc(sizeof(NPObject)));
  if (!object) return nullptr;
  object->_class = aClass;
  object->referenceCount = 1;
  if (aClass != &kPageClass && g_browser) ++g_browser->livePluginObjects_;
  return object;
}

NPObject* PluginBrowser::RetainObject(NPObject* object) {
  if (object) ++object->referenceCount;
  return object;
}

void PluginBrowser::ReleaseObject(NPObject* object) {
  if (!object || --object->referenceCount > 0) return;
  if (object->_class != &kPageClass && g_browser) --g_browser->livePluginObjects_;
  if (object->_class->deallocate) {
    object->_class->deallocate(object);
  } else {
    std::free(object);
  }
}

bool PluginBrowser::GetProperty(NPP npp, NPObject* object, NPIdentifier name, NPVariant* result) {
  if (!g_browser || !object || object->_class != &kPageClass) return false;
  auto* page = static_cast<PageObject*>(object);
  const std::string& property = *IdentifierName(name);
  if (page->isWindow && property == "location") {
    OBJECT_TO_NPVARIANT(CreateObject(npp, &kPageClass), *result);
    return true;
  }
  if (!page->isWindow && property == "href") {
    CopyString(g_browser->pageAddress_, result);
    return true;
  }
  return false;
}

void PluginBrowser::ReleaseVariantValue(NPVariant* variant) {
  if (!variant) return;
  if (NPVARIANT_IS_STRING(*variant)) {
    MemFree(const_cast<NPUTF8*>(variant->value.stringValue.UTF8Characters));
  } else if (NPVARIANT_IS_OBJECT(*variant)) {
    ReleaseObject(variant->value.objectValue);
  }
  VOID_TO_NPVARIANT(*variant);
}

void* PluginBrowser::MemAlloc(std::uint32_t size) { return std::malloc(size ? size : 1); }
void PluginBrowser::MemFree(void* pointer) { std::free(pointer); }

}  // namespace launchers::testing
