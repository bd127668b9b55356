// The requests a container sends the player movie through the control's CallFunction: an
// ExternalInterface call, as XML text.
//
//   <invoke name="c2s_playMovie" returntype="xml"><arguments><string>/tmp/a &amp; b.flv</string>
//   </arguments></invoke>
//
// The arguments are string elements (their text exactly as written, blanks included, with the
// XML entities read); an empty <string/> is an empty text.
#pragma once

#include <string>
#include <vector>

namespace reelvia::player {

struct ExternalCall {
  std::wstring name;
  std::vector<std::wstring> arguments;
};

// False when the text is not such a call: not XML, another root than invoke, no name, or an
// argument that is not a string.
bool ParseExternalCall(const std::wstring& request, ExternalCall* call);

}  // namespace reelvia::player
