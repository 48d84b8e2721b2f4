#include "Artwork.h"

#include "Region.h"
#include "Shapes.h"

#include <QDataStream>
#include <QFont>
#include <QIODevice>
#include <QLineF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <functional>

#include <vector>

namespace vx::artwork {

namespace {

QColor grey(int level)
{
    return QColor(level, level, level);
}

// The copper band's colour for each of its 18 rows: lightest near row 8, darkest at 13-17.
QColor copperRow(int row)
{
    static const QColor rows[18] = {
        {112, 54, 22},  {140, 70, 30},   {165, 88, 40},   {186, 106, 52},  {204, 124, 66}, {219, 141, 80},
        {231, 157, 94}, {239, 170, 106}, {243, 178, 114}, {234, 163, 100}, {212, 136, 76}, {180, 104, 52},
        {146, 76, 34},  {118, 56, 22},   {104, 48, 18},   {96, 43, 16},    {90, 40, 14},   {84, 37, 13}};
    return rows[qBound(0, row, 17)];
}

// The pixels of a shape, as a window shaped by it would show them.
std::vector<bool> coverage(const Region &shape, QSize size, QPoint origin)
{
    std::vector<bool> inside(size_t(size.width() * size.height()));
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            inside[size_t(y * size.width() + x)] = shape.contains(QPoint(x, y) + origin);
    }
    return inside;
}

// Fills the inside of `shape` with panel grey and shades its edge with the four bevel greys,
// ring by ring inwards, so the bevel follows the window's outline pixel for pixel. `origin` is
// where the picture lies in the shape's coordinates; the outline is traced on a canvas with a
// margin so edges beyond the picture's own border are not mistaken for outline.
QImage bevelledPanel(QSize size, const Region &shape, QPoint origin)
{
    constexpr int margin = 8;
    const QSize canvas(size.width() + 2 * margin, size.height() + 2 * margin);
    std::vector<bool> inside = coverage(shape, canvas, origin - QPoint(margin, margin));
    std::vector<int> ring(inside.size(), 0);
    const int w = canvas.width();
    const int h = canvas.height();
    std::vector<bool> current = inside;
    for (int level = 1; level <= 4; ++level) {
        std::vector<bool> next = current;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(y * w + x);
                if (!current[i])
                    continue;
                const bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1 || !current[i - 1] ||
                                  !current[i + 1] || !current[i - size_t(w)] || !current[i + size_t(w)];
                if (edge) {
                    ring[i] = level;
                    next[i] = false;
                }
            }
        }
        current = std::move(next);
    }
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const size_t i = size_t((y + margin) * w + x + margin);
            int level = kOutsideGrey;
            if (inside[i])
                level = ring[i] ? kBevelGreys[ring[i] - 1] : kPanelGrey;
            line[x] = qRgb(level, level, level);
        }
    }
    return image;
}

// The window's outline at the standard resolution, as the window is shaped.
Region baseOutline()
{
    Region scratch;
    return BuildBaseShape(TwipsPerPixel{}, scratch, 1, 1, 0, 0);
}

// Where a panel of the window's own lies in it, in pixels of the standard screen.
QPoint designOrigin(const ControlDesign &design, int top)
{
    return QPoint(designPixels(design.at.left), top);
}

QImage bevelButton(bool pressed, const std::function<void(QPainter &, QRect)> &glyph)
{
    QImage image(kButtonSize, QImage::Format_RGB32);
    image.fill(grey(kPanelGrey));
    QPainter painter(&image);
    const QRect r = image.rect();
    const QColor light = pressed ? grey(64) : grey(255);
    const QColor dark = pressed ? grey(255) : grey(64);
    painter.setPen(pressed ? grey(0) : grey(224));
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(pressed ? grey(224) : grey(0));
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
    painter.setPen(light);
    painter.drawLine(1, 1, r.right() - 1, 1);
    painter.drawLine(1, 1, 1, r.bottom() - 1);
    painter.setPen(dark);
    painter.drawLine(1, r.bottom() - 1, r.right() - 1, r.bottom() - 1);
    painter.drawLine(r.right() - 1, 1, r.right() - 1, r.bottom() - 1);
    const QRect face = r.adjusted(3, 3, -3, -3).translated(pressed ? QPoint(1, 1) : QPoint(0, 0));
    glyph(painter, face);
    return image;
}

} // namespace

