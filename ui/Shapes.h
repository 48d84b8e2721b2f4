#pragma once

#include "Region.h"

namespace vx {

class Mainwin;

/// A design coordinate (pixels at 15 twips per pixel) on a screen with `twipsPerPixel`,
/// scaled by `scale` and moved by `offset` pixels; halves go to the even neighbour.
int MapCoordinate(double value, double scale, double twipsPerPixel, int offset);
/// A design length, such as a corner ellipse's size, mapped the same way without offset.
int MapLength(double value, double scale, double twipsPerPixel);

/// The rounded panel with its lower edge hollowed by an arc, mapped with the offsets. It
/// becomes the window's work shape.
Region BuildBaseShape(Mainwin &form, float sx, float sy, qint16 ox, qint16 oy);
/// `base` together with the drop panel's rounded rectangle, mapped with the offsets. It becomes
/// the window's work shape; `base` is not changed.
Region BuildPanelShape(Mainwin &form, const Region &base, float sx, float sy, qint16 ox, qint16 oy);

/// Start-up: keeps the base shape and gives it to the window and, in its own coordinates, to
/// the seam cover.
void ShapeWindow(Mainwin &form);
/// Shutdown: lets the kept base shape go.
void ReleaseBaseShape(Mainwin &form);

} // namespace vx
