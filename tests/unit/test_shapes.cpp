#include "Artwork.h"
#include "Fakes.h"
#include "FormAccess.h"
#include "Mainwin.h"
#include "Shapes.h"

#include <QResource>

#include <gtest/gtest.h>

using namespace vx;

TEST(ShapeMapping, DesignPixelsFollowTheScreenWithHalvesToEven)
{
    const struct {
        double value;
        int at15, at12;
    } coordinates[] = {{313, 313, 391}, {161, 161, 201}, {137, 137, 171}, {184, 184, 230},
                       {312, 312, 390}, {12, 12, 15},    {200, 200, 250}, {120, 120, 150}};
    for (const auto &c : coordinates) {
        EXPECT_EQ(mapCoordinate(c.value, 1, 15, 0), c.at15) << c.value;
        EXPECT_EQ(mapCoordinate(c.value, 1, 12, 0), c.at12) << c.value;
    }
    EXPECT_EQ(mapLength(32, 1, 12), 40);
    EXPECT_EQ(mapLength(34, 1, 12), 42); // 42.5 goes to the even 42
    EXPECT_EQ(mapLength(34, 1, 15), 34);
    EXPECT_EQ(mapCoordinate(0, 1, 15, -8), -8);
    EXPECT_EQ(mapCoordinate(137, 1, 15, -84), 53);
}

namespace {

class Shapes : public ::testing::Test {
protected:
    test::FakeScreen screen;
};

} // namespace

TEST_F(Shapes, TheBaseShapeIsARoundedPanelHollowedByAnArc)
{
    Mainwin form(screen);
    const Region base = BuildBaseShape(form.twipsPerPixel(), form.workRgn(), 1, 1, 0, 0);
    // Within the design box 313 x 161; the arc meets the rounded corners a few rows above its
    // bottom, so the lowest rows hold no pixels.
    EXPECT_EQ(Region::roundRect(0, 0, 313, 161, 32, 32).boundingRect(), QRect(0, 0, 313, 161));
    EXPECT_EQ(base.boundingRect(), QRect(0, 0, 313, 156));
    EXPECT_EQ(form.workRgn(), base);
    const struct {
        QPoint at;
        bool inside;
    } points[] = {
        {{0, 0}, false},     {{11, 0}, false},    {{12, 0}, true},     {{16, 16}, true},
        {{312, 16}, true},   {{312, 0}, false},   {{313, 50}, false},  {{156, 100}, true},
        {{156, 136}, true},  {{156, 137}, false}, {{156, 150}, false}, {{5, 150}, true},
        {{307, 150}, true},  {{0, 160}, false},   {{312, 160}, false}, {{156, 161}, false},
        {{156, 300}, false}, {{124, 137}, false}, {{123, 137}, true},  {{188, 137}, true},
    };
    for (const auto &p : points)
        EXPECT_EQ(base.contains(p.at), p.inside) << p.at.x() << "," << p.at.y();
}

TEST_F(Shapes, AtTwelveTwipsPerPixelTheShapeScalesByAQuarter)
{
    screen.tppX = screen.tppY = 12;
    Mainwin form(screen);
    const Region base = BuildBaseShape(form.twipsPerPixel(), form.workRgn(), 1, 1, 0, 0);
    EXPECT_EQ(base.boundingRect().width(), 391);
    EXPECT_LE(base.boundingRect().bottom(), 200);
    EXPECT_FALSE(base.contains({195, 171}));
    EXPECT_TRUE(base.contains({195, 170}));
    const Region open = BuildPanelShape(form.twipsPerPixel(), form.workRgn(), base, 1, 1, 0, -4);
    EXPECT_EQ(open.boundingRect(), QRect(0, 0, 391, 246)); // the panel from 150 - 5 to 250 - 5
}

