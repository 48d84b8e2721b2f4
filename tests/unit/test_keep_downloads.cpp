// Keeping downloaded maps: the cached package and the cached packages it needs are copied into the
// game's folders under their real names, checked, never over another file, nowhere else.
#include "GameTree.h"
#include "KeepDownloads.h"
#include "MapPackageWriter.h"
#include "Sandbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace vx;
using test::GameTree;

namespace {

constexpr auto kOpen = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                       QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

// Turns the 32 hex digits of a cache key into the 16 bytes a package stores: the digits are
// decoded to bytes, then each group of four is reversed, so every 32-bit word lies low byte first.
// For key(1) the last group decodes to 00 00 00 01 and is stored as 01 00 00 00. Without the
// reversal, only GUIDs whose groups read the same both ways would match their key.
QByteArray storedGuid(const QByteArray &text)
{
    const QByteArray hex = QByteArray::fromHex(text);
    QByteArray stored;
    for (int i = 0; i < 16; i += 4) {
        QByteArray part = hex.mid(i, 4);
        std::reverse(part.begin(), part.end());
        stored += part;
    }
    return stored;
}

// A cache key: 32 hex digits ending in `n`.
QByteArray key(int n)
{
    // The number is written in hexadecimal, so key(10) ends in A and key(100) in 64. Upper case is
    // the usual form here; the test with DM-Lower.unr covers lower case.
    return QByteArray::number(n, 16).toUpper().rightJustified(32, '0');
}

// A package whose GUID is `guid`, needing `needs`, with `padding` bytes to tell copies apart.
QByteArray package(const QByteArray &guid, const QList<QByteArray> &needs = {}, qint64 padding = 0)
{
    test::MapPlan plan;
    for (const QByteArray &need : needs)
        plan.imports.append(test::packageImport(need));
    plan.guid = storedGuid(guid);
    plan.padding = padding;
    return test::writeMapPackage(plan).bytes;
}

// Every file below a folder, by its path relative to it, with its bytes.
QMap<QString, QByteArray> filesBelow(const QString &folder)
{
    QMap<QString, QByteArray> files;
    // Hidden is needed because the user's folder is .utpg, whose files would otherwise be missed.
    // It also brings up any dot file a copy might leave behind, so comparing two of these maps
    // shows leftovers as well as wanted files.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), test::readFile(path));
    }
    return files;
}

// The temporary folder has a different name on every run, so it is replaced by "@" to let the
// expected lines be written as constants.
QStringList texts(const QList<KeepLine> &lines, const QString &base)
{
    QStringList all;
    for (const KeepLine &line : lines)
        all.append(keepLineText(line).replace(base, QStringLiteral("@")));
    return all;
}

