// The folders a game loads packages from: its ini file's Paths= (the per-user folder first for a
// native build), its download cache, the maps it can load and which needed packages it has.
#include "GameFolders.h"
#include "GameTree.h"
#include "MapPackageWriter.h"
#include "Sandbox.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vx;
using test::GameTree;

namespace {

// Mode 0755: the owner may change the folder, others may list and enter it. It opens the fixture's
// folder to the ordinary user of the child process below and later gives a locked folder back to
// its owner.
constexpr auto kOpen = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                       QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

// The 16 bytes a package stores for the GUID the cache writes as 32 hex digits: four
// little-endian numbers.
QByteArray storedGuid(const char *text)
{
    // 32 hex digits give 16 bytes here, the length the loop below counts on.
    const QByteArray hex = QByteArray::fromHex(text);
    QByteArray stored;
    // Each group of four bytes is turned round on its own and the groups keep their order. For the
    // default GUID ending in 00000001, the last group 00 00 00 01 is stored as 01 00 00 00 and the
    // other twelve bytes stay zero.
    for (int i = 0; i < 16; i += 4) {
        QByteArray part = hex.mid(i, 4);
        std::reverse(part.begin(), part.end());
        stored += part;
    }
    return stored;
}

// A package that needs `needs` (and Engine, as every written package does).
QByteArray package(const QList<QByteArray> &needs, const char *guid = "00000000000000000000000000000001")
{
    test::MapPlan plan;
    for (const QByteArray &need : needs)
        plan.imports.append(test::packageImport(need));
    // The plan takes the stored byte order, while the tests name packages by the hex text that the
    // cache uses for its keys and file names.
    plan.guid = storedGuid(guid);
    return test::writeMapPackage(plan).bytes;
}

// Gives each test a folder of its own, holding both the games' trees and a home folder, so that
// nothing depends on the games or settings of the machine. The tests build files through tree and
// name them in expectations through at().
class GameFoldersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to build its
        // tree under an invalid path.
        ASSERT_TRUE(dir.isValid());
        // QTemporaryDir makes its folder for the owner alone. Without this the child that gives up
        // superuser rights could not enter it, and would find nothing for the wrong reason.
        QFile::setPermissions(dir.path(), kOpen);
    }

    // Only joins the text and does not look at the disk, so it can also name files that a test
    // expects to be absent.
    QString at(const QString &relative) const { return dir.path() + QLatin1Char('/') + relative; }
    QString home() const { return at(QStringLiteral("home")); }

    // Declared before tree because members are built in this order and tree takes its path. Qt
    // replaces the X's with a unique ending.
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/vxp-folders-XXXXXX")};
    GameTree tree{dir.path()};
};

// The places as plain tuples of folder, pattern and the inside flag, in the order of folders(), so
// that one comparison checks content and order together.
QList<std::tuple<QString, QString, bool>> placesOf(const GameFolders &folders)
{
    QList<std::tuple<QString, QString, bool>> places;
    for (const PackageFolder &folder : folders.folders()) {
        // Folders marked presenceOnly tell whether a package exists but are not places that the
        // ini lists, so they would spoil a comparison with Paths=.
        if (!folder.presenceOnly)
            places.append({folder.folder, folder.pattern, folder.inside});
    }
    return places;
}

QStringList namesOf(const QList<GameMap> &maps)
{
    QStringList names;
    for (const GameMap &map : maps)
        names.append(map.name);
    return names;
}

} // namespace

