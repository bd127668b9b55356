// Where a layout of the skin puts a named control in a window of a given size, as the kit lays
// it out: what a person sees on the screen, for a script that clicks there (scripts/demo).
//
// The layout is built without a window, in the state the caller describes: the visibility
// the program gave some controls at run time (`shown`, `hidden`) and the page a tab layout
// shows (`pages`, by tab layout name). Texts are measured with the kit's fixed metric, so a
// control whose size follows its text may sit a few pixels apart from a screen's; controls of
// a fixed size (the skin's buttons and options) sit exactly where the window shows them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "windowkit/kit_types.h"

namespace DuiLib::testing {

struct LayoutState {
  std::vector<std::wstring> shown;
  std::vector<std::wstring> hidden;
  std::map<std::wstring, int> pages;
};

// The control's rectangle in client coordinates; false (with `error` set) when the layout or
// the control is missing, a named state control is missing, or the control is not shown.
bool FindLayoutPosition(const std::wstring& layout, SIZE window, const std::wstring& control,
                        const LayoutState& state, RECT& place, std::string& error);

}  // namespace DuiLib::testing
