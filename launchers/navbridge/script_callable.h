// Navbridge: the object that pages create from script in the browser. CScriptCallable tells a
// page whether the client is installed, where and in which version, and starts the client
// with a text that the page passes. The install folder is the registry value InstallPath of
// HKEY_LOCAL_MACHINE\software\kivoqiro; the version comes from version.ini in that folder;
// both are written by whoever installs the client.
//
// Only pages of the site may hand the client a text: a page whose address (asked of the
// browser through the object's site) is http or https on the site's domain or a host below it
// (launchers/common/site.h). From any other page, or without a site, the object starts
// nothing with the page's text: a web address opens in the browser (S_FALSE), any text that
// would reach the client (the client is installed, or the text is a kivoqiro: address) is
// refused with E_ACCESSDENIED, and so is GetInstallPath, which would tell a local path with the
// user's name. IsInstall, GetVersion and About answer every page.
//
// The library Navbridge.so is an in-process COM server (exports.cpp); this static library holds
// the logic, which tests drive in-process.
#pragma once

#include <string>
#include <vector>

#include "launchers/common/com_module.h"
#include "launchers/common/registry_script.h"
#include "platform/com_site.h"

namespace navbridge {

inline constexpr win::CLSID CLSID_ScriptCallable = {
    0xCF82C5ED, 0xE2F0, 0x45CC, {0x8B, 0x39, 0xFC, 0xB3, 0xE9, 0xBD, 0xB5, 0x6B}};
inline constexpr win::IID IID_IScriptCallable = {
    0xE73E3B6A, 0xF7FC, 0x45BA, {0xA7, 0x11, 0x27, 0x34, 0x8F, 0xB1, 0x18, 0xF8}};
// The type library's id, which registration still names (there are no type libraries here).
inline constexpr win::GUID LIBID_NavbridgeLib = {
    0xC1E6170A, 0x4B31, 0x4730, {0x84, 0x2F, 0x4B, 0xE3, 0xE9, 0x92, 0xCA, 0x99}};
inline constexpr win::GUID APPID_Navbridge = {
    0x351AAE44, 0xC846, 0x4FFC, {0x89, 0x3D, 0x5F, 0x41, 0xE3, 0x27, 0xD6, 0xBC}};

// Dispatch ids of the methods, in the interface's order.
enum ScriptDispId : win::DISPID {
  kDispGetVersion = 1,
  kDispCallQiro = 2,
  kDispAbout = 3,
  kDispGetInstallPath = 4,
  kDispIsInstall = 5,
};

inline constexpr const wchar_t* kAboutText =
    L"qiro 2.0.9 - the desktop client of the video site, 2011";
inline constexpr const wchar_t* kAboutCaption = L"about qiro";

// The install folder from the registry: only a REG_SZ value shorter than 256 characters.
bool ReadInstallPath(std::wstring* folder);

class IScriptCallable : public win::IDispatch {
 public:
  // S_OK with the version number as decimal text; S_FALSE when not installed.
  virtual win::HRESULT GetVersion(win::BSTR* version) = 0;
  // S_OK when the client was started with the text; S_FALSE when it was not (not installed,
  // or a web address opened in the browser); E_ACCESSDENIED for a refused page.
  virtual win::HRESULT CallQiro(win::BSTR* url) = 0;
  virtual win::HRESULT About() = 0;
  // S_OK with the install folder; S_FALSE when not installed; E_ACCESSDENIED for a refused page.
  virtual win::HRESULT GetInstallPath(win::BSTR* path) = 0;
  // S_OK with 1 when installed, 0 otherwise.
  virtual win::HRESULT IsInstall(win::LONG* install) = 0;

 protected:
  ~IScriptCallable() = default;
};

class CScriptCallable final : public IScriptCallable,
                              public win::IObjectWithSite,
                              public win::IObjectSafety {
 public:
  // The class factory's maker; with `outer` the object is aggregated and `iid` must be
  // IID_IUnknown (the inner unknown is answered).
  static win::HRESULT Create(win::IUnknown* outer, win::REFIID iid, void** object);

  // IUnknown of every interface: the controlling unknown's.
  win::HRESULT QueryInterface(win::REFIID iid, void** object) override;
  win::ULONG AddRef() override;
  win::ULONG Release() override;
  // IDispatch: the five methods by their ids and names (strings by value or by reference).
  win::HRESULT GetTypeInfoCount(win::UINT* count) override;
  win::HRESULT GetTypeInfo(win::UINT index, win::LCID locale, win::ITypeInfo** info) override;
  win::HRESULT GetIDsOfNames(win::REFIID iid, win::LPOLESTR* names, win::UINT count,
                             win::LCID locale, win::DISPID* ids) override;
  win::HRESULT Invoke(win::DISPID member, win::REFIID iid, win::LCID locale, win::WORD flags,
                      win::DISPPARAMS* params, win::VARIANT* result, win::EXCEPINFO* exception,
                      win::UINT* argError) override;
  // IScriptCallable
  win::HRESULT GetVersion(win::BSTR* version) override;
  win::HRESULT CallQiro(win::BSTR* url) override;
  win::HRESULT About() override;
  win::HRESULT GetInstallPath(win::BSTR* path) override;
  win::HRESULT IsInstall(win::LONG* install) override;
  // IObjectWithSite
  win::HRESULT SetSite(win::IUnknown* site) override;
  win::HRESULT GetSite(win::REFIID iid, void** site) override;
  // IObjectSafety: safe for untrusted callers (scripting), nothing else.
  win::HRESULT GetInterfaceSafetyOptions(win::REFIID iid, win::DWORD* supported,
                                         win::DWORD* enabled) override;
  win::HRESULT SetInterfaceSafetyOptions(win::REFIID iid, win::DWORD mask,
                                         win::DWORD enabled) override;

 private:
  // The non-delegating unknown: it counts the object's references.
  class Inner final : public win::IUnknown {
   public:
    explicit Inner(CScriptCallable& owner) : owner_(owner) {}
    win::HRESULT QueryInterface(win::REFIID iid, void** object) override;
    win::ULONG AddRef() override;
    win::ULONG Release() override;

   private:
    CScriptCallable& owner_;
  };

  explicit CScriptCallable(win::IUnknown* outer);
  ~CScriptCallable();
  // The page's address as the browser behind the site tells it; empty without one.
  std::wstring PageAddress();
  bool FromSitePage();

  launchers::ModuleLock lock_;
  Inner inner_;
  win::IUnknown* controlling_;
  win::LONG volatile refs_ = 0;
  win::IUnknown* site_ = nullptr;
  win::DWORD safety_ = 0;
};

// The module's exports (exports.cpp hands them out under their Windows names).
win::HRESULT CanUnloadNow();
win::HRESULT GetClassObject(win::REFCLSID clsid, win::REFIID iid, void** object);
// The AppID's script and the class's script under HKEY_CLASSES_ROOT.
std::vector<launchers::RegistryEntry> AppIdScript();
std::vector<launchers::RegistryEntry> ClassScript(const std::wstring& modulePath);
win::HRESULT RegisterServer();
win::HRESULT UnregisterServer();

}  // namespace navbridge
