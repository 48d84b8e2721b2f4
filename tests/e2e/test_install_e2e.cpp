// Installing through the real window on the private display: files dropped onto it as a file
// manager drops them (XDND), and files a second start hands over to the running program.
#include "GameTree.h"
#include "MapPackageWriter.h"
#include "Places.h"
#include "ProgramTest.h"
#include "X11Drop.h"

#include <QFileInfo>

using namespace std::chrono_literals;
using namespace vx::test;
using namespace vx::test::places;

namespace {

class InstallE2e : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (IsSkipped())
            return;
        GameTree tree(sandbox.root());
        tree.nativeTournament(QStringLiteral("games/UT"), standardPackagePaths());
        const QString exe = tree.standIn(QStringLiteral("games/UT/System64/ut-bin-amd64"));
        tree.file(QStringLiteral("games/UT/System/Engine.u"), writeMapPackage(MapPlan{}).bytes);
        writeSettings("EXEUT=" + exe.toUtf8() + "\n");
        maps = sandbox.root() + QStringLiteral("/games/UT/Maps/");
    }

    // The Tournament made the active game through the window's own labels.
    void chooseTournament()
    {
        click(kOptions);
        ASSERT_TRUE(X11Probe::waitUntil(
            [&] { return probe.shapeExtents(window) == std::optional<QRect>(QRect(0, 0, 313, 196)); }, 10s));
        click(kTournamentMaps);
    }

    QString download(const QString &name, const QByteArray &bytes) const
    {
        const QString path = sandbox.root() + QStringLiteral("/Downloads/") + name;
        writeFile(path, bytes);
        return path;
    }

    // The summary box: its title is the program's, and it closes as the user closes it.
    void closeSummary()
    {
        const std::optional<unsigned long> box = messageBoxBeside(window);
        ASSERT_TRUE(box.has_value()) << "no summary";
        probe.requestClose(*box);
        EXPECT_TRUE(probe.waitUntil([&] { return probe.countWindows(QStringLiteral("Vantorix Pro")) == 1; }, 5s));
    }

    QString maps;
};

TEST_F(InstallE2e, FilesDroppedOntoTheWindowAreInstalledIntoTheActiveGame)
{
    const QString first = download(QStringLiteral("DM-Dropped.unr"), titledMap("Dropped"));
    const QString second = download(QStringLiteral("CTF-Also Dropped.unr"), titledMap("Also"));
    launch();
    chooseTournament();

    const DropResult dropped = dropFiles(probe.display(), window, {first, second}, origin + QPoint(150, 100));
    EXPECT_TRUE(dropped.accepted) << dropped.error.toStdString();
    EXPECT_TRUE(dropped.requested.contains(QStringLiteral("text/uri-list")));
    EXPECT_TRUE(probe.waitUntil([&] { return QFileInfo::exists(maps + QStringLiteral("CTF-Also Dropped.unr")); }, 10s));
    EXPECT_EQ(readFile(maps + QStringLiteral("DM-Dropped.unr")), readFile(first));
    closeSummary();

    // What is no file is not taken.
    const DropResult nothing = dropFiles(probe.display(), window, {}, origin + QPoint(150, 100));
    EXPECT_FALSE(nothing.accepted);
    program->terminate();
    expectCleanExit(*program);
}

TEST_F(InstallE2e, ASecondStartHandsItsFilesToTheRunningProgram)
{
    const QString map = download(QStringLiteral("DM-Handed.unr"), titledMap("Handed Over"));
    launch();
    chooseTournament();

    QProcess &second = start(QString(), {map});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(probe.waitUntil([&] { return QFileInfo::exists(maps + QStringLiteral("DM-Handed.unr")); }, 10s));
    closeSummary();
    EXPECT_EQ(probe.countWindows(QStringLiteral("Vantorix Pro")), 1) << "one program, one window";
    program->terminate();
    expectCleanExit(*program);
}

} // namespace
