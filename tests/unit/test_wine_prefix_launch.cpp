// A Windows game installed in a Wine prefix of its own runs in that prefix: the real shell and
// the real process start, with a stand-in wine that records the WINEPREFIX it was given.
#include "Fakes.h"
#include "GameSearch.h"
#include "GameTree.h"
#include "LutrisGames.h"
#include "Model.h"
#include "Paths.h"
#include "Processes.h"
#include "Sandbox.h"
#include "ServerJoin.h"
#include "Services.h"
#include "Shell.h"
#include "StandIn.h"
#include "X11Probe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vx;

namespace {

// A prefix as wine makes it, with one game in it; the game's Linux path.
QString makePrefix(const QString &prefix, const QString &game)
{
    // The folders of the prefix come first, then the game below drive_c. With
    // "Unreal/System/Unreal.exe" the returned path is the prefix followed by
    // /drive_c/Unreal/System/Unreal.exe.
    test::makeWinePrefix(prefix);
    const QString exe = prefix + QStringLiteral("/drive_c/") + game;
    test::writeFile(exe, "MZ");
    return exe;
}

class WinePrefixLaunch : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = dir.path();
        // The default prefix is the one the test run's own environment names, so a process started
        // without a WINEPREFIX of its own inherits exactly this value.
        defaultPrefix = qEnvironmentVariable("WINEPREFIX");
        inDefault = makePrefix(defaultPrefix, QStringLiteral("Unreal/System/Unreal.exe"));
        lutrisPrefix = root + QStringLiteral("/Lutris Games/unreal tournament");
        inLutris = makePrefix(lutrisPrefix,
                              QStringLiteral("GOG Games/Unreal Tournament GOTY/System/UnrealTournament.exe"));
        QDir().mkpath(root + QStringLiteral("/bin"));
        wine = root + QStringLiteral("/bin/wine");
        QFile::copy(QStringLiteral(VXP_STANDIN), wine);
        savedPath = qgetenv("PATH");
        qputenv("PATH", (root + QStringLiteral("/bin:")).toUtf8() + savedPath);
        log = root + QStringLiteral("/standin.log");
        qputenv("VXP_STANDIN_LOG", log.toUtf8());
    }
    void TearDown() override
    {
        qputenv("PATH", savedPath);
        qunsetenv("VXP_STANDIN_LOG");
    }

    // Started games are detached, so their log entries turn up some time after the call returns.
    // If the time runs out the shorter list is returned, which is why callers check the size
    // before they index it.
    QList<test::StandInStart> waitForStarts(qsizetype count)
    {
        QList<test::StandInStart> starts;
        // The condition also stores each reading in starts, so what is returned is the last log
        // that was read.
        test::X11Probe::waitUntil([&] { return (starts = test::readStandInLog(log)).size() >= count; }, 10s);
        return starts;
    }

    QTemporaryDir dir;
    QString root, defaultPrefix, inDefault, lutrisPrefix, inLutris, wine, log;
    QByteArray savedPath;
};

} // namespace

TEST_F(WinePrefixLaunch, AGameInAPrefixOfItsOwnRunsInThatPrefix)
{
    QtProcesses processes;
    DesktopShell shell(processes);
    const QString system = QFileInfo(inLutris).absolutePath();
    // The quotes belong to the parameter text and keep the blanks together: wine must receive DM
    // My Map.unr as one argument, without the quotes.
    EXPECT_GT(shell.execute({}, inLutris, QStringLiteral("\"DM My Map.unr\""), system, 4), 32);
    const QList<test::StandInStart> starts = waitForStarts(1);
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts[0].winePrefix, lutrisPrefix);
    EXPECT_EQ(starts[0].arguments, (QStringList{wine, inLutris, QStringLiteral("DM My Map.unr")}));
    // The game runs in the folder passed to execute, here the one that holds its exe.
    EXPECT_EQ(starts[0].folder, system);
}

