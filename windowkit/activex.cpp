#include "windowkit/activex.h"

#include <cwctype>
#include <map>

#include "platform/com.h"
#include "windowkit/attributes.h"
#include "windowkit/curl_browser.h"

namespace DuiLib {

namespace {

std::mutex& FactoryMutex() {
  static std::mutex mutex;
  return mutex;
}

BrowserFactory& Factory() {
  static BrowserFactory factory;
  return factory;
}

// Factories of other class ids, by their upper-case text.
std::map<std::wstring, ControlFactory>& ControlFactories() {
  static auto* factories = new std::map<std::wstring, ControlFactory>;  // lives to the end
  return *factories;
}

std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

}  // namespace

// ---- CDispatchObject ----

HRESULT CDispatchObject::QueryInterface(win::REFIID iid, void** object) {
  if (!object) return win::E_POINTER;
  *object = nullptr;
  if (iid != win::IID_IUnknown && iid != win::IID_IDispatch) return win::E_NOINTERFACE;
  *object = static_cast<win::IDispatch*>(this);
  AddRef();
  return win::S_OK;
}

win::ULONG CDispatchObject::AddRef() { return ++refs_; }

win::ULONG CDispatchObject::Release() {
  const win::ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT CDispatchObject::GetTypeInfoCount(UINT* count) {
  if (!count) return win::E_POINTER;
  *count = 0;
  return win::S_OK;
}

HRESULT CDispatchObject::GetTypeInfo(UINT, win::LCID, win::ITypeInfo** info) {
  if (info) *info = nullptr;
  return win::E_NOTIMPL;
}

HRESULT CDispatchObject::GetIDsOfNames(win::REFIID, win::LPOLESTR*, UINT count, win::LCID,
                                       win::DISPID* ids) {
  for (UINT i = 0; ids && i < count; ++i) ids[i] = win::DISPID_UNKNOWN;
  return win::DISP_E_UNKNOWNNAME;
}

// ---- the recording navigator ----

class CRecordingBrowser::Document final : public IHTMLDocument2 {
 public:
  explicit Document(std::wstring url) : url_(std::move(url)) {}
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  win::ULONG AddRef() override { return ++refs_; }
  win::ULONG Release() override {
    win::ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT get_URL(std::wstring* url) override {
    if (!url) return win::E_POINTER;
    *url = url_;
    return win::S_OK;
  }
  HRESULT SetUIHandler(IDocHostUIHandler* handler) override {
    handler_.store(handler);
    return win::S_OK;
  }
  IDocHostUIHandler* Handler() const { return handler_.load(); }

 private:
  ~Document() = default;
  const std::wstring url_;
  std::atomic<win::ULONG> refs_{1};
  std::atomic<IDocHostUIHandler*> handler_{nullptr};
};

CRecordingBrowser::CRecordingBrowser() = default;

CRecordingBrowser::~CRecordingBrowser() {
  if (document_) document_->Release();
}

win::ULONG CRecordingBrowser::AddRef() { return ++refs_; }

win::ULONG CRecordingBrowser::Release() {
  win::ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT CRecordingBrowser::Navigate(const std::wstring& url, long flags,
                                    const std::wstring& targetFrame,
                                    const std::string& /*postData*/,
                                    const std::wstring& /*headers*/) {
  if (url.empty()) return win::E_INVALIDARG;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if ((flags & navOpenInNewWindow) || EqualsNoCase(targetFrame, L"_blank")) {
      newWindows_.push_back(url);
      return win::S_OK;
    }
    location_ = url;
    navigations_.push_back(url);
    if (document_) document_->Release();
    document_ = new Document(url);
  }
  Complete(url);
  return win::S_OK;
}

void CRecordingBrowser::Complete(const std::wstring& url) {
  std::vector<IWebBrowserEvents*> sinks;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sinks = sinks_;
  }
  for (IWebBrowserEvents* sink : sinks) sink->NavigateComplete(url);
  for (IWebBrowserEvents* sink : sinks) sink->DocumentComplete(url);
}

HRESULT CRecordingBrowser::get_LocationURL(std::wstring* url) {
  if (!url) return win::E_POINTER;
  std::lock_guard<std::mutex> lock(mutex_);
  *url = location_;
  return win::S_OK;
}

HRESULT CRecordingBrowser::Refresh() {
  std::wstring location;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++refreshes_;
    location = location_;
  }
  if (!location.empty()) Complete(location);
  return win::S_OK;
}

HRESULT CRecordingBrowser::Stop() { return win::S_OK; }

HRESULT CRecordingBrowser::get_Document(IHTMLDocument2** document) {
  if (!document) return win::E_POINTER;
  std::lock_guard<std::mutex> lock(mutex_);
  *document = document_;
  if (!document_) return win::S_FALSE;
  document_->AddRef();
  return win::S_OK;
}

HRESULT CRecordingBrowser::Advise(IWebBrowserEvents* sink) {
  if (!sink) return win::E_POINTER;
  std::lock_guard<std::mutex> lock(mutex_);
  sinks_.push_back(sink);
  return win::S_OK;
}

HRESULT CRecordingBrowser::Unadvise(IWebBrowserEvents* sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
    if (*it == sink) {
      sinks_.erase(it);
      return win::S_OK;
    }
  }
  return win::E_INVALIDARG;
}