// Each test gets a fresh fixture object and so its own temporary folder, holding a game under ut,
// a user folder under home/.utpg and a download cache in it. Tests may therefore change files
// freely.
class KeepDownloads : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failure here ends SetUp and keeps the test body from running on a folder that does not
        // exist.
        ASSERT_TRUE(dir.isValid());
        // QTemporaryDir creates its folder for the owner alone; this widens it to read and enter
        // for everybody, with writing left to the owner.
        QFile::setPermissions(dir.path(), kOpen);
        // A first entry that climbs out of the game: read, but nothing is ever kept there.
        exe = tree.nativeTournament(QStringLiteral("ut"), QStringList{QStringLiteral("../../Outside/*.unr")} +
                                                              test::standardPackagePaths().mid(0, 4));
        // The folder really exists, so a copy sent there would succeed and show up in the
        // comparison of all files.
        tree.folder(QStringLiteral("Outside"));
        tree.userFolder(QStringLiteral("home/.utpg")); // its Maps and System, not its Textures
        // Botpack is also in the cache under key(12), but the copy here already meets the need, so
        // no line about it is expected. Tune and Same below do get as far as the comparison with
        // the file in place: one differs from its cached copy, the other is identical.
        tree.file(QStringLiteral("ut/System/Botpack.u"), package(key(100)));
        tree.file(QStringLiteral("ut/Music/Tune.umx"), "another tune");
        tree.file(QStringLiteral("ut/Music/Same.umx"), package(key(9)));
        // Each entry is the cache key, the real name and the bytes. The entry for key(5) holds a
        // package whose GUID is key(55), so key and content disagree. DownMod.int is imported by
        // nothing and can only come along with DownMod.u. The name that starts with "../" must
        // yield neither a line nor a file.
        cache = {
            {key(1), "DM-Down.unr",
             package(key(1), {"Botpack", "DownTex", "DownMod", "Tune", "Same"}, 3 << 20)},
            {key(2), "CTF-Down.unr", package(key(2), {"DownTex"})},
            {key(3), "DownTex.utx", package(key(3), {"DeeperTex"})},
            {key(4), "DeeperTex.utx", package(key(4), {"DownTex"})}, // a loop of needs
            {key(5), "DM-BadGuid.unr", package(key(55))},
            {key(6), "DM-Text.unr", "not a package at all"},
            {key(7), "DownMod.u", package(key(7))},
            {key(8), "DownMod.int", "[Public]\r\nObject=(Name=DownMod.Mutator,Class=Class)\r\n"},
            {key(9), "Same.umx", package(key(9))},
            {key(10), "Tune.umx", package(key(10))},
            {key(11), "../DM-Escape.unr", package(key(11))},
            {key(12), "Botpack.u", package(key(12))},
        };
        tree.downloadCache(QStringLiteral("home/.utpg/Cache"), cache);
    }

    QString at(const QString &relative) const { return dir.path() + QLatin1Char('/') + relative; }
    // Takes a new listing of the disk at each call. A listing made before files were kept does not
    // know of them, which is why tests call this again after each change.
    GameFolders read() const { return GameFolders::read(GameInstall::of(exe), at(QStringLiteral("home"))); }
    // The cache stores a file under its key with the ending .uxx, not under its real name, so the
    // expected bytes are fetched by number.
    QByteArray cached(int n) const
    {
        return test::readFile(at(QStringLiteral("home/.utpg/Cache/")) + QString::fromLatin1(key(n)) +
                              QStringLiteral(".uxx"));
    }

    // Declared before tree, which is built from its path; members are set up in this order. The
    // folder and all in it are removed when the fixture goes away.
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/vxp-keep-XXXXXX")};
    GameTree tree{dir.path()};
    QString exe;
    QList<GameTree::CachedFile> cache;
};

} // namespace

// Maps are handled in order of name, each followed by what it needs. DownTex is needed by CTF-Down
// and DM-Down but reported once, under the first. DeeperTex needs DownTex in turn, and the walk
// must still end.
TEST_F(KeepDownloads, KeepsEachMapAndTheCachedPackagesItNeedsOnce)
{
    // Taken before anything is kept. It includes the cache itself, so the later comparison also
    // proves that cached files are copied and not moved or altered.
    const QMap<QString, QByteArray> before = filesBelow(dir.path());
    const GameFolders folders = read();
    const QList<KeepLine> lines = keepDownloadedMaps(folders, folders.maps());
    EXPECT_EQ(texts(lines, dir.path()),
              (QStringList{
                  QStringLiteral("kept CTF-Down.unr -> @/home/.utpg/Maps/CTF-Down.unr"),
                  QStringLiteral("kept DownTex.utx -> @/ut/Textures/DownTex.utx"),
                  QStringLiteral("kept DeeperTex.utx -> @/ut/Textures/DeeperTex.utx"),
                  QStringLiteral("skipped DM-BadGuid.unr (its GUID differs from its cache key)"),
                  QStringLiteral("kept DM-Down.unr -> @/home/.utpg/Maps/DM-Down.unr"),
                  QStringLiteral("kept DownMod.u -> @/home/.utpg/System/DownMod.u"),
                  QStringLiteral("kept DownMod.int -> @/home/.utpg/System/DownMod.int"),
                  QStringLiteral("skipped Tune.umx (a different file is there)"),
                  QStringLiteral("same Same.umx"),
                  QStringLiteral("skipped DM-Text.unr (not a package)"),
              }));

    // Byte for byte, and nothing else anywhere: not outside, not a scratch file, not the other Tune.
    QMap<QString, QByteArray> expected = before;
    expected.insert(QStringLiteral("home/.utpg/Maps/CTF-Down.unr"), cached(2));
    expected.insert(QStringLiteral("ut/Textures/DownTex.utx"), cached(3));
    expected.insert(QStringLiteral("ut/Textures/DeeperTex.utx"), cached(4));
    expected.insert(QStringLiteral("home/.utpg/Maps/DM-Down.unr"), cached(1));
    expected.insert(QStringLiteral("home/.utpg/System/DownMod.u"), cached(7));
    expected.insert(QStringLiteral("home/.utpg/System/DownMod.int"), cached(8));
    EXPECT_EQ(filesBelow(dir.path()), expected);
    // Makes sure the padding of 3 << 20 bytes, 3 MiB, really is in DM-Down, so that a large file
    // has gone through the copy.
    EXPECT_GT(cached(1).size(), 3 << 20);

    // Kept maps are the game's own now; what was skipped is skipped again.
    const GameFolders again = read();
    EXPECT_EQ(texts(keepDownloadedMaps(again, again.maps()), dir.path()),
              (QStringList{QStringLiteral("skipped DM-BadGuid.unr (its GUID differs from its cache key)"),
                           QStringLiteral("skipped DM-Text.unr (not a package)")}));
    EXPECT_EQ(filesBelow(dir.path()), expected);
}