TEST_F(GameFoldersTest, TheFoldersAreThePathsOfTheIniThePerUserFolderFirst)
{
    // Each entry is a different spelling: wrong case, backslashes, a path leaving the game, an
    // absolute path, blanks around it, no parent folder, and no file pattern. Eight entries end up
    // as eleven places.
    const QString exe = tree.nativeTournament(
        QStringLiteral("ut"), {QStringLiteral("../System/*.u"), QStringLiteral("../MAPS/*.unr"),
                               QStringLiteral("..\\MyMaps\\*.unr"), QStringLiteral("../../Elsewhere/*.unr"),
                               QStringLiteral("/srv/ut/Maps/*.unr"), QStringLiteral("  ../Maps/*.unr  "),
                               QStringLiteral("./Local*.u"), QStringLiteral("../Maps/")});
    // Made before the read because the per-user places are expected only when this folder exists.
    tree.userFolder(QStringLiteral("home/.utpg"));

    // The home folder is handed in, so the real one of whoever runs the tests plays no part.
    const GameFolders folders = GameFolders::read(GameInstall::of(exe), home());
    EXPECT_TRUE(folders.nativeBuild());
    EXPECT_EQ(folders.game(), Game::Tournament);
    EXPECT_EQ(folders.root(), at(QStringLiteral("ut")));
    EXPECT_EQ(folders.userFolder(), at(QStringLiteral("home/.utpg")));
    EXPECT_EQ(folders.iniFile(), at(QStringLiteral("ut/System/UnrealTournament.ini")));
    const QString user = at(QStringLiteral("home/.utpg/"));
    const QString root = at(QStringLiteral("ut/"));
    const QList<std::tuple<QString, QString, bool>> expected = {
        {user + QStringLiteral("System"), QStringLiteral("*.u"), true},
        {root + QStringLiteral("System"), QStringLiteral("*.u"), true},
        // Found without regard to case: the disk's spelling.
        {user + QStringLiteral("Maps"), QStringLiteral("*.unr"), true},
        {root + QStringLiteral("Maps"), QStringLiteral("*.unr"), true},
        {user + QStringLiteral("MyMaps"), QStringLiteral("*.unr"), true},
        {root + QStringLiteral("MyMaps"), QStringLiteral("*.unr"), true},
        // Read, but no place to keep anything.
        {at(QStringLiteral("home/Elsewhere")), QStringLiteral("*.unr"), false},
        {at(QStringLiteral("Elsewhere")), QStringLiteral("*.unr"), false},
        {QStringLiteral("/srv/ut/Maps"), QStringLiteral("*.unr"), false},
        {user + QStringLiteral("System"), QStringLiteral("Local*.u"), true},
        {root + QStringLiteral("System"), QStringLiteral("Local*.u"), true},
    };
    EXPECT_EQ(placesOf(folders), expected);
    // Neither the repeated entry, the one without a pattern nor the folder outside the game counts
    // as a problem.
    EXPECT_TRUE(folders.problems().isEmpty());
}

