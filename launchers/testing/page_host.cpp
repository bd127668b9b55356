#include "launchers/testing/page_host.h"

#include "launchers/common/com_module.h"

namespace launchers::testing {

namespace {

using namespace win;

class Browser final : public Counted<IWebBrowser2> {
 public:
  explicit Browser(std::wstring address) : address_(std::move(address)) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IWebBrowser2 ||
        iid == IID_IWebBrowserApp) {
      *object = static_cast<IWebBrowser2*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
  HRESULT get_LocationURL(BSTR* address) override {
    if (!address) return E_POINTER;
    *address = SysAllocString(address_.c_str());
    return S_OK;
  }

 private:
  std::wstring address_;
};

class Site final : public Counted<IServiceProvider> {
 public:
  Site(std::wstring address, bool browser) : address_(std::move(address)), browser_(browser) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IServiceProvider) {
      *object = static_cast<IServiceProvider*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT QueryService(REFGUID service, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!browser_ || service != SID_SWebBrowserApp) return E_NOINTERFACE;
    auto* browser = new Browser(address_);
    browser->AddRef();
    const HRESULT hr = browser->QueryInterface(iid, object);
    browser->Release();
    return hr;
  }

 private:
  std::wstring address_;
  bool browser_;
};

}  // namespace

IUnknown* MakePageSite(const std::wstring& address, bool browser) {
  auto* site = new Site(address, browser);
  site->AddRef();
  return site;
}

ScriptAnswer CallByName(IDispatch* object, const std::wstring& name,
                        const std::vector<ScriptArgument>& arguments) {
  ScriptAnswer answer;
  std::wstring copy = name;
  LPOLESTR names[] = {copy.data()};
  DISPID id = DISPID_UNKNOWN;
  answer.hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  if (FAILED(answer.hr)) return answer;

  std::vector<BSTR> texts;
  std::vector<VARIANT> args(arguments.size());
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    texts.push_back(SysAllocString(arguments[i].text.c_str()));
  }
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    VARIANT& v = args[arguments.size() - 1 - i];  // reversed
    VariantInit(&v);
    if (arguments[i].byReference) {
      v.vt = VT_BSTR | VT_BYREF;
      v.pbstrVal = &texts[i];
    } else {
      v.vt = VT_BSTR;
      v.bstrVal = texts[i];
    }
  }
  DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
  VARIANT result;
  VariantInit(&result);
  answer.hr = object->Invoke(id, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params,
                             &result, nullptr, nullptr);
  answer.type = result.vt;
  if (result.vt == VT_BSTR && result.bstrVal) answer.text = result.bstrVal;
  if (result.vt == VT_I4) answer.number = result.lVal;
  VariantClear(&result);
  for (BSTR text : texts) SysFreeString(text);
  return answer;
}

}  // namespace launchers::testing
