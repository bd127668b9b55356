// The drawing backend of the window kit and its text measuring.
//
// The kit keeps the control tree, lays it out and turns window messages into control events
// and notifications; a backend draws the tree into the real window. The headless backend
// (the default) draws nothing: it lets the paint manager count its paints and measures text
// with a fixed metric, so that layouts and tests are the same on every machine. The GTK
// backend (with a display) installs itself with SetRenderBackend.
#pragma once

#include <string>

#include "platform/wintypes.h"

namespace DuiLib {

class CPaintManagerUI;

// A font of the skin (<Font> element) or of a measuring request. `size` is the pixel height.
struct TFontInfo {
  std::wstring face = L"SimSun";
  int size = 12;
  bool bold = false;
  bool underline = false;
  bool italic = false;
};

class IRenderBackend {
 public:
  IRenderBackend() = default;
  IRenderBackend(const IRenderBackend&) = delete;
  IRenderBackend& operator=(const IRenderBackend&) = delete;
  virtual ~IRenderBackend() = default;

  virtual const wchar_t* GetName() const = 0;
  // Draws the tree of `manager` into its window. Called on the window's thread from WM_PAINT,
  // with the layout done and the kit lock held; `dirty` is the area to draw (client
  // coordinates).
  virtual void Paint(CPaintManagerUI& manager, const win::RECT& dirty) = 0;
  // The size in pixels of one line of `text` drawn in `font`.
  virtual win::SIZE MeasureText(const std::wstring& text, const TFontInfo& font) = 0;
};

// Draws nothing. Text metric: every character below U+0080 is (size + 1) / 2 pixels wide,
// every other character `size` pixels; the height is `size` (12 when size is not positive).
class CHeadlessBackend : public IRenderBackend {
 public:
  const wchar_t* GetName() const override { return L"headless"; }
  void Paint(CPaintManagerUI&, const win::RECT&) override {}
  win::SIZE MeasureText(const std::wstring& text, const TFontInfo& font) override;
};

// The backend in use (the headless one until another is installed). SetRenderBackend answers
// the previous one; null restores the headless backend. The caller keeps ownership.
IRenderBackend& GetRenderBackend();
IRenderBackend* SetRenderBackend(IRenderBackend* backend);

// The text measuring hook: the backend's measure of `text` in `font`.
win::SIZE MeasureText(const std::wstring& text, const TFontInfo& font);

}  // namespace DuiLib