TEST_F(WinePrefixLaunch, AGameInTheDefaultPrefixOrInNoneRunsInTheDefaultPrefix)
{
    // A folder with drive_c but without dosdevices is not a prefix.
    const QString loose = root + QStringLiteral("/loose/drive_c/Unreal/System/Unreal.exe");
    test::writeFile(loose, "MZ");
    // Four ways to name a game that has no prefix of its own to run in: a Windows path in other
    // letter case than the files, a Linux path below drive_c, the same drive through dosdevices,
    // and an exe below a drive_c that belongs to no prefix.
    const QString programs[] = {
        QStringLiteral("c:\\unreal\\system\\unreal.exe"),
        inDefault,
        defaultPrefix + QStringLiteral("/dosdevices/c:/Unreal/System/Unreal.exe"),
        loose,
    };
    QtProcesses processes;
    DesktopShell shell(processes);
    for (const QString &program : programs)
        EXPECT_GT(shell.execute({}, program, QString(), QString(), 4), 32) << program.toStdString();
    // The four processes run side by side and may log in any order, so the loop below checks them
    // all alike and names the program from its own entry.
    const QList<test::StandInStart> starts = waitForStarts(std::size(programs));
    ASSERT_EQ(starts.size(), qsizetype(std::size(programs)));
    for (const test::StandInStart &start : starts)
        EXPECT_EQ(start.winePrefix, defaultPrefix) << start.arguments.value(1).toStdString();
}

TEST_F(WinePrefixLaunch, OnlyWindowsProgramsOutsideTheDefaultPrefixGetOne)
{
    // A Linux program that merely lies inside a prefix: it is not run by wine, so it must get no
    // WINEPREFIX.
    const QString native = lutrisPrefix + QStringLiteral("/drive_c/UT/System64/ut-bin-amd64");
    QDir().mkpath(QFileInfo(native).absolutePath());
    QFile::copy(QStringLiteral(VXP_STANDIN), native);
    // A prefix inside another prefix's drive: the nearer one holds the game.
    const QString nested =
        makePrefix(lutrisPrefix + QStringLiteral("/drive_c/inner"), QStringLiteral("UT/UT.exe"));
    // The default prefix reached through a link is still the default one.
    QFile::link(defaultPrefix, root + QStringLiteral("/linked-wine"));
    // A prefix Wine has not run in yet, without its registry, is a prefix all the same.
    const QString fresh = test::GameTree(root).winePrefix(QStringLiteral("fresh"), false);
    // Lies in the prefix made without a registry, so its row below expects a WINEPREFIX like any
    // other separate prefix.
    const QString inFresh =
        test::GameTree(root).file(QStringLiteral("fresh/drive_c/UT/System/UnrealTournament.exe"));

    // The list is what the shell adds to the environment. It stays empty for the default prefix,
    // also when that is reached through the link or by a Windows path, because the inherited value
    // already fits. For the nested game the climb stops at drive_c/inner and does not go on to the
    // outer prefix.
    const struct {
        QString program;
        QStringList environment;
    } cases[] = {
        {inLutris, {QStringLiteral("WINEPREFIX=") + lutrisPrefix}},
        {nested, {QStringLiteral("WINEPREFIX=") + lutrisPrefix + QStringLiteral("/drive_c/inner")}},
        {inFresh, {QStringLiteral("WINEPREFIX=") + fresh}},
        {native, {}},
        {inDefault, {}},
        {root + QStringLiteral("/linked-wine/drive_c/Unreal/System/Unreal.exe"), {}},
        {QStringLiteral("C:\\Unreal\\System\\Unreal.exe"), {}},
    };
    test::FakeProcesses processes;
    DesktopShell shell(processes);
    for (const auto &c : cases) {
        // Cleared so that entry 0 is the start of this case.
        processes.started.clear();
        EXPECT_GT(shell.execute({}, c.program, QString(), QString(), 4), 32) << c.program.toStdString();
        ASSERT_EQ(processes.started.size(), 1);
        EXPECT_EQ(processes.started[0].environment, c.environment) << c.program.toStdString();
    }
}

