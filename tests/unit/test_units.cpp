#include "Events.h"
#include "Fakes.h"
#include "RuntimeError.h"
#include "Units.h"

#include <gtest/gtest.h>

using namespace vx;

TEST(Units, RoundsHalvesToTheEvenNeighbour)
{
    const struct {
        double value;
        int expected;
    } cases[] = {{0.5, 0},   {1.5, 2},      {2.5, 2},    {42.5, 42}, {-0.5, 0},
                 {-1.5, -2}, {391.25, 391}, {2.4999, 2}, {-2.6, -3}, {170.25, 170}};
    for (const auto &c : cases)
        EXPECT_EQ(roundHalfEven(c.value), c.expected) << c.value;
}

TEST(Units, TwipsBecomePixelsAtTheScreensResolution)
{
    const struct {
        double twips, tpp;
        int pixels;
    } cases[] = {{4680, 15, 312}, {5940, 15, 396}, {110, 15, 7}, {130, 15, 9},  {580, 15, 39},
                 {4680, 12, 390}, {5940, 12, 495}, {30, 12, 2},  {150, 12, 12}, {1695, 12, 141}};
    for (const auto &c : cases)
        EXPECT_EQ(twipsToPixels(c.twips, c.tpp), c.pixels) << c.twips << " at " << c.tpp;
}

TEST(Units, ColoursAreWrittenBlueGreenRed)
{
    EXPECT_EQ(colourFromBgr(0x0000C0), QColor(192, 0, 0));
    EXPECT_EQ(colourFromBgr(0xFF0000), QColor(0, 0, 255));
    EXPECT_EQ(colourFromBgr(0x282C2D), QColor(0x2D, 0x2C, 0x28));
    EXPECT_EQ(colourFromBgr(0xC0FFFF), QColor(255, 255, 192));
    EXPECT_EQ(bgrFromColour(QColor(0x2D, 0x2C, 0x28)), 0x282C2Du);
}

TEST(Errors, CarryTheRuntimesNumberTextAndSubject)
{
    const struct {
        Err err;
        int number;
        const char *text;
    } cases[] = {{Err::InvalidCall, 5, "Invalid procedure call or argument"},
                 {Err::CantPerform, 17, "Can't perform requested operation"},
                 {Err::BadFileName, 52, "Bad file name or number"},
                 {Err::FileNotFound, 53, "File not found"},
                 {Err::DiskNotReady, 71, "Disk not ready"},
                 {Err::PathFileAccess, 75, "Path/File access error"},
                 {Err::PathNotFound, 76, "Path not found"}};
    for (const auto &c : cases) {
        const RuntimeError error(c.err, QStringLiteral("C:\\unreal\\maps"));
        EXPECT_EQ(error.number(), c.number);
        EXPECT_EQ(error.text(), QString::fromUtf8(c.text));
        EXPECT_TRUE(error.message().contains(QString::number(c.number)));
        EXPECT_TRUE(error.message().contains(QString::fromUtf8(c.text)));
        EXPECT_TRUE(error.message().contains(QStringLiteral("C:\\unreal\\maps")));
    }
}

TEST(Errors, AnErrorAtTheTopOfAnEventIsShownAndTheProgramGoesOn)
{
    test::FakeDialogs dialogs;
    EXPECT_NO_THROW(
        runEvent(dialogs, [] { throw RuntimeError(Err::PathNotFound, QStringLiteral("C:\\unreal\\maps")); }));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Vantorix Pro"));
    EXPECT_TRUE(dialogs.shown[0].prompt.contains(QStringLiteral("76")));
    EXPECT_TRUE(dialogs.shown[0].prompt.contains(QStringLiteral("Path not found")));
    EXPECT_TRUE(dialogs.shown[0].prompt.contains(QStringLiteral("C:\\unreal\\maps")));
}

TEST(Errors, ResumeNextSkipsOnlyTheFailingStatement)
{
    QStringList ran;
    resumeNext([&] {
        ran << QStringLiteral("a");
        throw RuntimeError(Err::BadFileName);
    });
    resumeNext([&] { ran << QStringLiteral("b"); });
    EXPECT_EQ(ran, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}
