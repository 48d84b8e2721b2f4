// Installing whole downloads into real game trees: a zip of a map pack made by bsdtar, an
// installer, a compressed package; a map of one game kept out of the other; what the summary tells;
// the real maps compressed and installed coming back byte for byte.
#include "Downloads.h"
#include "GameFolders.h"
#include "GameTree.h"
#include "InstallDownload.h"
#include "MapPackageWriter.h"
#include "Sandbox.h"
#include "UmodWriter.h"
#include "UzWriter.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vx;
using namespace vx::test;

namespace {

// Calls the install functions in this process instead of running the program. The two games stand
// side by side, downloads are made in scratch, and records is a path that SetUp does not create,
// so that its absence shows that no install was begun.
class InstallDownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No child process is given an environment here, so the sandbox is entered first, before
        // paths are built.
        sandbox.enter();
        GameTree tree(sandbox.root());
        tournament = tree.nativeTournament(QStringLiteral("games/UT"), standardPackagePaths());
        // These two stand for packages the game owns, so maps that import Botpack or Engine do not
        // count them as missing.
        tree.file(QStringLiteral("games/UT/System/Botpack.u"), writeMapPackage(MapPlan{}).bytes);
        tree.file(QStringLiteral("games/UT/System/Engine.u"), writeMapPackage(MapPlan{}).bytes);
        tree.file(QStringLiteral("games/Unreal/System/Unreal.exe"));
        tree.gameIni(QStringLiteral("games/Unreal/System/Unreal.ini"), standardPackagePaths());
        for (const char *folder : {"Maps", "Textures", "Sounds", "Music"})
            tree.folder(QStringLiteral("games/Unreal/") + QLatin1String(folder));
        unreal = tree.at(QStringLiteral("games/Unreal/System/Unreal.exe"));
        records = sandbox.root() + QStringLiteral("/records");
    }

    QString utRoot() const { return sandbox.root() + QStringLiteral("/games/UT"); }
    QString unrealRoot() const { return sandbox.root() + QStringLiteral("/games/Unreal"); }

    // Follows the whole path of a download: open the file, read the folders of the chosen game,
    // then copy the entries there with a record. The executable and game must belong together,
    // since the folders are read from both. A file that cannot be opened goes through the same
    // calls and comes back as a refused line.
    DownloadInstall installInto(const QString &file, const QString &executable, Game game)
    {
        OpenedDownload download = openDownload(file, game == Game::Unreal);
        const GameFolders folders = GameFolders::read(GameInstall::of(executable), sandbox.home(), game);
        InstallControl control;
        control.recordFolder = records;
        return installOpenedDownload(download, folders, control);
    }

    // The pack players get: a map of Tournament with its textures, music, notes, a readme and
    // a program that is never installed.
    QMap<QString, QByteArray> pack() const
    {
        // The map's three imports cover three cases: Botpack is in the game, PackTex is in the
        // pack, and Elsewhere is nowhere. A QMap sorts by key, so DM-Pack.txt comes before
        // DM-Pack.unr, and the lower-case readme.txt and setup.exe come after Textures.
        return {
            {QStringLiteral("DM-Pack/Maps/DM-Pack.unr"), titledMap("Pack Arena", {"Botpack", "PackTex", "Elsewhere"})},
            {QStringLiteral("DM-Pack/Maps/DM-Pack.txt"), "How to play.\r\n"},
            {QStringLiteral("DM-Pack/Textures/PackTex.utx"), QByteArray(30000, 't')},
            {QStringLiteral("DM-Pack/Music/PackSong.umx"), QByteArray(12000, 'm')},
            {QStringLiteral("DM-Pack/readme.txt"), "Thanks for playing.\n"},
            {QStringLiteral("DM-Pack/setup.exe"), "MZ"},
        };
    }

    Sandbox sandbox;
    // Downloads are written here and not in a game tree, so a download found in a game folder must
    // have been installed.
    QTemporaryDir scratch;
    QString tournament;
    QString unreal;
    QString records;
};

