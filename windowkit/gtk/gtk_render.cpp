// The kit's drawing with cairo and pango: every control of a tree into its window's backing
// picture, skin images through stb_image, and text measuring.
#include "windowkit/gtk/gtk_render.h"

#include <pango/pangocairo.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/codepage.h"
#include "windowkit/activex.h"
#include "windowkit/attributes.h"
#include "windowkit/container.h"
#include "windowkit/edit.h"
#include "windowkit/gtk/gtk_internal.h"
#include "windowkit/label.h"
#include "windowkit/list.h"
#include "windowkit/paint_manager.h"

namespace DuiLib::gtkui {

namespace {

using win::DWORD;
using win::RECT;

constexpr DWORD kDefaultTextColor = 0xFF000000;
constexpr DWORD kProgressColor = 0xFF3C8CE6;
constexpr DWORD kSelectionColor = 0x663399FF;
constexpr DWORD kCaretColor = 0xFF000000;

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

bool Intersect(const RECT& a, const RECT& b, RECT* out) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (out) *out = r;
  return !Empty(r);
}

RECT Deflate(const RECT& r, const RECT& by) {
  return RECT{r.left + by.left, r.top + by.top, r.right - by.right, r.bottom - by.bottom};
}

void SetColor(cairo_t* cr, DWORD argb) {
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                        (argb & 0xFF) / 255.0, ((argb >> 24) & 0xFF) / 255.0);
}

void RectPath(cairo_t* cr, const RECT& r, SIZE round) {
  const double x = r.left;
  const double y = r.top;
  const double w = r.right - r.left;
  const double h = r.bottom - r.top;
  const double rx = std::min(w / 2, round.cx / 2.0);
  const double ry = std::min(h / 2, round.cy / 2.0);
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  cairo_new_sub_path(cr);
  cairo_save(cr);
  cairo_translate(cr, x + w - rx, y + ry);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, -M_PI / 2, 0);
  cairo_restore(cr);
  cairo_save(cr);
  cairo_translate(cr, x + w - rx, y + h - ry);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, 0, M_PI / 2);
  cairo_restore(cr);
  cairo_save(cr);
  cairo_translate(cr, x + rx, y + h - ry);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, M_PI / 2, M_PI);
  cairo_restore(cr);
  cairo_save(cr);
  cairo_translate(cr, x + rx, y + ry);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, M_PI, 3 * M_PI / 2);
  cairo_restore(cr);
  cairo_close_path(cr);
}

// ---- skin images ----

struct ImageCache {
  std::mutex mutex;
  std::map<std::wstring, cairo_surface_t*> byKey;  // null: could not be read
};

ImageCache& Images() {
  static auto* cache = new ImageCache;  // threads paint until the process ends
  return *cache;
}

// Decodes a skin image into a premultiplied ARGB picture; pixels of the mask colour (when
// not 0) become transparent.
cairo_surface_t* Decode(const std::string& bytes, DWORD mask) {
  int w = 0;
  int h = 0;
  int channels = 0;
  unsigned char* rgba = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                              static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!rgba) return nullptr;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_surface_flush(s);
  unsigned char* out = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(out + y * stride);
    for (int x = 0; x < w; ++x) {
      const unsigned char* p = rgba + (static_cast<size_t>(y) * w + x) * 4;
      uint32_t r = p[0];
      uint32_t g = p[1];
      uint32_t b = p[2];
      uint32_t a = p[3];
      if (mask && ((r << 16) | (g << 8) | b) == (mask & 0xFFFFFF)) a = 0;
      r = r * a / 255;
      g = g * a / 255;
      b = b * a / 255;
      row[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(s);
  stbi_image_free(rgba);
  return s;
}

cairo_surface_t* LoadImage(const std::wstring& file, DWORD mask) {
  const std::wstring key = file + L"|" + std::to_wstring(mask);
  ImageCache& cache = Images();
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto it = cache.byKey.find(key);
    if (it != cache.byKey.end()) return it->second;
  }
  std::string bytes;
  cairo_surface_t* s = nullptr;
  if (CPaintManagerUI::LoadResource(file, bytes)) s = Decode(bytes, mask);
  std::lock_guard<std::mutex> lock(cache.mutex);
  auto inserted = cache.byKey.emplace(key, s);
  if (!inserted.second && s) cairo_surface_destroy(s);  // another thread was first
  return inserted.first->second;
}

