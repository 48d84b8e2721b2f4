// The real program on the private X display under openbox, each run in a sandbox of its own.
#include "ProgramTest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vx::test;

namespace {

const QString kTitle = QStringLiteral("Vantorix Pro");

class Window : public ProgramTest {};

const QString kDefU = QStringLiteral("c:\\unreal\\system\\unreal.exe");
const QString kDefUT = QStringLiteral("c:\\unrealtournament\\system\\unrealtournament.exe");

} // namespace

TEST_F(Window, FirstRunPaintsTheWallpaperAndShowsTheFramelessWindowCentredOnTop)
{
    probe.resetRoot(Qt::red);
    start();
    const unsigned long window = mainWindow();
    const QSize screen = probe.screenSize();
    EXPECT_TRUE(X11Probe::waitUntil(
        [&] {
            return probe.geometry(window) ==
                   QRect((screen.width() - 312) / 2, (screen.height() - 396) / 2, 312, 396);
        },
        5s))
        << "geometry " << probe.geometry(window).x() << "," << probe.geometry(window).y() << " "
        << probe.geometry(window).width() << "x" << probe.geometry(window).height();
    EXPECT_TRUE(
        X11Probe::waitUntil([&] { return probe.netWmState(window).contains("_NET_WM_STATE_ABOVE"); }, 5s));
    EXPECT_TRUE(X11Probe::waitUntil(
        [&] { return probe.netWmState(window).contains("_NET_WM_STATE_SKIP_TASKBAR"); }, 5s));
    EXPECT_EQ(probe.motifDecorations(window), std::optional<long>(0));

    // The root window now shows vxp.bmp, scaled to the screen.
    const QImage picture = QImage(QStringLiteral(VXP_BINARY_DIR "/vxp.bmp"))
                               .scaled(screen, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_RGB32);
    for (const QPoint at : {QPoint(5, 5), QPoint(screen.width() / 2, 20), QPoint(20, screen.height() / 2)})
        EXPECT_EQ(probe.rootPixel(at), picture.pixelColor(at)) << at.x() << "," << at.y();

    probe.requestClose(window);
    expectCleanExit(*processes.last());
    expectSavedSettings(kDefU, kDefUT);
}

TEST_F(Window, ASecondRunLeavesTheWallpaperAloneAndATerminateSignalStillSaves)
{
    writeFile(iniFile(), "[Settings]\nEXEU=/games/unreal/System/UnrealLinux.bin\nEXEUT=\nWPL=Yes\n");
    probe.resetRoot(Qt::red);
    QProcess &program = start();
    mainWindow();
    EXPECT_EQ(probe.rootPixel(QPoint(5, 5)), QColor(Qt::red));
    program.terminate();
    expectCleanExit(program);
    expectSavedSettings(QStringLiteral("/games/unreal/System/UnrealLinux.bin"), kDefUT);
}

TEST_F(Window, AMissingPictureGivesTheStartupMessageOnce)
{
    const QString copy = sandbox.root() + QStringLiteral("/bin/vantorix");
    QDir().mkpath(sandbox.root() + QStringLiteral("/bin"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VXP_BINARY), copy));
    QProcess &first = start(copy);
    const auto message = probe.waitForWindow(QStringLiteral("Vantorix Pro Initial Startup"), 15s);
    ASSERT_TRUE(message.has_value()) << "no start-up message";
    probe.requestClose(*message);
    mainWindow();
    first.terminate();
    expectCleanExit(first);
    expectSavedSettings(kDefU, kDefUT);

    QProcess &second = start(copy);
    mainWindow();
    EXPECT_FALSE(probe.waitForWindow(QStringLiteral("Vantorix Pro Initial Startup"), 1s).has_value());
    second.terminate();
    expectCleanExit(second);
}

TEST_F(Window, ASecondInstanceBringsTheFirstBackAndEndsAtOnceWithoutSaving)
{
    writeFile(iniFile(), "[Settings]\nWPL=Yes\n");
    start();
    const unsigned long window = mainWindow();
    probe.iconify(window);
    ASSERT_TRUE(X11Probe::waitUntil([&] { return probe.wmState(window) == 3; }, 5s)) << "not iconified";

    QElapsedTimer clock;
    clock.start();
    QProcess &second = start();
    expectCleanExit(second);
    std::printf("second instance ended after %lld ms\n", static_cast<long long>(clock.elapsed()));
    EXPECT_TRUE(X11Probe::waitUntil([&] { return probe.wmState(window) == 1; }, 5s)) << "not restored";
    EXPECT_EQ(readFile(iniFile()), QByteArray("[Settings]\nWPL=Yes\n"));
}

TEST_F(Window, AKilledInstanceLeavesNoLockBehind)
{
    writeFile(iniFile(), "[Settings]\nWPL=Yes\n");
    QProcess &crashed = start();
    mainWindow();
    crashed.kill();
    crashed.waitForFinished(5000);
    ASSERT_TRUE(probe.waitForNoWindow(kTitle, 5s));
    QProcess &next = start();
    mainWindow();
    next.terminate();
    expectCleanExit(next);
}

TEST_F(Window, ADamagedSettingsFileStartsWithTheDefaultsAndIsKept)
{
    const QByteArray junk("\x00\x01\x02[Settings]\nEXEU=\xff\xfe\n", 22);
    writeFile(iniFile(), junk);
    QProcess &program = start();
    const auto message = probe.waitForWindow(QStringLiteral("Vantorix Pro Initial Startup"), 2s);
    if (message) // first run again, as far as the defaults tell; the build's picture may be found instead
        probe.requestClose(*message);
    mainWindow();
    program.terminate();
    expectCleanExit(program);
    expectSavedSettings(kDefU, kDefUT);
    const QStringList aside = QDir(sandbox.configHome() + QStringLiteral("/VantorixPro"))
                                  .entryList({QStringLiteral("VantorixPro.ini.damaged-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(sandbox.configHome() + QStringLiteral("/VantorixPro/") + aside.first()), junk);
}
