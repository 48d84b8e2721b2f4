#include "Shapes.h"

#include "Mainwin.h"
#include "Units.h"

namespace vx {

namespace {

// Design values, in pixels of the standard screen.
constexpr int kBaseRight = 313, kBaseBottom = 161, kBaseCorner = 32;
constexpr int kHollowTop = 137, kHollowRight = 312, kHollowBottom = 184;
constexpr int kPanelLeft = 12, kPanelTop = 120, kPanelRight = 300, kPanelBottom = 200, kPanelCorner = 34;

struct Mapping {
    const Mainwin &form;
    double sx, sy;
    int ox, oy;
    int x(double v) const { return MapCoordinate(v, sx, form.twipsPerPixelX(), ox); }
    int y(double v) const { return MapCoordinate(v, sy, form.twipsPerPixelY(), oy); }
    int w(double v) const { return MapLength(v, sx, form.twipsPerPixelX()); }
    int h(double v) const { return MapLength(v, sy, form.twipsPerPixelY()); }
};

} // namespace

int MapCoordinate(double value, double scale, double twipsPerPixel, int offset)
{
    return roundHalfEven(value * scale * kStandardTwipsPerPixel / twipsPerPixel + offset);
}

int MapLength(double value, double scale, double twipsPerPixel)
{
    return roundHalfEven(value * scale * kStandardTwipsPerPixel / twipsPerPixel);
}

Region BuildBaseShape(Mainwin &form, float sx, float sy, qint16 ox, qint16 oy)
{
    const Mapping m{form, sx, sy, ox, oy};
    const Region rounded = Region::roundRect(m.x(0), m.y(0), m.x(kBaseRight), m.y(kBaseBottom),
                                             m.w(kBaseCorner), m.h(kBaseCorner));
    const Region hollow = Region::ellipse(m.x(0), m.y(kHollowTop), m.x(kHollowRight), m.y(kHollowBottom));
    form.workRgn = rounded.subtracted(hollow);
    return form.workRgn;
}

Region BuildPanelShape(Mainwin &form, const Region &base, float sx, float sy, qint16 ox, qint16 oy)
{
    const Mapping m{form, sx, sy, ox, oy};
    const Region panel = Region::roundRect(m.x(kPanelLeft), m.y(kPanelTop), m.x(kPanelRight),
                                           m.y(kPanelBottom), m.w(kPanelCorner), m.h(kPanelCorner));
    form.workRgn = base.united(panel);
    return form.workRgn;
}

void ShapeWindow(Mainwin &form)
{
    form.baseRgn = BuildBaseShape(form, 1, 1, 0, 0);
    SetWindowRgn(form, *form.baseRgn);
    QWidget *seam = form.control<QWidget>(QStringLiteral("DropBitHider"));
    const Region seamShape = BuildBaseShape(form, 1, 1, qint16(-seam->x()), qint16(-seam->y()));
    SetWindowRgn(*seam, seamShape);
}

void ReleaseBaseShape(Mainwin &form)
{
    form.baseRgn.reset();
}

} // namespace vx
