#include "launchers/navbridge/script_callable.h"

#include <strings.h>

#include <algorithm>
#include <cwchar>
#include <string>

#include "launchers/common/site.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/shell_ui.h"
#include "platform/window.h"

namespace navbridge {

namespace {

using namespace win;

constexpr DWORD kSafeOptions = INTERFACESAFE_FOR_UNTRUSTED_CALLER;
constexpr std::size_t kInstallPathUnits = 256;

struct Method {
  const wchar_t* name;
  DISPID id;
  UINT arguments;
};
constexpr Method kMethods[] = {{L"GetVersion", kDispGetVersion, 0},
                               {L"CallQiro", kDispCallQiro, 1},
                               {L"About", kDispAbout, 0},
                               {L"GetInstallPath", kDispGetInstallPath, 0},
                               {L"IsInstall", kDispIsInstall, 0}};

const Method* MethodOf(DISPID id) {
  for (const auto& m : kMethods) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

bool SameName(const wchar_t* a, const wchar_t* b) { return wcscasecmp(a, b) == 0; }

void Open(const std::wstring& address) {
  ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOW);
}

}  // namespace

bool ReadInstallPath(std::wstring* folder) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"software\\kivoqiro", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return false;
  }
  wchar_t buffer[kInstallPathUnits];
  DWORD type = REG_NONE;
  DWORD size = sizeof buffer;
  const LSTATUS status =
      RegQueryValueExW(key, L"InstallPath", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) return false;
  // The text is what the registry gave, up to its first zero.
  const std::size_t units = std::min<std::size_t>(size / sizeof(wchar_t), kInstallPathUnits);
  *folder = std::wstring(buffer, wcsnlen(buffer, units));
  return true;
}

// ---- the object and its unknowns ----

CScriptCallable::CScriptCallable(IUnknown* outer)
    : inner_(*this), controlling_(outer ? outer : &inner_) {}

CScriptCallable::~CScriptCallable() {
  if (site_) site_->Release();
}

HRESULT CScriptCallable::Create(IUnknown* outer, REFIID iid, void** object) {
  if (outer && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  auto* made = new CScriptCallable(outer);
  made->inner_.AddRef();
  const HRESULT hr = made->inner_.QueryInterface(iid, object);
  made->inner_.Release();
  return hr;
}

HRESULT CScriptCallable::Inner::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown) {
    *object = static_cast<IUnknown*>(this);
  } else if (iid == IID_IDispatch || iid == IID_IScriptCallable) {
    *object = static_cast<IScriptCallable*>(&owner_);
  } else if (iid == IID_IObjectWithSite) {
    *object = static_cast<IObjectWithSite*>(&owner_);
  } else if (iid == IID_IObjectSafety) {
    *object = static_cast<IObjectSafety*>(&owner_);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  static_cast<IUnknown*>(*object)->AddRef();
  return S_OK;
}

ULONG CScriptCallable::Inner::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&owner_.refs_));
}

ULONG CScriptCallable::Inner::Release() {
  const LONG left = InterlockedDecrement(&owner_.refs_);
  if (left == 0) delete &owner_;
  return static_cast<ULONG>(left);
}

HRESULT CScriptCallable::QueryInterface(REFIID iid, void** object) {
  return controlling_->QueryInterface(iid, object);
}
ULONG CScriptCallable::AddRef() { return controlling_->AddRef(); }
ULONG CScriptCallable::Release() { return controlling_->Release(); }

// ---- IDispatch ----

HRESULT CScriptCallable::GetTypeInfoCount(UINT* count) { return launchers::NoTypeInfoCount(count); }

HRESULT CScriptCallable::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  return launchers::NoTypeInfo(info);
}