// An image description: a file name, or "file='a.png' source='l,t,r,b' dest='l,t,r,b'
// corner='l,t,r,b' mask='#FFFF00FF' fade='128'".
struct ImageSpec {
  std::wstring file;
  RECT source{};
  bool hasSource = false;
  RECT dest{};
  bool hasDest = false;
  RECT corner{};
  DWORD mask = 0;
  int fade = 255;
};

ImageSpec ParseImage(const std::wstring& text) {
  ImageSpec spec;
  std::vector<std::pair<std::wstring, std::wstring>> pairs;
  if (text.find(L'=') == std::wstring::npos || !ParseAttributeList(text, pairs)) {
    spec.file = text;
    return spec;
  }
  for (const auto& [name, value] : pairs) {
    if (EqualsNoCase(name, L"file") || EqualsNoCase(name, L"res")) {
      spec.file = value;
    } else if (EqualsNoCase(name, L"source")) {
      spec.hasSource = ParseRect(value, spec.source);
    } else if (EqualsNoCase(name, L"dest")) {
      spec.hasDest = ParseRect(value, spec.dest);
    } else if (EqualsNoCase(name, L"corner")) {
      ParseRect(value, spec.corner);
    } else if (EqualsNoCase(name, L"mask")) {
      ParseColor(value, spec.mask);
    } else if (EqualsNoCase(name, L"fade")) {
      ParseInt(value, spec.fade);
    }
  }
  return spec;
}

// Draws part `src` of the picture scaled into `dst`.
void Blit(cairo_t* cr, cairo_surface_t* s, const RECT& src, const RECT& dst, double alpha) {
  const double sw = src.right - src.left;
  const double sh = src.bottom - src.top;
  const double dw = dst.right - dst.left;
  const double dh = dst.bottom - dst.top;
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  cairo_save(cr);
  cairo_rectangle(cr, dst.left, dst.top, dw, dh);
  cairo_clip(cr);
  cairo_translate(cr, dst.left, dst.top);
  cairo_scale(cr, dw / sw, dh / sh);
  cairo_set_source_surface(cr, s, -src.left, -src.top);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
}

// Draws an image description into the control's rectangle; false when the image is missing.
bool DrawImage(cairo_t* cr, const std::wstring& description, const RECT& pos) {
  if (description.empty()) return false;
  const ImageSpec spec = ParseImage(description);
  cairo_surface_t* s = LoadImage(spec.file, spec.mask);
  if (!s) return false;
  const int iw = cairo_image_surface_get_width(s);
  const int ih = cairo_image_surface_get_height(s);
  RECT src = spec.hasSource ? spec.source : RECT{0, 0, iw, ih};
  src.right = std::min<win::LONG>(src.right, iw);
  src.bottom = std::min<win::LONG>(src.bottom, ih);
  RECT dst = pos;
  if (spec.hasDest) {
    dst = RECT{pos.left + spec.dest.left, pos.top + spec.dest.top, pos.left + spec.dest.right,
               pos.top + spec.dest.bottom};
  }
  const double alpha = std::clamp(spec.fade, 0, 255) / 255.0;
  const RECT& c = spec.corner;
  if (c.left == 0 && c.top == 0 && c.right == 0 && c.bottom == 0) {
    Blit(cr, s, src, dst, alpha);
    return true;
  }
  // Nine parts: the corners keep their size, the edges and the middle stretch.
  const win::LONG sx[4] = {src.left, src.left + c.left, src.right - c.right, src.right};
  const win::LONG sy[4] = {src.top, src.top + c.top, src.bottom - c.bottom, src.bottom};
  const win::LONG dx[4] = {dst.left, dst.left + c.left, dst.right - c.right, dst.right};
  const win::LONG dy[4] = {dst.top, dst.top + c.top, dst.bottom - c.bottom, dst.bottom};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      Blit(cr, s, RECT{sx[col], sy[row], sx[col + 1], sy[row + 1]},
           RECT{dx[col], dy[row], dx[col + 1], dy[row + 1]}, alpha);
    }
  }
  return true;
}

// ---- text ----

