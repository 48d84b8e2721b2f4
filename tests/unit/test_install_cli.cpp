// The real program's --install and --uninstall, run without a display: the lines, the exit codes,
// the game chosen when none is given, a game that cannot be written, and an install killed midway.
#include "Downloads.h"
#include "GameTree.h"
#include "MapPackageWriter.h"
#include "ProgramRun.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

using namespace vx::test;

namespace {

// A newline at the end of the output would give an empty last part; dropping empty parts makes the
// list's size the number of printed lines.
QStringList linesOf(const QByteArray &output)
{
    return QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Each test gets a sandbox with two games side by side, Tournament in games/UT and Unreal in
// games/Unreal, and a downloads folder outside both. The program runs as a child process, so the
// tests see only its lines, its exit code and the files it leaves.
class InstallCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        GameTree tree(sandbox.root());
        tournament = tree.nativeTournament(QStringLiteral("games/UT"), standardPackagePaths());
        tree.file(QStringLiteral("games/Unreal/System/Unreal.exe"));
        tree.gameIni(QStringLiteral("games/Unreal/System/Unreal.ini"), standardPackagePaths());
        for (const char *folder : {"Maps", "Textures", "Sounds", "Music"})
            tree.folder(QStringLiteral("games/Unreal/") + QLatin1String(folder));
        unreal = tree.at(QStringLiteral("games/Unreal/System/Unreal.exe"));
        downloads = sandbox.root() + QStringLiteral("/downloads");
        QDir().mkpath(downloads);
    }

    QString utRoot() const { return sandbox.root() + QStringLiteral("/games/UT"); }
    QString unrealRoot() const { return sandbox.root() + QStringLiteral("/games/Unreal"); }
    QString records() const { return sandbox.dataHome() + QStringLiteral("/VantorixPro/installs"); }

    QString download(const QString &name, const QByteArray &bytes) const
    {
        const QString path = downloads + QLatin1Char('/') + name;
        writeFile(path, bytes);
        return path;
    }

    // Only needed when --into is left out: the program then has to find both executables in its
    // settings. SetUp must have filled in the two paths first.
    void writeGamePaths() const
    {
        writeFile(sandbox.configHome() + QStringLiteral("/VantorixPro/VantorixPro.ini"),
                  "[Settings]\nWPL=Yes\nEXEU=" + unreal.toUtf8() + "\nEXEUT=" + tournament.toUtf8() + "\n");
    }

    // Bare names, so callers put records() in front. A folder that does not exist also gives an
    // empty list.
    QStringList recordFiles() const
    {
        return QDir(records()).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    }

    Sandbox sandbox;
    QString tournament;
    QString unreal;
    QString downloads;
};

// Three runs share one tree: the first adds the map, the second finds it there, and the third
// brings a different map of the same name.
TEST_F(InstallCommand, PrintsALinePerFileAndExitsZeroOnlyWhenAllWereAddedOrThere)
{
    const QString map = download(QStringLiteral("CTF-Plain.unr"), titledMap("Plain"));
    const QString added = utRoot() + QStringLiteral("/Maps/CTF-Plain.unr");

    ProgramOutcome run = runProgramToEnd(sandbox, {QStringLiteral("--install"), map, QStringLiteral("--into"), tournament});
    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_EQ(linesOf(run.out), QStringList{QStringLiteral("added ") + added});
    EXPECT_EQ(readFile(added), readFile(map));

    // The option may stand before the files too; the same file again is there already.
    run = runProgramToEnd(sandbox, {QStringLiteral("--install"), QStringLiteral("--into=") + tournament, map});
    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_EQ(linesOf(run.out), QStringList{QStringLiteral("same ") + added});

    // A different file of that name stays out; a damaged one is refused whole.
    const QString other = downloads + QStringLiteral("/other");
    // The second CTF-Plain.unr needs a folder of its own, or it would overwrite the first
    // download, which the last check still compares with.
    QDir().mkpath(other);
    const QString differing = other + QStringLiteral("/CTF-Plain.unr");
    writeFile(differing, titledMap("Another"));
    // Begins with a zip's signature, but no archive follows.
    const QString broken = download(QStringLiteral("Broken.zip"), "PK\x03\x04 no more");
    run = runProgramToEnd(sandbox, {QStringLiteral("--install"), differing, broken, QStringLiteral("--into"), tournament});
    EXPECT_EQ(run.exitCode, 1);
    const QStringList lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 2) << run.out.constData();
    EXPECT_EQ(lines[0], QStringLiteral("kept ") + added + QStringLiteral(" (differs)"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("refused ") + broken + QStringLiteral(" ("))) << lines[1].toStdString();
    // Still the first map: kept means the game's file was not overwritten.
    EXPECT_EQ(readFile(added), readFile(map));
}