QImage background()
{
    // The outline as the window shows it with the drop panel out, cut to the window's own width:
    // the shape is a pixel wider, and a bevel ring drawn there would never be seen.
    Region scratch;
    const Region window = Region::rect(0, 0, designPixels(kMainwinWidthTwips), kBackgroundSize.height());
    const Region outline =
        BuildPanelShape(TwipsPerPixel{}, scratch, baseOutline(), 1, 1, 0, qint16(shape::kOpenOffset))
            .intersected(window);
    QImage image = bevelledPanel(kBackgroundSize, outline, QPoint(0, 0));
    // Copper over the top rows, keeping the outer two rings of the bevel so the corners stay crisp.
    const std::vector<bool> inside = coverage(outline, kBackgroundSize, QPoint(0, 0));
    for (int y = 0; y < 18; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < kBackgroundSize.width(); ++x) {
            const int level = qGray(line[x]);
            if (!inside[size_t(y * kBackgroundSize.width() + x)] || level == kBevelGreys[0] ||
                level == kBevelGreys[1])
                continue;
            line[x] = copperRow(y).rgb();
        }
    }
    // A fine dark line under the band separates it from the panel.
    QPainter painter(&image);
    painter.setPen(QColor(70, 32, 10));
    painter.drawLine(3, 17, kBackgroundSize.width() - 4, 17);
    return image;
}

QImage panel()
{
    // The drop panel's rectangle stretched over its whole travel, from where it rests behind the
    // seam to where it stands out, so every frame of a slide shows a finished panel.
    using namespace shape;
    const Region travel = Region::roundRect(kPanelLeft, kPanelTop + kClosedOffset, kPanelRight,
                                            kPanelBottom + kOpenOffset, kPanelCorner, kPanelCorner);
    return bevelledPanel(kPanelSize, travel, designOrigin(kDropPanelDesign, kPanelOpenTop));
}

QImage seam()
{
    return bevelledPanel(kSeamSize, baseOutline(),
                         designOrigin(kSeamCoverDesign, designPixels(kSeamCoverDesign.at.top)));
}

QImage minimiseButton(bool pressed)
{
    return bevelButton(pressed, [](QPainter &painter, QRect face) {
        painter.fillRect(QRect(face.left() + 1, face.bottom() - 1, face.width() - 3, 2), Qt::black);
    });
}

QImage closeButton(bool pressed)
{
    return bevelButton(pressed, [](QPainter &painter, QRect face) {
        painter.setPen(QPen(Qt::black, 1));
        const int l = face.left() + 1, t = face.top(), r = face.right() - 1, b = face.bottom();
        for (int d = 0; d < 2; ++d) {
            painter.drawLine(l + d, t, r - 1 + d, b);
            painter.drawLine(r - 1 + d, t, l + d, b);
        }
    });
}

namespace {

// The icon on its 32-unit design grid: a copper tile with a dark rim, and a grey V.
constexpr double kIconGrid = 32;
constexpr double kTileRadius = 7;
constexpr double kLetterTop = 8;
constexpr double kLetterNotch = 20;
constexpr double kLetterBottom = 26;
constexpr double kLetterOuterHalf = 9;
constexpr double kLetterInnerHalf = 4;
constexpr double kLetterFootHalf = 2;

const QColor kIconShadow(0, 0, 0, 96);
const QColor kIconBevel(255, 214, 160, 120);

// The measures of one rendering, in its own units. A pixel size has every horizontal edge and
// every line width on whole pixels and leaves out what it is too small to show; the scalable
// icon keeps the design's own measures.
struct IconMeasures {
    double size = kIconGrid;
    double radius = kTileRadius;
    double rim = 1;       // the tile's dark rim
    double bevel = 1;     // a light ring inside the rim; 0 for none
    double letterRim = 1; // the V's dark edge; 0 for none
    double shadow = 1;    // how far the V's shadow falls right and down
    double top = kLetterTop;
    double notch = kLetterNotch;
    double bottom = kLetterBottom;
    double outerHalf = kLetterOuterHalf;
    double innerHalf = kLetterInnerHalf;
    double footHalf = kLetterFootHalf;
};

IconMeasures pixelMeasures(int size)
{
    const double k = size / kIconGrid;
    const auto px = [k](double units) { return double(std::lround(units * k)); };
    const double line = std::max(1.0, px(1));
    IconMeasures m;
    m.size = size;
    m.radius = kTileRadius * k;
    m.rim = line;
    m.bevel = size >= 48 ? line : 0;
    m.letterRim = size >= 32 ? line : 0;
    m.shadow = line;
    m.top = px(kLetterTop);
    m.notch = px(kLetterNotch);
    m.bottom = px(kLetterBottom);
    // Half-widths from the centre keep the V symmetric; each arm keeps at least two pixels.
    m.innerHalf = px(kLetterInnerHalf);
    m.outerHalf = std::max(px(kLetterOuterHalf), m.innerHalf + 2);
    m.footHalf = std::max(1.0, px(kLetterFootHalf));
    return m;
}

// One filled shape of the icon, painted in order; `copper` fills with the tile's gradient.
struct IconLayer {
    QPainterPath path;
    QColor colour;
    bool copper = false;
};

QPainterPath roundedSquare(double inset, double size, double radius)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(inset, inset, size - 2 * inset, size - 2 * inset), radius - inset,
                        radius - inset);
    return path;
}