TEST_F(InstallDownloadTest, APackLandsInTheGamesFoldersAndTheSummarySaysWhatCame)
{
    if (!haveBsdtar())
        GTEST_SKIP() << "bsdtar is not installed";
    const QString zip = packFiles(scratch.path(), pack(), scratch.path() + QStringLiteral("/DM-Pack.zip"));
    ASSERT_FALSE(zip.isEmpty());

    const DownloadInstall install = installInto(zip, tournament, Game::Tournament);
    // ok holds although setup.exe is refused below; allAddedOrSame() is the stricter question.
    ASSERT_TRUE(install.result.ok) << install.result.failure.toStdString();
    EXPECT_EQ(install.game, Game::Tournament);
    const QString root = utRoot();
    // The map's own DM-Pack.txt goes to Maps beside it, while the readme goes into a folder of its
    // own under Help.
    EXPECT_EQ(installResultText(install.result),
              (QStringList{QStringLiteral("added ") + root + QStringLiteral("/Maps/DM-Pack.txt"),
                           QStringLiteral("added ") + root + QStringLiteral("/Maps/DM-Pack.unr"),
                           QStringLiteral("added ") + root + QStringLiteral("/Music/PackSong.umx"),
                           QStringLiteral("added ") + root + QStringLiteral("/Textures/PackTex.utx"),
                           QStringLiteral("added ") + root + QStringLiteral("/Help/DM-Pack/readme.txt"),
                           QStringLiteral("refused DM-Pack/setup.exe (a program, not installed)")}))
        << "in the archive's order";
    const QMap<QString, QByteArray> files = pack();
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (it.key().endsWith(QLatin1String(".exe")))
            continue;
        const QString name = QFileInfo(it.key()).fileName();
        bool found = false;
        // Target folders differ from those in the archive, so a file is matched by the end of its
        // path and by its bytes. A file cut short would have an Added line but fail the
        // comparison.
        for (const InstallLine &line : install.result.lines)
            found = found || (line.kind == InstallLine::Kind::Added && line.path.endsWith(name) &&
                              readFile(line.path) == it.value());
        EXPECT_TRUE(found) << name.toStdString() << " written whole: "
                           << installResultText(install.result).join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/System/setup.exe")));

    ASSERT_EQ(install.maps.size(), 1);
    EXPECT_EQ(install.maps[0], (AddedMap{root + QStringLiteral("/Maps/DM-Pack.unr"), QStringLiteral("Pack Arena"),
                                         {QStringLiteral("Elsewhere")}}))
        << "Botpack is the game's, PackTex came with it";
    const QString summary = installSummary({install});
    // Each part is looked for by itself, so the order of the sections is not checked.
    for (const char *part : {"DM-Pack.zip into Unreal Tournament:", "Maps added:\n    DM-Pack.unr \u2013 Pack Arena",
                             "Packages added:\n    PackSong.umx\n    PackTex.utx",
                             "Other files added:\n    DM-Pack.txt\n    readme.txt",
                             "Not installed:\n    DM-Pack/setup.exe (a program, not installed)",
                             "Missing packages:\n    DM-Pack.unr still needs Elsewhere"})
        EXPECT_TRUE(summary.contains(QString::fromUtf8(part))) << part << "\nin:\n" << summary.toStdString();

    // The same again: every file is there already; one changed since stays as the player has it.
    writeFile(root + QStringLiteral("/Music/PackSong.umx"), "edited");
    const DownloadInstall again = installInto(zip, tournament, Game::Tournament);
    EXPECT_TRUE(again.result.lines.contains(InstallLine{InstallLine::Kind::Same, root + QStringLiteral("/Maps/DM-Pack.unr"), {}}));
    EXPECT_TRUE(again.result.lines.contains(
        InstallLine{InstallLine::Kind::Kept, root + QStringLiteral("/Music/PackSong.umx"), QStringLiteral("differs")}));
    EXPECT_EQ(readFile(root + QStringLiteral("/Music/PackSong.umx")), "edited");
    // The edited song was kept and setup.exe is still a program, so not every line is added or
    // same.
    EXPECT_FALSE(again.allAddedOrSame());
    EXPECT_TRUE(again.maps.isEmpty()) << "no map was added this time";
    EXPECT_TRUE(installSummary({again}).contains(QStringLiteral("Kept as they were, the download's differ:\n    PackSong.umx")));
}