std::vector<std::wstring> CRecordingBrowser::Navigations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return navigations_;
}

std::vector<std::wstring> CRecordingBrowser::NewWindowAddresses() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return newWindows_;
}

int CRecordingBrowser::RefreshCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return refreshes_;
}

IDocHostUIHandler* CRecordingBrowser::GetUIHandler() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return document_ ? document_->Handler() : nullptr;
}

void SetControlFactory(const std::wstring& clsid, ControlFactory factory) {
  std::lock_guard<std::mutex> lock(FactoryMutex());
  if (factory) {
    ControlFactories()[Upper(clsid)] = std::move(factory);
  } else {
    ControlFactories().erase(Upper(clsid));
  }
}

void SetBrowserFactory(BrowserFactory factory) {
  std::lock_guard<std::mutex> lock(FactoryMutex());
  Factory() = std::move(factory);
}

IWebBrowser2* MakeRecordingBrowser(CControlUI* /*host*/) { return new CRecordingBrowser(); }

// ---- CActiveXUI ----

// Forwards a control's events to its host while the host lives.
class CActiveXUI::EventSite final : public CDispatchObject {
 public:
  explicit EventSite(CActiveXUI* host) : host_(host) {}
  void Detach() {
    CKitLock lock;
    host_ = nullptr;
  }
  HRESULT Invoke(win::DISPID member, win::REFIID, win::LCID, WORD, win::DISPPARAMS* params,
                 win::VARIANT*, win::EXCEPINFO*, UINT*) override {
    CActiveXUI* host = nullptr;
    {
      CKitLock lock;
      host = host_;
    }
    // The host goes on its own thread, the one that raises its control's events.
    return host ? host->FireEvent(member, params) : win::E_UNEXPECTED;
  }

 private:
  CActiveXUI* host_;
};

CActiveXUI::~CActiveXUI() {
  if (site_) {
    site_->Detach();
    site_->Release();
  }
  if (browser_) browser_->Release();
  if (control_) control_->Release();
  if (sink_) sink_->Release();
}

win::IDispatch* CActiveXUI::GetEventSite() {
  CKitLock lock;
  if (!site_) site_ = new EventSite(this);
  site_->AddRef();
  return site_;
}

const wchar_t* CActiveXUI::GetClass() const { return L"ActiveXUI"; }

void* CActiveXUI::GetInterface(const std::wstring& name) {
  if (name == L"ActiveX") return static_cast<CActiveXUI*>(this);
  return CControlUI::GetInterface(name);
}

