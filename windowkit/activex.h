// The ActiveX host, the browser control it yields, and controls of other class ids.
//
// A layout places a browser with <ActiveX clsid="{8856F961-340A-11D0-A96B-00C04FD705A2}"/> (the
// web browser's class id) or with <WebBrowser/>. GetControl hands out the browser's
// IWebBrowser2 with a reference added (Release it when done).
//
// A host of another class id takes its control from the factory installed for that class id
// (SetControlFactory), as the system finds a control by its registered class: the control is
// an IDispatch, which GetControl(iid, ...) hands out by interface id. Without a factory the
// host holds nothing (E_NOINTERFACE). The control's events go to the event sink that the
// container sets on the host (SetEventSink): the control invokes the host's event site
// (GetEventSite) with an event's dispatch id and arguments, and the sink's Invoke receives
// them, as a container's event map receives a control's events.
//
// The browser itself is made by the installed browser factory: the GTK backend installs a
// WebKit view; without one it is the headless navigator of windowkit/curl_browser.h, which
// fetches pages with libcurl, keeps the address and shares cookies with the platform store.
// CRecordingBrowser below loads nothing: it keeps the address it was sent to (and the
// addresses it was asked to open in a new window), makes a document for it and reports the
// document complete at once, on the caller's thread; tests that want it install
// MakeRecordingBrowser as the factory.
//
// Answers are the HRESULTs of platform/com.h with their Windows values: 0 (S_OK), 1 (S_FALSE),
// 0x80004002 (E_NOINTERFACE), 0x80070057 (E_INVALIDARG), 0x80004003 (E_POINTER).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/message.h"
#include "windowkit/control.h"

namespace DuiLib {

using win::HRESULT;

// The web browser's class id, as layouts write it.
inline constexpr const wchar_t* CLSID_WebBrowserText = L"{8856F961-340A-11D0-A96B-00C04FD705A2}";

// Navigate flags.
constexpr long navOpenInNewWindow = 0x1;
constexpr long navNoHistory = 0x2;

// DOCHOSTUIINFO flags.
constexpr DWORD DOCHOSTUIFLAG_NO3DBORDER = 0x00000004;
constexpr DWORD DOCHOSTUIFLAG_SCROLL_NO = 0x00000008;
constexpr DWORD DOCHOSTUIFLAG_NO3DOUTERBORDER = 0x00200000;

struct DOCHOSTUIINFO {
  win::ULONG cbSize = sizeof(DOCHOSTUIINFO);
  DWORD dwFlags = 0;
  DWORD dwDoubleClick = 0;
};

// What a page's host tells the browser: borders, scroll bars, context menu and keys. The
// browser asks it when a page is shown.
class IDocHostUIHandler {
 public:
  virtual HRESULT GetHostInfo(DOCHOSTUIINFO* info) = 0;
  // S_OK: the host showed (or suppressed) the menu; S_FALSE: the browser shows its own.
  virtual HRESULT ShowContextMenu(DWORD id, const POINT* pt) = 0;
  // S_OK: the host took the key; S_FALSE: the page gets it.
  virtual HRESULT TranslateAccelerator(const win::MSG* msg) = 0;

 public:
  virtual ~IDocHostUIHandler() = default;
};

// A loaded page.
class IHTMLDocument2 {
 public:
  virtual win::ULONG AddRef() = 0;
  virtual win::ULONG Release() = 0;
  virtual HRESULT get_URL(std::wstring* url) = 0;
  // Installs the host's handler (ICustomDoc::SetUIHandler); null removes it.
  virtual HRESULT SetUIHandler(IDocHostUIHandler* handler) = 0;