// The band between two nested shapes.
QPainterPath ring(const QPainterPath &outer, const QPainterPath &inner)
{
    QPainterPath band = outer;
    band.addPath(inner);
    band.setFillRule(Qt::OddEvenFill);
    return band;
}

// The polygon with every edge moved `distance` inwards.
QPolygonF insetPolygon(const QPolygonF &polygon, double distance)
{
    const qsizetype n = polygon.size();
    double area = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF a = polygon[i], b = polygon[(i + 1) % n];
        area += a.x() * b.y() - b.x() * a.y();
    }
    const double side = area > 0 ? 1 : -1;
    const auto shifted = [&](qsizetype i) {
        const QPointF a = polygon[i], b = polygon[(i + 1) % n];
        const QPointF d = b - a;
        const QPointF normal = QPointF(-d.y(), d.x()) * (side * distance / std::hypot(d.x(), d.y()));
        return QLineF(a + normal, b + normal);
    };
    QPolygonF result;
    for (qsizetype i = 0; i < n; ++i) {
        QPointF corner;
        shifted((i + n - 1) % n).intersects(shifted(i), &corner);
        result << corner;
    }
    return result;
}

std::vector<IconLayer> iconLayers(const IconMeasures &m)
{
    const double c = m.size / 2;
    const QPolygonF letter({QPointF(c - m.outerHalf, m.top), QPointF(c - m.innerHalf, m.top),
                            QPointF(c, m.notch), QPointF(c + m.innerHalf, m.top),
                            QPointF(c + m.outerHalf, m.top), QPointF(c + m.footHalf, m.bottom),
                            QPointF(c - m.footHalf, m.bottom)});
    const auto path = [](const QPolygonF &polygon) {
        QPainterPath p;
        p.addPolygon(polygon);
        p.closeSubpath();
        return p;
    };
    std::vector<IconLayer> layers;
    const QPainterPath tile = roundedSquare(0, m.size, m.radius);
    const QPainterPath inside = roundedSquare(m.rim, m.size, m.radius);
    layers.push_back({inside, {}, true});
    layers.push_back({ring(tile, inside), grey(kBevelGreys[0])});
    if (m.bevel > 0)
        layers.push_back({ring(inside, roundedSquare(m.rim + m.bevel, m.size, m.radius)), kIconBevel});
    layers.push_back({path(letter).translated(m.shadow, m.shadow), kIconShadow});
    if (m.letterRim > 0) {
        layers.push_back({path(letter), grey(kBevelGreys[1])});
        layers.push_back({path(insetPolygon(letter, m.letterRim)), grey(kPanelGrey)});
    } else {
        layers.push_back({path(letter), grey(kPanelGrey)});
    }
    return layers;
}

QLinearGradient iconCopper(double size)
{
    QLinearGradient copper(0, 0, 0, size);
    copper.setColorAt(0.0, copperRow(2));
    copper.setColorAt(0.45, copperRow(8));
    copper.setColorAt(1.0, copperRow(16));
    return copper;
}

QString svgNumber(double value)
{
    return QString::number(value, 'g', 6);
}

QString svgPathData(const QPainterPath &path)
{
    QString data;
    const auto point = [](const QPainterPath::Element &e) {
        return svgNumber(e.x) + QLatin1Char(' ') + svgNumber(e.y);
    };
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            if (i > 0)
                data += QStringLiteral("Z ");
            data += QStringLiteral("M") + point(e) + QLatin1Char(' ');
        } else if (e.isLineTo()) {
            data += QStringLiteral("L") + point(e) + QLatin1Char(' ');
        } else if (e.isCurveTo()) {
            data += QStringLiteral("C") + point(e) + QLatin1Char(' ') + point(path.elementAt(i + 1)) +
                    QLatin1Char(' ') + point(path.elementAt(i + 2)) + QLatin1Char(' ');
            i += 2;
        }
    }
    return data + QLatin1Char('Z');
}

} // namespace

QImage icon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const IconMeasures measures = pixelMeasures(size);
    for (const IconLayer &layer : iconLayers(measures)) {
        if (layer.copper)
            painter.fillPath(layer.path, iconCopper(measures.size));
        else
            painter.fillPath(layer.path, layer.colour);
    }
    return image;
}