TEST_F(KeepDownloads, OneMapForTheWindow)
{
    const GameFolders folders = read();
    // The two iterators come from separate calls, so both must refer to the one list that folders
    // holds, and folders must outlive map.
    const auto map = std::find_if(folders.maps().cbegin(), folders.maps().cend(),
                                  [](const GameMap &m) { return m.name == QLatin1String("CTF-Down.unr"); });
    ASSERT_NE(map, folders.maps().cend());
    EXPECT_EQ(texts(keepDownloadedMap(folders, *map), dir.path()),
              (QStringList{QStringLiteral("kept CTF-Down.unr -> @/home/.utpg/Maps/CTF-Down.unr"),
                           QStringLiteral("kept DownTex.utx -> @/ut/Textures/DownTex.utx"),
                           QStringLiteral("kept DeeperTex.utx -> @/ut/Textures/DeeperTex.utx")}));

    // A map the folders hold already is compared, not copied; one that is not downloaded is passed over.
    GameMap inFolder = *map;
    // The copied GameMap still says it is downloaded, while the new listing sees the file in Maps.
    // Its textures are in the game's folders by now, so no line follows for them.
    EXPECT_EQ(texts(keepDownloadedMap(read(), inFolder), dir.path()),
              (QStringList{QStringLiteral("same CTF-Down.unr")}));
    inFolder.downloaded = false;
    EXPECT_TRUE(keepDownloadedMap(read(), inFolder).isEmpty());
    GameMap gone = *map;
    // No cache entry has key(99). The map is looked up by its GUID, so the file of the same name
    // now in Maps does not help.
    gone.guid = QString::fromLatin1(key(99));
    EXPECT_EQ(texts(keepDownloadedMap(read(), gone), dir.path()),
              (QStringList{QStringLiteral("skipped CTF-Down.unr (not in the download cache)")}));
}

TEST_F(KeepDownloads, AFileOfTheNameInAnyCaseIsNeverReplaced)
{
    tree.file(QStringLiteral("ut/Textures/downtex.UTX"), "the player's own");
    // The name only begins like the map's, so it must not block the copy.
    tree.file(QStringLiteral("home/.utpg/Maps/ctf-down.unr.bak"), "a backup");
    const GameFolders folders = read();
    // The game finds the player's DownTex, so CTF-Down needs nothing from the cache.
    EXPECT_TRUE(folders.inFolders(u"DownTex"));
    const auto map = std::find_if(folders.maps().cbegin(), folders.maps().cend(),
                                  [](const GameMap &m) { return m.name == QLatin1String("CTF-Down.unr"); });
    ASSERT_NE(map, folders.maps().cend());
    // DeeperTex is missing from the result too: only the cached DownTex asks for it, and that one
    // is not used.
    EXPECT_EQ(texts(keepDownloadedMap(folders, *map), dir.path()),
              (QStringList{QStringLiteral("kept CTF-Down.unr -> @/home/.utpg/Maps/CTF-Down.unr")}));
    EXPECT_EQ(test::readFile(at(QStringLiteral("ut/Textures/downtex.UTX"))), "the player's own");

    // Written between the listing and the copy: the name taken then is not taken over either.
    const GameFolders stale = read();
    tree.file(QStringLiteral("ut/Textures/DeeperTex.utx"), "arrived meanwhile");
    const GameMap down = *std::find_if(stale.maps().cbegin(), stale.maps().cend(), [](const GameMap &m) {
        return m.name == QLatin1String("DM-Down.unr");
    });
    const QStringList lines = texts(keepDownloadedMap(stale, down), dir.path());
    // Only this line is looked for, as DM-Down also reports on the other packages it needs.
    EXPECT_TRUE(lines.contains(QStringLiteral("kept DM-Down.unr -> @/home/.utpg/Maps/DM-Down.unr")));
    EXPECT_EQ(test::readFile(at(QStringLiteral("ut/Textures/DeeperTex.utx"))), "arrived meanwhile");
}