 protected:
  ~IHTMLDocument2() = default;
};

// NavigateError's status when no HTTP status tells the failure (an HTTP failure passes its
// status, 400 and up).
constexpr HRESULT INET_E_INVALID_URL = static_cast<HRESULT>(0x800C0002u);
constexpr HRESULT INET_E_CANNOT_CONNECT = static_cast<HRESULT>(0x800C0004u);
constexpr HRESULT INET_E_RESOURCE_NOT_FOUND = static_cast<HRESULT>(0x800C0005u);
constexpr HRESULT INET_E_DOWNLOAD_FAILURE = static_cast<HRESULT>(0x800C0008u);
constexpr HRESULT INET_E_CONNECTION_TIMEOUT = static_cast<HRESULT>(0x800C000Bu);
constexpr HRESULT INET_E_UNKNOWN_PROTOCOL = static_cast<HRESULT>(0x800C000Du);
constexpr HRESULT INET_E_SECURITY_PROBLEM = static_cast<HRESULT>(0x800C000Eu);
constexpr HRESULT INET_E_REDIRECT_FAILED = static_cast<HRESULT>(0x800C0014u);

// Receives the browser's events (DWebBrowserEvents2).
class IWebBrowserEvents {
 public:
  virtual void DocumentComplete(const std::wstring& url) = 0;
  virtual void NavigateComplete(const std::wstring& /*url*/) {}
  // The page at `url` could not be loaded: `statusCode` is the HTTP status or an INET_E_ code.
  // The navigation still completes (with the server's page or an empty one).
  virtual void NavigateError(const std::wstring& /*url*/, long /*statusCode*/) {}

 public:
  virtual ~IWebBrowserEvents() = default;
};

class IWebBrowser2 {
 public:
  virtual win::ULONG AddRef() = 0;
  virtual win::ULONG Release() = 0;
  // Goes to `url`; with navOpenInNewWindow (or the target frame "_blank", compared without
  // case) the address is opened in a new browser window instead and this browser stays.
  virtual HRESULT Navigate(const std::wstring& url, long flags = 0,
                           const std::wstring& targetFrame = std::wstring(),
                           const std::string& postData = std::string(),
                           const std::wstring& headers = std::wstring()) = 0;
  virtual HRESULT get_LocationURL(std::wstring* url) = 0;
  virtual HRESULT Refresh() = 0;
  virtual HRESULT Stop() = 0;
  // The current document with a reference added; S_FALSE and null before any page.
  virtual HRESULT get_Document(IHTMLDocument2** document) = 0;
  // Adds or removes a receiver of the browser's events.
  virtual HRESULT Advise(IWebBrowserEvents* sink) = 0;
  virtual HRESULT Unadvise(IWebBrowserEvents* sink) = 0;

 protected:
  ~IWebBrowser2() = default;
};

// The navigator that loads nothing; see the top of this file. Thread-safe.
class CRecordingBrowser final : public IWebBrowser2 {
 public:
  CRecordingBrowser();
  CRecordingBrowser(const CRecordingBrowser&) = delete;
  CRecordingBrowser& operator=(const CRecordingBrowser&) = delete;

  win::ULONG AddRef() override;
  win::ULONG Release() override;
  HRESULT Navigate(const std::wstring& url, long flags, const std::wstring& targetFrame,
                   const std::string& postData, const std::wstring& headers) override;
  HRESULT get_LocationURL(std::wstring* url) override;
  HRESULT Refresh() override;
  HRESULT Stop() override;
  HRESULT get_Document(IHTMLDocument2** document) override;
  HRESULT Advise(IWebBrowserEvents* sink) override;
  HRESULT Unadvise(IWebBrowserEvents* sink) override;

  // What the browser was asked to do.
  std::vector<std::wstring> Navigations() const;
  std::vector<std::wstring> NewWindowAddresses() const;
  int RefreshCount() const;
  // The UI handler the current document was given (null: none).
  IDocHostUIHandler* GetUIHandler() const;

 private:
  class Document;
  ~CRecordingBrowser();
  void Complete(const std::wstring& url);

