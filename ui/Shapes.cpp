#include "Shapes.h"

#include "Mainwin.h"

namespace vx {

namespace {

struct Mapping {
    TwipsPerPixel tpp;
    double sx, sy;
    int ox, oy;
    int x(double v) const { return mapCoordinate(v, sx, tpp.x, ox); }
    int y(double v) const { return mapCoordinate(v, sy, tpp.y, oy); }
    int w(double v) const { return mapLength(v, sx, tpp.x); }
    int h(double v) const { return mapLength(v, sy, tpp.y); }
};

} // namespace

int mapCoordinate(double value, double scale, double twipsPerPixel, int offset)
{
    return roundHalfEven(value * scale * kStandardTwipsPerPixel / twipsPerPixel + offset);
}

int mapLength(double value, double scale, double twipsPerPixel)
{
    return roundHalfEven(value * scale * kStandardTwipsPerPixel / twipsPerPixel);
}

Region BuildBaseShape(TwipsPerPixel tpp, Region &workRgn, float sx, float sy, qint16 ox, qint16 oy)
{
    using namespace shape;
    const Mapping m{tpp, sx, sy, ox, oy};
    const Region rounded = Region::roundRect(m.x(0), m.y(0), m.x(kBaseRight), m.y(kBaseBottom),
                                             m.w(kBaseCorner), m.h(kBaseCorner));
    const Region hollow = Region::ellipse(m.x(0), m.y(kHollowTop), m.x(kHollowRight), m.y(kHollowBottom));
    workRgn = rounded.subtracted(hollow);
    return workRgn;
}

Region BuildPanelShape(TwipsPerPixel tpp, Region &workRgn, const Region &base, float sx, float sy, qint16 ox,
                       qint16 oy)
{
    using namespace shape;
    const Mapping m{tpp, sx, sy, ox, oy};
    const Region panel = Region::roundRect(m.x(kPanelLeft), m.y(kPanelTop), m.x(kPanelRight),
                                           m.y(kPanelBottom), m.w(kPanelCorner), m.h(kPanelCorner));
    workRgn = base.united(panel);
    return workRgn;
}

void shapeWindow(Mainwin &form)
{
    form.keepBaseRgn(BuildBaseShape(form.twipsPerPixel(), form.workRgn(), 1, 1, 0, 0));
    SetWindowRgn(form, *form.baseRgn());
    QWidget *seam = form.ui().seamCover;
    const Region seamShape =
        BuildBaseShape(form.twipsPerPixel(), form.workRgn(), 1, 1, qint16(-seam->x()), qint16(-seam->y()));
    SetWindowRgn(*seam, seamShape);
}

void releaseBaseShape(Mainwin &form)
{
    form.releaseBaseRgn();
}

} // namespace vx
