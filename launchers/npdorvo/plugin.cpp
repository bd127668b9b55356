#include "launchers/npdorvo/plugin.h"

#include <new>
#include <string>

#include "launchers/common/site.h"
#include "platform/codepage.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/window.h"

namespace npdorvo {

namespace {

NPNetscapeFuncs* g_browser = nullptr;
NPIdentifier g_callQiro = nullptr;
NPIdentifier g_isInstall = nullptr;

NPObject* Allocate(NPP instance, NPClass*) {
  auto* object = new (std::nothrow) ScriptablePluginObject;
  if (object) object->instance = instance;
  return object;
}

void Deallocate(NPObject* object) { delete static_cast<ScriptablePluginObject*>(object); }

bool HasMethod(NPObject*, NPIdentifier name) { return name == g_callQiro || name == g_isInstall; }

std::wstring StringOf(const NPVariant& v) {
  return win::Utf8ToWide(
      std::string(v.value.stringValue.UTF8Characters, v.value.stringValue.UTF8Length));
}

// The page's address: window.location.href as the browser tells it; empty when it does not.
std::wstring PageAddress(NPP instance) {
  if (!g_browser || !g_browser->getvalue || !g_browser->getproperty ||
      !g_browser->releasevariantvalue || !g_browser->releaseobject) {
    return std::wstring();
  }
  NPObject* window = nullptr;
  if (g_browser->getvalue(instance, NPNVWindowNPObject, &window) != NPERR_NO_ERROR || !window) {
    return std::wstring();
  }
  std::wstring href;
  NPVariant location;
  VOID_TO_NPVARIANT(location);
  if (g_browser->getproperty(instance, window, g_browser->getstringidentifier("location"),
                             &location) &&
      NPVARIANT_IS_OBJECT(location)) {
    NPVariant value;
    VOID_TO_NPVARIANT(value);
    if (g_browser->getproperty(instance, location.value.objectValue,
                               g_browser->getstringidentifier("href"), &value) &&
        NPVARIANT_IS_STRING(value)) {
      href = StringOf(value);
    }
    g_browser->releasevariantvalue(&value);
  }
  g_browser->releasevariantvalue(&location);
  g_browser->releaseobject(window);
  return href;
}

void Open(const std::wstring& address) {
  win::ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, win::SW_SHOW);
}

// CallQiro: false only for a refused page; everything else answers true with no result.
bool CallQiro(NPP instance, const NPVariant* args, std::uint32_t argCount) {
  if (argCount == 0 || !NPVARIANT_IS_STRING(args[0]) || args[0].value.stringValue.UTF8Length == 0) {
    return true;
  }
  const std::wstring text = StringOf(args[0]);
  const bool web = launchers::IsWebAddress(text);
  const bool client = launchers::IsClientAddress(text);
  if (!web && !client) return true;
  if (client && !launchers::IsSitePage(PageAddress(instance), launchers::SiteDomain())) {
    return false;
  }
  Open(text);
  return true;
}

bool Invoke(NPObject* object, NPIdentifier name, const NPVariant* args, std::uint32_t argCount,
            NPVariant* result) {
  if (!result) return false;
  VOID_TO_NPVARIANT(*result);
  if (name == g_callQiro) {
    return CallQiro(static_cast<ScriptablePluginObject*>(object)->instance, args, argCount);
  }
  if (name == g_isInstall) {
    BOOLEAN_TO_NPVARIANT(SchemeIsRegistered(), *result);
    return true;
  }
  return false;
}

bool InvokeDefault(NPObject*, const NPVariant*, std::uint32_t, NPVariant* result) {
  if (result) VOID_TO_NPVARIANT(*result);
  return true;
}

bool HasProperty(NPObject*, NPIdentifier) { return false; }
bool GetProperty(NPObject*, NPIdentifier, NPVariant*) { return false; }

NPClass kScriptableClass = {NP_CLASS_STRUCT_VERSION,
                            Allocate,
                            Deallocate,
                            nullptr,
                            HasMethod,
                            Invoke,
                            InvokeDefault,
                            HasProperty,
                            GetProperty,
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr};

}  // namespace

PluginInstance::PluginInstance(NPP instance) : instance_(instance) {
  g_callQiro = g_browser->getstringidentifier("CallQiro");
  g_isInstall = g_browser->getstringidentifier("IsInstall");
}

