// The format and size combos of the preset dialog and the settings dialog, filled from the
// conversion presets (GetServerConvert, client/core/conversion_presets.h).
//
// A format item shows its container key and is named by it; a size item shows the size's
// description and is named by its size key. Filling a combo never selects: a selection sends
// "itemselect" to the window's receivers at once, so the caller decides when it selects.
#pragma once

#include <string>

#include "windowkit/uilib.h"

namespace core {

// The combo as a combo, or null.
DuiLib::CComboUI* AsCombo(DuiLib::CControlUI* control);
// One item per container key of the presets, in ascending key order.
void FillFormatItems(DuiLib::CComboUI* combo);
// One item per size of `formatKey`, in ascending order of the descriptions; of two sizes with
// one description the smaller size key stays. Empty for an unknown format.
void FillSizeItems(DuiLib::CComboUI* combo, const std::wstring& formatKey);
// The first item whose text equals `value` or, with `orName`, failing that the first whose
// name does; 0 when none does (also for an empty combo).
int FindComboItem(DuiLib::CComboUI* combo, const std::wstring& value, bool orName);
// The name of the selected item; "" when none is selected.
std::wstring SelectedItemName(DuiLib::CComboUI* combo);
// The grey border of the dialogs' combos.
void SetComboBorder(DuiLib::CControlUI* combo);

}  // namespace core
