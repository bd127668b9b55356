// The browser plug-in interface (NPAPI) as this plug-in and the browser played by
// launchers/testing speak it: the plug-in's and the browser's function tables, instances,
// scriptable objects with their classes, variants and identifiers, with the interface's
// documented layout and numbers. Only what the plug-in uses or answers is typed; the other
// entries of the tables keep their places as untyped function pointers.
#pragma once

#include <cstdint>

extern "C" {

using NPError = std::int16_t;
using NPBool = unsigned char;
using NPReason = std::int16_t;
using NPMIMEType = char*;
using NPUTF8 = char;
using NPIdentifier = void*;

// Versions of the tables: the major number in the high byte.
constexpr std::uint16_t NP_VERSION_MAJOR = 0;
constexpr std::uint16_t NP_VERSION_MINOR = 22;
constexpr std::uint32_t NP_CLASS_STRUCT_VERSION = 3;

constexpr NPError NPERR_NO_ERROR = 0;
constexpr NPError NPERR_GENERIC_ERROR = 1;
constexpr NPError NPERR_INVALID_INSTANCE_ERROR = 2;
constexpr NPError NPERR_INVALID_FUNCTABLE_ERROR = 3;
constexpr NPError NPERR_MODULE_LOAD_FAILED_ERROR = 4;
constexpr NPError NPERR_OUT_OF_MEMORY_ERROR = 5;
constexpr NPError NPERR_INVALID_PLUGIN_ERROR = 6;
constexpr NPError NPERR_INVALID_PLUGIN_DIR_ERROR = 7;
constexpr NPError NPERR_INCOMPATIBLE_VERSION_ERROR = 8;
constexpr NPError NPERR_INVALID_PARAM = 9;

// One plug-in instance: `pdata` is the plug-in's, `ndata` the browser's.
struct NPP_t {
  void* pdata;
  void* ndata;
};
using NPP = NPP_t*;

struct NPSavedData {
  std::int32_t len;
  void* buf;
};

struct NPRect {
  std::uint16_t top, left, bottom, right;
};

struct NPWindow {
  void* window;
  std::int32_t x, y;
  std::uint32_t width, height;
  NPRect clipRect;
  void* ws_info;
  std::int32_t type;
};

struct NPStream {
  void* pdata;
  void* ndata;
  const char* url;
  std::uint32_t end;
  std::uint32_t lastmodified;
  void* notifyData;
  const char* headers;
};

// What the browser asks of a plug-in (NPP_GetValue).
enum NPPVariable {
  NPPVpluginNameString = 1,
  NPPVpluginDescriptionString = 2,
  NPPVpluginWindowBool = 3,
  NPPVpluginTransparentBool = 4,
  NPPVjavaClass = 5,
  NPPVpluginWindowSize = 6,
  NPPVpluginTimerInterval = 7,
  NPPVpluginScriptableIID = 11,
  NPPVjavascriptPushCallerBool = 12,
  NPPVpluginKeepLibraryInMemory = 13,
  NPPVpluginNeedsXEmbed = 14,
  NPPVpluginScriptableNPObject = 15,
};

// What a plug-in asks of the browser (NPN_GetValue).
enum NPNVariable {
  NPNVxDisplay = 1,
  NPNVxtAppContext = 2,
  NPNVnetscapeWindow = 3,
  NPNVjavascriptEnabledBool = 4,
  NPNVasdEnabledBool = 5,
  NPNVisOfflineBool = 6,
  NPNVWindowNPObject = 15,
  NPNVPluginElementNPObject = 16,
};

// ---- scriptable objects ----

struct NPClass;

struct NPObject {
  NPClass* _class;
  std::uint32_t referenceCount;
};

struct NPString {
  const NPUTF8* UTF8Characters;
  std::uint32_t UTF8Length;  // bytes, no terminating zero counted
};

enum NPVariantType {
  NPVariantType_Void = 0,
  NPVariantType_Null = 1,
  NPVariantType_Bool = 2,
  NPVariantType_Int32 = 3,
  NPVariantType_Double = 4,
  NPVariantType_String = 5,
  NPVariantType_Object = 6,
};

struct NPVariant {
  NPVariantType type;
  union {
    bool boolValue;
    std::int32_t intValue;
    double doubleValue;
    NPString stringValue;
    NPObject* objectValue;
  } value;
};

using NPAllocateFunctionPtr = NPObject* (*)(NPP npp, NPClass* aClass);
using NPDeallocateFunctionPtr = void (*)(NPObject* object);
using NPInvalidateFunctionPtr = void (*)(NPObject* object);
using NPHasMethodFunctionPtr = bool (*)(NPObject* object, NPIdentifier name);
using NPInvokeFunctionPtr = bool (*)(NPObject* object, NPIdentifier name, const NPVariant* args,
                                     std::uint32_t argCount, NPVariant* result);
using NPInvokeDefaultFunctionPtr = bool (*)(NPObject* object, const NPVariant* args,
                                            std::uint32_t argCount, NPVariant* result);
using NPHasPropertyFunctionPtr = bool (*)(NPObject* object, NPIdentifier name);
using NPGetPropertyFunctionPtr = bool (*)(NPObject* object, NPIdentifier name, NPVariant* result);
using NPSetPropertyFunctionPtr = bool (*)(NPObject* object, NPIdentifier name,
                                          const NPVariant* value);
using NPRemovePropertyFunctionPtr = bool (*)(NPObject* object, NPIdentifier name);
using NPEnumerationFunctionPtr = bool (*)(NPObject* object, NPIdentifier** names,
                                          std::uint32_t* count);
using NPConstructFunctionPtr = bool (*)(NPObject* object, const NPVariant* args,
                                        std::uint32_t argCount, NPVariant* result);

struct NPClass {
  std::uint32_t structVersion;
  NPAllocateFunctionPtr allocate;
  NPDeallocateFunctionPtr deallocate;
  NPInvalidateFunctionPtr invalidate;
  NPHasMethodFunctionPtr hasMethod;
  NPInvokeFunctionPtr invoke;
  NPInvokeDefaultFunctionPtr invokeDefault;
  NPHasPropertyFunctionPtr hasProperty;
  NPGetPropertyFunctionPtr getProperty;
  NPSetPropertyFunctionPtr setProperty;
  NPRemovePropertyFunctionPtr removeProperty;
  NPEnumerationFunctionPtr enumerate;
  NPConstructFunctionPtr construct;
};

// ---- the plug-in's table (filled by NP_GetEntryPoints) ----

using NPP_NewProcPtr = NPError (*)(NPMIMEType pluginType, NPP instance, std::uint16_t mode,
                                   std::int16_t argc, char* argn[], char* argv[],
                                   NPSavedData* saved);
using NPP_DestroyProcPtr = NPError (*)(NPP instance, NPSavedData** save);
using NPP_SetWindowProcPtr = NPError (*)(NPP instance, NPWindow* window);
using NPP_NewStreamProcPtr = NPError (*)(NPP instance, NPMIMEType type, NPStream* stream,
                                         NPBool seekable, std::uint16_t* streamType);
using NPP_DestroyStreamProcPtr = NPError (*)(NPP instance, NPStream* stream, NPReason reason);
using NPP_HandleEventProcPtr = std::int16_t (*)(NPP instance, void* event);
using NPP_GetValueProcPtr = NPError (*)(NPP instance, NPPVariable variable, void* value);
using NPP_GenericProcPtr = void (*)();

struct NPPluginFuncs {
  std::uint16_t size;
  std::uint16_t version;
  NPP_NewProcPtr newp;
  NPP_DestroyProcPtr destroy;
  NPP_SetWindowProcPtr setwindow;
  NPP_NewStreamProcPtr newstream;
  NPP_DestroyStreamProcPtr destroystream;
  NPP_GenericProcPtr asfile;
  NPP_GenericProcPtr writeready;
  NPP_GenericProcPtr write;
  NPP_GenericProcPtr print;
  NPP_HandleEventProcPtr event;
  NPP_GenericProcPtr urlnotify;
  void* javaClass;
  NPP_GetValueProcPtr getvalue;
  NPP_GenericProcPtr setvalue;
};

// ---- the browser's table (handed to NP_Initialize) ----

using NPN_GetValueProcPtr = NPError (*)(NPP instance, NPNVariable variable, void* value);
using NPN_MemAllocProcPtr = void* (*)(std::uint32_t size);
using NPN_MemFreeProcPtr = void (*)(void* pointer);
using NPN_GetStringIdentifierProcPtr = NPIdentifier (*)(const NPUTF8* name);
using NPN_CreateObjectProcPtr = NPObject* (*)(NPP npp, NPClass* aClass);
using NPN_RetainObjectProcPtr = NPObject* (*)(NPObject* object);
using NPN_ReleaseObjectProcPtr = void (*)(NPObject* object);
using NPN_GetPropertyProcPtr = bool (*)(NPP npp, NPObject* object, NPIdentifier name,
                                        NPVariant* result);
using NPN_ReleaseVariantValueProcPtr = void (*)(NPVariant* variant);
using NPN_GenericProcPtr = void (*)();

struct NPNetscapeFuncs {
  std::uint16_t size;
  std::uint16_t version;
  NPN_GenericProcPtr geturl;
  NPN_GenericProcPtr posturl;
  NPN_GenericProcPtr requestread;
  NPN_GenericProcPtr newstream;
  NPN_GenericProcPtr write;
  NPN_GenericProcPtr destroystream;
  NPN_GenericProcPtr status;
  NPN_GenericProcPtr uagent;
  NPN_MemAllocProcPtr memalloc;
  NPN_MemFreeProcPtr memfree;
  NPN_GenericProcPtr memflush;
  NPN_GenericProcPtr reloadplugins;
  NPN_GenericProcPtr getJavaEnv;
  NPN_GenericProcPtr getJavaPeer;
  NPN_GenericProcPtr geturlnotify;
  NPN_GenericProcPtr posturlnotify;
  NPN_GetValueProcPtr getvalue;
  NPN_GenericProcPtr setvalue;
  NPN_GenericProcPtr invalidaterect;
  NPN_GenericProcPtr invalidateregion;
  NPN_GenericProcPtr forceredraw;
  NPN_GetStringIdentifierProcPtr getstringidentifier;
  NPN_GenericProcPtr getstringidentifiers;
  NPN_GenericProcPtr getintidentifier;
  NPN_GenericProcPtr identifierisstring;
  NPN_GenericProcPtr utf8fromidentifier;
  NPN_GenericProcPtr intfromidentifier;
  NPN_CreateObjectProcPtr createobject;
  NPN_RetainObjectProcPtr retainobject;
  NPN_ReleaseObjectProcPtr releaseobject;
  NPN_GenericProcPtr invoke;
  NPN_GenericProcPtr invokeDefault;
  NPN_GenericProcPtr evaluate;
  NPN_GetPropertyProcPtr getproperty;
  NPN_GenericProcPtr setproperty;
  NPN_GenericProcPtr removeproperty;
  NPN_GenericProcPtr hasproperty;
  NPN_GenericProcPtr hasmethod;
  NPN_ReleaseVariantValueProcPtr releasevariantvalue;
  NPN_GenericProcPtr setexception;
};

// The entry points of a plug-in library.
using NP_GetEntryPointsFunc = NPError (*)(NPPluginFuncs* pluginFuncs);
using NP_InitializeFunc = NPError (*)(NPNetscapeFuncs* browserFuncs);
using NP_ShutdownFunc = NPError (*)();
using NP_GetMIMEDescriptionFunc = const char* (*)();

}  // extern "C"

// The variant helpers of the interface.
inline bool NPVARIANT_IS_VOID(const NPVariant& v) { return v.type == NPVariantType_Void; }
inline bool NPVARIANT_IS_BOOLEAN(const NPVariant& v) { return v.type == NPVariantType_Bool; }
inline bool NPVARIANT_IS_STRING(const NPVariant& v) { return v.type == NPVariantType_String; }
inline bool NPVARIANT_IS_OBJECT(const NPVariant& v) { return v.type == NPVariantType_Object; }
inline void VOID_TO_NPVARIANT(NPVariant& v) {
  v.type = NPVariantType_Void;
  v.value.objectValue = nullptr;
}
inline void BOOLEAN_TO_NPVARIANT(bool value, NPVariant& v) {
  v.type = NPVariantType_Bool;
  v.value.boolValue = value;
}
inline void STRINGN_TO_NPVARIANT(const NPUTF8* text, std::uint32_t length, NPVariant& v) {
  v.type = NPVariantType_String;
  v.value.stringValue = NPString{text, length};
}
inline void OBJECT_TO_NPVARIANT(NPObject* object, NPVariant& v) {
  v.type = NPVariantType_Object;
  v.value.objectValue = object;
}