TEST_F(GameFoldersTest, TheIniFileIsTheFirstFound)
{
    // Each case lists the files that exist and the one that must win. The executable decides
    // whether the per-user folder is looked at and which ini names are tried. For a native Unreal
    // the folder weighs more than the name: a per-user Unreal.ini beats the game's own
    // UnrealLinux.ini.
    const struct {
        const char *what;
        QStringList install; ///< an executable first, then ini files
        QStringList userFiles;
        const char *userFolder;
        const char *ini; ///< relative to the folder, empty for none
    } cases[] = {
        {"a native Tournament: the per-user folder's",
         {"ut/System64/ut-bin-amd64", "ut/System/UnrealTournament.ini"},
         {"home/.utpg/System/UnrealTournament.ini"},
         "home/.utpg",
         "home/.utpg/System/UnrealTournament.ini"},
        {"a native Tournament without a per-user folder: its own",
         {"ut/System64/ut-bin-amd64", "ut/System/UnrealTournament.ini"},
         {},
         "",
         "ut/System/UnrealTournament.ini"},
        {"a per-user folder without an ini: the game's",
         {"ut/System/ut-bin", "ut/System/UnrealTournament.ini"},
         {"home/.utpg/System/User.ini"},
         "home/.utpg",
         "ut/System/UnrealTournament.ini"},
        {"a Windows Tournament reads only its own, whatever the per-user folder holds",
         {"ut/System/UnrealTournament.exe", "ut/System/UnrealTournament.ini"},
         {"home/.utpg/System/UnrealTournament.ini"},
         "",
         "ut/System/UnrealTournament.ini"},
        {"a native Unreal: UnrealLinux.ini before Unreal.ini in the per-user folder",
         {"unreal/System64/unreal-bin-amd64", "unreal/System/UnrealLinux.ini"},
         {"home/.Unreal/System/Unreal.ini", "home/.Unreal/System/UnrealLinux.ini"},
         "home/.Unreal",
         "home/.Unreal/System/UnrealLinux.ini"},
        {"a native Unreal: the per-user Unreal.ini before the game's UnrealLinux.ini",
         {"unreal/System/UnrealLinux.bin", "unreal/System/UnrealLinux.ini"},
         {"home/.Unreal/System/Unreal.ini"},
         "home/.Unreal",
         "home/.Unreal/System/Unreal.ini"},
        {"a native Unreal without a per-user folder: UnrealLinux.ini, then Unreal.ini",
         {"unreal/System64/unreal-bin-amd64", "unreal/System/Unreal.ini", "unreal/System/UnrealLinux.ini"},
         {},
         "",
         "unreal/System/UnrealLinux.ini"},
        {"a Windows Unreal: only Unreal.ini",
         {"unreal/System/Unreal.exe", "unreal/System/UnrealLinux.ini"},
         {"home/.Unreal/System/Unreal.ini"},
         "",
         ""},
        {"names without regard to case",
         {"ut/system64/UT-BIN-AMD64", "ut/SYSTEM/unrealtournament.INI"},
         {},
         "",
         "ut/SYSTEM/unrealtournament.INI"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh tree for each case, or an ini left by an earlier case could be found by a later
        // one.
        QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/vxp-ini-XXXXXX"));
        GameTree here(scratch.path());
        here.executable(c.install.first());
        // mid(1) leaves out the executable, so the loop writes the game's ini files and then the
        // per-user ones, all with the same content. Only their places and names can decide the
        // result.
        for (const QString &ini : c.install.mid(1) + c.userFiles)
            here.gameIni(ini, {QStringLiteral("../Maps/*.unr")});
        const GameFolders folders =
            GameFolders::read(GameInstall::of(here.at(c.install.first())), here.at(QStringLiteral("home")));
        // An empty literal stands for none. It is compared with an empty QString, since
        // here.at("") would give the path of the tree itself.
        EXPECT_EQ(folders.iniFile(), *c.ini ? here.at(QString::fromLatin1(c.ini)) : QString());
        // For the Windows cases this must be empty although a matching folder exists under home.
        EXPECT_EQ(folders.userFolder(),
                  *c.userFolder ? here.at(QString::fromLatin1(c.userFolder)) : QString());
    }
}

TEST_F(GameFoldersTest, WithoutAnIniOnlyTheClassicMapsFolder)
{
    // With no paths given there is no ini file at all, as the check of iniFile() below confirms.
    const QString exe = tree.nativeTournament(QStringLiteral("ut"), {});
    // The brackets in the name have a meaning in file patterns, so this also shows that *.unr
    // takes such a name as it stands.
    tree.file(QStringLiteral("ut/Maps/DM-Deck16][.unr"), package({}));
    tree.file(QStringLiteral("ut/System/Botpack.u"), package({}));
    const GameFolders folders = GameFolders::read(GameInstall::of(exe), home());
    EXPECT_TRUE(folders.iniFile().isEmpty());
    // No per-user folder was made, so the fallback is a single place, the Maps folder of the game
    // itself.
    const QList<std::tuple<QString, QString, bool>> classic = {
        {at(QStringLiteral("ut/Maps")), QStringLiteral("*.unr"), true}};
    EXPECT_EQ(placesOf(folders), classic);
    EXPECT_EQ(namesOf(folders.maps()), QStringList{QStringLiteral("DM-Deck16][.unr")});
    // The install's own folders still say what a map has, or every map would lack the engine.
    EXPECT_TRUE(folders.isPresent(u"Botpack"));
    // Guards against an isPresent() that says yes to everything once there is no ini to go by.
    EXPECT_FALSE(folders.isPresent(u"SkyCity"));
    EXPECT_TRUE(folders.problems().isEmpty());

    // An ini without Paths= lists nothing either.
    tree.file(QStringLiteral("ut/System/UnrealTournament.ini"), "[Core.System]\nSavePath=../Save\n");
    // A readable ini whose [Core.System] has other keys but no Paths falls back to the same single
    // place as a missing ini.
    EXPECT_EQ(placesOf(GameFolders::read(GameInstall::of(exe), home())), classic);
}

// Each unusable ini must lead to the fallback place plus one message, and the read must come back
// even where opening or reading the file could wait or run without end.
TEST_F(GameFoldersTest, AnIniThatIsNoTextOrTooLargeIsReadAsNoneAndSaidInOneLine)
{
    const QString exe = tree.nativeTournament(QStringLiteral("ut"), {});
    const QString ini = at(QStringLiteral("ut/System/UnrealTournament.ini"));
    // A valid Paths entry stands at the front on purpose: a reader that cut the file at the limit
    // would still see it and list Elsewhere, which the test would notice.
    QByteArray huge = "[Core.System]\nPaths=../Elsewhere/*.unr\n";
    // The filler alone has as many bytes as the limit, so together with the two lines above the
    // file is certainly over it.
    huge += QByteArray(int(kMaxGameIniBytes), ';');
    const struct {
        const char *what;
        std::function<void()> make;
    } cases[] = {
        {"larger than 1 MiB", [&] { test::writeFile(ini, huge); }},
        {"binary",
         [&] {
             // QByteArrayLiteral takes its length from the literal, so the NULs and the bytes
             // after them reach the file. A plain C string would end at the first NUL and leave a
             // valid ini.
             test::writeFile(ini, QByteArrayLiteral("[Core.System]\nPaths=../Elsewhere/*.unr\n\0\0\x01\x02"));
         }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(ini).constData(), 0600), 0); }},
        {"a link in a loop", [&] { QFile::link(ini, ini); }},
        {"a link to a device", [&] { QFile::link(QStringLiteral("/dev/zero"), ini); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left. Removing a link takes away the link itself and not
        // its target, which matters for the one to /dev/zero.
        QFile::remove(ini);
        c.make();
        const GameFolders folders = GameFolders::read(GameInstall::of(exe), home());
        EXPECT_TRUE(folders.iniFile().isEmpty());
        // Asserted before first() is used below, as first() must not be called on an empty list.
        ASSERT_EQ(placesOf(folders).size(), 1);
        EXPECT_EQ(std::get<0>(placesOf(folders).first()), at(QStringLiteral("ut/Maps")));
        ASSERT_EQ(folders.problems().size(), 1);
        // The message begins with the full path, so a user can tell which file was passed over.
        EXPECT_TRUE(folders.problems().first().startsWith(ini)) << folders.problems().first().toStdString();
    }
    QFile::remove(ini);
}

