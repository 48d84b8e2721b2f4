// The map library on the real display: opened from the classic window with Ctrl+L and from the
// command line, filtered, sorted and previewed, and starting the stand-in game on a map.
#include "GameTree.h"
#include "MapPackageWriter.h"
#include "Places.h"
#include "ProgramTest.h"
#include "StandIn.h"

#include <QImage>
#include <QSettings>

using namespace std::chrono_literals;
using namespace vx::test;
using namespace vx::test::places;

namespace {

const QString kLibraryTitle = QStringLiteral("Map Library - Vantorix Pro");

QByteArray mapPackage(const char *title, std::optional<QRgb> screenshot = {})
{
    MapPlan plan;
    plan.title = QByteArray(title);
    plan.author = QByteArray("Tester");
    if (screenshot) {
        P8Picture picture;
        picture.width = 64;
        picture.height = 64;
        picture.pixels = QByteArray(64 * 64, '\0');
        picture.palette = {*screenshot};
        plan.screenshot = picture;
    }
    return writeMapPackage(plan).bytes;
}

bool nearColour(QRgb pixel, QRgb wanted, int tolerance)
{
    return std::abs(qRed(pixel) - qRed(wanted)) <= tolerance &&
           std::abs(qGreen(pixel) - qGreen(wanted)) <= tolerance &&
           std::abs(qBlue(pixel) - qBlue(wanted)) <= tolerance;
}

class LibraryE2e : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (IsSkipped())
            return;
        log = recordStandIns();
        GameTree tree(sandbox.root());
        tree.nativeTournament(QStringLiteral("games/UT"), standardPackagePaths()
                                                              << QStringLiteral("../MyMaps/*.unr"));
        exe = tree.standIn(QStringLiteral("games/UT/System64/ut-bin-amd64"));
        tree.file(QStringLiteral("games/UT/System/Engine.u"), writeMapPackage(MapPlan{}).bytes);
        tree.file(QStringLiteral("games/UT/Maps/DM-Alpha.unr"), mapPackage("Zulu Arena"));
        tree.file(QStringLiteral("games/UT/Maps/CTF-Cafe.unr"), mapPackage("Alpha Flags", qRgb(255, 0, 0)));
        tree.file(QStringLiteral("games/UT/Maps/DM-Beta.unr"), mapPackage("Middle Ground"));
        tree.file(QStringLiteral("games/UT/MyMaps/SCR-Extra.unr"), mapPackage("Extra"));
        writeSettings("EXEUT=" + exe.toUtf8() + "\n");
    }

    QList<StandInStart> waitForStarts(int count)
    {
        QList<StandInStart> starts;
        X11Probe::waitUntil([&] { return (starts = readStandInLog(log)).size() >= count; }, 10s);
        return starts;
    }

    // The selected row of the library, found by the selection's colour: the first band of rows
    // where most of a line is that colour.
    std::optional<QRect> selectedRow(unsigned long library)
    {
        const QRect area = probe.geometry(library);
        const QImage image = probe.rootImage(area);
        const QRgb highlight = qRgb(48, 140, 198);
        int top = -1, bottom = -1, left = image.width(), right = -1;
        for (int y = 0; y < image.height(); ++y) {
            int count = 0;
            for (int x = 0; x < image.width(); ++x) {
                if (nearColour(image.pixel(x, y), highlight, 24)) {
                    ++count;
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
            if (count > image.width() / 4) {
                if (top < 0)
                    top = y;
                bottom = y;
            } else if (top >= 0) {
                break;
            }
        }
        if (top < 0)
            return std::nullopt;
        return QRect(QPoint(left, top), QPoint(right, bottom)).translated(area.topLeft());
    }

    // Drags the classic window by its title band, as a player would.
    void dragBy(QPoint grip, QSize by)
    {
        probe.movePointer(origin + grip + QPoint(-3, 2));
        sleepFor(50ms);
        probe.movePointer(origin + grip);
        sleepFor(50ms);
        probe.pressButton(true);
        for (int step = 1; step <= 10; ++step) {
            sleepFor(30ms);
            probe.movePointer(origin + grip + QPoint(by.width() * step / 10, by.height() * step / 10));
        }
        sleepFor(100ms);
        probe.pressButton(false);
        const QPoint wanted = origin + QPoint(by.width(), by.height());
        ASSERT_TRUE(X11Probe::waitUntil([&] { return windowOrigin(window) == wanted; }, 5s));
        origin = wanted;
    }

    int redPixels(unsigned long library)
    {
        const QImage image = probe.rootImage(probe.geometry(library));
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                count += nearColour(image.pixel(x, y), qRgb(255, 0, 0), 8) ? 1 : 0;
        }
        return count;
    }

    QString log;
    QString exe;
};

} // namespace

