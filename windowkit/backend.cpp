#include "windowkit/backend.h"

#include <atomic>

namespace DuiLib {

namespace {

CHeadlessBackend& Headless() {
  static CHeadlessBackend backend;
  return backend;
}

std::atomic<IRenderBackend*>& Current() {
  static std::atomic<IRenderBackend*> current{nullptr};
  return current;
}

}  // namespace

win::SIZE CHeadlessBackend::MeasureText(const std::wstring& text, const TFontInfo& font) {
  const int size = font.size > 0 ? font.size : 12;
  win::LONG width = 0;
  for (wchar_t c : text) width += c < 0x80 ? (size + 1) / 2 : size;
  return {width, size};
}

IRenderBackend& GetRenderBackend() {
  IRenderBackend* b = Current().load(std::memory_order_acquire);
  return b ? *b : Headless();
}

IRenderBackend* SetRenderBackend(IRenderBackend* backend) {
  IRenderBackend* old = Current().exchange(backend, std::memory_order_acq_rel);
  return old ? old : &Headless();
}

win::SIZE MeasureText(const std::wstring& text, const TFontInfo& font) {
  return GetRenderBackend().MeasureText(text, font);
}

}  // namespace DuiLib