  std::atomic<win::ULONG> refs_{1};
  mutable std::mutex mutex_;
  std::wstring location_;
  std::vector<std::wstring> navigations_;
  std::vector<std::wstring> newWindows_;
  int refreshes_ = 0;
  Document* document_ = nullptr;
  std::vector<IWebBrowserEvents*> sinks_;
};

// Makes the browser of a host (called when the host is created, on its thread). The answer
// carries one reference, which the host releases when it goes. Null restores the headless
// navigator (CCurlBrowser).
using BrowserFactory = std::function<IWebBrowser2*(CControlUI* host)>;
void SetBrowserFactory(BrowserFactory factory);
// A factory that makes a CRecordingBrowser, for tests that want nothing loaded.
IWebBrowser2* MakeRecordingBrowser(CControlUI* host);

class CActiveXUI;

// Makes the control of a host (called when the host gets the factory's class id, on the
// host's thread). The answer carries one reference, which the host releases when it goes;
// null leaves the host empty.
using ControlFactory = std::function<win::IDispatch*(CActiveXUI* host)>;
// Installs the factory of a class id ("{...}" text, compared without case); a null factory
// removes it. Hosts made before keep their controls.
void SetControlFactory(const std::wstring& clsid, ControlFactory factory);

// A base for in-process IDispatch objects (controls, event sinks): the reference count (one
// at birth), QueryInterface for IUnknown and IDispatch, no type information and no names
// (GetIDsOfNames answers DISP_E_UNKNOWNNAME); a subclass answers Invoke. Thread-safe counting.
class CDispatchObject : public win::IDispatch {
 public:
  CDispatchObject(const CDispatchObject&) = delete;
  CDispatchObject& operator=(const CDispatchObject&) = delete;

  HRESULT QueryInterface(win::REFIID iid, void** object) override;
  win::ULONG AddRef() override;
  win::ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, win::LCID locale, win::ITypeInfo** info) override;
  HRESULT GetIDsOfNames(win::REFIID iid, win::LPOLESTR* names, UINT count, win::LCID locale,
                        win::DISPID* ids) override;

 protected:
  CDispatchObject() = default;
  virtual ~CDispatchObject() = default;

 private:
  std::atomic<win::ULONG> refs_{1};
};

class CActiveXUI : public CControlUI {
 public:
  ~CActiveXUI() override;
  const wchar_t* GetClass() const override;
  void* GetInterface(const std::wstring& name) override;

  std::wstring GetClsid() const;
  // Sets the class id ("{...}" text) and makes the control for it: the browser, or what the
  // class id's factory makes.
  void SetClsid(const std::wstring& clsid);
  // The hosted browser with a reference added; E_NOINTERFACE when the host holds none.
  HRESULT GetControl(IWebBrowser2** browser);
  // The hosted control asked for an interface (QueryInterface), with a reference added;
  // E_NOINTERFACE (and null) when the host holds no such control, E_POINTER without `object`.
  HRESULT GetControl(win::REFIID iid, void** object);
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;

  // The receiver of the control's events (a reference is kept); null removes it.
  void SetEventSink(win::IDispatch* sink);
  // Raises an event: the sink's Invoke(id, IID_NULL, 0, DISPATCH_METHOD, params), on the
  // caller's thread. S_FALSE when no sink is set.
  HRESULT FireEvent(win::DISPID id, win::DISPPARAMS* params);
  // Where a control raises its events, with a reference added: its Invoke is FireEvent of
  // this host while the host lives, and answers E_UNEXPECTED once it is gone (a control may
  // be kept longer than its host).
  win::IDispatch* GetEventSite();

 private:
  class EventSite;
  std::wstring clsid_;
  IWebBrowser2* browser_ = nullptr;
  win::IDispatch* control_ = nullptr;
  win::IDispatch* sink_ = nullptr;
  EventSite* site_ = nullptr;
};

// <WebBrowser>: an ActiveX host of the web browser, with "homepage" to open at creation.
class CWebBrowserUI : public CActiveXUI {
 public:
  CWebBrowserUI();
  const wchar_t* GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  HRESULT Navigate2(const std::wstring& url);
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
};

}  // namespace DuiLib
