#include "platform/region.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace win {

namespace {

using detail::RegionShape;
using detail::ShapePtr;

RECT MakeRect(int l, int t, int r, int b) {
  RECT rc;
  rc.left = l;
  rc.top = t;
  rc.right = r;
  rc.bottom = b;
  return rc;
}

bool EmptyRect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT Intersect(const RECT& a, const RECT& b) {
  RECT r = MakeRect(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom));
  return EmptyRect(r) ? RECT{} : r;
}

RECT Union(const RECT& a, const RECT& b) {
  if (EmptyRect(a)) return b;
  if (EmptyRect(b)) return a;
  return MakeRect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                  std::max(a.bottom, b.bottom));
}

class RectShape : public RegionShape {
 public:
  explicit RectShape(RECT r) : r_(EmptyRect(r) ? RECT{} : r) {}
  bool Contains(int x, int y) const override {
    return x >= r_.left && x < r_.right && y >= r_.top && y < r_.bottom;
  }
  RECT Box() const override { return r_; }
  bool IsRect() const override { return true; }

 private:
  RECT r_;
};

// A rectangle less the corners outside quarter ellipses of radii rx, ry.
class RoundRectShape : public RegionShape {
 public:
  RoundRectShape(RECT r, int ellipseW, int ellipseH) : r_(r) {
    rx_ = std::min(ellipseW, static_cast<int>(r.right - r.left)) / 2.0;
    ry_ = std::min(ellipseH, static_cast<int>(r.bottom - r.top)) / 2.0;
  }
  bool Contains(int x, int y) const override {
    if (x < r_.left || x >= r_.right || y < r_.top || y >= r_.bottom) return false;
    if (rx_ <= 0 || ry_ <= 0) return true;
    // Pixel centre against the ellipse quadrant of the corner it lies in.
    const double px = x + 0.5;
    const double py = y + 0.5;
    double cx = 0;
    double cy = 0;
    if (px < r_.left + rx_) {
      cx = r_.left + rx_;
    } else if (px > r_.right - rx_) {
      cx = r_.right - rx_;
    } else {
      return true;
    }
    if (py < r_.top + ry_) {
      cy = r_.top + ry_;
    } else if (py > r_.bottom - ry_) {
      cy = r_.bottom - ry_;
    } else {
      return true;
    }
    const double dx = (px - cx) / rx_;
    const double dy = (py - cy) / ry_;
    return dx * dx + dy * dy <= 1.0;
  }
  RECT Box() const override { return r_; }
  bool IsRect() const override { return rx_ <= 0 || ry_ <= 0; }

 private:
  RECT r_;
  double rx_ = 0;
  double ry_ = 0;
};

class CombinedShape : public RegionShape {
 public:
  CombinedShape(int mode, ShapePtr a, ShapePtr b)
      : mode_(mode), a_(std::move(a)), b_(std::move(b)) {}
  bool Contains(int x, int y) const override {
    const bool ia = a_->Contains(x, y);
    const bool ib = b_->Contains(x, y);
    switch (mode_) {
      case RGN_AND:
        return ia && ib;
      case RGN_OR:
        return ia || ib;
      case RGN_XOR:
        return ia != ib;
      default:  // RGN_DIFF
        return ia && !ib;
    }
  }
  RECT Box() const override {
    switch (mode_) {
      case RGN_AND:
        return Intersect(a_->Box(), b_->Box());
      case RGN_OR:
      case RGN_XOR:
        return Union(a_->Box(), b_->Box());
      default:
        return a_->Box();
    }
  }

 private:
  int mode_;
  ShapePtr a_;
  ShapePtr b_;
};

class OffsetShape : public RegionShape {
 public:
  OffsetShape(ShapePtr inner, int dx, int dy) : inner_(std::move(inner)), dx_(dx), dy_(dy) {}
  bool Contains(int x, int y) const override { return inner_->Contains(x - dx_, y - dy_); }
  RECT Box() const override {
    RECT b = inner_->Box();
    if (EmptyRect(b)) return b;
    return MakeRect(b.left + dx_, b.top + dy_, b.right + dx_, b.bottom + dy_);
  }
  bool IsRect() const override { return inner_->IsRect(); }

