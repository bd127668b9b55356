// CShockwaveFlash: the container's wrapper of the movie player control (class id
// {D27CDB6E-AE6D-11CF-96B8-444553540000}) in an ActiveX host of the window kit.
//
// Create takes the control of a host and sets the wrapper's event sink on the host, which
// hands the control's FSCommand events (dispatch id 0x96: command, argument) to the handler.
// The calls go through the control's IDispatch::Invoke: LoadMovie is dispatch id 0x8E (layer,
// movie address), CallFunction 0xC6 (the request; answers the answer's text, "" on failure).
#pragma once

#include <functional>
#include <string>

#include "platform/com.h"
#include "windowkit/activex.h"

namespace reelvia {

inline constexpr const wchar_t* kShockwaveFlashClassId = L"{D27CDB6E-AE6D-11CF-96B8-444553540000}";

class CShockwaveFlash {
 public:
  using FSCommandHandler =
      std::function<void(const std::wstring& command, const std::wstring& argument)>;

  CShockwaveFlash() = default;
  ~CShockwaveFlash();
  CShockwaveFlash(const CShockwaveFlash&) = delete;
  CShockwaveFlash& operator=(const CShockwaveFlash&) = delete;

  // Takes the host's control and receives its events; false when the host holds none (no
  // control of the class id is installed).
  bool Create(DuiLib::CActiveXUI* host, FSCommandHandler onFSCommand);
  // The host (null before Create), which the container places.
  DuiLib::CActiveXUI* Host() const { return host_; }

  win::HRESULT LoadMovie(long layer, const std::wstring& url);
  std::wstring CallFunction(const std::wstring& request);

 private:
  class EventSink;
  win::IDispatch* Control() const;
  DuiLib::CActiveXUI* host_ = nullptr;
  EventSink* sink_ = nullptr;
};

// An ExternalInterface request of one string argument, as the player sends them:
// <invoke name="NAME" returntype="xml"><arguments><string>ARGUMENT</string></arguments>
// </invoke>, the argument XML-escaped (&, <, >, " and ').
std::wstring MakeExternalRequest(const std::wstring& function, const std::wstring& argument);

}  // namespace reelvia