TEST_F(InstallCommand, WithoutIntoAMapNeedingBotpackGoesToTournamentAndTheRestToUnreal)
{
    writeGamePaths();
    const QString forTournament = download(QStringLiteral("DM-Bot.unr"), titledMap("Bots", {"Botpack"}));
    const QString forUnreal = download(QStringLiteral("DM-Old.unr"), titledMap("Old", {"UnrealShare"}));
    // Both maps go into one command, so the game has to be chosen for each file and not once per
    // run.
    const ProgramOutcome run = runProgramToEnd(sandbox, {QStringLiteral("--install"), forTournament, forUnreal});
    EXPECT_EQ(linesOf(run.out), (QStringList{QStringLiteral("added ") + utRoot() + QStringLiteral("/Maps/DM-Bot.unr"),
                                             QStringLiteral("added ") + unrealRoot() + QStringLiteral("/Maps/DM-Old.unr")}))
        << run.err.constData();
    EXPECT_EQ(run.exitCode, 0);

    // Said to go into Unreal, the Tournament map is refused with its reason.
    const ProgramOutcome into = runProgramToEnd(
        sandbox, {QStringLiteral("--install"), forTournament, QStringLiteral("--into"), unreal});
    EXPECT_EQ(into.exitCode, 1);
    ASSERT_EQ(linesOf(into.out).size(), 1);
    // This line names the bare file, while the broken zip in the test above was named by its full
    // path.
    EXPECT_TRUE(linesOf(into.out)[0].startsWith(QStringLiteral("refused DM-Bot.unr ("))) << into.out.constData();
}

TEST_F(InstallCommand, UsageMistakesExitTwo)
{
    const QString map = download(QStringLiteral("DM-A.unr"), titledMap("A"));
    // No file to install, a game executable that does not exist, --into without --install, and
    // --uninstall without a record.
    const QList<QStringList> mistakes{
        {QStringLiteral("--install")},
        {QStringLiteral("--install"), map, QStringLiteral("--into"), sandbox.root() + QStringLiteral("/nowhere/System/ut")},
        {QStringLiteral("--into"), tournament},
        {QStringLiteral("--uninstall")},
    };
    for (const QStringList &arguments : mistakes) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const ProgramOutcome run = runProgramToEnd(sandbox, arguments);
        EXPECT_EQ(run.exitCode, 2) << run.err.constData();
        // Standard output is for result lines, so a usage message must go to standard error.
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_FALSE(run.err.isEmpty());
    }
    // The second case names a good map; a bad --into must not fall back to the Tournament game.
    EXPECT_FALSE(QFileInfo::exists(utRoot() + QStringLiteral("/Maps/DM-A.unr")));
}

TEST_F(InstallCommand, UninstallRemovesWhatTheInstallAddedAndKeepsWhatChanged)
{
    if (!haveBsdtar())
        GTEST_SKIP() << "bsdtar is not installed";
    const QString zip = packFiles(downloads,
                                  {{QStringLiteral("Maps/DM-Two.unr"), titledMap("Two")},
                                   {QStringLiteral("Textures/TwoTex.utx"), QByteArray(5000, 'x')}},
                                  downloads + QStringLiteral("/Two.zip"));
    ProgramOutcome run = runProgramToEnd(sandbox, {QStringLiteral("--install"), zip, QStringLiteral("--into"), tournament});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    ASSERT_EQ(recordFiles().size(), 1);
    const QString record = records() + QLatin1Char('/') + recordFiles().constFirst();
    const QString map = utRoot() + QStringLiteral("/Maps/DM-Two.unr");
    const QString texture = utRoot() + QStringLiteral("/Textures/TwoTex.utx");
    // The texture no longer matches what was installed, so the uninstall must leave it, while the
    // untouched map can go.
    writeFile(texture, "painted over");

    run = runProgramToEnd(sandbox, {QStringLiteral("--uninstall"), record});
    EXPECT_EQ(run.exitCode, 1);
    // The texture comes before the map, the reverse of the order in which they are listed for
    // packing. One kept file is enough for exit code 1.
    EXPECT_EQ(linesOf(run.out), (QStringList{QStringLiteral("kept ") + texture + QStringLiteral(" (changed since)"),
                                             QStringLiteral("removed ") + map}));
    EXPECT_FALSE(QFileInfo::exists(map));
    EXPECT_EQ(readFile(texture), "painted over");

    QFile::remove(texture);
    // The record can still be used after the first uninstall, which kept a file. It now reports
    // the texture alone, as the map was removed already, and a file that is gone counts as
    // success.
    run = runProgramToEnd(sandbox, {QStringLiteral("--uninstall"), record});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(linesOf(run.out), QStringList{QStringLiteral("gone ") + texture});

    run = runProgramToEnd(sandbox, {QStringLiteral("--uninstall"), downloads + QStringLiteral("/no-record.json")});
    // A record that does not exist is a failed run, code 1, and not a usage mistake, code 2.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_FALSE(run.err.isEmpty());
}