HRESULT CScriptCallable::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (!names || !ids) return E_POINTER;
  HRESULT hr = S_OK;
  for (UINT i = 0; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    // The first name is the method's; the methods have no named parameters.
    if (i == 0 && names[0]) {
      for (const auto& m : kMethods) {
        if (SameName(names[0], m.name)) ids[0] = m.id;
      }
    }
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT CScriptCallable::Invoke(DISPID member, REFIID iid, LCID, WORD flags, DISPPARAMS* params,
                                VARIANT* result, EXCEPINFO*, UINT* argError) {
  if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  const Method* method = MethodOf(member);
  if (!method || !(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) {
    return DISP_E_MEMBERNOTFOUND;
  }
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  if (!params) params = &none;
  if (params->cNamedArgs > 0) return DISP_E_NONAMEDARGS;
  if (params->cArgs != method->arguments) return DISP_E_BADPARAMCOUNT;

  VARIANT out;
  VariantInit(&out);
  HRESULT hr = S_OK;
  switch (member) {
    case kDispGetVersion:
    case kDispGetInstallPath: {
      BSTR text = nullptr;
      hr = member == kDispGetVersion ? GetVersion(&text) : GetInstallPath(&text);
      if (hr == S_OK) {
        out.vt = VT_BSTR;
        out.bstrVal = text;
      }
      break;
    }
    case kDispCallQiro: {
      // Script passes its string by value; callers of the interface's [in] BSTR* may pass it
      // by reference.
      const VARIANT& arg = params->rgvarg[0];
      BSTR text = nullptr;
      if (arg.vt == VT_BSTR) {
        text = arg.bstrVal;
      } else if (arg.vt == (VT_BSTR | VT_BYREF)) {
        text = arg.pbstrVal ? *arg.pbstrVal : nullptr;
      } else if (arg.vt == (VT_VARIANT | VT_BYREF) && arg.pvarVal && arg.pvarVal->vt == VT_BSTR) {
        text = arg.pvarVal->bstrVal;
      } else {
        if (argError) *argError = 0;
        return DISP_E_TYPEMISMATCH;
      }
      hr = CallQiro(&text);
      break;
    }
    case kDispAbout:
      hr = About();
      break;
    case kDispIsInstall: {
      LONG installed = 0;
      hr = IsInstall(&installed);
      out.vt = VT_I4;
      out.lVal = installed;
      break;
    }
    default:
      break;
  }
  if (result) {
    *result = out;
  } else {
    VariantClear(&out);
  }
  return hr;
}

// ---- IScriptCallable ----

HRESULT CScriptCallable::GetVersion(BSTR* version) {
  if (!version) return E_POINTER;
  std::wstring folder;
  if (!ReadInstallPath(&folder)) return S_FALSE;
  const std::wstring file = folder + L"/version.ini";
  if (file.size() >= MAX_PATH) return S_FALSE;
  const int number = static_cast<int>(GetPrivateProfileIntW(L"version", L"qiro", 0, file.c_str()));
  *version = SysAllocString(std::to_wstring(number).c_str());
  return S_OK;
}

HRESULT CScriptCallable::CallQiro(BSTR* url) {
  if (!url) return E_POINTER;
  const std::wstring text = *url ? *url : L"";
  std::wstring folder;
  const bool installed = ReadInstallPath(&folder);
  const bool web = launchers::IsWebAddress(text);
  const bool client = launchers::IsClientAddress(text);
  if (!FromSitePage()) {
    if (web) {
      Open(text);
      return S_FALSE;
    }
    return installed || client ? E_ACCESSDENIED : S_FALSE;
  }
  if (!installed) {
    if (web || client) Open(text);
    return S_FALSE;
  }
  const std::wstring program = folder + L"/qiro.exe";
  SHELLEXECUTEINFOW info;
  info.lpVerb = L"runas";
  info.lpFile = program.c_str();
  info.lpParameters = text.c_str();
  info.nShow = SW_SHOWNORMAL;
  ShellExecuteExW(&info);
  return S_OK;
}

HRESULT CScriptCallable::About() {
  MessageBoxW(nullptr, kAboutText, kAboutCaption, MB_OK);
  return S_OK;
}

HRESULT CScriptCallable::GetInstallPath(BSTR* path) {
  if (!path) return E_POINTER;
  if (!FromSitePage()) return E_ACCESSDENIED;
  std::wstring folder;
  if (!ReadInstallPath(&folder)) return S_FALSE;
  *path = SysAllocString(folder.c_str());
  return S_OK;
}

HRESULT CScriptCallable::IsInstall(LONG* install) {
  if (!install) return E_POINTER;
  std::wstring folder;
  *install = ReadInstallPath(&folder) ? 1 : 0;
  return S_OK;
}

// ---- the page ----

HRESULT CScriptCallable::SetSite(IUnknown* site) {
  if (site) site->AddRef();
  if (site_) site_->Release();
  site_ = site;
  return S_OK;
}

HRESULT CScriptCallable::GetSite(REFIID iid, void** site) {
  if (!site) return E_POINTER;
  if (!site_) {
    *site = nullptr;
    return E_FAIL;
  }
  return site_->QueryInterface(iid, site);
}

std::wstring CScriptCallable::PageAddress() {
  if (!site_) return std::wstring();
  IServiceProvider* services = nullptr;
  if (FAILED(site_->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&services))) ||
      !services) {
    return std::wstring();
  }
  IWebBrowser2* browser = nullptr;
  const HRESULT hr = services->QueryService(SID_SWebBrowserApp, IID_IWebBrowser2,
                                            reinterpret_cast<void**>(&browser));
  services->Release();
  if (FAILED(hr) || !browser) return std::wstring();
  BSTR address = nullptr;
  std::wstring text;
  if (SUCCEEDED(browser->get_LocationURL(&address)) && address) text = address;
  SysFreeString(address);
  browser->Release();
  return text;
}

bool CScriptCallable::FromSitePage() {
  return launchers::IsSitePage(PageAddress(), launchers::SiteDomain());
}

// ---- IObjectSafety ----

HRESULT CScriptCallable::GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) {
  if (!supported || !enabled) return E_POINTER;
  IUnknown* asked = nullptr;
  if (FAILED(inner_.QueryInterface(iid, reinterpret_cast<void**>(&asked)))) {
    *supported = 0;
    *enabled = 0;
    return E_NOINTERFACE;
  }
  asked->Release();
  *supported = kSafeOptions;
  *enabled = safety_;
  return S_OK;
}

HRESULT CScriptCallable::SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) {
  IUnknown* asked = nullptr;
  if (FAILED(inner_.QueryInterface(iid, reinterpret_cast<void**>(&asked)))) return E_NOINTERFACE;
  asked->Release();
  if (mask & ~kSafeOptions) return E_FAIL;
  safety_ = (safety_ & ~mask) | (enabled & mask);
  return S_OK;
}

}  // namespace navbridge
