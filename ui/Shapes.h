#pragma once

#include "Layout.h"
#include "Region.h"
#include "Units.h"

namespace vx {

class Mainwin;

/// The shape's design values, in pixels of the standard screen: the rounded panel hollowed by
/// an arc, and the drop panel's rounded rectangle that joins it during a slide.
namespace shape {
inline constexpr int kBaseRight = 313, kBaseBottom = 161, kBaseCorner = 32;
inline constexpr int kHollowTop = 137, kHollowRight = 312, kHollowBottom = 184;
inline constexpr int kPanelLeft = 12, kPanelTop = 120, kPanelRight = 300, kPanelBottom = 200;
inline constexpr int kPanelCorner = 34;
/// The drop panel's slide offsets: out, and back in after a slide.
inline constexpr int kOpenOffset = -4;
inline constexpr int kClosedOffset = -64;
} // namespace shape

/// The drop panel's Top is always its slide offset plus this many pixels: its design Top.
inline constexpr int kDropPanelBase = designPixels(kDropPanelDesign.at.top);
/// Where the drop panel (and the setup panel over it) stands when out.
inline constexpr int kPanelOpenTop = kDropPanelBase + shape::kOpenOffset;

/// A design coordinate (pixels at 15 twips per pixel) on a screen with `twipsPerPixel`,
/// scaled by `scale` and moved by `offset` pixels; halves go to the even neighbour.
int mapCoordinate(double value, double scale, double twipsPerPixel, int offset);
/// A design length, such as a corner ellipse's size, mapped the same way without offset.
int mapLength(double value, double scale, double twipsPerPixel);

/// The rounded panel with its lower edge hollowed by an arc, mapped with the offsets. It
/// becomes the work shape `workRgn`.
Region BuildBaseShape(TwipsPerPixel tpp, Region &workRgn, float sx, float sy, qint16 ox, qint16 oy);
/// `base` together with the drop panel's rounded rectangle, mapped with the offsets. It becomes
/// the work shape `workRgn`; `base` is not changed.
Region BuildPanelShape(TwipsPerPixel tpp, Region &workRgn, const Region &base, float sx, float sy, qint16 ox,
                       qint16 oy);

/// Start-up: keeps the base shape and gives it to the window and, in its own coordinates, to
/// the seam cover.
void shapeWindow(Mainwin &form);
/// Shutdown: lets the kept base shape go.
void releaseBaseShape(Mainwin &form);

} // namespace vx
