// The icons the desktop shows: drawn at each size with edges on whole pixels, and as SVG.
#include "Artwork.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace vx;

namespace {

struct IconSize {
    int size;
    int rim;        // the dark rim's width in pixels
    bool letterRim; // whether the V has a dark edge of its own
};

// The sizes the package installs: the rim and the V's edge grow with the size and whole pixels.
const IconSize kSizes[] = {{16, 1, false}, {24, 1, false}, {32, 1, true}, {48, 2, true},
                           {64, 2, true},  {128, 4, true}, {256, 8, true}};

bool isGrey(QRgb pixel, int level)
{
    return qAlpha(pixel) == 255 && qRed(pixel) == level && qGreen(pixel) == level && qBlue(pixel) == level;
}

bool isAnyGrey(QRgb pixel)
{
    return qAlpha(pixel) == 255 && qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel);
}

int countGrey(const QImage &image, int level)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += isGrey(image.pixel(x, y), level);
    return count;
}

} // namespace

TEST(Icons, EachSizeIsDrawnForItsOwnPixels)
{
    for (const IconSize &s : kSizes) {
        SCOPED_TRACE(s.size);
        const QImage icon = artwork::icon(s.size);
        ASSERT_EQ(icon.size(), QSize(s.size, s.size));
        ASSERT_TRUE(icon.hasAlphaChannel());
        const int last = s.size - 1;
        for (const QPoint corner : {QPoint(0, 0), QPoint(last, 0), QPoint(0, last), QPoint(last, last)})
            EXPECT_EQ(qAlpha(icon.pixel(corner)), 0) << "rounded corners are see-through";

        // The rim is whole rows of the darkest bevel grey, and no row of it is a blend.
        const int middle = s.size / 2;
        for (int y = 0; y < s.rim; ++y)
            EXPECT_TRUE(isGrey(icon.pixel(middle, y), artwork::kBevelGreys[0])) << "rim row " << y;
        EXPECT_FALSE(isGrey(icon.pixel(middle, s.rim), artwork::kBevelGreys[0]));
        EXPECT_EQ(qAlpha(icon.pixel(middle, s.rim)), 255);

        // The V's top edge lies on a pixel row: the row above it through the left arm is the
        // same copper as the same row at the centre, between the arms, and its first row is
        // wholly the V's colour.
        const int arm = s.size * 19 / 64;
        int top = s.rim;
        while (top < s.size / 2 && !isAnyGrey(icon.pixel(arm, top)))
            ++top;
        ASSERT_LT(top, s.size / 2) << "no V found in column " << arm;
        const int edge = s.letterRim ? artwork::kBevelGreys[1] : artwork::kPanelGrey;
        EXPECT_TRUE(isGrey(icon.pixel(arm, top), edge)) << "row " << top;
        EXPECT_EQ(icon.pixel(arm, top - 1), icon.pixel(middle, top - 1)) << "row " << top - 1;
        EXPECT_FALSE(isAnyGrey(icon.pixel(middle, top - 1)));

        EXPECT_EQ(countGrey(icon, artwork::kBevelGreys[1]) > 0, s.letterRim);
        EXPECT_GT(countGrey(icon, artwork::kPanelGrey), 0);
    }
}

TEST(Icons, TheDefaultIsTheWindowsThirtyTwoPixelIcon)
{
    EXPECT_EQ(artwork::icon(), artwork::icon(32));
}

TEST(Icons, TheScalableIconIsWellFormedSvgOnTheDesignGrid)
{
    const QByteArray svg = artwork::iconSvg();
    QXmlStreamReader xml(svg);
    int paths = 0, stops = 0;
    bool root = true;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (root) {
            EXPECT_EQ(xml.name(), QLatin1String("svg"));
            EXPECT_EQ(xml.namespaceUri(), QLatin1String("http://www.w3.org/2000/svg"));
            EXPECT_EQ(xml.attributes().value(QLatin1String("viewBox")), QLatin1String("0 0 32 32"));
            root = false;
        }
        if (xml.name() == QLatin1String("path")) {
            ++paths;
            const QString d = xml.attributes().value(QLatin1String("d")).toString();
            EXPECT_TRUE(d.startsWith(QLatin1Char('M')) && d.endsWith(QLatin1Char('Z'))) << qPrintable(d);
            EXPECT_FALSE(xml.attributes().value(QLatin1String("fill")).isEmpty());
        }
        stops += xml.name() == QLatin1String("stop");
    }
    EXPECT_FALSE(xml.hasError()) << qPrintable(xml.errorString());
    // Copper tile, rim, bevel, shadow, the V's edge and the V.
    EXPECT_EQ(paths, 6);
    EXPECT_EQ(stops, 3);
    EXPECT_TRUE(svg.contains("fill=\"#131313\"")) << "the rim's grey";
}