TEST_F(KeepDownloads, CachedFilesThatAreNoPackagesOrLieAboutTheirGuid)
{
    GameTree other(dir.path());
    // This cache lies in the game's folder, beside the one in the user's. key(22) has no letters,
    // so its zeros are turned into "a" to give upper and lower case something to differ in. The
    // entries with nullopt come without bytes; a folder and a link take the place of their files
    // below.
    other.downloadCache(QStringLiteral("ut/Cache"), {{key(20), "DM-Cut.unr", package(key(20)).left(40)},
                                                     {key(21), "DM-Empty.unr", QByteArray()},
                                                     // A key in lower case names the same GUID.
                                                     {key(22).toLower().replace('0', 'a'), "DM-Lower.unr",
                                                      package(key(22).replace('0', 'A'))},
                                                     {key(23), "DM-Wrong.unr", package(key(24))},
                                                     {key(25), "DM-Folder.unr", std::nullopt},
                                                     {key(26), "DM-Link.unr", std::nullopt},
                                                     {key(27), "Readme.txt", QByteArray("text")}});
    other.folder(QStringLiteral("ut/Cache/") + QString::fromLatin1(key(25)) + QStringLiteral(".uxx"));
    // Reading this link to its end would never finish, so the test also shows that it is not read
    // as a file. Neither it, the folder nor Readme.txt gets a line.
    other.link(QStringLiteral("ut/Cache/") + QString::fromLatin1(key(26)) + QStringLiteral(".uxx"),
               QStringLiteral("/dev/zero"));
    const GameFolders folders = read();
    QList<GameMap> only;
    for (const GameMap &map : folders.maps()) {
        // Leaves out the maps of the fixture's own cache, which would add their lines to the
        // result.
        if (map.folder == at(QStringLiteral("ut/Cache")))
            only.append(map);
    }
    const QStringList lines = texts(keepDownloadedMaps(folders, only), dir.path());
    EXPECT_EQ(lines,
              (QStringList{QStringLiteral("skipped DM-Cut.unr (not a package)"),
                           QStringLiteral("skipped DM-Empty.unr (not a package)"),
                           QStringLiteral("kept DM-Lower.unr -> @/home/.utpg/Maps/DM-Lower.unr"),
                           QStringLiteral("skipped DM-Wrong.unr (its GUID differs from its cache key)")}))
        << lines.join(u'\n').toStdString();
}

TEST_F(KeepDownloads, AMapThatNeedsAHundredThousandPackages)
{
    QList<QByteArray> needs;
    for (int i = 0; i < 100000; ++i)
        needs.append("Pkg" + QByteArray::number(i));
    // Put in the middle, so the one need that the cache can meet has 50000 unmet ones on either
    // side.
    needs.insert(50000, "DownTex");
    GameTree other(dir.path());
    other.downloadCache(QStringLiteral("ut/Cache"), {{key(40), "DM-Many.unr", package(key(40), needs)}});
    const GameFolders folders = read();
    const auto many = std::find_if(folders.maps().cbegin(), folders.maps().cend(),
                                   [](const GameMap &m) { return m.name == QLatin1String("DM-Many.unr"); });
    ASSERT_NE(many, folders.maps().cend());

    QStringList asText;
    for (const QByteArray &need : std::as_const(needs))
        asText.append(QString::fromLatin1(need));
    const QStringList missing = folders.missing(asText);
    ASSERT_EQ(missing.size(), 100000); // DownTex is in the cache
    EXPECT_EQ(missing.first(), QStringLiteral("Pkg0"));
    EXPECT_EQ(missing[1], QStringLiteral("Pkg1"));
    // The names are sorted as text, not by number, so Pkg10 comes before Pkg2.
    EXPECT_EQ(missing[2], QStringLiteral("Pkg10"));
    EXPECT_EQ(missing.last(), QStringLiteral("Pkg99999"));

    // Needs found nowhere get no line and do not stop the map from being kept; DownTex still
    // brings DeeperTex with it.
    EXPECT_EQ(texts(keepDownloadedMap(folders, *many), dir.path()),
              (QStringList{QStringLiteral("kept DM-Many.unr -> @/home/.utpg/Maps/DM-Many.unr"),
                           QStringLiteral("kept DownTex.utx -> @/ut/Textures/DownTex.utx"),
                           QStringLiteral("kept DeeperTex.utx -> @/ut/Textures/DeeperTex.utx")}));
}