TEST_F(Shapes, ThePanelShapeAddsTheDropPanelWithoutChangingTheBase)
{
    Mainwin form(screen);
    const Region base = BuildBaseShape(form.twipsPerPixel(), form.workRgn(), 1, 1, 0, 0);
    const Region copy = base;
    const Region open = BuildPanelShape(form.twipsPerPixel(), form.workRgn(), base, 1, 1, 0, -4);
    EXPECT_EQ(base, copy);
    EXPECT_EQ(form.workRgn(), open);
    EXPECT_EQ(open.boundingRect(), QRect(0, 0, 313, 196));
    EXPECT_TRUE(open.contains({156, 150}));
    EXPECT_TRUE(open.contains({156, 195}));
    EXPECT_FALSE(open.contains({156, 196}));
    EXPECT_FALSE(open.contains({12, 195})); // a rounded corner
    EXPECT_FALSE(open.contains({5, 170}));
    // Closed, the panel lies inside the base shape.
    EXPECT_EQ(BuildPanelShape(form.twipsPerPixel(), form.workRgn(), base, 1, 1, 0, -64),
              base.united(Region::roundRect(12, 56, 300, 136, 34, 34)));
    EXPECT_EQ(BuildPanelShape(form.twipsPerPixel(), form.workRgn(), base, 1, 1, 0, -64).boundingRect(),
              base.boundingRect());
}

TEST_F(Shapes, StartUpShapesTheWindowAndTheSeamCoverInItsOwnCoordinates)
{
    Mainwin form(screen);
    shapeWindow(form);
    ASSERT_TRUE(form.baseRgn().has_value());
    EXPECT_EQ(form.mask(), form.baseRgn()->qRegion());
    QWidget *seam = test::controlNamed<QWidget>(form, "DropBitHider");
    EXPECT_EQ(seam->mask(), form.baseRgn()->translated(-8, -84).qRegion());
    EXPECT_EQ(form.workRgn(), form.baseRgn()->translated(-8, -84)); // the last shape built
    releaseBaseShape(form);
    EXPECT_FALSE(form.baseRgn().has_value());
}

TEST(Artwork, TheOutlineIsBevelledWithinTheWindowOnBothSides)
{
    const QImage background = artwork::background();
    const int right = 312 - 1; // the window's last column
    for (const int row : {40, 80, 120}) {
        for (int ring = 0; ring < 4; ++ring) {
            EXPECT_EQ(qGray(background.pixel(ring, row)), artwork::kBevelGreys[ring])
                << row << " left " << ring;
            EXPECT_EQ(qGray(background.pixel(right - ring, row)), artwork::kBevelGreys[ring])
                << row << " right " << ring;
        }
        EXPECT_EQ(qGray(background.pixel(4, row)), artwork::kPanelGrey);
        EXPECT_EQ(qGray(background.pixel(right - 4, row)), artwork::kPanelGrey);
    }
}

TEST(Artwork, ThePicturesCarriedInTheProgramAreTheOnesTheArtworkDraws)
{
    using namespace artwork;
    const auto pictures = carriedPictures();
    for (const auto &[name, drawn] : pictures) {
        const QResource resource(QStringLiteral(":/vantorix/skin/%1.rgb32").arg(QLatin1String(name)));
        ASSERT_TRUE(resource.isValid()) << name;
        EXPECT_EQ(resource.compressionAlgorithm(), QResource::NoCompression) << name;
        const QImage carried = fromRawPicture(QByteArrayView(resource.data(), resource.size()));
        ASSERT_FALSE(carried.isNull()) << name;
        EXPECT_EQ(carried.convertToFormat(QImage::Format_RGB32), drawn.convertToFormat(QImage::Format_RGB32))
            << name;
    }
    test::FakeScreen screen;
    Mainwin form(screen);
    EXPECT_EQ(form.ui().seamCover->picture(), seam().convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(form.ui().dropPanel->picture(), panel().convertToFormat(QImage::Format_RGB32));
    EXPECT_FALSE(form.windowIcon().isNull());
    EXPECT_EQ(form.windowIcon().availableSizes().size(), 3);
    // Damaged bytes give no picture, and the window would draw its own.
    for (const QByteArray &damaged : {QByteArray(), QByteArray(8, '\0'), rawPicture(seam()).chopped(1),
                                      QByteArray("\xff\xff\xff\xff\x01\0\0\0", 8)})
        EXPECT_TRUE(fromRawPicture(damaged).isNull()) << damaged.size();
}
