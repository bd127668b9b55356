// The GTK backend's drawing of the kit: cairo and pango into each window's backing picture.
#pragma once

#include "windowkit/backend.h"

namespace DuiLib::gtkui {

// Draws every control of a tree: background colours (with a second colour as a vertical
// gradient), background and state images of the skin (file, source, dest, corner, mask and
// fade), borders (round ones too, the focus border colour while focused), label and button
// texts with their alignment flags and fonts, option and check states, progress bars, edit
// and rich-edit texts with their selection and caret, combos; browser hosts get their view
// placed instead. Text is measured with pango in the same fonts.
class CairoRenderer final : public IRenderBackend {
 public:
  const wchar_t* GetName() const override { return L"gtk"; }
  void Paint(CPaintManagerUI& manager, const win::RECT& dirty) override;
  win::SIZE MeasureText(const std::wstring& text, const TFontInfo& font) override;
};

}  // namespace DuiLib::gtkui