PangoFontDescription* FontDescription(const TFontInfo& font) {
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, win::WideToUtf8(font.face).c_str());
  pango_font_description_set_absolute_size(desc, (font.size > 0 ? font.size : 12) * PANGO_SCALE);
  pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(desc, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return desc;
}

PangoLayout* MakeLayout(cairo_t* cr, const std::string& utf8, const TFontInfo& font) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* desc = FontDescription(font);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
  if (font.underline) {
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  return layout;
}

// Removes the kit's inline markup ({b}, {c #FF0000}, <b>, ...) from a text shown as "html".
std::wstring StripMarkup(const std::wstring& text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t open = text[i];
    if (open == L'{' || open == L'<') {
      const wchar_t close = open == L'{' ? L'}' : L'>';
      const size_t end = text.find(close, i);
      if (end != std::wstring::npos) {
        i = end;
        continue;
      }
    }
    out += open;
  }
  return out;
}

// Lays the text into `rc` with the Windows drawing flags and draws it; answers the layout's
// origin (for carets and selections) through `origin` and keeps the layout when asked.
void DrawText(cairo_t* cr, const std::wstring& text, const TFontInfo& font, DWORD color, UINT style,
              const RECT& rc, PangoLayout** keep = nullptr, double* originX = nullptr,
              double* originY = nullptr) {
  const int w = rc.right - rc.left;
  const int h = rc.bottom - rc.top;
  if (w <= 0 || h <= 0) return;
  PangoLayout* layout = MakeLayout(cr, win::WideToUtf8(text), font);
  const bool single = (style & DT_SINGLELINE) != 0 || !(style & DT_WORDBREAK);
  pango_layout_set_width(layout, w * PANGO_SCALE);
  if (single) {
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_ellipsize(
        layout, (style & DT_END_ELLIPSIS) ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
    if (!(style & DT_END_ELLIPSIS)) pango_layout_set_width(layout, -1);
  } else {
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  int tw = 0;
  int th = 0;
  pango_layout_get_pixel_size(layout, &tw, &th);
  double x = rc.left;
  if (style & DT_CENTER) {
    x = rc.left + (w - tw) / 2.0;
  } else if (style & DT_RIGHT) {
    x = rc.right - tw;
  }
  if (!single) {
    pango_layout_set_alignment(layout, (style & DT_CENTER)  ? PANGO_ALIGN_CENTER
                                       : (style & DT_RIGHT) ? PANGO_ALIGN_RIGHT
                                                            : PANGO_ALIGN_LEFT);
    x = rc.left;
  }
  double y = rc.top;
  if (style & DT_VCENTER) {
    y = rc.top + (h - th) / 2.0;
  } else if (style & DT_BOTTOM) {
    y = rc.bottom - th;
  }
  cairo_save(cr);
  cairo_rectangle(cr, rc.left, rc.top, w, h);
  cairo_clip(cr);
  SetColor(cr, color);
  cairo_move_to(cr, std::floor(x), std::floor(y));
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  if (originX) *originX = std::floor(x);
  if (originY) *originY = std::floor(y);
  if (keep) {
    *keep = layout;
  } else {
    g_object_unref(layout);
  }
}

// The byte offset in UTF-8 of character `index` of a wide text.
int ByteIndex(const std::wstring& text, long index) {
  index = std::clamp<long>(index, 0, static_cast<long>(text.size()));
  return static_cast<int>(win::WideToUtf8(text.substr(0, static_cast<size_t>(index))).size());
}

// ---- the tree ----

struct PaintContext {
  cairo_t* cr = nullptr;
  CPaintManagerUI* manager = nullptr;
  RECT dirty{};
  std::vector<BrowserPlacement> browsers;
  std::vector<WidgetPlacement> widgets;
};

DWORD Pick(DWORD preferred, DWORD fallback) { return preferred ? preferred : fallback; }

void PaintBackground(PaintContext& ctx, CControlUI* c, const RECT& pos, DWORD colour) {
  const DWORD second = c->GetBkColor2();
  if (!colour) return;
  cairo_t* cr = ctx.cr;
  RectPath(cr, pos, c->GetBorderRound());
  if (second && second != colour) {
    cairo_pattern_t* g = cairo_pattern_create_linear(0, pos.top, 0, pos.bottom);
    cairo_pattern_add_color_stop_rgba(g, 0, ((colour >> 16) & 0xFF) / 255.0,
                                      ((colour >> 8) & 0xFF) / 255.0, (colour & 0xFF) / 255.0,
                                      ((colour >> 24) & 0xFF) / 255.0);
    cairo_pattern_add_color_stop_rgba(g, 1, ((second >> 16) & 0xFF) / 255.0,
                                      ((second >> 8) & 0xFF) / 255.0, (second & 0xFF) / 255.0,
                                      ((second >> 24) & 0xFF) / 255.0);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
  } else {
    SetColor(cr, colour);
    cairo_fill(cr);
  }
}

void PaintBorder(PaintContext& ctx, CControlUI* c, const RECT& pos) {
  const int size = c->GetBorderSize();
  DWORD colour = c->GetBorderColor();
  if (c->IsFocused() && c->GetFocusBorderColor()) colour = c->GetFocusBorderColor();
  if (size <= 0 || !colour) return;
  cairo_t* cr = ctx.cr;
  const double half = size / 2.0;
  cairo_save(cr);
  SetColor(cr, colour);
  cairo_set_line_width(cr, size);
  const SIZE round = c->GetBorderRound();
  if (round.cx > 0 && round.cy > 0) {
    RectPath(cr, pos, round);
  } else {
    cairo_rectangle(cr, pos.left + half, pos.top + half, pos.right - pos.left - size,
                    pos.bottom - pos.top - size);
  }
  cairo_stroke(cr);
  cairo_restore(cr);
}

TFontInfo FontOf(PaintContext& ctx, CLabelUI* label) {
  return ctx.manager->GetFont(label->GetFont());
}

void PaintLabelText(PaintContext& ctx, CLabelUI* label, const RECT& pos, DWORD colour) {
  std::wstring text = label->GetText();
  if (text.empty()) return;
  if (label->IsShowHtml()) text = StripMarkup(text);
  DrawText(ctx.cr, text, FontOf(ctx, label), Pick(colour, kDefaultTextColor), label->GetTextStyle(),
           Deflate(pos, label->GetTextPadding()));
}

// A check box that the skin gives no images: a box at its left, ticked while checked; the text
// follows it. Answers the rectangle left for the text.
RECT PaintPlainCheckBox(PaintContext& ctx, CCheckBoxUI* box, const RECT& pos) {
  constexpr int kBox = 13;
  const double left = pos.left + 1.5;
  const double top = pos.top + ((pos.bottom - pos.top) - kBox) / 2 + 0.5;
  cairo_t* cr = ctx.cr;
  cairo_save(cr);
  cairo_rectangle(cr, left, top, kBox - 1, kBox - 1);
  SetColor(cr, 0xFFFFFFFF);
  cairo_fill_preserve(cr);
  SetColor(cr, box->IsEnabled() ? 0xFF333333 : 0xFFA7A6AA);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  if (box->GetCheck()) {
    cairo_set_line_width(cr, 2);
    cairo_move_to(cr, left + 2.5, top + 6);
    cairo_line_to(cr, left + 5, top + 9);
    cairo_line_to(cr, left + 10, top + 3);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
  RECT text = pos;
  text.left += kBox + 5;
  return text;
}

void PaintButton(PaintContext& ctx, CButtonUI* button, const RECT& pos) {
  auto* option = dynamic_cast<COptionUI*>(button);
  auto* box = dynamic_cast<CCheckBoxUI*>(button);
  if (box && box->GetNormalImage().empty() && box->GetSelectedImage().empty()) {
    const RECT text = PaintPlainCheckBox(ctx, box, pos);
    PaintLabelText(ctx, button, text,
                   button->IsEnabled() ? button->GetTextColor()
                                       : Pick(button->GetDisabledTextColor(), 0xFFA7A6AA));
    return;
  }
  const bool selected = option && option->IsSelected();
  if (selected) PaintBackground(ctx, button, pos, option->GetSelectedBkColor());
  bool drawn = false;
  if (!button->IsEnabled()) drawn = DrawImage(ctx.cr, button->GetDisabledImage(), pos);
  if (!drawn && button->IsPushed()) drawn = DrawImage(ctx.cr, button->GetPushedImage(), pos);
  if (!drawn && button->IsHot()) drawn = DrawImage(ctx.cr, button->GetHotImage(), pos);
  if (!drawn && button->IsFocused()) drawn = DrawImage(ctx.cr, button->GetFocusedImage(), pos);
  if (!drawn) DrawImage(ctx.cr, button->GetNormalImage(), pos);
  if (selected) DrawImage(ctx.cr, option->GetSelectedImage(), pos);

  DWORD colour = button->GetTextColor();
  if (!button->IsEnabled()) {
    colour = Pick(button->GetDisabledTextColor(), 0xFFA7A6AA);
  } else if (selected && option->GetSelectedTextColor()) {
    colour = option->GetSelectedTextColor();
  } else if (button->IsPushed() && button->GetPushedTextColor()) {
    colour = button->GetPushedTextColor();
  } else if (button->IsHot() && button->GetHotTextColor()) {
    colour = button->GetHotTextColor();
  } else if (button->IsFocused() && button->GetFocusedTextColor()) {
    colour = button->GetFocusedTextColor();
  }
  PaintLabelText(ctx, button, pos, colour);
}

void PaintProgress(PaintContext& ctx, CProgressUI* progress, const RECT& pos) {
  const int lo = progress->GetMinValue();
  const int hi = progress->GetMaxValue();
  const int value = progress->GetValue();
  const double part = hi > lo ? std::clamp(double(value - lo) / (hi - lo), 0.0, 1.0) : 0.0;
  RECT fill = pos;
  if (progress->IsHorizontal()) {
    fill.right = pos.left + static_cast<win::LONG>(std::lround((pos.right - pos.left) * part));
  } else {
    fill.top = pos.bottom - static_cast<win::LONG>(std::lround((pos.bottom - pos.top) * part));
  }
  if (!Empty(fill)) {
    cairo_save(ctx.cr);
    cairo_rectangle(ctx.cr, fill.left, fill.top, fill.right - fill.left, fill.bottom - fill.top);
    cairo_clip(ctx.cr);
    // The fore image spans the whole bar; the value shows as much of it as it covers.
    if (!DrawImage(ctx.cr, progress->GetForeImage(), pos)) {
      SetColor(ctx.cr, kProgressColor);
      cairo_paint(ctx.cr);
    }
    cairo_restore(ctx.cr);
  }
  PaintLabelText(ctx, progress, pos, progress->GetTextColor());
}

void PaintTextInput(PaintContext& ctx, CTextInputUI* input, const RECT& pos) {
  std::wstring text = input->GetText();
  auto* edit = dynamic_cast<CEditUI*>(input);
  if (edit && edit->IsPasswordMode()) text.assign(text.size(), L'*');
  auto* rich = dynamic_cast<CRichEditUI*>(input);
  const bool multi = rich && rich->IsMultiLine();
  UINT style = multi ? (DT_LEFT | DT_WORDBREAK) : (DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  const RECT area = Deflate(pos, input->GetTextPadding());
  DWORD colour =
      input->IsEnabled() ? input->GetTextColor() : Pick(input->GetDisabledTextColor(), 0xFFA7A6AA);
  long start = 0;
  long end = 0;
  input->GetSel(start, end);
  const bool focused = input->IsFocused();
  PangoLayout* layout = nullptr;
  double ox = area.left;
  double oy = area.top;
  // An empty field still needs a layout for its caret.
  DrawText(ctx.cr, text.empty() ? std::wstring(L" ") : text, FontOf(ctx, input),
           Pick(colour, kDefaultTextColor), style, area, &layout, &ox, &oy);
  if (!layout) return;
  cairo_t* cr = ctx.cr;
  cairo_save(cr);
  cairo_rectangle(cr, area.left, area.top, area.right - area.left, area.bottom - area.top);
  cairo_clip(cr);
  const long lo = std::min(start, end);
  const long hi = std::max(start, end);
  if (focused && hi > lo && !text.empty()) {
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    int lineCount = pango_layout_get_line_count(layout);
    for (int i = 0; i < lineCount; ++i) {
      PangoLayoutLine* line = pango_layout_get_line_readonly(layout, i);
      int* ranges = nullptr;
      int n = 0;
      pango_layout_line_get_x_ranges(line, ByteIndex(text, lo), ByteIndex(text, hi), &ranges, &n);
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(iter, nullptr, &logical);
      for (int r = 0; r < n; ++r) {
        SetColor(cr, kSelectionColor);
        cairo_rectangle(cr, ox + ranges[2 * r] / double(PANGO_SCALE),
                        oy + logical.y / double(PANGO_SCALE),
                        (ranges[2 * r + 1] - ranges[2 * r]) / double(PANGO_SCALE),
                        logical.height / double(PANGO_SCALE));
        cairo_fill(cr);
      }
      g_free(ranges);
      pango_layout_iter_next_line(iter);
    }
    pango_layout_iter_free(iter);
  }
  if (focused && !input->IsReadOnly()) {
    PangoRectangle caret;
    pango_layout_get_cursor_pos(layout, text.empty() ? 0 : ByteIndex(text, end), &caret, nullptr);
    SetColor(cr, kCaretColor);
    cairo_rectangle(cr, std::floor(ox + caret.x / double(PANGO_SCALE)),
                    oy + caret.y / double(PANGO_SCALE), 1, caret.height / double(PANGO_SCALE));
    cairo_fill(cr);
  }
  cairo_restore(cr);
  g_object_unref(layout);
}

void PaintCombo(PaintContext& ctx, CComboUI* combo, const RECT& pos) {
  const std::wstring text = combo->GetText();
  const RECT inner{pos.left + 4, pos.top, pos.right - 18, pos.bottom};
  DrawText(ctx.cr, text, ctx.manager->GetDefaultFont(), kDefaultTextColor,
           DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS, inner);
  // The drop-down arrow.
  cairo_t* cr = ctx.cr;
  const double cx = pos.right - 10;
  const double cy = (pos.top + pos.bottom) / 2.0;
  SetColor(cr, 0xFF505050);
  cairo_move_to(cr, cx - 4, cy - 2);
  cairo_line_to(cr, cx + 4, cy - 2);
  cairo_line_to(cr, cx, cy + 3);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// The background colour of a list row: its list's selected or hot colour when it is selected.
DWORD RowColour(CControlUI* row) {
  auto* item = dynamic_cast<IListItemUI*>(row);
  if (!item || !item->IsSelected()) return 0;
  DWORD colour = 0;
  CControlUI* list = row->GetParent();
  if (list) ParseColor(list->GetCustomAttribute(L"itemselectedbkcolor"), colour);
  return colour ? colour : 0xFFCCE8FF;
}

// The page of a browser host, or the widget of another hosted control, goes inside the
// host's border.
void PlaceBrowserOf(PaintContext& ctx, CActiveXUI* host, const RECT& pos) {
  const int b = std::max(0, host->GetBorderSize());
  const RECT inside = Deflate(pos, RECT{b, b, b, b});
  IWebBrowser2* browser = nullptr;
  if (host->GetControl(&browser) == 0) {
    ctx.browsers.push_back({browser, inside});
    browser->Release();
    return;
  }
  win::IDispatch* control = nullptr;
  if (host->GetControl(win::IID_IDispatch, reinterpret_cast<void**>(&control)) != 0) return;
  if (GtkWidget* widget = ControlWidgetRef(control)) ctx.widgets.push_back({widget, inside});
  control->Release();
}

// The browsers of a part that is not repainted keep their place: a browser that is not placed
// is hidden, also when it lies in a container beside the repainted area.
void KeepBrowsers(PaintContext& ctx, CControlUI* c) {
  if (!c || !c->IsVisible()) return;
  if (auto* host = dynamic_cast<CActiveXUI*>(c)) {
    if (!Empty(c->GetPos())) PlaceBrowserOf(ctx, host, c->GetPos());
  } else if (auto* container = dynamic_cast<CContainerUI*>(c)) {
    const int n = container->GetCount();
    for (int i = 0; i < n; ++i) KeepBrowsers(ctx, container->GetItemAt(i));
  }
}

void PaintControl(PaintContext& ctx, CControlUI* c) {
  if (!c || !c->IsVisible()) return;
  const RECT pos = c->GetPos();
  if (Empty(pos) || !Intersect(pos, ctx.dirty, nullptr)) {
    KeepBrowsers(ctx, c);
    return;
  }
  cairo_t* cr = ctx.cr;
  cairo_save(cr);
  PaintBackground(ctx, c, pos, c->GetBkColor());
  if (DWORD row = RowColour(c)) PaintBackground(ctx, c, pos, row);
  DrawImage(cr, c->GetBkImage(), pos);

  if (auto* host = dynamic_cast<CActiveXUI*>(c)) {
    PlaceBrowserOf(ctx, host, pos);
  } else if (auto* combo = dynamic_cast<CComboUI*>(c)) {
    PaintCombo(ctx, combo, pos);
  } else if (auto* container = dynamic_cast<CContainerUI*>(c)) {
    cairo_save(cr);
    RectPath(cr, pos, c->GetBorderRound());
    cairo_clip(cr);
    const int n = container->GetCount();
    for (int i = 0; i < n; ++i) PaintControl(ctx, container->GetItemAt(i));
    cairo_restore(cr);
  } else if (auto* input = dynamic_cast<CTextInputUI*>(c)) {
    PaintTextInput(ctx, input, pos);
  } else if (auto* progress = dynamic_cast<CProgressUI*>(c)) {
    PaintProgress(ctx, progress, pos);
  } else if (auto* button = dynamic_cast<CButtonUI*>(c)) {
    PaintButton(ctx, button, pos);
  } else if (auto* label = dynamic_cast<CLabelUI*>(c)) {
    PaintLabelText(ctx, label, pos,
                   label->IsEnabled() ? label->GetTextColor()
                                      : Pick(label->GetDisabledTextColor(), 0xFFA7A6AA));
  }
  PaintBorder(ctx, c, pos);
  cairo_restore(cr);
}

}  // namespace

void CairoRenderer::Paint(CPaintManagerUI& manager, const RECT& dirty) {
  const win::HWND hwnd = manager.GetPaintWindow();
  std::shared_ptr<Mirror> mirror = FindMirror(hwnd);
  if (!mirror) return;
  RECT client{};
  win::GetClientRect(hwnd, &client);
  const int w = std::max<int>(1, client.right);
  const int h = std::max<int>(1, client.bottom);
  PaintContext ctx;
  ctx.manager = &manager;
  ctx.dirty = dirty;
  {
    std::lock_guard<std::mutex> lock(mirror->mutex);
    cairo_surface_t*& s = mirror->surface;
    if (!s || cairo_image_surface_get_width(s) != w || cairo_image_surface_get_height(s) != h) {
      if (s) cairo_surface_destroy(s);
      s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
      ctx.dirty = RECT{0, 0, w, h};  // a new picture is drawn whole
    }
    if (Empty(ctx.dirty)) ctx.dirty = RECT{0, 0, w, h};
    ctx.cr = cairo_create(s);
    cairo_rectangle(ctx.cr, ctx.dirty.left, ctx.dirty.top, ctx.dirty.right - ctx.dirty.left,
                    ctx.dirty.bottom - ctx.dirty.top);
    cairo_clip(ctx.cr);
    cairo_set_source_rgb(ctx.cr, 1, 1, 1);
    cairo_paint(ctx.cr);
    PaintControl(ctx, manager.GetRoot());
    cairo_destroy(ctx.cr);
    cairo_surface_flush(s);
  }
  Screen::Instance().Repaint(mirror, ctx.dirty);
  // The hosts lie in the client area; the views go into the window, whose client area may
  // start below a menu bar's strip.
  win::POINT origin{0, 0};
  win::ClientToScreen(hwnd, &origin);
  RECT window{};
  win::GetWindowRect(hwnd, &window);
  const int dx = origin.x - window.left;
  const int dy = origin.y - window.top;
  auto shift = [dx, dy](RECT& r) {
    r = RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
  };
  for (BrowserPlacement& p : ctx.browsers) shift(p.rect);
  for (WidgetPlacement& p : ctx.widgets) shift(p.rect);
  PlaceBrowsers(mirror, ctx.browsers);
  PlaceControlWidgets(mirror, std::move(ctx.widgets));
}

SIZE CairoRenderer::MeasureText(const std::wstring& text, const TFontInfo& font) {
  thread_local cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  thread_local cairo_t* cr = cairo_create(scratch);
  PangoLayout* layout = MakeLayout(cr, win::WideToUtf8(text), font);
  int w = 0;
  int h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  g_object_unref(layout);
  return SIZE{w, h};
}

}  // namespace DuiLib::gtkui