TEST_F(InstallDownloadTest, AMapOfTournamentStaysOutOfUnrealAndTheRestGoesIn)
{
    if (!haveBsdtar())
        GTEST_SKIP() << "bsdtar is not installed";
    const QString zip = packFiles(scratch.path(), pack(), scratch.path() + QStringLiteral("/DM-Pack.zip"));
    ASSERT_FALSE(zip.isEmpty());

    const DownloadInstall install = installInto(zip, unreal, Game::Unreal);
    EXPECT_EQ(install.game, Game::Unreal);
    bool refused = false;
    for (const InstallLine &line : install.result.lines) {
        // A refused entry has no place in the game, so its line carries the path inside the
        // archive.
        if (line.kind == InstallLine::Kind::Refused && line.path == QLatin1String("DM-Pack/Maps/DM-Pack.unr"))
            refused = line.reason.contains(QLatin1String("Unreal Tournament"));
    }
    EXPECT_TRUE(refused) << installResultText(install.result).join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(unrealRoot() + QStringLiteral("/Maps/DM-Pack.unr")));
    // The refusal is for one entry: the texture of the same pack still goes in.
    EXPECT_EQ(readFile(unrealRoot() + QStringLiteral("/Textures/PackTex.utx")), QByteArray(30000, 't'));

    // Nobody said which game: the map's own imports tell.
    const OpenedDownload opened = openDownload(zip, true);
    // The download was opened with true, as installInto does for Unreal, and the answer is still
    // Tournament.
    EXPECT_EQ(gameForEntries(opened.entries), Game::Tournament);
}

TEST_F(InstallDownloadTest, InstallersAndCompressedPackagesLandWhole)
{
    const QByteArray map = titledMap("Compressed", {"Engine"});
    // Only .uz is taken off: DM-Small.unr.uz is installed as Maps/DM-Small.unr.
    const QString uz = scratch.path() + QStringLiteral("/DM-Small.unr.uz");
    writeFile(uz, writeUz(map, QStringLiteral("DM-Small.unr")));
    UmodPlan plan;
    // Paths inside the installer use backslashes, which the install must turn into folders. The
    // literal for ModCode.so is split because E is a hex digit: in one piece, \x7fE would be read
    // as a single escape.
    plan.files = {{QStringLiteral("System\\ModCode.u"), "code"},
                  {QStringLiteral("System\\ModCode.int"), "[Public]\n"},
                  {QStringLiteral("System\\ModCode.so"), "\x7f" "ELF"},
                  {QStringLiteral("Maps\\DM-Mod.unr"), titledMap("Mod")},
                  {QStringLiteral("Help\\ModReadme.txt"), "read me"}};
    const QString umod = scratch.path() + QStringLiteral("/Mod.umod");
    writeFile(umod, writeUmod(plan).bytes);

    const DownloadInstall fromUz = installInto(uz, tournament, Game::Tournament);
    EXPECT_EQ(installResultText(fromUz.result), QStringList{QStringLiteral("added ") + utRoot() + QStringLiteral("/Maps/DM-Small.unr")});
    EXPECT_EQ(readFile(utRoot() + QStringLiteral("/Maps/DM-Small.unr")), map);
    ASSERT_EQ(fromUz.maps.size(), 1);
    EXPECT_EQ(fromUz.maps[0].title, QStringLiteral("Compressed"));

    const DownloadInstall fromUmod = installInto(umod, tournament, Game::Tournament);
    // The refused line keeps the backslashes of the archive, while added lines show the real path.
    // The readme again gets a folder of its own under Help, here Mod.
    EXPECT_EQ(installResultText(fromUmod.result),
              (QStringList{QStringLiteral("added ") + utRoot() + QStringLiteral("/System/ModCode.u"),
                           QStringLiteral("added ") + utRoot() + QStringLiteral("/System/ModCode.int"),
                           QStringLiteral("refused System\\ModCode.so (a program, not installed)"),
                           QStringLiteral("added ") + utRoot() + QStringLiteral("/Maps/DM-Mod.unr"),
                           QStringLiteral("added ") + utRoot() + QStringLiteral("/Help/Mod/ModReadme.txt")}))
        << "the manifests print no line";
    EXPECT_EQ(readFile(utRoot() + QStringLiteral("/System/ModCode.u")), "code");
}

