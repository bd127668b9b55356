// Regions and the GDI object table.
//
// A region is kept as the shape it was made from (rectangles, round rectangles and their
// combinations) and answers point tests exactly; nothing is rasterised. Coordinates follow
// Windows: a rectangle (l, t, r, b) holds the points with l <= x < r and t <= y < b. A round
// rectangle with corner ellipse w x h holds the same points less the four corners outside a
// quarter ellipse of radii w/2 and h/2 (tested at the pixel centre), so its corner point
// (l, t) is outside; a corner of 0 in either direction gives the plain rectangle.
//
// HGDIOBJ names an entry of a process-wide table. Regions live there; other layers (fonts,
// bitmaps of the window kit) may add their own objects through detail::AddGdiObject, and
// DeleteObject removes any of them.
#pragma once

#include <memory>

#include "platform/wintypes.h"

namespace win {

using HGDIOBJ = void*;
struct HRGN__;
using HRGN = HRGN__*;

// CombineRgn, GetRgnBox, OffsetRgn and GetWindowRgn answers.
constexpr int ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;

// CombineRgn modes.
constexpr int RGN_AND = 1;
constexpr int RGN_OR = 2;
constexpr int RGN_XOR = 3;
constexpr int RGN_DIFF = 4;
constexpr int RGN_COPY = 5;

HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
// `ellipseWidth` and `ellipseHeight` are the full size of the corner ellipse (clamped to the
// rectangle's size).
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int ellipseWidth,
                        int ellipseHeight);
// dest = src1 <mode> src2 (RGN_COPY: src1). `dest` must exist already and may be one of the
// sources. Answers the kind of the result, ERROR for a bad handle or mode.
int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode);
BOOL PtInRegion(HRGN region, int x, int y);
// The bounding box (tight for rectangles, unions and intersections; for a difference or XOR
// it may be larger than the points it holds).
int GetRgnBox(HRGN region, RECT* box);
int OffsetRgn(HRGN region, int dx, int dy);
BOOL DeleteObject(HGDIOBJ object);

namespace detail {

// A shape that answers point tests; regions are immutable trees of these.
class RegionShape {
 public:
  virtual ~RegionShape() = default;
  virtual bool Contains(int x, int y) const = 0;
  virtual RECT Box() const = 0;
  virtual bool IsRect() const { return false; }
};
using ShapePtr = std::shared_ptr<const RegionShape>;

// Any object kept in the GDI table.
class GdiObject {
 public:
  virtual ~GdiObject() = default;
};
HGDIOBJ AddGdiObject(std::shared_ptr<GdiObject> object);
std::shared_ptr<GdiObject> GdiObjectFrom(HGDIOBJ handle);

// The shape of a region handle (null for a bad handle), and a new region handle for a shape.
ShapePtr RegionShapeOf(HRGN region);
HRGN MakeRegion(ShapePtr shape);
// Replaces the shape behind an existing region handle.
bool SetRegionShape(HRGN region, ShapePtr shape);

}  // namespace detail

}  // namespace win