TEST_F(LibraryE2e, CtrlLOpensItAndItFiltersSortsPreviewsAndStartsTheGame)
{
    launch();
    click(kOptions);
    ASSERT_TRUE(X11Probe::waitUntil(
        [&] { return probe.shapeExtents(window) == std::optional<QRect>(QRect(0, 0, 313, 196)); }, 10s));
    click(kTournamentMaps); // the Tournament is the active game, in both windows
    // The classic window stays above the others: out of the library's way in the lower right.
    dragBy(kTitle, probe.screenSize() - QSize(320, 200) - QSize(origin.x(), origin.y()));
    click(kTitle);
    probe.key("l", true);
    const std::optional<unsigned long> library = probe.waitForWindow(kLibraryTitle, 10s);
    ASSERT_TRUE(library.has_value());
    // A normal window: decorated by the window manager, not above the others.
    EXPECT_FALSE(probe.netWmState(*library).contains("_NET_WM_STATE_ABOVE"));
    EXPECT_NE(probe.motifDecorations(*library), std::optional<long>(0));
    sleepFor(500ms); // the table's details are read by then

    // The filter, then Down into the table and Enter.
    probe.key("f", true);
    probe.typeText(QStringLiteral("cafe"));
    probe.key("Down");
    std::optional<QRect> row;
    ASSERT_TRUE(X11Probe::waitUntil([&] { return (row = selectedRow(*library)).has_value(); }, 5s));
    // The preview shows the chosen map's screenshot at its own size.
    EXPECT_TRUE(X11Probe::waitUntil([&] { return redPixels(*library) >= 64 * 64 * 3 / 4; }, 5s));
    probe.key("Return");
    QList<StandInStart> starts = waitForStarts(1);
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts[0].arguments, (QStringList{exe, QStringLiteral("CTF-Cafe.unr")}));

    // A double click on the row starts it too.
    probe.click(row->center(), 2);
    starts = waitForStarts(2);
    ASSERT_EQ(starts.size(), 2);
    EXPECT_EQ(starts[1].arguments, (QStringList{exe, QStringLiteral("CTF-Cafe.unr")}));

    // The filter emptied, a click on the File header turns the order over: the first row is the
    // last name.
    const QPoint fileHeader(row->left() + 20, row->top() - row->height() / 2 - 2);
    probe.key("f", true);
    probe.key("BackSpace");
    probe.click(fileHeader);
    probe.key("Down");
    probe.key("Home", true);
    probe.key("Return");
    starts = waitForStarts(3);
    ASSERT_EQ(starts.size(), 3);
    EXPECT_EQ(starts[2].arguments, (QStringList{exe, QStringLiteral("SCR-Extra.unr")}));

    // Closed, it keeps its place and columns for the next time.
    probe.requestClose(*library);
    ASSERT_TRUE(probe.waitForNoWindow(kLibraryTitle, 10s));
    program->terminate();
    expectCleanExit(*program);
    QSettings ini(iniFile(), QSettings::IniFormat);
    EXPECT_FALSE(ini.value(QStringLiteral("Settings/LibraryLayout")).toString().isEmpty());
}

TEST_F(LibraryE2e, TheCommandLineOpensItAndASecondStartHandsItToTheFirst)
{
    launch({QStringLiteral("--library")});
    ASSERT_TRUE(probe.waitForWindow(kLibraryTitle, 10s).has_value());
    probe.requestClose(*probe.waitForWindow(kLibraryTitle, 1s));
    ASSERT_TRUE(probe.waitForNoWindow(kLibraryTitle, 10s));

    QProcess &second = start(QString(), {QStringLiteral("--library")});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(probe.waitForWindow(kLibraryTitle, 10s).has_value());
    EXPECT_EQ(probe.countWindows(QStringLiteral("Vantorix Pro")), 1);
    program->terminate();
    expectCleanExit(*program);
}