bool SchemeIsRegistered() {
  win::HKEY key = nullptr;
  if (win::RegOpenKeyExW(win::HKEY_CLASSES_ROOT, L"kivoqiro\\shell\\open\\command", 0,
                         win::KEY_READ, &key) != win::ERROR_SUCCESS) {
    return false;
  }
  wchar_t command[256];
  win::DWORD size = sizeof command;
  const win::LSTATUS status = win::RegQueryValueExW(key, nullptr, nullptr, nullptr,
                                                    reinterpret_cast<win::BYTE*>(command), &size);
  win::RegCloseKey(key);
  // A command longer than the buffer is a registration all the same.
  return status == win::ERROR_SUCCESS || status == win::ERROR_MORE_DATA;
}

NPError GetEntryPoints(NPPluginFuncs* functions) {
  if (!functions) return NPERR_INVALID_FUNCTABLE_ERROR;
  functions->version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
  functions->newp = NPP_New;
  functions->destroy = NPP_Destroy;
  functions->setwindow = NPP_SetWindow;
  functions->newstream = NPP_NewStream;
  functions->destroystream = NPP_DestroyStream;
  functions->event = NPP_HandleEvent;
  functions->getvalue = NPP_GetValue;
  return NPERR_NO_ERROR;
}

NPError Initialize(NPNetscapeFuncs* browser) {
  if (!browser) return NPERR_INVALID_FUNCTABLE_ERROR;
  if ((browser->version >> 8) > NP_VERSION_MAJOR) return NPERR_INCOMPATIBLE_VERSION_ERROR;
  g_browser = browser;
  return NPERR_NO_ERROR;
}

NPError Shutdown() { return NPERR_NO_ERROR; }

const char* GetMIMEDescription() { return kMimeType; }

NPError NPP_New(NPMIMEType, NPP instance, std::uint16_t, std::int16_t, char*[], char*[],
                NPSavedData*) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  if (!g_browser || !g_browser->getstringidentifier) return NPERR_GENERIC_ERROR;
  auto* made = new (std::nothrow) PluginInstance(instance);
  if (!made) return NPERR_OUT_OF_MEMORY_ERROR;
  instance->pdata = made;
  return NPERR_NO_ERROR;
}

NPError NPP_Destroy(NPP instance, NPSavedData**) {
  if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
  delete static_cast<PluginInstance*>(instance->pdata);
  instance->pdata = nullptr;
  return NPERR_NO_ERROR;
}

NPError NPP_SetWindow(NPP instance, NPWindow*) {
  return instance ? NPERR_NO_ERROR : NPERR_INVALID_INSTANCE_ERROR;
}

NPError NPP_NewStream(NPP, NPMIMEType, NPStream*, NPBool, std::uint16_t*) {
  return NPERR_GENERIC_ERROR;
}

NPError NPP_DestroyStream(NPP, NPStream*, NPReason) { return NPERR_GENERIC_ERROR; }

std::int16_t NPP_HandleEvent(NPP, void*) { return 0; }

NPError NPP_GetValue(NPP instance, NPPVariable variable, void* value) {
  if (!instance || !instance->pdata || !value) return NPERR_GENERIC_ERROR;
  switch (variable) {
    case NPPVpluginNameString:
      *static_cast<const char**>(value) = kPluginName;
      return NPERR_NO_ERROR;
    case NPPVpluginDescriptionString:
      *static_cast<const char**>(value) = kPluginDescription;
      return NPERR_NO_ERROR;
    case NPPVpluginNeedsXEmbed:
      *static_cast<NPBool*>(value) = 1;
      return NPERR_NO_ERROR;
    case NPPVpluginScriptableNPObject: {
      // A new object for each request, handed over with the reference the browser made it with.
      if (!g_browser || !g_browser->createobject) return NPERR_GENERIC_ERROR;
      NPObject* object = g_browser->createobject(instance, &kScriptableClass);
      if (!object) return NPERR_OUT_OF_MEMORY_ERROR;
      *static_cast<NPObject**>(value) = object;
      return NPERR_NO_ERROR;
    }
    default:
      return NPERR_GENERIC_ERROR;
  }
}

}  // namespace npdorvo