TEST_F(GameFoldersTest, TheMapsTheGameLoadsAndThePackagesItHas)
{
    // MyMaps is added after the standard entries, so its files come behind those of Maps when two
    // names differ only in case.
    const QString exe = tree.nativeTournament(QStringLiteral("ut"), test::standardPackagePaths()
                                                                        << QStringLiteral("../MyMaps/*.unr"));
    tree.userFolder(QStringLiteral("home/.utpg"));
    tree.file(QStringLiteral("ut/System/Engine.u"), package({}));
    tree.file(QStringLiteral("ut/System/Botpack.u"), package({}));
    tree.file(QStringLiteral("ut/Textures/CityTex.utx"), package({}));
    tree.file(QStringLiteral("ut/Maps/DM-Deck16][.unr"), package({"Botpack", "CityTex"}));
    tree.file(QStringLiteral("ut/Maps/CTF-Face.unr"), package({"SkyCity"}));
    tree.file(QStringLiteral("ut/Maps/Stray.utx"), package({})); // the game looks for textures elsewhere
    tree.file(QStringLiteral("ut/Maps/.hidden.unr"), package({}));
    tree.folder(QStringLiteral("ut/Maps/Folder.unr"));
    tree.file(QStringLiteral("ut/MyMaps/DM-Mine.unr"), package({}));
    tree.file(QStringLiteral("ut/MyMaps/ctf-face.unr"), package({})); // the one in Maps comes first
    tree.file(QStringLiteral("home/.utpg/Maps/DM-User.unr"), package({}));
    tree.file(QStringLiteral("home/.utpg/Maps/DM-DECK16][.UNR"), package({})); // before the game's
    // Each item is a cache key, the name the index gives it and the file's content; std::nullopt
    // leaves an index line without a file. The list mixes usable items with a name that climbs out
    // of the folder, a file that is gone, a key that is not hex, and a map that MyMaps already
    // has.
    tree.downloadCache(QStringLiteral("home/.utpg/Cache"),
                       {{"00000000000000000000000000000001", "DM-Down.unr", package({"DownTex"})},
                        {"00000000000000000000000000000002", "CTF-Down.unr", package({})},
                        {"00000000000000000000000000000003", "DownTex.utx", package({})},
                        {"00000000000000000000000000000004", "../Evil.unr", package({})},
                        {"00000000000000000000000000000005", "DM-Mine.unr", package({})},
                        {"00000000000000000000000000000006", "Ghost.unr", std::nullopt},
                        {"0000000000000000000000000000000x", "Bad.unr", package({})}});
    // The second cache repeats key 1 under another name. The per-user cache is read first, so
    // Again.unr must turn up in neither the maps nor the cache list.
    tree.downloadCache(QStringLiteral("ut/Cache"),
                       {{"00000000000000000000000000000007", "DM-RootCache.unr", package({})},
                        {"00000000000000000000000000000001", "Again.unr", package({})}});

    const GameFolders folders = GameFolders::read(GameInstall::of(exe), home());
    const QString user = at(QStringLiteral("home/.utpg/"));
    const QString root = at(QStringLiteral("ut/"));
    // For a map in a folder, the file name is also the name shown, the cached flag is false and
    // the key is empty.
    const auto inFolder = [](const QString &folder, const char *name) {
        const QString file = QString::fromUtf8(name);
        return GameMap{file, folder + QLatin1Char('/') + file, folder, false, {}};
    };
    // A cached map is stored under its key with the ending .uxx. Its readable name comes from the
    // index alone, so name and file differ here.
    const auto cached = [](const QString &cache, const char *name, const char *guid) {
        const QString key = QString::fromLatin1(guid);
        return GameMap{QString::fromUtf8(name), cache + QLatin1Char('/') + key + QStringLiteral(".uxx"),
                       cache, true, key};
    };
    // Sorted by name without regard to case, with folder and cache maps mixed. A name is listed
    // once: the per-user DM-DECK16][.UNR hides the game's, CTF-Face.unr in Maps hides the one in
    // MyMaps, and DM-Mine.unr in MyMaps hides the cached one.
    const QList<GameMap> expected = {
        cached(user + QStringLiteral("Cache"), "CTF-Down.unr", "00000000000000000000000000000002"),
        inFolder(root + QStringLiteral("Maps"), "CTF-Face.unr"),
        inFolder(user + QStringLiteral("Maps"), "DM-DECK16][.UNR"),
        cached(user + QStringLiteral("Cache"), "DM-Down.unr", "00000000000000000000000000000001"),
        inFolder(root + QStringLiteral("MyMaps"), "DM-Mine.unr"),
        cached(root + QStringLiteral("Cache"), "DM-RootCache.unr", "00000000000000000000000000000007"),
        inFolder(user + QStringLiteral("Maps"), "DM-User.unr"),
    };
    EXPECT_EQ(folders.maps(), expected);

    QStringList cacheNames;
    for (const CachedPackage &package : folders.cache())
        cacheNames.append(package.name);
    // The order of the index files, the per-user cache first, and not sorted like the maps.
    // DM-Mine.unr stays in this list although maps() shows the copy from a folder instead.
    EXPECT_EQ(cacheNames, (QStringList{QStringLiteral("DM-Down.unr"), QStringLiteral("CTF-Down.unr"),
                                       QStringLiteral("DownTex.utx"), QStringLiteral("DM-Mine.unr"),
                                       QStringLiteral("DM-RootCache.unr")}));

    // The two flags part at DownTex, which lies in the cache and in no folder. Stray is a .utx
    // file in a place whose pattern is *.unr, so it does not count, and an empty name matches
    // nothing.
    const struct {
        const char16_t *name;
        bool present;
        bool inFolders;
    } presence[] = {
        {u"Botpack", true, true},     {u"botPACK", true, true}, {u"CityTex", true, true},
        {u"DM-Deck16][", true, true}, {u"Stray", false, false}, {u"DownTex", true, false},
        {u"SkyCity", false, false},   {u"Evil", false, false},  {u"Ghost", false, false},
        {u"", false, false},
    };
    for (const auto &p : presence) {
        SCOPED_TRACE(QString::fromUtf16(p.name).toStdString());
        EXPECT_EQ(folders.isPresent(QStringView(p.name)), p.present);
        EXPECT_EQ(folders.inFolders(QStringView(p.name)), p.inFolders);
    }
    // The answer has the spelling on disk and not that of the question, and comes from the
    // per-user folder because that is searched first.
    EXPECT_EQ(folders.folderFile(u"dm-deck16]["), user + QStringLiteral("Maps/DM-DECK16][.UNR"));
    // Six names go in and three come out. Engine is in a folder and downtex in the cache; skycity
    // repeats SkyCity, whose first spelling is kept. The rest is sorted without regard to case,
    // which puts alpha before SkyCity.
    EXPECT_EQ(folders.missing({QStringLiteral("SkyCity"), QStringLiteral("Engine"), QStringLiteral("downtex"),
                               QStringLiteral("Zeta"), QStringLiteral("alpha"), QStringLiteral("skycity")}),
              (QStringList{QStringLiteral("alpha"), QStringLiteral("SkyCity"), QStringLiteral("Zeta")}));
    // The result is a pointer and null for no match, so it is asserted before the next line
    // follows it.
    ASSERT_NE(folders.cachedPackage(u"downtex"), nullptr);
    EXPECT_EQ(folders.cachedPackage(u"downtex")->file,
              user + QStringLiteral("Cache/00000000000000000000000000000003.uxx"));
}

