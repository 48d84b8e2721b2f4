// A map's tip on the real window (offscreen): what it shows for each kind of map file, and when
// it comes and goes as the pointer and the keyboard move over the list.
#include "ClassicWindow.h"
#include "FormAccess.h"
#include "GameTree.h"
#include "MapPackageWriter.h"
#include "MapSummaryLoader.h"
#include "MapTips.h"
#include "Sandbox.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace vx;
using namespace std::chrono_literals;

namespace {

QString mapsFolder()
{
    return qEnvironmentVariable("WINEPREFIX") + QStringLiteral("/drive_c/Unreal/Maps/");
}

test::MapPlan plan(std::optional<QByteArray> title, std::optional<QByteArray> author,
                   std::optional<QByteArray> players, bool screenshot)
{
    test::MapPlan plan;
    plan.title = std::move(title);
    plan.author = std::move(author);
    plan.idealPlayers = std::move(players);
    if (screenshot)
        plan.screenshot = test::P8Picture::pattern(256, 256);
    return plan;
}

class MapTipsTest : public ::testing::Test {
public: // the table of moves below acts on the fixture
    static void SetUpTestSuite()
    {
        const QString prefix = test::defaultWinePrefix();
        test::writeFile(prefix + QStringLiteral("/drive_c/Unreal/System/Unreal.exe"), "MZ");
        // Every map needs the engine; a game without it would lack it in every tip.
        test::writeFile(prefix + QStringLiteral("/drive_c/Unreal/System/Engine.u"),
                        test::writeMapPackage(test::MapPlan{}).bytes);
        const auto write = [](const char *name, const test::MapPlan &plan) {
            test::writeFile(mapsFolder() + QString::fromLatin1(name), test::writeMapPackage(plan).bytes);
        };
        write("DM-All.unr", plan("Facing Worlds", "Cedric", "4-10", true));
        write("DM-Bare.unr", plan({}, {}, {}, false));
        write("DM-Title.unr", plan("Only a Title ", {}, {}, false));
        write("DM-Picture.unr", plan({}, {}, {}, true));
        write("DM-Untitled.unr", plan("Untitled", {}, {}, false));
        write("DM-UntitledBy.unr", plan("Untitled", "Cedric", {}, false));
        test::writeFile(mapsFolder() + QStringLiteral("DM-Text.unr"), "not a map at all");
        test::MapPlan lacking = plan("Lacking", {}, {}, false);
        for (const char *need : {"SkyCity", "FaceTex", "Botpack", "Extra", "Engine"})
            lacking.imports.append(test::packageImport(need));
        write("DM-Lacks.unr", lacking);
        test::MapPlan lackingOne = plan({}, {}, {}, false);
        lackingOne.imports.append(test::packageImport("Botpack"));
        write("DM-LacksOne.unr", lackingOne);
    }

    void SetUp() override
    {
        form->show();
        QTest::mouseClick(test::labelNumber(*form, 6), Qt::LeftButton); // Unreal DeathMatch
        ASSERT_GT(list().count(), 0);
    }

    FileListBox &list() { return *form->ui().mapList; }
    PictureTip *tip() { return form->findChild<PictureTip *>(); }
    bool tipShown() { return tip() && tip()->isVisible(); }

    // What the desktop sends when the pointer rests on a map name.
    void restOn(const QString &name)
    {
        const int row = list().rowOf(name);
        ASSERT_GE(row, 0) << name.toStdString();
        list().scrollTo(list().model()->index(row, 0));
        const QPoint at = list().rowRect(row).center();
        QHelpEvent event(QEvent::ToolTip, at, list().viewport()->mapToGlobal(at));
        QApplication::sendEvent(list().viewport(), &event);
    }

    // Waits for the reader to answer the latest rest, shown or not.
    void settle()
    {
        QSignalSpy done(form->findChild<MapSummaryLoader *>(), &MapSummaryLoader::ready);
        done.wait(2000);
        QTest::qWait(20);
    }

    test::ClassicWindow window;
    test::FakeServices &fake = window.fake;
    std::unique_ptr<Mainwin> &form = window.form;
};

} // namespace

TEST(MapTipContent, EachLineOnlyWhenTheMapHasIt)
{
    MapSummary full;
    full.title = QStringLiteral("Facing Worlds");
    full.author = QStringLiteral("Cedric 'Inoxx' Fiorentino");
    full.idealPlayers = QStringLiteral("4-10 ");
    full.screenshot = QImage(256, 256, QImage::Format_RGB32);
    const TipContent all = mapTipContent(full);
    EXPECT_EQ(all.heading, QStringLiteral("Facing Worlds"));
    EXPECT_EQ(all.lines, (QStringList{QStringLiteral("by Cedric 'Inoxx' Fiorentino"),
                                      QStringLiteral("Ideal players: 4-10 ")}));
    EXPECT_EQ(all.picture.size(), QSize(256, 256));

    MapSummary playersOnly;
    playersOnly.idealPlayers = QStringLiteral("2");
    const TipContent some = mapTipContent(playersOnly);
    EXPECT_TRUE(some.heading.isEmpty());
    EXPECT_TRUE(some.picture.isNull());
    EXPECT_EQ(some.lines, QStringList{QStringLiteral("Ideal players: 2")});

    EXPECT_TRUE(mapTipContent(MapSummary{}).isEmpty());
}