TEST_F(WinePrefixLaunch, ALutrisPrefixWithoutItsRegistryIsFoundAndTheGameRunsInIt)
{
    const test::GameTree tree(root);
    const QString prefix = tree.winePrefix(QStringLiteral("Games/unreal-gold"), false);
    const QString game =
        tree.file(QStringLiteral("Games/unreal-gold/drive_c/GOG Games/Unreal Gold/System/Unreal.exe"));
    // The Lutris game file is what leads the search to this prefix; its folder lies outside the
    // home and data folders set below.
    tree.lutrisGame(QStringLiteral("data/lutris/games/unreal-gold.yml"), prefix);
    // The search is pointed at folders of the scratch tree, so games installed on the machine do
    // not decide the result.
    SearchRoots roots;
    roots.home = tree.at(QStringLiteral("home"));
    roots.dataHome = tree.at(QStringLiteral("data"));
    roots.lutrisGames = tree.at(QStringLiteral("data/lutris/games"));
    roots.winePrefix = tree.at(QStringLiteral("no default prefix")); // the fixture's holds Unreal too
    // Fixed, so that the outcome does not depend on the processor the test runs on.
    roots.architecture = QStringLiteral("x86_64");
    // The launch below uses the same path, so going on after a failed search would prove nothing
    // about the two working together.
    ASSERT_EQ(findInstalledGame(Game::Unreal, roots), game);

    QtProcesses processes;
    DesktopShell shell(processes);
    EXPECT_GT(shell.execute({}, game, QStringLiteral("DM-Deck16.unr"), QFileInfo(game).absolutePath(), 4),
              32);
    const QList<test::StandInStart> starts = waitForStarts(1);
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts[0].winePrefix, prefix);
    EXPECT_EQ(starts[0].arguments, (QStringList{wine, game, QStringLiteral("DM-Deck16.unr")}));
}

TEST_F(WinePrefixLaunch, ALutrisGameRunsWithTheWineLutrisRunsItWith)
{
    const test::GameTree tree(root);
    const QString version = QStringLiteral("wine-ge-8-26-x86_64");
    // Lutris keeps its own builds of wine by version: wine-ge-8-26-x86_64 has its program at
    // lutris/runners/wine/wine-ge-8-26-x86_64/bin/wine below the data home.
    const QString lutrisWine =
        tree.standIn(QStringLiteral("data/lutris/runners/wine/") + version + QStringLiteral("/bin/wine"));
    // Ties the version to the prefix. The game to be started is not named here; it is matched
    // through the prefix it lies in.
    tree.lutrisGame(QStringLiteral("data/lutris/games/unreal-tournament-1700000000.yml"), lutrisPrefix,
                    version);
    SearchRoots roots;
    roots.home = tree.at(QStringLiteral("home"));
    roots.dataHome = tree.at(QStringLiteral("data"));
    roots.lutrisGames = tree.at(QStringLiteral("data/lutris/games"));

    QtProcesses processes;
    DesktopShell shell(processes);
    // Without this the shell takes the wine on PATH, as the tests above show for the same prefix.
    shell.setWineChoice(lutrisWineChoice(roots));
    const QString system = QFileInfo(inLutris).absolutePath();
    EXPECT_GT(shell.execute({}, inLutris, QStringLiteral("\"DM My Map.unr\""), system, 4), 32);
    // A game of the default prefix, which no Lutris game names, keeps the wine on PATH.
    EXPECT_GT(shell.execute({}, inDefault, QString(), QString(), 4), 32);
    const QList<test::StandInStart> starts = waitForStarts(2);
    ASSERT_EQ(starts.size(), 2);
    // The two processes may log in either order. Argument 0 is the wine that ran and argument 1
    // the game, so the game tells which entry is which.
    const bool lutrisFirst = starts[0].arguments.value(1) == inLutris;
    const test::StandInStart &lutrisStart = starts[lutrisFirst ? 0 : 1];
    const test::StandInStart &defaultStart = starts[lutrisFirst ? 1 : 0];
    // Both halves matter: the program is the Lutris build, and the prefix is still set for it,
    // since a different wine does not bring its own prefix.
    EXPECT_EQ(lutrisStart.arguments, (QStringList{lutrisWine, inLutris, QStringLiteral("DM My Map.unr")}));
    EXPECT_EQ(lutrisStart.winePrefix, lutrisPrefix);
    EXPECT_EQ(lutrisStart.folder, system);
    EXPECT_EQ(defaultStart.arguments, (QStringList{wine, inDefault}));
    EXPECT_EQ(defaultStart.winePrefix, defaultPrefix);
}