TEST(CacheIndex, OnlyKeysOfHexDigitsAndPlainNamesAreUsed)
{
    // Good lines stand between bad ones, so a refused line must not stop the reading. The names
    // refused hold a path separator, a drive colon or a control character, begin with a dot, or
    // are empty. The one of 300 x's has only ordinary characters and is left out for its length of
    // 304.
    const QByteArray text = "[Cache]\r\n"
                            "A1B2C3D4A1B2C3D4A1B2C3D4A1B2C3D4=DM-Good.unr\r\n"
                            "a1b2c3d4a1b2c3d4a1b2c3d4a1b2c3d5 = Tex Ture.utx \r\n"
                            "A1B2C3D4A1B2C3D4A1B2C3D4A1B2C3D4=Again.unr\r\n"
                            "00000000000000000000000000000001=../Evil.unr\r\n"
                            "00000000000000000000000000000002=Maps/Evil.unr\r\n"
                            "00000000000000000000000000000003=Maps\\Evil.unr\r\n"
                            "00000000000000000000000000000004=C:Evil.unr\r\n"
                            "00000000000000000000000000000005=..\r\n"
                            "00000000000000000000000000000006=.hidden.unr\r\n"
                            "00000000000000000000000000000007=Tab\tName.unr\r\n"
                            "00000000000000000000000000000008=Esc\x1b[2J.unr\r\n"
                            "00000000000000000000000000000009=\r\n"
                            "0000000000000000000000000000000=Short.unr\r\n"
                            "000000000000000000000000000000000=Long.unr\r\n"
                            "0000000000000000000000000000000G=NotHex.unr\r\n"
                            "00000000000000000000000000000010=/etc/passwd\r\n"
                            "0000000000000000000000000000001" +
                            QByteArray("1=") + QByteArray(300, 'x') + ".unr\r\n" +
                            "[Other]\r\n"
                            "00000000000000000000000000000012=Other.unr\r\n"
                            "[cache]\r\n"
                            "00000000000000000000000000000013=Caf\xc3\xa9.unr\r\n";
    // The keys keep the case of the file. Again.unr is gone because its key was already taken by
    // DM-Good.unr, the line under [Other] belongs to another section, and [cache] in small letters
    // counts as [Cache] again.
    const QList<CacheIndexEntry> expected = {
        {QStringLiteral("A1B2C3D4A1B2C3D4A1B2C3D4A1B2C3D4"), QStringLiteral("DM-Good.unr")},
        {QStringLiteral("a1b2c3d4a1b2c3d4a1b2c3d4a1b2c3d5"), QStringLiteral("Tex Ture.utx")},
        {QStringLiteral("00000000000000000000000000000013"), QStringLiteral("Caf\u00e9.unr")},
    };
    EXPECT_EQ(readCacheIndex(text), expected);
    EXPECT_TRUE(readCacheIndex("").isEmpty());
    // A file of nothing but NULs, 4096 of them here, must give an empty list.
    EXPECT_TRUE(readCacheIndex(QByteArray(4096, '\0')).isEmpty());
}