TEST_F(MapTipsTest, ShowsWhatEachMapHolds)
{
    const struct {
        const char *map;
        bool shown;
        const char *heading;
        QStringList lines;
        bool picture;
    } cases[] = {
        {"DM-All.unr",
         true,
         "Facing Worlds",
         {QStringLiteral("by Cedric"), QStringLiteral("Ideal players: 4-10")},
         true},
        {"DM-Title.unr", true, "Only a Title ", {}, false},
        {"DM-Picture.unr", true, "", {}, true},
        {"DM-Bare.unr", false, "", {}, false},
        {"DM-Text.unr", false, "", {}, false},
        // The engine's title for a map nobody named says nothing on its own.
        {"DM-Untitled.unr", false, "", {}, false},
        {"DM-UntitledBy.unr", true, "Untitled", {QStringLiteral("by Cedric")}, false},
        // What the game lacks, sorted, three named at most (Engine is there).
        {"DM-Lacks.unr",
         true,
         "Lacking",
         {QStringLiteral("Missing: Botpack, Extra, FaceTex, and 1 more")},
         false},
        {"DM-LacksOne.unr", true, "", {QStringLiteral("Missing: Botpack")}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.map);
        restOn(QString::fromLatin1(c.map));
        settle();
        ASSERT_EQ(tipShown(), c.shown);
        if (c.shown) {
            EXPECT_EQ(tip()->content().heading, QString::fromLatin1(c.heading));
            EXPECT_EQ(tip()->content().lines, c.lines);
            if (c.picture)
                EXPECT_EQ(tip()->shownPicture().size(),
                          QSize(PictureTip::kPictureSide, PictureTip::kPictureSide));
            else
                EXPECT_TRUE(tip()->shownPicture().isNull());
            // Beside the window, level with the name, over none of the window.
            const QRect row = list().globalRowRect(list().rowOf(QString::fromLatin1(c.map)));
            EXPECT_FALSE(tip()->geometry().intersects(form->frameGeometry()));
            EXPECT_EQ(tip()->geometry().top(), row.top());
        }
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(list().viewport(), &leave);
        EXPECT_FALSE(tipShown());
    }
}

TEST_F(MapTipsTest, TheTipStandsOutsideTheWindowOnTheSideWithRoom)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    restOn(QStringLiteral("DM-All.unr"));
    settle();
    ASSERT_TRUE(tipShown());
    const int tipWidth = tip()->width();
    const QRect window = form->frameGeometry();
    const struct {
        const char *where;
        int x;
        const char *side;
    } cases[] = {
        {"at the left edge", screen.left(), "right"},
        {"at the right edge", screen.right() + 1 - window.width(), "left"},
        {"with no room on either side", screen.left() + tipWidth - 1, "below"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        if (QLatin1String(c.side) == QLatin1String("below") &&
            screen.width() - (c.x - screen.left()) - window.width() >= tipWidth + 8)
            continue; // a screen wide enough to have room on the right anyway
        form->move(c.x, screen.top() + 40);
        QTest::qWait(20);
        restOn(QStringLiteral("DM-Picture.unr"));
        settle();
        restOn(QStringLiteral("DM-All.unr"));
        settle();
        ASSERT_TRUE(tipShown());
        const QRect placed = tip()->geometry();
        const QRect now = form->frameGeometry();
        EXPECT_FALSE(placed.intersects(now));
        EXPECT_TRUE(screen.contains(placed));
        if (QLatin1String(c.side) == QLatin1String("right"))
            EXPECT_GT(placed.left(), now.right());
        else if (QLatin1String(c.side) == QLatin1String("left"))
            EXPECT_LT(placed.right(), now.left());
        else
            EXPECT_TRUE(placed.top() > now.bottom() || placed.bottom() < now.top());
    }
}