TEST_F(WinePrefixLaunch, AnUnknownOrHostileLutrisWineVersionFallsBackToWineOnPath)
{
    const test::GameTree tree(root);
    // Each of these has a wine where the version would lead, were it taken as a path.
    const struct {
        const char *what;
        QString version;
        QString wineAt; ///< relative to the data home; empty: none
    } cases[] = {
        {"none", QString(), QString()},
        {"a version Lutris has not installed", QStringLiteral("lutris-9.9"), QString()},
        {"a way up", QStringLiteral("../../../hostile"), QStringLiteral("hostile/bin/wine")},
        {"the runners' folder", QStringLiteral(".."), QStringLiteral("lutris/runners/bin/wine")},
        {"a folder below", QStringLiteral("a/b"), QStringLiteral("lutris/runners/wine/a/b/bin/wine")},
        {"a full path", QStringLiteral("/x"), QStringLiteral("lutris/runners/wine/x/bin/wine")},
        {"a control character", QStringLiteral("lutris\x1b-7.2"),
         QStringLiteral("lutris/runners/wine/lutris\x1b-7.2/bin/wine")},
        {"a tab", QStringLiteral("lutris\t7.2"), QStringLiteral("lutris/runners/wine/lutris\t7.2/bin/wine")},
    };
    SearchRoots roots;
    roots.home = tree.at(QStringLiteral("home"));
    roots.dataHome = tree.at(QStringLiteral("data"));
    roots.lutrisGames = tree.at(QStringLiteral("data/lutris/games"));
    // Another Lutris game with a Wine of its own, in another prefix: not this game's.
    const QString other = tree.winePrefix(QStringLiteral("Games/other"));
    // This wine is really there and a game file names it, but for the prefix Games/other. It must
    // not be picked for a game in lutrisPrefix just because it can be found.
    tree.standIn(QStringLiteral("data/lutris/runners/wine/lutris-7.2/bin/wine"));
    tree.lutrisGame(QStringLiteral("data/lutris/games/a-other.yml"), other, QStringLiteral("lutris-7.2"));
    test::FakeProcesses processes;
    DesktopShell shell(processes);
    shell.setWineChoice(lutrisWineChoice(roots));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Puts a wine exactly where the version would lead. From lutris/runners/wine,
        // "../../../hostile" climbs three folders to the data home and ends at hostile/bin/wine;
        // "/x" joined to the same folder gives x/bin/wine below it. A version used without a check
        // would therefore find a program, and the comparison with the wine on PATH would fail.
        if (!c.wineAt.isEmpty())
            tree.standIn(QStringLiteral("data/") + c.wineAt);
        // The same game file is written anew in each round, so only the current version is tied to
        // the prefix.
        tree.lutrisGame(QStringLiteral("data/lutris/games/unreal-tournament.yml"), lutrisPrefix, c.version);
        processes.started.clear();
        EXPECT_GT(shell.execute({}, inLutris, QString(), QString(), 4), 32);
        ASSERT_EQ(processes.started.size(), 1);
        EXPECT_EQ(processes.started[0].program, wine);
        // Falling back to another wine must not lose the prefix: the game still runs where it is
        // installed.
        EXPECT_EQ(processes.started[0].environment,
                  QStringList{QStringLiteral("WINEPREFIX=") + lutrisPrefix});
    }
}

// The answer comes from the folders above a path, not from the path itself: the file need not
// exist, and either drive_c or dosdevices may be on the way. Where no folder above is a prefix,
// and for the root folder and an empty path, the answer is empty.
TEST_F(WinePrefixLaunch, WinePrefixOfFindsTheNearestPrefixAbove)
{
    EXPECT_EQ(winePrefixOf(inLutris), lutrisPrefix);
    EXPECT_EQ(winePrefixOf(lutrisPrefix + QStringLiteral("/dosdevices/c:/GOG Games/x.exe")), lutrisPrefix);
    // Neither the file nor its folders exist, so the climb has to pass through missing folders
    // until it reaches the prefix.
    EXPECT_EQ(winePrefixOf(lutrisPrefix + QStringLiteral("/drive_c/not/there/yet.exe")), lutrisPrefix);
    EXPECT_EQ(winePrefixOf(root + QStringLiteral("/bin/wine")), QString());
    EXPECT_EQ(winePrefixOf(QStringLiteral("/")), QString());
    EXPECT_EQ(winePrefixOf(QString()), QString());
}