TEST_F(GameFoldersTest, WhatCannotBeReadIsPassedOverQuietly)
{
    // The one readable map folder with a map stands between the unreadable places, so a failure on
    // an earlier entry must not keep the later ones from being read.
    const QString exe = tree.nativeTournament(
        QStringLiteral("ut"),
        {QStringLiteral("../Loop/*.unr"), QStringLiteral("../Up/*.unr"), QStringLiteral("../Locked/*.unr"),
         QStringLiteral("../Gone/*.unr"), QStringLiteral("../Maps/*.unr"), QStringLiteral("../Zero/*.unr")});
    tree.link(QStringLiteral("ut/Loop"), QStringLiteral("Loop"));
    // Listing Up shows the game's own folder again, so a search that went down into subfolders
    // could go round in it. It is readable but has no .unr file directly inside.
    tree.link(QStringLiteral("ut/Up"), QStringLiteral(".")); // a folder that holds itself
    tree.link(QStringLiteral("ut/Zero"), QStringLiteral("/dev/zero"));
    tree.file(QStringLiteral("ut/Locked/DM-Locked.unr"), package({}));
    tree.file(QStringLiteral("ut/Maps/DM-Open.unr"), package({}));
    // Links that cannot be followed are also placed among the maps, to show that single bad files
    // are passed over and not just whole folders.
    tree.link(QStringLiteral("ut/Maps/DM-Loop.unr"), QStringLiteral("DM-Loop.unr"));
    tree.link(QStringLiteral("ut/Maps/DM-Dangling.unr"), QStringLiteral("nowhere"));
    tree.userFolder(QStringLiteral("home/.utpg"));
    tree.link(QStringLiteral("home/.utpg/Cache"), QStringLiteral("Cache"));
    // No permission for anyone, the owner included. It is done last because nothing could be
    // written into the folder afterwards.
    QFile::setPermissions(at(QStringLiteral("ut/Locked")), {});

    // The superuser reads every folder, so the game is read as an ordinary user in a child.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed first, because a process that has given up the superuser's id may
        // no longer change its group. Exit code 3 tells a failed change of user apart from a wrong
        // result.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        const GameFolders folders = GameFolders::read(GameInstall::of(exe), home());
        QStringList readable;
        // Checked besides the map list because a place may be listed and still not be readable:
        // the unreadable ones must carry that flag.
        for (const PackageFolder &folder : folders.folders()) {
            if (folder.readable)
                readable.append(folder.folder);
        }
        const bool maps = namesOf(folders.maps()) == QStringList{QStringLiteral("DM-Open.unr")};
        // Loop, Locked, Gone and Zero are missing from this list. Up gives one place and Maps two,
        // the per-user folder's before the game's.
        const bool places =
            readable == QStringList{at(QStringLiteral("ut/Up")), at(QStringLiteral("home/.utpg/Maps")),
                                    at(QStringLiteral("ut/Maps"))};
        // The verdict travels as an exit code, since a failed expectation in the child would not
        // reach the parent's gtest. _exit also skips destructors and exit handlers, so the child
        // does not delete the temporary folder that the parent still uses.
        _exit(maps && places && folders.cache().isEmpty() ? 0 : 1);
    }
    int status = 0;
    // The parent waits before it changes the permissions back; otherwise the child could find
    // Locked open.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Put back before the assertions below, which may leave the test, so that the fixture can
    // empty and delete the folder in any case.
    QFile::setPermissions(at(QStringLiteral("ut/Locked")), kOpen);
    // A child ended by a signal has no exit code, so this has to hold before WEXITSTATUS means
    // anything.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(GameFoldersTest, MapsOfSeveralFoldersComeInNameOrderEachNameOnceFromItsFirstFolder)
{
    const QString exe = tree.nativeTournament(
        QStringLiteral("ut"), {QStringLiteral("../Maps/*.unr"), QStringLiteral("../MyMaps/*.unr"),
                               QStringLiteral("../More/*.unr")});
    // Case variants in one folder and across folders, a name another folder's pattern does not
    // take, and names beyond ASCII, which fold their case as text does.
    const char *const files[] = {
        "Maps/DM-A.unr",     "Maps/dm-a.unr",       "Maps/DM-B.utx",       "Maps/DM-\u00c9t\u00e9.unr",
        "Maps/CTF-Z.unr",    "MyMaps/DM-A.unr",     "MyMaps/dm-\u00e9t\u00e9.unr", "MyMaps/DM-C.unr",
        "MyMaps/DM-B.unr",   "More/dm-c.UNR",       "More/DM-D.unr",       "More/Zz.unr",
        "More/\u00c4M-X.unr", "More/Readme.txt",
    };
    for (const char *file : files)
        tree.file(QStringLiteral("ut/") + QString::fromUtf8(file), package({}));
    const GameFolders folders = GameFolders::read(GameInstall::of(exe), home());
    QStringList shown;
    for (const GameMap &map : folders.maps()) {
        // Takes the last part of the folder path, so a map in ut/Maps is shown as Maps/DM-A.unr.
        // That makes it visible which folder won.
        shown.append(map.folder.section(QLatin1Char('/'), -1) + QLatin1Char('/') + map.name);
        EXPECT_EQ(map.file, map.folder + QLatin1Char('/') + map.name);
    }
    // Of 14 files, Readme.txt and DM-B.utx do not match *.unr. The three spellings of DM-A count
    // as one, and DM-C and the accented name are each found twice, which leaves 8. The indexes
    // below rely on this count.
    ASSERT_EQ(shown.size(), 8) << shown.join(QLatin1Char(' ')).toStdString();
    // Which of a folder's case variants the game takes is the listing's affair; the first folder's it is.
    EXPECT_TRUE(shown[1] == QStringLiteral("Maps/DM-A.unr") || shown[1] == QStringLiteral("Maps/dm-a.unr"));
    // Either spelling passed above, so the entry is set to one of them and a single expected list
    // will do.
    shown[1] = QStringLiteral("Maps/DM-A.unr");
    EXPECT_EQ(shown, (QStringList{"Maps/CTF-Z.unr", "Maps/DM-A.unr", "MyMaps/DM-B.unr", "MyMaps/DM-C.unr",
                                  "More/DM-D.unr", QString::fromUtf8("Maps/DM-\u00c9t\u00e9.unr"), "More/Zz.unr",
                                  QString::fromUtf8("More/\u00c4M-X.unr")}));
}