TEST_F(MapTipsTest, TheScreenshotIsScaledSmoothly)
{
    restOn(QStringLiteral("DM-All.unr"));
    settle();
    ASSERT_TRUE(tipShown());
    // The writer's pattern changes colour at every pixel: a smooth half-size picture blends
    // neighbours into colours the pattern does not have, dropping every other pixel would not.
    const QImage source = test::P8Picture::pattern(256, 256).toImage();
    const QImage shown = tip()->shownPicture();
    EXPECT_EQ(shown, source.scaled(128, 128, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    EXPECT_NE(shown, source.scaled(128, 128, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

TEST_F(MapTipsTest, GoesAwayOnEveryMoveThatEndsTheRest)
{
    const struct {
        const char *name;
        std::function<void(MapTipsTest &)> act;
    } moves[] = {
        {"pointer leaves",
         [](MapTipsTest &t) {
             QEvent leave(QEvent::Leave);
             QApplication::sendEvent(t.list().viewport(), &leave);
         }},
        {"pointer on another name",
         [](MapTipsTest &t) {
             QTest::mouseMove(t.list().viewport(),
                              t.list().rowRect(t.list().rowOf(QStringLiteral("DM-Bare.unr"))).center());
         }},
        {"button press",
         [](MapTipsTest &t) {
             QTest::mousePress(t.list().viewport(), Qt::LeftButton, {},
                               t.list().rowRect(t.list().rowOf(QStringLiteral("DM-All.unr"))).center());
             QTest::mouseRelease(t.list().viewport(), Qt::LeftButton, {},
                                 t.list().rowRect(t.list().rowOf(QStringLiteral("DM-All.unr"))).center());
         }},
        {"key press", [](MapTipsTest &t) { QTest::keyClick(&t.list(), Qt::Key_Shift); }},
        {"another mode",
         [](MapTipsTest &t) { QTest::mouseClick(test::labelNumber(*t.form, 8), Qt::LeftButton); }},
        {"window hidden", [](MapTipsTest &t) { t.form->hide(); }},
    };
    for (const auto &move : moves) {
        SCOPED_TRACE(move.name);
        form->show();
        QTest::mouseClick(test::labelNumber(*form, 6), Qt::LeftButton);
        restOn(QStringLiteral("DM-All.unr"));
        settle();
        ASSERT_TRUE(tipShown());
        move.act(*this);
        EXPECT_FALSE(tipShown());
    }
}

TEST_F(MapTipsTest, AnAnswerThatComesAfterTheRestEndedShowsNothing)
{
    restOn(QStringLiteral("DM-All.unr"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(list().viewport(), &leave);
    settle();
    EXPECT_FALSE(tipShown());
}

TEST_F(MapTipsTest, TheKeyboardGetsTheTipOfTheSelectedMapAfterARest)
{
    list().setFocus();
    list().setCurrentRow(list().rowOf(QStringLiteral("DM-Bare.unr")));
    QSignalSpy rested(&list(), &FileListBox::rested);
    QTest::keyClick(&list(), Qt::Key_Up); // DM-All.unr sorts just above
    ASSERT_EQ(list().fileName(), QStringLiteral("DM-All.unr"));
    EXPECT_TRUE(rested.isEmpty()) << "not at once: the user may be going on";
    ASSERT_TRUE(rested.wait(3000));
    EXPECT_EQ(rested.first().first().toInt(), list().rowOf(QStringLiteral("DM-All.unr")));
    settle();
    EXPECT_TRUE(tipShown());
    EXPECT_EQ(tip()->content().heading, QStringLiteral("Facing Worlds"));
    // The selection, status line and details are what a click on the name gives.
    EXPECT_TRUE(form->ui().statusLine->caption().contains(QStringLiteral("DM-All.unr")));
}

TEST_F(MapTipsTest, AFileChangedSinceItsTipIsReadAgain)
{
    const QString file = mapsFolder() + QStringLiteral("DM-Change.unr");
    test::writeFile(file, test::writeMapPackage(plan("Before", {}, {}, false)).bytes);
    QTest::mouseClick(test::labelNumber(*form, 6), Qt::LeftButton);
    restOn(QStringLiteral("DM-Change.unr"));
    settle();
    ASSERT_TRUE(tipShown());
    EXPECT_EQ(tip()->content().heading, QStringLiteral("Before"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(list().viewport(), &leave);

    test::writeFile(file, test::writeMapPackage(plan("After the change", {}, {}, false)).bytes);
    restOn(QStringLiteral("DM-Change.unr"));
    settle();
    ASSERT_TRUE(tipShown());
    EXPECT_EQ(tip()->content().heading, QStringLiteral("After the change"));

    // Replaced by what is no map, or by a pipe no one writes to: no tip, and no wait for it.
    const struct {
        const char *what;
        std::function<void()> replace;
    } replacements[] = {
        {"gone", [&] { QFile::remove(file); }},
        {"text", [&] { test::writeFile(file, "text"); }},
        {"pipe", [&] { QFile::remove(file), ::mkfifo(QFile::encodeName(file).constData(), 0600); }},
    };
    for (const auto &replacement : replacements) {
        SCOPED_TRACE(replacement.what);
        QApplication::sendEvent(list().viewport(), &leave);
        replacement.replace();
        restOn(QStringLiteral("DM-Change.unr"));
        settle();
        EXPECT_FALSE(tipShown());
    }
}