TEST_F(WinePrefixLaunch, APrefixIsAFolderWithDriveCAndDosdevices)
{
    const test::GameTree tree(root);
    tree.winePrefix(QStringLiteral("made by wine"));
    // Made without a registry, it still counts: only the two folders decide.
    tree.winePrefix(QStringLiteral("not run yet"), false);
    tree.folder(QStringLiteral("drive only/drive_c"));
    tree.folder(QStringLiteral("devices only/dosdevices"));
    tree.folder(QStringLiteral("file drive/dosdevices"));
    // The name alone is not enough; drive_c has to be a folder, so "file drive" is no prefix
    // although its dosdevices is fine.
    tree.file(QStringLiteral("file drive/drive_c"), "not a folder");
    tree.folder(QStringLiteral("empty"));
    const struct {
        const char *folder;
        bool prefix;
    } cases[] = {
        {"made by wine", true}, {"not run yet", true}, {"drive only", false}, {"devices only", false},
        {"file drive", false},  {"empty", false},      {"missing", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isWinePrefix(tree.at(QString::fromUtf8(c.folder))), c.prefix) << c.folder;
}

TEST_F(WinePrefixLaunch, TheProcessStartSetsTheGivenVariablesOverItsOwn)
{
    // Calls the process start directly, without the shell, to see what becomes of the environment
    // entries themselves.
    QtProcesses processes;
    QString error;
    // An entry is split at its first equals sign, so the value keeps the second one: "/a
    // prefix/with = sign". The entry "junk" has none, and it must not keep the program from
    // starting.
    ASSERT_TRUE(processes.startDetached(
        wine, {QStringLiteral("x")}, root,
        {QStringLiteral("WINEPREFIX=/a prefix/with = sign"), QStringLiteral("junk")}, &error))
        << error.toStdString();
    // An empty list means the inherited environment as it is, so this start must report the
    // default prefix and not the one given to the start before.
    ASSERT_TRUE(processes.startDetached(wine, {QStringLiteral("y")}, root, {}, &error));
    const QList<test::StandInStart> starts = waitForStarts(2);
    ASSERT_EQ(starts.size(), 2);
    // The log's own variable came through from this process's environment.
    const test::StandInStart &withPrefix =
        starts[0].arguments.value(1) == QLatin1String("x") ? starts[0] : starts[1];
    // withPrefix refers to an element of starts, so comparing addresses is enough to pick the
    // other entry.
    const test::StandInStart &without = &withPrefix == &starts[0] ? starts[1] : starts[0];
    EXPECT_EQ(withPrefix.winePrefix, QStringLiteral("/a prefix/with = sign"));
    EXPECT_EQ(without.winePrefix, defaultPrefix);

    // A program that does not exist has to be reported at once through the return value and the
    // error text, also when variables are given.
    EXPECT_FALSE(processes.startDetached(root + QStringLiteral("/missing"), {}, root,
                                         {QStringLiteral("WINEPREFIX=/x")}, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(WinePrefixLaunch, JoiningAServerStartsTheGameOnItsAddressNativeOrInItsPrefix)
{
    const QString native = root + QStringLiteral("/ut/System64/ut-bin-amd64");
    QDir().mkpath(QFileInfo(native).absolutePath());
    QFile::copy(QStringLiteral(VXP_STANDIN), native);
    test::FakeServices fake;
    QtProcesses processes;
    DesktopShell shell(processes);
    // Only the process start and the shell are real, so the join runs all the way to a started
    // program while dialogs and settings stay in the fakes.
    Services services{fake.screen,   fake.settings, fake.dialogs, fake.application, fake.wallpaper,
                      fake.windows,  processes,     fake.clock,   shell,            fake.clipboard};
    Model model;
    model.setActiveGame(Game::Tournament);

    model.setExecutable(Game::Tournament, inLutris);
    joinServer(model, services, joinArgument(QStringLiteral("10.0.0.5"), 7777, QStringLiteral("pa ss")));
    // Waiting for the first game before the second is started fixes the order in the log, so entry
    // 1 below is surely the native one.
    QList<test::StandInStart> starts = waitForStarts(1);
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts[0].arguments,
              (QStringList{wine, inLutris, QStringLiteral("10.0.0.5:7777?password=pa ss")}));
    EXPECT_EQ(starts[0].winePrefix, lutrisPrefix);
    EXPECT_EQ(starts[0].folder, QFileInfo(inLutris).absolutePath());

    model.setExecutable(Game::Tournament, native);
    // An IPv6 address is put in brackets so that its own colons cannot be mixed up with the one
    // before the port: ::1 and 7010 give [::1]:7010. Without a password the ?password= part is
    // left out.
    joinServer(model, services, joinArgument(QStringLiteral("::1"), 7010));
    starts = waitForStarts(2);
    ASSERT_EQ(starts.size(), 2);
    // The native game is itself the program that was started, with no wine in front of it.
    EXPECT_EQ(starts[1].arguments, (QStringList{native, QStringLiteral("[::1]:7010")}));
    EXPECT_EQ(starts[1].folder, QFileInfo(native).absolutePath());
    // Neither join may have asked or reported anything.
    EXPECT_TRUE(fake.dialogs.shown.isEmpty());
}