TEST_F(InstallDownloadTest, ADownloadThatCannotBeTakenIsOneRefusedLineAndWritesNothing)
{
    const QString damaged = scratch.path() + QStringLiteral("/Broken.zip");
    writeFile(damaged, "PK\x03\x04 and then nothing of a zip");
    UmodPlan plan;
    plan.files = {{QStringLiteral("Maps\\DM-X.unr"), "x"}};
    // The crc is set by hand here and the installer is refused, unlike the one in the test above,
    // which leaves it alone.
    plan.crc = 1;
    const QString badUmod = scratch.path() + QStringLiteral("/Bad.umod");
    writeFile(badUmod, writeUmod(plan).bytes);
    // Never created: a file that is missing takes the same way out as a damaged one.
    const QString missing = scratch.path() + QStringLiteral("/Nowhere.zip");

    for (const QString &file : {damaged, badUmod, missing}) {
        SCOPED_TRACE(file.toStdString());
        const DownloadInstall install = installInto(file, tournament, Game::Tournament);
        ASSERT_EQ(install.result.lines.size(), 1);
        EXPECT_EQ(install.result.lines[0].kind, InstallLine::Kind::Refused);
        // The download is refused as a whole, so the line names it and not an entry.
        EXPECT_EQ(install.result.lines[0].path, file);
        EXPECT_FALSE(install.result.lines[0].reason.isEmpty());
        EXPECT_FALSE(install.allAddedOrSame());
        EXPECT_TRUE(installSummary({install}).contains(QStringLiteral(" was not installed: ")));
    }
    EXPECT_FALSE(QFileInfo::exists(utRoot() + QStringLiteral("/Maps/DM-X.unr")));
    EXPECT_FALSE(QFileInfo::exists(records)) << "no install was begun";
}

TEST_F(InstallDownloadTest, UndoTakesOutWhatTheInstallAdded)
{
    const QString bare = scratch.path() + QStringLiteral("/CTF-Bare.unr");
    writeFile(bare, titledMap("Bare"));
    const DownloadInstall install = installInto(bare, tournament, Game::Tournament);
    ASSERT_TRUE(install.result.ok);
    const QString added = utRoot() + QStringLiteral("/Maps/CTF-Bare.unr");
    ASSERT_TRUE(QFileInfo::exists(added));
    // recordPath is the link between the two calls: uninstall is told nothing else about what was
    // added.
    const InstallResult undone = uninstall(install.result.recordPath);
    EXPECT_TRUE(undone.ok);
    EXPECT_FALSE(QFileInfo::exists(added));
    EXPECT_EQ(uninstallSummary(undone), QStringLiteral("Taken out again: 1 file(s)."));
}

// The real maps, compressed as servers send them and packed as the archives hold them, come back
// byte for byte.
TEST_F(InstallDownloadTest, RealMapsComeBackByteForByte)
{
    // The folder is set when the tests are built and may hold no maps; the test is then skipped.
    const QString shared = QStringLiteral(VXP_SHARED_MAPS);
    QStringList maps;
    for (QDirIterator it(shared, {QStringLiteral("*.unr")}, QDir::Files); it.hasNext();)
        maps.append(it.next());
    if (maps.isEmpty())
        GTEST_SKIP() << "no real maps at " << shared.toStdString();
    // QDirIterator promises no order; sorting makes the first six the same maps on each run.
    maps.sort();
    if (maps.size() > 6)
        maps = maps.mid(0, 6); // enough kinds of map; the rest adds only time
    QMap<QString, QByteArray> packed;
    for (const QString &path : std::as_const(maps)) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray bytes = readFile(path);
        const QString name = QFileInfo(path).fileName();
        const QString uz = scratch.path() + QLatin1Char('/') + name + QStringLiteral(".uz");
        writeFile(uz, writeUz(bytes, name));
        const DownloadInstall install = installInto(uz, tournament, Game::Tournament);
        ASSERT_TRUE(install.result.ok) << install.result.failure.toStdString();
        EXPECT_EQ(readFile(utRoot() + QStringLiteral("/Maps/") + name), bytes);
        // Taken out again so that the zip below has to write the map itself. Left in place, it
        // would only be reported as same, and the last comparison would prove nothing about the
        // zip.
        ASSERT_TRUE(uninstall(install.result.recordPath).ok);
        // The key serves twice, as the path in the zip and as the path below utRoot().
        packed.insert(QStringLiteral("Maps/") + name, bytes);
    }
    // A plain return and not a skip, as the compressed half has already been tested.
    if (!haveBsdtar())
        return;
    const QString zip = packFiles(scratch.path(), packed, scratch.path() + QStringLiteral("/Real.zip"));
    const DownloadInstall install = installInto(zip, tournament, Game::Tournament);
    ASSERT_TRUE(install.result.ok) << install.result.failure.toStdString();
    // Each map is compared under its own name, so bytes swapped between two entries would show.
    for (auto it = packed.cbegin(); it != packed.cend(); ++it)
        EXPECT_EQ(readFile(utRoot() + QLatin1Char('/') + it.key()), it.value()) << it.key().toStdString();
}

} // namespace