// The game's folders mounted read-only, as an install owned by root is for its player.
TEST_F(InstallCommand, AGameThatCannotBeWrittenGetsNothing)
{
    const QString map = download(QStringLiteral("DM-Ro.unr"), titledMap("Ro"));
    QProcess process;
    process.setProcessEnvironment(sandbox.environment());
    // What stands before the lone -- is for the mount helper, which makes utRoot() read-only; what
    // follows is the command it runs.
    process.start(QStringLiteral(VXP_MOUNTNS), {QStringLiteral("--read-only"), utRoot(), QStringLiteral("--"),
                                                QStringLiteral(VXP_BINARY), QStringLiteral("--install"), map,
                                                QStringLiteral("--into"), tournament});
    ASSERT_TRUE(process.waitForFinished(30000));
    const QByteArray err = process.readAllStandardError();
    // The helper ends with 77 when it cannot make the namespace, which says nothing about the
    // program, so the test is skipped.
    if (process.exitCode() == 77)
        GTEST_SKIP() << "no private mount namespace here: " << err.constData();
    EXPECT_EQ(process.exitCode(), 1) << err.constData();
    const QStringList lines = linesOf(process.readAllStandardOutput());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("refused ") + map + QStringLiteral(" (the game's folders cannot be written: ") +
                                    utRoot() + QStringLiteral("/Maps: ")))
        << lines[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(utRoot() + QStringLiteral("/Maps/DM-Ro.unr")));
    EXPECT_TRUE(recordFiles().isEmpty()) << "no install was begun";
}

// A kill while the files are written leaves a record still running; the next start undoes it.
TEST_F(InstallCommand, AnInstallKilledMidwayIsUndoneByTheNextStart)
{
    if (!haveBsdtar())
        GTEST_SKIP() << "bsdtar is not installed";
    // Twelve textures, Big00 to Big11, of 4 << 20 bytes or 4 MiB each: 48 MiB in all leaves time
    // to kill the program between the first file and the last.
    const QString zip = packFiles(downloads, noiseTextures(QStringLiteral("Big"), 12, 4 << 20, 7),
                                  downloads + QStringLiteral("/Big.zip"), storedZip());
    ASSERT_FALSE(zip.isEmpty());

    bool killedMidway = false;
    // The kill races with the install, so up to five attempts are made before the test gives up.
    for (int attempt = 0; attempt < 5 && !killedMidway; ++attempt) {
        QProcess process;
        process.setProcessEnvironment(sandbox.environment());
        process.start(QStringLiteral(VXP_BINARY), {QStringLiteral("--install"), zip, QStringLiteral("--into"), tournament});
        ASSERT_TRUE(process.waitForStarted());
        // Killed once the first file has its name and the record still says it runs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Ends when the first texture appears, when the program stops by itself, or after 20
        // seconds.
        while (std::chrono::steady_clock::now() < deadline && process.state() == QProcess::Running) {
            if (QFileInfo::exists(utRoot() + QStringLiteral("/Textures/Big00.utx"))) {
                ::kill(pid_t(process.processId()), SIGKILL);
                break;
            }
            QThread::usleep(500);
        }
        process.waitForFinished();
        // Both parts are needed: CrashExit shows that a signal ended the program, and a missing
        // Big11.utx shows that the last file was not yet in place.
        killedMidway = process.exitStatus() == QProcess::CrashExit &&
                       !QFileInfo::exists(utRoot() + QStringLiteral("/Textures/Big11.utx"));
        if (!killedMidway) {
            // Finished first: taken out again for the next attempt.
            for (const QString &record : recordFiles())
                runProgramToEnd(sandbox, {QStringLiteral("--uninstall"), records() + QLatin1Char('/') + record});
            // The next attempt must not meet records of this one.
            QDir(records()).removeRecursively();
        }
    }
    ASSERT_TRUE(killedMidway) << "the install always finished before the kill";

    const QString other = download(QStringLiteral("DM-After.unr"), titledMap("After"));
    // An unrelated map is installed next. Undoing the old install must neither stop this one nor
    // change its exit code.
    const ProgramOutcome run = runProgramToEnd(sandbox, {QStringLiteral("--install"), other, QStringLiteral("--into"), tournament});
    EXPECT_EQ(run.exitCode, 0);
    // The report goes to standard error, so standard output keeps to result lines.
    EXPECT_TRUE(run.err.contains("an install cut short was undone: undone " + utRoot().toUtf8() + "/Textures/Big00.utx"))
        << run.err.constData();
    QStringList left;
    // Hidden files are listed too, so a half-written file under a dot name would also be found.
    for (QDirIterator it(utRoot() + QStringLiteral("/Textures"), QDir::Files | QDir::Hidden); it.hasNext();)
        left.append(it.next());
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString() << ": no file and no half file stays";
    EXPECT_TRUE(QFileInfo::exists(utRoot() + QStringLiteral("/Maps/DM-After.unr")));
}

} // namespace
