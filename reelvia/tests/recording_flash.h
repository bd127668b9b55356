// A movie player control that plays nothing and keeps what it was asked: the movies loaded
// and each ExternalInterface request as "function(argument)". A test raises the movie's
// FSCommand events with Fire.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "reelvia/player/external_call.h"
#include "reelvia/shockwave_flash.h"
#include "windowkit/activex.h"

namespace reelvia::testing {

class RecordingFlash final : public DuiLib::CDispatchObject {
 public:
  explicit RecordingFlash(DuiLib::CActiveXUI* host) : site_(host->GetEventSite()) {}

  win::HRESULT Invoke(win::DISPID member, win::REFIID, win::LCID, win::WORD,
                      win::DISPPARAMS* params, win::VARIANT* result, win::EXCEPINFO*,
                      win::UINT*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (member == 0x8E && params && params->cArgs == 2 && params->rgvarg[0].vt == win::VT_BSTR) {
      movies_.push_back(params->rgvarg[0].bstrVal);
      return win::S_OK;
    }
    if (member == 0xC6 && params && params->cArgs == 1 && params->rgvarg[0].vt == win::VT_BSTR) {
      player::ExternalCall call;
      if (!player::ParseExternalCall(params->rgvarg[0].bstrVal, &call)) return win::E_FAIL;
      requests_.push_back(call.name + L"(" +
                          (call.arguments.empty() ? std::wstring() : call.arguments[0]) + L")");
      if (result) {
        win::VariantInit(result);
        result->vt = win::VT_BSTR;
        result->bstrVal = win::SysAllocString(L"<undefined/>");
      }
      return win::S_OK;
    }
    return win::DISP_E_MEMBERNOTFOUND;
  }

  // Raises FSCommand(command, argument) at the container, on the caller's thread.
  void Fire(const std::wstring& command, const std::wstring& argument) {
    win::VARIANT args[2];
    args[1].vt = args[0].vt = win::VT_BSTR;
    args[1].bstrVal = win::SysAllocString(command.c_str());
    args[0].bstrVal = win::SysAllocString(argument.c_str());
    win::DISPPARAMS params{args, nullptr, 2, 0};
    site_->Invoke(0x96, win::IID_NULL, 0, win::DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    win::VariantClear(&args[0]);
    win::VariantClear(&args[1]);
  }

  std::vector<std::wstring> Movies() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return movies_;
  }
  // The requests since the last call.
  std::vector<std::wstring> TakeRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::wstring> taken;
    taken.swap(requests_);
    return taken;
  }

  // The control the last host made (a reference held by the factory's caller, the host).
  static RecordingFlash*& Last() {
    static RecordingFlash* last = nullptr;
    return last;
  }
  static void Install() {
    DuiLib::SetControlFactory(kShockwaveFlashClassId, [](DuiLib::CActiveXUI* host) {
      Last() = new RecordingFlash(host);
      return static_cast<win::IDispatch*>(Last());
    });
  }
  static void Uninstall() {
    DuiLib::SetControlFactory(kShockwaveFlashClassId, nullptr);
    Last() = nullptr;
  }

 private:
  ~RecordingFlash() override {
    if (Last() == this) Last() = nullptr;
    site_->Release();
  }
  win::IDispatch* site_;
  mutable std::mutex mutex_;
  std::vector<std::wstring> movies_;
  std::vector<std::wstring> requests_;
};

}  // namespace reelvia::testing