std::wstring CActiveXUI::GetClsid() const {
  CKitLock lock;
  return clsid_;
}

void CActiveXUI::SetClsid(const std::wstring& clsid) {
  {
    CKitLock lock;
    clsid_ = clsid;
    if (browser_ || control_) return;
  }
  if (!EqualsNoCase(clsid, CLSID_WebBrowserText)) {
    ControlFactory make;
    {
      std::lock_guard<std::mutex> lock(FactoryMutex());
      auto it = ControlFactories().find(Upper(clsid));
      if (it != ControlFactories().end()) make = it->second;
    }
    // Made without the kit lock: a control may build widgets or windows of its own.
    win::IDispatch* control = make ? make(this) : nullptr;
    if (!control) return;
    CKitLock lock;
    if (control_) {
      control->Release();
    } else {
      control_ = control;
    }
    return;
  }
  BrowserFactory factory;
  {
    std::lock_guard<std::mutex> lock(FactoryMutex());
    factory = Factory();
  }
  IWebBrowser2* browser = factory ? factory(this) : nullptr;
  if (!browser) browser = new CCurlBrowser();
  CKitLock lock;
  if (browser_) {
    browser->Release();
  } else {
    browser_ = browser;
  }
}

HRESULT CActiveXUI::GetControl(IWebBrowser2** browser) {
  if (!browser) return win::E_POINTER;
  CKitLock lock;
  *browser = browser_;
  if (!browser_) return win::E_NOINTERFACE;
  browser_->AddRef();
  return win::S_OK;
}

HRESULT CActiveXUI::GetControl(win::REFIID iid, void** object) {
  if (!object) return win::E_POINTER;
  *object = nullptr;
  win::IDispatch* control = nullptr;
  {
    CKitLock lock;
    control = control_;
    if (control) control->AddRef();
  }
  if (!control) return win::E_NOINTERFACE;
  const HRESULT hr = control->QueryInterface(iid, object);
  control->Release();
  return hr;
}

void CActiveXUI::SetEventSink(win::IDispatch* sink) {
  if (sink) sink->AddRef();
  win::IDispatch* old = nullptr;
  {
    CKitLock lock;
    old = sink_;
    sink_ = sink;
  }
  if (old) old->Release();
}

HRESULT CActiveXUI::FireEvent(win::DISPID id, win::DISPPARAMS* params) {
  win::IDispatch* sink = nullptr;
  {
    CKitLock lock;
    sink = sink_;
    if (sink) sink->AddRef();
  }
  if (!sink) return win::S_FALSE;
  win::DISPPARAMS none{nullptr, nullptr, 0, 0};
  const HRESULT hr = sink->Invoke(id, win::IID_NULL, 0, win::DISPATCH_METHOD,
                                  params ? params : &none, nullptr, nullptr, nullptr);
  sink->Release();
  return hr;
}

void CActiveXUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (EqualsNoCase(name, L"clsid")) {
    SetClsid(value);
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

// ---- CWebBrowserUI ----

CWebBrowserUI::CWebBrowserUI() { SetClsid(CLSID_WebBrowserText); }

const wchar_t* CWebBrowserUI::GetClass() const { return L"WebBrowserUI"; }

void* CWebBrowserUI::GetInterface(const std::wstring& name) {
  if (name == L"WebBrowser") return static_cast<CWebBrowserUI*>(this);
  return CActiveXUI::GetInterface(name);
}

HRESULT CWebBrowserUI::Navigate2(const std::wstring& url) {
  IWebBrowser2* browser = nullptr;
  HRESULT hr = GetControl(&browser);
  if (hr != win::S_OK) return hr;
  hr = browser->Navigate(url);
  browser->Release();
  return hr;
}

void CWebBrowserUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (EqualsNoCase(name, L"homepage")) {
    Navigate2(value);
  } else {
    CActiveXUI::SetAttribute(name, value);
  }
}

}  // namespace DuiLib