TEST_F(GameFoldersTest, NamesThatShareLongStartsComeInNameOrderEachOnce)
{
    const QString exe = tree.nativeTournament(
        QStringLiteral("ut"), {QStringLiteral("../Maps/*.unr"), QStringLiteral("../MyMaps/*.unr")});
    // Names that differ first before, at and past their 8th and 16th bytes, by case alone, by a
    // letter against a sign between the capitals and the small letters ("_"), and beyond ASCII.
    const char *const files[] = {
        "Maps/DM-Arena00001.unr",  "MyMaps/DM-ARENA00001.unr", "MyMaps/DM-Arena00002.unr",
        "Maps/DM-Arena0000_.unr",  "Maps/DM-ArenaLongName-Alpha.unr", "MyMaps/DM-ArenaLongName-alpha.unr",
        "MyMaps/DM-ArenaLongName-Beta.unr", "Maps/DM-Arena.unr", "MyMaps/DM-Arena\u00e9.unr",
        "Maps/DM-ArenaZ.unr",      "MyMaps/DM-Arena_.unr",     "Maps/dm-arenalongname-gamma.unr",
    };
    for (const char *file : files)
        tree.file(QStringLiteral("ut/") + QString::fromUtf8(file), package({}));
    const GameFolders folders = GameFolders::read(GameInstall::of(exe), home());
    QStringList shown;
    for (const GameMap &map : folders.maps())
        shown.append(map.folder.section(QLatin1Char('/'), -1) + QLatin1Char('/') + map.name);
    EXPECT_EQ(shown, (QStringList{"Maps/DM-Arena.unr", "Maps/DM-Arena00001.unr", "MyMaps/DM-Arena00002.unr",
                                  "Maps/DM-Arena0000_.unr", "MyMaps/DM-Arena_.unr",
                                  "Maps/DM-ArenaLongName-Alpha.unr", "MyMaps/DM-ArenaLongName-Beta.unr",
                                  "Maps/dm-arenalongname-gamma.unr", "Maps/DM-ArenaZ.unr",
                                  QString::fromUtf8("MyMaps/DM-Arena\u00e9.unr")}))
        << shown.join(QLatin1Char(' ')).toStdString();
}

