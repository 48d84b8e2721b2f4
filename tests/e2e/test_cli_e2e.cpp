// The program's options and its behaviour without a display or without a window manager.
#include "ProgramRun.h"
#include "Sandbox.h"
#include "X11Probe.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vx::test;

namespace {

using Outcome = ProgramOutcome;

Outcome run(const Sandbox &sandbox, const QStringList &arguments, const QString &display = {})
{
    return runProgramToEnd(sandbox, arguments, display);
}

} // namespace

TEST(CommandLine, HelpVersionAndBadOptions)
{
    Sandbox sandbox;
    const Outcome help = run(sandbox, {QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("--screenshot"));
    const Outcome version = run(sandbox, {QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith("Vantorix Pro ")) << version.out.constData();
    const Outcome bad = run(sandbox, {QStringLiteral("--frobnicate")});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.err.contains("unknown option"));
}

TEST(CommandLine, WithoutADisplayItSaysSoAndFails)
{
    Sandbox sandbox;
    const Outcome result = run(sandbox, {});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains("no X display")) << result.err.constData();
    EXPECT_TRUE(emptyFolder(sandbox.configHome()));
}

TEST(CommandLine, ADisplayNoServerAnswersEndsTheStartWithOneLine)
{
    const QString display = unansweredDisplay();
    ASSERT_FALSE(display.isEmpty());
    Sandbox sandbox;
    for (const QStringList &arguments :
         {QStringList{}, QStringList{QStringLiteral("--screenshot"), sandbox.root() + QStringLiteral("/s.png")}}) {
        const Outcome result = run(sandbox, arguments, display);
        EXPECT_EQ(result.exitCode, 1) << arguments.join(u' ').toStdString(); // not Qt's abort
        // Qt's own warnings about the display are not passed on.
        EXPECT_EQ(result.err, "vantorix: cannot open the X display \"" + display.toLatin1() + "\".\n");
    }
    EXPECT_TRUE(emptyFolder(sandbox.configHome()));
    EXPECT_TRUE(emptyFolder(sandbox.runtimeDir()));
}

TEST(CommandLine, AScreenshotNeedsNoDisplayAndTouchesNothing)
{
    Sandbox sandbox;
    const QString file = sandbox.root() + QStringLiteral("/shot.png");
    const Outcome result = run(sandbox, {QStringLiteral("--screenshot"), file});
    ASSERT_EQ(result.exitCode, 0) << result.err.constData();
    const QImage shot(file);
    EXPECT_EQ(shot.size(), QSize(312, 396));
    // The copper band at the top and the grey panel below it.
    EXPECT_GT(shot.pixelColor(150, 8).red(), shot.pixelColor(150, 8).blue() + 60);
    EXPECT_EQ(shot.pixelColor(8, 60), QColor(192, 192, 192));
    EXPECT_TRUE(emptyFolder(sandbox.configHome()));
    EXPECT_TRUE(emptyFolder(sandbox.runtimeDir()));

    const Outcome unwritable =
        run(sandbox, {QStringLiteral("--screenshot"), QStringLiteral("/proc/none/shot.png")});
    EXPECT_EQ(unwritable.exitCode, 1);
}

TEST(NoWindowManager, TheWindowStillComesUpAndATerminateSaves)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"),
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp")});
    ASSERT_TRUE(xvfb.waitForReadyRead(10000));
    const QString display = QLatin1Char(':') + QString::fromLatin1(xvfb.readLine().trimmed());
    {
        X11Probe probe(display);
        ASSERT_TRUE(probe.valid());
        Sandbox sandbox;
        writeFile(sandbox.configHome() + QStringLiteral("/VantorixPro/VantorixPro.ini"),
                  "[Settings]\nWPL=Yes\n");
        QProcess program;
        QProcessEnvironment env = sandbox.environment();
        env.insert(QStringLiteral("DISPLAY"), display);
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(VXP_BINARY), {});
        const auto window = probe.waitForWindow(QStringLiteral("Vantorix Pro"), 15s);
        ASSERT_TRUE(window.has_value());
        EXPECT_EQ(probe.geometry(*window), QRect(244, 102, 312, 396));
        // With no window manager to move it, the window follows the pressed title itself.
        probe.movePointer(QPoint(244 + 150, 102 + 10));
        probe.pressButton(true);
        for (int step = 1; step <= 5; ++step) {
            sleepFor(30ms);
            probe.movePointer(QPoint(244 + 150 + 6 * step, 102 + 10 + 4 * step));
        }
        probe.pressButton(false);
        EXPECT_TRUE(
            X11Probe::waitUntil([&] { return probe.geometry(*window).topLeft() == QPoint(274, 122); }, 5s))
            << probe.geometry(*window).x() << "," << probe.geometry(*window).y();
        program.terminate();
        ASSERT_TRUE(program.waitForFinished(15000));
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_TRUE(readFile(sandbox.configHome() + QStringLiteral("/VantorixPro/VantorixPro.ini"))
                        .contains("EXEU="));
    }
    xvfb.terminate();
    xvfb.waitForFinished(5000);
}
