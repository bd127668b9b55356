#include "reelvia/shockwave_flash.h"

namespace reelvia {

namespace {

constexpr win::DISPID kDispLoadMovie = 0x8E;
constexpr win::DISPID kDispCallFunction = 0xC6;
constexpr win::DISPID kDispFSCommand = 0x96;

std::wstring Text(const win::VARIANT& v) {
  return v.vt == win::VT_BSTR && v.bstrVal ? std::wstring(v.bstrVal, win::SysStringLen(v.bstrVal))
                                           : std::wstring();
}

std::wstring EscapeXml(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    switch (c) {
      case L'&':
        out += L"&amp;";
        break;
      case L'<':
        out += L"&lt;";
        break;
      case L'>':
        out += L"&gt;";
        break;
      case L'"':
        out += L"&quot;";
        break;
      case L'\'':
        out += L"&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

// The wrapper's end of the control's events: the event map of FSCommand.
class CShockwaveFlash::EventSink final : public DuiLib::CDispatchObject {
 public:
  explicit EventSink(FSCommandHandler handler) : handler_(std::move(handler)) {}
  void Detach() { handler_ = nullptr; }
  win::HRESULT Invoke(win::DISPID member, win::REFIID, win::LCID, win::WORD,
                      win::DISPPARAMS* params, win::VARIANT*, win::EXCEPINFO*,
                      win::UINT*) override {
    if (member != kDispFSCommand) return win::DISP_E_MEMBERNOTFOUND;
    if (!params || params->cArgs != 2) return win::DISP_E_BADPARAMCOUNT;
    // Arguments come last first: the command, then its argument.
    if (handler_) handler_(Text(params->rgvarg[1]), Text(params->rgvarg[0]));
    return win::S_OK;
  }

 private:
  FSCommandHandler handler_;
};

CShockwaveFlash::~CShockwaveFlash() {
  if (!sink_) return;
  sink_->Detach();
  sink_->Release();
}

bool CShockwaveFlash::Create(DuiLib::CActiveXUI* host, FSCommandHandler onFSCommand) {
  if (!host) return false;
  win::IDispatch* control = nullptr;
  if (host->GetControl(win::IID_IDispatch, reinterpret_cast<void**>(&control)) != win::S_OK) {
    return false;
  }
  control->Release();  // the host holds it; each call asks the host again
  host_ = host;
  sink_ = new EventSink(std::move(onFSCommand));
  host->SetEventSink(sink_);
  return true;
}

win::IDispatch* CShockwaveFlash::Control() const {
  win::IDispatch* control = nullptr;
  if (host_) host_->GetControl(win::IID_IDispatch, reinterpret_cast<void**>(&control));
  return control;
}

win::HRESULT CShockwaveFlash::LoadMovie(long layer, const std::wstring& url) {
  win::IDispatch* control = Control();
  if (!control) return win::E_NOINTERFACE;
  win::VARIANT args[2];
  win::VariantInit(&args[0]);
  win::VariantInit(&args[1]);
  args[1].vt = win::VT_I4;
  args[1].lVal = layer;
  args[0].vt = win::VT_BSTR;
  args[0].bstrVal = win::SysAllocString(url.c_str());
  win::DISPPARAMS params{args, nullptr, 2, 0};
  const win::HRESULT hr = control->Invoke(kDispLoadMovie, win::IID_NULL, 0, win::DISPATCH_METHOD,
                                          &params, nullptr, nullptr, nullptr);
  win::VariantClear(&args[0]);
  control->Release();
  return hr;
}

std::wstring CShockwaveFlash::CallFunction(const std::wstring& request) {
  win::IDispatch* control = Control();
  if (!control) return std::wstring();
  win::VARIANT arg;
  win::VariantInit(&arg);
  arg.vt = win::VT_BSTR;
  arg.bstrVal = win::SysAllocString(request.c_str());
  win::DISPPARAMS params{&arg, nullptr, 1, 0};
  win::VARIANT result;
  win::VariantInit(&result);
  const win::HRESULT hr = control->Invoke(kDispCallFunction, win::IID_NULL, 0, win::DISPATCH_METHOD,
                                          &params, &result, nullptr, nullptr);
  win::VariantClear(&arg);
  control->Release();
  std::wstring answer = win::SUCCEEDED(hr) ? Text(result) : std::wstring();
  win::VariantClear(&result);
  return answer;
}

std::wstring MakeExternalRequest(const std::wstring& function, const std::wstring& argument) {
  return L"<invoke name=\"" + function + L"\" returntype=\"xml\"><arguments><string>" +
         EscapeXml(argument) + L"</string></arguments></invoke>";
}

}  // namespace reelvia
