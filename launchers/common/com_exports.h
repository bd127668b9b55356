// The four exports of an in-process COM server (DllCanUnloadNow, DllGetClassObject,
// DllRegisterServer, DllUnregisterServer), defined over the functions CanUnloadNow,
// GetClassObject, RegisterServer and UnregisterServer of a library's namespace. The version
// script com_server.map keeps every other symbol of such a library inside it.
#pragma once

#include "platform/com.h"

#define LAUNCHERS_COM_SERVER_EXPORTS(ns)                                                \
  extern "C" {                                                                          \
  win::HRESULT DllCanUnloadNow() { return ns::CanUnloadNow(); }                         \
  win::HRESULT DllGetClassObject(win::REFCLSID clsid, win::REFIID iid, void** object) { \
    return ns::GetClassObject(clsid, iid, object);                                      \
  }                                                                                     \
  win::HRESULT DllRegisterServer() { return ns::RegisterServer(); }                     \
  win::HRESULT DllUnregisterServer() { return ns::UnregisterServer(); }                 \
  }