TEST_F(GameFoldersTest, TwentyThousandMapsEachListedOnce)
{
    // The same entry twice, so that each of the 20000 names would be met again if the places were
    // not reduced to one.
    const QString exe = tree.nativeTournament(
        QStringLiteral("ut"), {QStringLiteral("../Maps/*.unr"), QStringLiteral("../Maps/*.unr")});
    const QString maps = at(QStringLiteral("ut/Maps/"));
    for (int i = 0; i < 20000; ++i) {
        // The number is padded to five digits, as in DM-00042.unr, so the order of names is the
        // order of numbers and the first and last map are known. The files stay empty, as being
        // listed needs no content.
        QFile file(maps + QStringLiteral("DM-%1.unr").arg(i, 5, 10, QLatin1Char('0')));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const GameFolders folders = GameFolders::read(GameInstall::of(exe), home());
    EXPECT_EQ(folders.folders().size(), 1); // the same entry twice is one place
    ASSERT_EQ(folders.maps().size(), 20000);
    EXPECT_EQ(folders.maps().first().name, QStringLiteral("DM-00000.unr"));
    EXPECT_EQ(folders.maps().last().name, QStringLiteral("DM-19999.unr"));
    EXPECT_TRUE(folders.isPresent(u"dm-12345"));
    // The first number that was not created.
    EXPECT_FALSE(folders.isPresent(u"DM-20000"));
}

TEST_F(GameFoldersTest, TheGameOfAnInstallAndOfAFolderTree)
{
    // The native program is preferred to the Windows one beside it. Where no program exists, the
    // result still names one: Unreal.exe if there is an Unreal ini, otherwise
    // UnrealTournament.exe, so executable may be a path that is not on disk.
    const struct {
        const char *what;
        QStringList files;
        const char *executable; ///< what gameInstallAt finds in "g"
        Game game;
    } cases[] = {
        {"a native Tournament",
         {"g/System64/ut-bin-amd64", "g/System/UnrealTournament.exe"},
         "g/System64/ut-bin-amd64",
         Game::Tournament},
        {"a native Unreal", {"g/System/UnrealLinux.bin"}, "g/System/UnrealLinux.bin", Game::Unreal},
        {"a Windows Unreal", {"g/system/unreal.exe"}, "g/system/unreal.exe", Game::Unreal},
        {"nothing but an Unreal ini", {"g/System/Unreal.ini"}, "g/System/Unreal.exe", Game::Unreal},
        {"nothing at all", {"g/System/"}, "g/System/UnrealTournament.exe", Game::Tournament},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/vxp-tree-XXXXXX"));
        GameTree here(scratch.path());
        for (const QString &file : c.files) {
            // A trailing slash in the list means an empty folder; otherwise the ending of the name
            // decides which helper makes the file.
            if (file.endsWith(QLatin1Char('/')))
                here.folder(file);
            else if (file.endsWith(QLatin1String(".exe")) || file.endsWith(QLatin1String(".ini")))
                here.file(file);
            else
                here.executable(file);
        }
        const GameInstall install = gameInstallAt(here.at(QStringLiteral("g")));
        // The path found keeps the spelling on disk, as in g/system/unreal.exe.
        EXPECT_EQ(install.executable, here.at(QString::fromLatin1(c.executable)));
        EXPECT_EQ(gameOf(install), c.game);
        // Written after the install was looked up, so gameInstallAt had to manage without a Maps
        // folder. The map's path then has to lead back up to the same tree.
        const QString map = here.file(QStringLiteral("g/Maps/DM-X.unr"));
        EXPECT_EQ(gameTreeOf(map), here.at(QStringLiteral("g")));
    }
    // A map in a folder that belongs to no game has no tree, and neither has one directly under
    // the root folder.
    EXPECT_EQ(gameTreeOf(tree.file(QStringLiteral("loose/DM-X.unr"))), QString());
    EXPECT_EQ(gameTreeOf(QStringLiteral("/DM-X.unr")), QString());
}