 private:
  ShapePtr inner_;
  int dx_;
  int dy_;
};

class RegionObject : public detail::GdiObject {
 public:
  explicit RegionObject(ShapePtr s) : shape(std::move(s)) {}
  ShapePtr shape;  // guarded by the table lock
};

struct GdiTable {
  std::mutex mutex;
  std::unordered_map<UINT_PTR, std::shared_ptr<detail::GdiObject>> objects;
  UINT_PTR next = 0x2000;  // never reused within a process
};

GdiTable& Table() {
  static GdiTable* table = new GdiTable;
  return *table;
}

int KindOf(const ShapePtr& s) {
  if (EmptyRect(s->Box())) return NULLREGION;
  return s->IsRect() ? SIMPLEREGION : COMPLEXREGION;
}

}  // namespace

HGDIOBJ detail::AddGdiObject(std::shared_ptr<GdiObject> object) {
  if (!object) return nullptr;
  GdiTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  const UINT_PTR value = t.next;
  t.next += 4;
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HGDIOBJ>(value);
}

std::shared_ptr<detail::GdiObject> detail::GdiObjectFrom(HGDIOBJ handle) {
  GdiTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<UINT_PTR>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

detail::ShapePtr detail::RegionShapeOf(HRGN region) {
  GdiTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<UINT_PTR>(region));
  if (it == t.objects.end()) return nullptr;
  auto* r = dynamic_cast<RegionObject*>(it->second.get());
  return r ? r->shape : nullptr;
}

HRGN detail::MakeRegion(ShapePtr shape) {
  if (!shape) return nullptr;
  return static_cast<HRGN>(AddGdiObject(std::make_shared<RegionObject>(std::move(shape))));
}

bool detail::SetRegionShape(HRGN region, ShapePtr shape) {
  if (!shape) return false;
  GdiTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<UINT_PTR>(region));
  if (it == t.objects.end()) return false;
  auto* r = dynamic_cast<RegionObject*>(it->second.get());
  if (!r) return false;
  r->shape = std::move(shape);
  return true;
}

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  return detail::MakeRegion(std::make_shared<RectShape>(MakeRect(
      std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom))));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
  if (!rect) return nullptr;
  return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int ellipseWidth,
                        int ellipseHeight) {
  const RECT r = MakeRect(std::min(left, right), std::min(top, bottom), std::max(left, right),
                          std::max(top, bottom));
  return detail::MakeRegion(
      std::make_shared<RoundRectShape>(r, std::abs(ellipseWidth), std::abs(ellipseHeight)));
}

int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode) {
  if (mode < RGN_AND || mode > RGN_COPY) return ERROR;
  ShapePtr a = detail::RegionShapeOf(src1);
  if (!a || !detail::RegionShapeOf(dest)) return ERROR;
  ShapePtr result;
  if (mode == RGN_COPY) {
    result = a;
  } else {
    ShapePtr b = detail::RegionShapeOf(src2);
    if (!b) return ERROR;
    result = std::make_shared<CombinedShape>(mode, a, b);
  }
  if (!detail::SetRegionShape(dest, result)) return ERROR;
  return KindOf(result);
}

BOOL PtInRegion(HRGN region, int x, int y) {
  ShapePtr s = detail::RegionShapeOf(region);
  return s && s->Contains(x, y) ? TRUE : FALSE;
}

int GetRgnBox(HRGN region, RECT* box) {
  ShapePtr s = detail::RegionShapeOf(region);
  if (!s || !box) return ERROR;
  *box = s->Box();
  return KindOf(s);
}

int OffsetRgn(HRGN region, int dx, int dy) {
  ShapePtr s = detail::RegionShapeOf(region);
  if (!s) return ERROR;
  ShapePtr moved = std::make_shared<OffsetShape>(s, dx, dy);
  detail::SetRegionShape(region, moved);
  return KindOf(moved);
}

BOOL DeleteObject(HGDIOBJ object) {
  std::shared_ptr<detail::GdiObject> dropped;  // released outside the lock
  GdiTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<UINT_PTR>(object));
  if (it == t.objects.end()) return FALSE;
  dropped = std::move(it->second);
  t.objects.erase(it);
  return TRUE;
}

}  // namespace win
