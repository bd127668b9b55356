// COM objects that live in a page of the browser: the site through which the browser hands an
// object its place (IObjectWithSite), the object's declaration of what is safe to script
// (IObjectSafety), the services of the site (IServiceProvider), and the one thing the
// launchers ask of the browser behind it, the address of its page (IWebBrowser2 with
// get_LocationURL only). The browser is played by launchers/testing.
#pragma once

#include "platform/com.h"

namespace win {

class IObjectWithSite : public IUnknown {
 public:
  // The browser gives the object its site (an IUnknown of the page's container), and null
  // when the object leaves the page.
  virtual HRESULT SetSite(IUnknown* site) = 0;
  // The site, asked for `iid`; E_FAIL (and null) when there is none.
  virtual HRESULT GetSite(REFIID iid, void** site) = 0;

 protected:
  ~IObjectWithSite() = default;
};

// IObjectSafety options.
constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_CALLER = 0x00000001;  // safe to script
constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_DATA = 0x00000002;    // safe to initialise
constexpr DWORD INTERFACE_USES_DISPEX = 0x00000004;
constexpr DWORD INTERFACE_USES_SECURITY_MANAGER = 0x00000008;

class IObjectSafety : public IUnknown {
 public:
  virtual HRESULT GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) = 0;
  virtual HRESULT SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) = 0;

 protected:
  ~IObjectSafety() = default;
};

class IServiceProvider : public IUnknown {
 public:
  virtual HRESULT QueryService(REFGUID service, REFIID iid, void** object) = 0;

 protected:
  ~IServiceProvider() = default;
};

// The browser that shows the page; of its many members only the page's address is here.
class IWebBrowser2 : public IDispatch {
 public:
  // The address of the page now shown, as a new BSTR the caller frees.
  virtual HRESULT get_LocationURL(BSTR* address) = 0;

 protected:
  ~IWebBrowser2() = default;
};

inline constexpr IID IID_IObjectWithSite = {
    0xFC4801A3, 0x2BA9, 0x11CF, {0xA2, 0x29, 0x00, 0xAA, 0x00, 0x3D, 0x73, 0x52}};
inline constexpr IID IID_IObjectSafety = {
    0xCB5BDC81, 0x93C1, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
inline constexpr IID IID_IServiceProvider = {
    0x6D5140C1, 0x7436, 0x11CE, {0x80, 0x34, 0x00, 0xAA, 0x00, 0x60, 0x09, 0xFA}};
inline constexpr IID IID_IWebBrowserApp = {
    0x0002DF05, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IWebBrowser2 = {
    0xD30C1661, 0xCDAF, 0x11D0, {0x8A, 0x3E, 0x00, 0xC0, 0x4F, 0xC9, 0xE2, 0x6E}};
// The service under which a page's container offers its browser.
inline constexpr GUID SID_SWebBrowserApp = IID_IWebBrowserApp;

}  // namespace win