QList<std::pair<const char *, QImage>> carriedPictures()
{
    return {
        {"background", background()},
        {"panel", panel()},
        {"seam", seam()},
        {"min-raised", minimiseButton(false)},
        {"min-pressed", minimiseButton(true)},
        {"close-raised", closeButton(false)},
        {"close-pressed", closeButton(true)},
        {"icon-16", icon(16)},
        {"icon-32", icon(32)},
        {"icon-48", icon(48)},
    };
}

QByteArray iconSvg()
{
    const IconMeasures measures;
    const QString size = svgNumber(measures.size);
    QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" "
                                 "viewBox=\"0 0 %1 %1\">\n")
                      .arg(size);
    svg += QStringLiteral(
               "  <defs>\n    <linearGradient id=\"copper\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" "
               "y1=\"0\" x2=\"0\" y2=\"%1\">\n")
               .arg(size);
    for (const QGradientStop &stop : iconCopper(measures.size).stops())
        svg += QStringLiteral("      <stop offset=\"%1\" stop-color=\"%2\"/>\n")
                   .arg(svgNumber(stop.first), stop.second.name(QColor::HexRgb));
    svg += QStringLiteral("    </linearGradient>\n  </defs>\n");
    for (const IconLayer &layer : iconLayers(measures)) {
        QString fill = layer.copper ? QStringLiteral("url(#copper)") : layer.colour.name(QColor::HexRgb);
        svg += QStringLiteral("  <path d=\"%1\" fill=\"%2\"").arg(svgPathData(layer.path), fill);
        if (!layer.copper && layer.colour.alpha() < 255)
            svg += QStringLiteral(" fill-opacity=\"%1\"").arg(svgNumber(layer.colour.alphaF()));
        if (layer.path.fillRule() == Qt::OddEvenFill)
            svg += QStringLiteral(" fill-rule=\"evenodd\"");
        svg += QStringLiteral("/>\n");
    }
    svg += QStringLiteral("</svg>\n");
    return svg.toUtf8();
}

QImage wallpaper(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient panelGrey(0, 0, 0, size.height());
    panelGrey.setColorAt(0.0, grey(150));
    panelGrey.setColorAt(1.0, grey(96));
    painter.fillRect(image.rect(), panelGrey);

    const int band = size.height() / 6;
    QLinearGradient copper(0, size.height() / 2 - band / 2, 0, size.height() / 2 + band / 2);
    for (int row = 0; row < 18; ++row)
        copper.setColorAt(row / 17.0, copperRow(row));
    const QRect bandRect(0, size.height() / 2 - band / 2, size.width(), band);
    painter.fillRect(bandRect, copper);
    painter.setPen(QPen(grey(kBevelGreys[0]), 2));
    painter.drawLine(bandRect.topLeft(), bandRect.topRight());
    painter.drawLine(bandRect.bottomLeft(), bandRect.bottomRight());

    QFont font(QStringLiteral("Liberation Sans"));
    font.setBold(true);
    font.setPixelSize(band / 2);
    painter.setFont(font);
    painter.setPen(grey(40));
    painter.drawText(bandRect.translated(2, 2), Qt::AlignCenter, QStringLiteral("Vantorix Pro"));
    painter.setPen(QColor(255, 255, 192));
    painter.drawText(bandRect, Qt::AlignCenter, QStringLiteral("Vantorix Pro"));
    return image;
}

QByteArray rawPicture(const QImage &picture)
{
    const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
    QByteArray raw;
    QDataStream out(&raw, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint32(pixels.width()) << quint32(pixels.height());
    for (int y = 0; y < pixels.height(); ++y)
        out.writeRawData(reinterpret_cast<const char *>(pixels.constScanLine(y)), pixels.width() * 4);
    return raw;
}

QImage fromRawPicture(QByteArrayView raw)
{
    constexpr qsizetype kHeader = 8;
    if (raw.size() < kHeader)
        return {};
    const auto word = [&](qsizetype at) { return qFromLittleEndian<quint32>(raw.data() + at); };
    const quint32 width = word(0), height = word(4);
    if (width == 0 || height == 0 || width > 4096 || height > 4096 ||
        raw.size() != kHeader + qsizetype(width) * qsizetype(height) * 4)
        return {};
    // The pixels stay where they lie; a change to the picture makes it a copy of its own.
    return QImage(reinterpret_cast<const uchar *>(raw.data() + kHeader), int(width), int(height),
                  int(width) * 4, QImage::Format_RGB32);
}

} // namespace vx::artwork
