// The map library over a native Tournament in the sandbox: an ini whose Paths add a folder, the
// per-user folder, and a download cache; the table, its reading away from the window's thread,
// the index that spares a second reading, and the window's filter, preview and start.
#include "Fakes.h"
#include "GameTree.h"
#include "LibraryWindow.h"
#include "MapIndex.h"
#include "MapPackageWriter.h"
#include "Model.h"
#include "Sandbox.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vx;

namespace {

// Turns UTF-8 literals into the bytes of a finished map package. Each entry of needs becomes one
// import, and a package counts as missing later on when no file of that name was put in the game.
// With players left null, the plan keeps its own ideal-players value, and the table is expected to
// show an empty Players cell for such maps.
QByteArray mapPackage(const char *title, const char *author, const QList<QByteArray> &needs = {},
                      const char *players = nullptr)
{
    // Text goes UTF-8 to QString to Latin-1, so the é of "Le Café" is stored as one byte. A title
    // with letters past Latin-1 would lose them here, so expected titles have to stay within that
    // range.
    test::MapPlan plan;
    // Packages keep their texts in Windows-1252, which is Latin-1 for these.
    plan.title = QString::fromUtf8(title).toLatin1();
    plan.author = QString::fromUtf8(author).toLatin1();
    if (players)
        plan.idealPlayers = QByteArray(players);
    for (const QByteArray &need : needs)
        plan.imports.append(test::packageImport(need));
    return test::writeMapPackage(plan).bytes;
}

// A package made from an untouched plan. The fixture writes these bytes under the names that maps
// import, so that the import is found; their content matters to no test here.
QByteArray plainPackage()
{
    return test::writeMapPackage(test::MapPlan{}).bytes;
}

// A game of every kind of place a map can lie: Maps, a folder the player added, the per-user
// folder and the download cache; some maps lack what they need.
class Library : public ::testing::Test {
protected:
    // Each test gets a fresh game in its own temporary folder, but the per-user folder and the
    // download cache lie under the home path, outside that folder. They are emptied first, or maps
    // left by an earlier test would add rows and upset the expected count of six.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir(QDir::homePath() + QStringLiteral("/.utpg")).removeRecursively();
        QDir(QDir::homePath() + QStringLiteral("/.cache")).removeRecursively();
        exe = tree.nativeTournament(QStringLiteral("ut"), test::standardPackagePaths()
                                                              << QStringLiteral("../MyMaps/*.unr"));
        tree.file(QStringLiteral("ut/System/Engine.u"), plainPackage());
        // Botpack here and CityTex below are exactly what the Deck map imports, which makes it
        // playable. SkyCity and FaceTex are written nowhere, so CTF-Face lacks two packages.
        tree.file(QStringLiteral("ut/System/Botpack.u"), plainPackage());
        tree.file(QStringLiteral("ut/Textures/CityTex.utx"), plainPackage());
        tree.file(QStringLiteral("ut/Maps/DM-Deck16][.unr"),
                  mapPackage("Deck 16 II", "Elliot Cannon", {"Botpack", "CityTex"}, "4-10"));
        // A text file with the map's own base name: the preview is expected to show it as the
        // map's notes.
        tree.file(QStringLiteral("ut/Maps/DM-Deck16][.txt"), "Bring a friend.\n");
        tree.file(QStringLiteral("ut/Maps/CTF-Face.unr"),
                  mapPackage("Facing Worlds", "Cedric Fiorentino", {"SkyCity", "FaceTex", "Botpack"}));
        tree.file(QStringLiteral("ut/MyMaps/SCR-Café.unr"), mapPackage("Le Café", "Zoë"));
        tree.file(QStringLiteral("ut/Maps/Broken.unr"), "not a package");
        userMaps = QDir::homePath() + QStringLiteral("/.utpg/Maps");
        test::writeFile(userMaps + QStringLiteral("/DM-User.unr"), mapPackage("In The Home", "Me"));
        QDir().mkpath(QDir::homePath() + QStringLiteral("/.utpg/System"));
        test::GameTree home(QDir::homePath());
        // The cache holds a map and the texture package that it imports, each under an id with its
        // real name alongside. Only the .unr may become a row; DownTex.utx is there so that the
        // downloaded map lacks nothing.
        home.downloadCache(QStringLiteral(".utpg/Cache"),
                           {{"00000000000000000000000000000001", "DM-Down.unr",
                             mapPackage("Downloaded", "Someone", {"DownTex"})},
                            {"00000000000000000000000000000003", "DownTex.utx", plainPackage()}});
        indexFile = dir.path() + QStringLiteral("/index");
        // The model is pointed at the game only after all its files exist. No executable is set
        // for Unreal, which later tests use as the case of a game that is not installed.
        model.setExecutable(Game::Tournament, exe);
        model.setActiveGame(Game::Tournament);
    }

    // The temporary folder deletes itself with its QTemporaryDir, but the per-user folder does not
    // and has to be removed by hand.
    void TearDown() override { QDir(QDir::homePath() + QStringLiteral("/.utpg")).removeRecursively(); }

    // Reads every row's details, as the window would.
    static void readAll(MapLibrary &library)
    {
        // The spy is connected before the reload, so it is listening whenever the readers finish.
        QSignalSpy done(&library, &MapLibrary::allRead);
        library.reload();
        // wait() runs the event loop and counts signals that arrive while it runs. The helper
        // therefore relies on allRead coming after reload() has returned, even when the index
        // already supplied all details. A failed ASSERT leaves only this helper, not the test that
        // called it.
        ASSERT_TRUE(done.wait(20000));
        ASSERT_EQ(library.unread(), 0);
    }

    // Searches the library's own rows by exact file name and gives -1 if there is none. The result
    // is a row of the source table, not of the sorted and filtered view in the window; choose()
    // looks up rows of that view.
    static int rowOf(const MapLibrary &library, const QString &name)
    {
        for (int row = 0; row < library.rowCount(); ++row) {
            if (library.at(row).map.name == name)
                return row;
        }
        return -1;
    }

    // Goes through data() with the display role, so tests compare the text a view would show and
    // not the fields behind it.
    static QString cell(const MapLibrary &library, int row, int column)
    {
        return library.data(library.index(row, column), Qt::DisplayRole).toString();
    }

    // Members are built in the order they are declared, and tree needs the path of dir, so dir has
    // to stay above it. In the other direction, tree is destroyed while the folder still exists.
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/vxp-library-XXXXXX")};
    test::GameTree tree{dir.path()};
    QString exe, userMaps, indexFile;
    Model model;
};

} // namespace

// More than accents are folded: ß becomes two letters, the half sign becomes 1, U+2044 and 2, the
// micro sign becomes the Greek mu, and the fi ligature splits in two. An accent written as a
// separate combining mark is dropped like one that is part of its letter.
TEST(LibrarySearch, TextFoldsCaseAndAccents)
{
    const struct {
        const char16_t *text;
        const char16_t *folded;
    } cases[] = {
        {u"Café", u"cafe"},
        {u"CAFÉ", u"cafe"},
        {u"Zoë", u"zoe"},
        {u"Straße", u"strasse"},
        {u"DM-Deck16][", u"dm-deck16]["},
        {u"", u""},
        {u"ÅNGSTRÖM", u"angstrom"},
        {u"Ar\u00e9na \u00bd \u00b5", u"arena 1\u20442 \u03bc"},
        {u"\ufb01nal", u"final"},
        {u"Cafe\u0301 \u0100", u"cafe a"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(foldForSearch(QStringView(c.text)), QString::fromUtf16(c.folded));
}

// Guards against folding that depends on a letter's neighbours. Each of the 256 Latin-1 characters
// is folded alone, then beside a letter past Latin-1, then beside another Latin-1 letter, and its
// part of the result must be the same each time. Otherwise a filter text could fail to match a map
// whose name holds the same letters.
TEST(LibrarySearch, EveryLatin1LetterFoldsAloneAsInAnyText)
{
    // Beside a letter past Latin-1, a text takes the whole decomposition.
    const QString past = foldForSearch(u"\u0100");
    for (char16_t c = 0; c < 0x100; ++c) {
        // The view is given its length, so the first round folds a real NUL character and not an
        // empty text.
        const QString alone = foldForSearch(QStringView(&c, 1));
        EXPECT_EQ(foldForSearch(QString(QChar(c)) + QChar(0x0100)), alone + past) << int(c);
        // Here the whole text stays within Latin-1, and é must add exactly "e". The number printed
        // on failure is the character's code, since many of these characters can't be printed.
        EXPECT_EQ(foldForSearch(QString(QChar(c)) + QChar(0x00e9)), alone + QLatin1Char('e')) << int(c);
    }
}

// The same prefix rule is applied per game and without regard to case: "dm-deck16][.unr" is still
// DeathMatch. A prefix that matches no mode of the given game falls back to "Other", as AS- does
// for Unreal.
TEST(LibrarySearch, AMapsKindIsTheModeItsNameMatches)
{
    const struct {
        Game game;
        const char *name;
        const char *kind;
    } cases[] = {
        {Game::Tournament, "CTF-Face.unr", "Capture The Flag"},
        {Game::Tournament, "dm-deck16][.unr", "DeathMatch"},
        {Game::Tournament, "SCR-Café.unr", "Other"},
        {Game::Unreal, "DK-Dark.unr", "DarkMatch"},
        {Game::Unreal, "AS-Frigate.unr", "Other"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mapKind(c.game, QString::fromUtf8(c.name)), QString::fromUtf8(c.kind));
    }
}

TEST_F(Library, EveryMapOfEveryFolderAndTheCacheWithWhatItLacks)
{
    MapLibrary library(model, indexFile);
    library.reload();
    // The names are there at once, before any file is read.
    EXPECT_EQ(library.rowCount(), 6);
    // No index exists yet and no event loop has run since the reload, so there must still be files
    // waiting to be read.
    EXPECT_GT(library.unread(), 0);

    readAll(library);
    const struct {
        const char *name;
        const char *title, *author, *players, *kind, *folder, *status;
        QStringList missing;
    } rows[] = {
        {"DM-Deck16][.unr", "Deck 16 II", "Elliot Cannon", "4-10", "DeathMatch", "Maps", "playable", {}},
        {"CTF-Face.unr",
         "Facing Worlds",
         "Cedric Fiorentino",
         "",
         "Capture The Flag",
         "Maps",
         "missing 2 packages",
         {QStringLiteral("FaceTex"), QStringLiteral("SkyCity")}},
        {"SCR-Café.unr", "Le Café", "Zoë", "", "Other", "MyMaps", "playable", {}},
        {"Broken.unr", "", "", "", "Other", "Maps", "unreadable", {}},
        {"DM-Down.unr", "Downloaded", "Someone", "", "DeathMatch", "downloaded", "downloaded", {}},
    };
    // Rows are found by name because their order in the library is not part of what is checked.
    // DM-User.unr is left out of the table and checked below, since its folder is a full path
    // known only at run time.
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        const int row = rowOf(library, QString::fromUtf8(r.name));
        ASSERT_GE(row, 0);
        EXPECT_EQ(cell(library, row, MapLibrary::Title), QString::fromUtf8(r.title));
        EXPECT_EQ(cell(library, row, MapLibrary::Author), QString::fromUtf8(r.author));
        EXPECT_EQ(cell(library, row, MapLibrary::Players), QString::fromUtf8(r.players));
        EXPECT_EQ(cell(library, row, MapLibrary::Kind), QString::fromUtf8(r.kind));
        EXPECT_EQ(cell(library, row, MapLibrary::Folder), QString::fromUtf8(r.folder));
        EXPECT_EQ(cell(library, row, MapLibrary::Status), QString::fromUtf8(r.status));
        // The missing list comes in alphabetical order: CTF-Face imports SkyCity before FaceTex,
        // yet FaceTex is expected first. Packages that were found, such as Botpack, are not in it.
        EXPECT_EQ(library.at(row).missing, r.missing);
    }
    const int home = rowOf(library, QStringLiteral("DM-User.unr"));
    ASSERT_GE(home, 0);
    EXPECT_EQ(library.at(home).map.folder, userMaps);
    EXPECT_TRUE(library.at(rowOf(library, QStringLiteral("DM-Down.unr"))).map.downloaded);
    // A file that is no package keeps its row, so the player sees that it is there, but it is
    // marked unreadable and its title and author stay empty.
    EXPECT_FALSE(library.at(rowOf(library, QStringLiteral("Broken.unr"))).readable);
    EXPECT_EQ(library.at(rowOf(library, QStringLiteral("DM-Deck16][.unr"))).size,
              QFileInfo(tree.at(QStringLiteral("ut/Maps/DM-Deck16][.unr"))).size());
}

TEST_F(Library, ASecondOpeningReadsOnlyWhatChanged)
{
    const QString deck = tree.at(QStringLiteral("ut/Maps/DM-Deck16][.unr"));
    {
        // The inner block closes the library before the index file is looked for, and before the
        // map is changed underneath it.
        MapLibrary first(model, indexFile);
        readAll(first);
    }
    ASSERT_TRUE(QFileInfo::exists(indexFile));

    // Other bytes, same size and time: the index is believed, so the file is not read again.
    struct stat before {};
    // The times are taken before the file is rewritten, because writing it gives it a new
    // modification time.
    ASSERT_EQ(::stat(QFile::encodeName(deck).constData(), &before), 0);
    const QByteArray original = test::readFile(deck);
    QByteArray changed = original;
    // The replacement has the same length as the original, so only the content differs. A change
    // of size would be a second reason to read the file again and would spoil the check, hence the
    // ASSERT below.
    changed.replace("Deck 16 II", "Deck 99 II");
    ASSERT_EQ(changed.size(), original.size());
    test::writeFile(deck, changed);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    // Puts the old times back to the nanosecond. After this, size and time both agree with the
    // index although the title in the file is now "Deck 99 II".
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(deck).constData(), times, 0), 0);
    {
        MapLibrary second(model, indexFile);
        readAll(second);
        // The outdated title is the proof: it can only have come from the index, as the file no
        // longer contains it.
        EXPECT_EQ(cell(second, rowOf(second, QStringLiteral("DM-Deck16][.unr")), MapLibrary::Title),
                  QStringLiteral("Deck 16 II"));
    }

    // A new time: read again.
    const timespec later[2] = {before.st_atim, {before.st_mtim.tv_sec + 10, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(deck).constData(), later, 0), 0);
    {
        MapLibrary third(model, indexFile);
        readAll(third);
        EXPECT_EQ(cell(third, rowOf(third, QStringLiteral("DM-Deck16][.unr")), MapLibrary::Title),
                  QStringLiteral("Deck 99 II"));
    }
}

// Woken by a reload, the readers must not take the CPU from the window's thread, which still has
// rows to make and a table to paint.
TEST_F(Library, ItsReadersGiveWayToTheWindowsThread)
{
    // getpriority() may return -1 as a real nice value, so errno is cleared first and checked
    // afterwards to tell that from a failure. A thread that ended between the listing and this
    // call fails the test and is not counted.
    const auto inBackground = [](pid_t tid) {
        errno = 0;
        const int nice = ::getpriority(PRIO_PROCESS, id_t(tid));
        return ::sched_getscheduler(tid) == SCHED_BATCH && errno == 0 && nice >= 10;
    };
    const auto backgroundThreads = [&] {
        int count = 0;
        // Linux lists each thread of the process as a folder named after its thread id, which is
        // the id both scheduler calls take.
        const QStringList tasks =
            QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &task : tasks)
            count += inBackground(pid_t(task.toInt())) ? 1 : 0;
        return count;
    };
    // Other threads of the process might already run in the background, so the test compares
    // counts before and after rather than expecting a fixed total.
    const int before = backgroundThreads();
    {
        MapLibrary library(model, indexFile);
        readAll(library);
        // Exactly two readers, and they are still alive once everything is read: they wait for the
        // next reload instead of ending.
        EXPECT_EQ(backgroundThreads(), before + 2);
        // The calling thread plays the window's thread here. It must keep its normal scheduling,
        // which would be lost if the setting were applied to the caller and not to the reader.
        EXPECT_FALSE(inBackground(::gettid()));
    }
    // Destroying the library must also end its readers, so the count is back where it began.
    EXPECT_EQ(backgroundThreads(), before);
}

TEST_F(Library, ItsReadersStartOnceTheWindowHadItsTurn)
{
    // A reload hands the readers its files through the window's event loop, behind what the views
    // wait for there (their painting): until the loop runs, no map is read, however long it takes.
    const auto readCalls = [] {
        QFile io(QStringLiteral("/proc/self/io"));
        if (!io.open(QIODevice::ReadOnly))
            return qint64(-1);
        for (const QByteArray &line : io.readAll().split('\n')) {
            if (line.startsWith("syscr:"))
                return line.mid(6).trimmed().toLongLong();
        }
        return qint64(-1);
    };
    MapLibrary library(model, indexFile);
    QSignalSpy done(&library, &MapLibrary::allRead);
    library.reload();
    const qint64 before = readCalls();
    ASSERT_GE(before, 0);
    QThread::msleep(300);
    const qint64 waiting = readCalls() - before - 1; // the look at /proc itself
    ASSERT_GT(library.rowCount(), 5);
    EXPECT_LT(waiting, 3) << "reads before the event loop ran";
    EXPECT_EQ(library.unread(), library.rowCount());
    ASSERT_TRUE(done.wait(20000));
    EXPECT_EQ(library.unread(), 0);
    EXPECT_GE(readCalls() - before, library.rowCount());
}

TEST_F(Library, NoFolderOfTheGameStaysOpenWhileTheReadersWait)
{
    // What the process holds open in the game's tree and the player's folder: a drive the maps
    // lie on can be unmounted once the library has read them.
    const auto openInGame = [&] {
        QStringList open;
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
            if (target.startsWith(tree.at(QStringLiteral("ut"))) || target.startsWith(QDir::homePath() + QStringLiteral("/.utpg")))
                open.append(target);
        }
        return open;
    };
    ASSERT_EQ(openInGame(), QStringList());
    MapLibrary library(model, indexFile);
    readAll(library);
    EXPECT_EQ(openInGame(), QStringList());
    // A second opening only looks at the files; a third reads one that changed.
    readAll(library);
    EXPECT_EQ(openInGame(), QStringList());
    tree.file(QStringLiteral("ut/Maps/CTF-Face.unr"), mapPackage("Facing Worlds Again", "Someone"));
    readAll(library);
    EXPECT_EQ(cell(library, rowOf(library, QStringLiteral("CTF-Face.unr")), MapLibrary::Title),
              QStringLiteral("Facing Worlds Again"));
    EXPECT_EQ(openInGame(), QStringList());
}

TEST_F(Library, ReloadsWhileReadingLeaveEveryRowAndTheIndexWhole)
{
    // Enough maps that both readers take files while the rows take their details from the index.
    constexpr int kMaps = 3000;
    // No package named Lost is ever written, so maps with this import lack one package, while
    // Botpack is found. The bytes are built once and shared by all the files to keep the setup
    // quick.
    const QByteArray lacking = mapPackage("Many", "Someone", {"Lost"});
    const QByteArray playable = mapPackage("Many", "Someone", {"Botpack"});
    // Numbers are padded to four digits, so 7 gives DM-Many0007.unr and all 3000 names have the
    // same length.
    const auto nameOf = [](int i) { return QStringLiteral("DM-Many%1.unr").arg(i, 4, 10, QLatin1Char('0')); };
    for (int i = 0; i < kMaps; ++i)
        tree.file(QStringLiteral("ut/MyMaps/") + nameOf(i), i % 3 ? playable : lacking);
    const auto expectEveryRow = [&](const MapLibrary &library) {
        ASSERT_EQ(library.rowCount(), 6 + kMaps);
        // Looks at every seventh map, since rowOf() walks the whole table each time. Seven shares
        // no factor with three, so both kinds are met: map 0 lacks a package, map 7 is playable (7
        // % 3 is 1), map 21 lacks one again.
        for (int i = 0; i < kMaps; i += 7) {
            const int row = rowOf(library, nameOf(i));
            ASSERT_GE(row, 0) << i;
            EXPECT_EQ(cell(library, row, MapLibrary::Title), QStringLiteral("Many")) << i;
            EXPECT_EQ(cell(library, row, MapLibrary::Status),
                      i % 3 ? QStringLiteral("playable") : QStringLiteral("missing 1 package"))
                << i;
            // The search text is the file name, title and author, folded and joined by spaces. It
            // is compared whole, because a row filled halfway could still show a right title.
            EXPECT_EQ(library.at(row).searchText, QStringLiteral("dm-many%1.unr many someone").arg(i, 4, 10, QLatin1Char('0')));
        }
    };
    {
        MapLibrary library(model, indexFile);
        // Reloads overtake the readers part way through.
        for (int i = 0; i < 4; ++i) {
            // Four reloads with pauses of 0, 5, 10 and 15 ms, so each new one meets the readers at
            // a different stage. Results for an older reload must not end up in the wrong row or
            // be lost.
            library.reload();
            QTest::qWait(5 * i);
        }
        readAll(library);
        expectEveryRow(library);
    }
    // One entry per map, 3006 in all: the unreadable file has its entry too, and the repeated
    // reloads have neither dropped nor doubled any.
    EXPECT_EQ(MapIndex::load(indexFile).count(), 6 + kMaps);

    // A second opening shows what the index knew at once, then closes while it looks at the
    // files: what it has is right, and the index is still whole.
    {
        MapLibrary second(model, indexFile);
        second.reload();
        // No event loop has run since reload(), so a count of zero means the details were filled
        // in from the index within that call.
        EXPECT_EQ(second.unread(), 0);
        expectEveryRow(second);
    }
    EXPECT_EQ(MapIndex::load(indexFile).count(), 6 + kMaps);
    MapLibrary third(model, indexFile);
    readAll(third);
    expectEveryRow(third);
}

TEST_F(Library, ADamagedIndexIsReadPastAndWrittenAgain)
{
    // The length is given because the text starts with a NUL, which would otherwise end it at
    // once: two control bytes and seven letters make nine.
    test::writeFile(indexFile, QByteArray("\x00\x01garbage", 9) + QByteArray(5000, '\xff'));
    MapLibrary library(model, indexFile);
    readAll(library);
    EXPECT_EQ(cell(library, rowOf(library, QStringLiteral("CTF-Face.unr")), MapLibrary::Title),
              QStringLiteral("Facing Worlds"));
    // The library is still open, so the repaired index has to be on disk by the time allRead
    // arrives, not only when the library closes.
    const MapIndex written = MapIndex::load(indexFile);
    EXPECT_FALSE(written.wasDamaged());
    EXPECT_EQ(written.count(), 6);
}

TEST_F(Library, AnotherGameOrExecutableIsOnlyReadWhenAskedFor)
{
    MapLibrary library(model, indexFile);
    readAll(library);
    const int rows = library.rowCount();
    tree.file(QStringLiteral("ut/Maps/DM-New.unr"), mapPackage("New", "Me"));
    // A new file in a map folder does not change the table by itself; the row appears with the
    // next reload.
    EXPECT_EQ(library.rowCount(), rows);
    readAll(library);
    EXPECT_EQ(library.rowCount(), rows + 1);

    model.setActiveGame(Game::Unreal); // no Unreal here: an empty table, and no error
    // The reload is what takes up the model's new game. With no executable set for it, the table
    // is emptied rather than left showing the other game's maps.
    library.reload();
    EXPECT_EQ(library.rowCount(), 0);
    EXPECT_EQ(library.game(), Game::Unreal);
}

namespace {

class LibraryWindowTest : public Library {
protected:
    // The game is laid out first, because the window starts reading when it is created or shown,
    // without a reload() from the test. Every test then begins with all details read and the index
    // written.
    void SetUp() override
    {
        Library::SetUp();
        window = std::make_unique<LibraryWindow>(model, fake.services, indexFile);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QSignalSpy done(&window->library(), &MapLibrary::allRead);
        ASSERT_TRUE(done.wait(20000));
        table = window->findChild<QTreeView *>(QStringLiteral("maps"));
        ASSERT_NE(table, nullptr);
    }

    // Reads the names from the view's own model, so they come filtered and in the order shown on
    // screen.
    QStringList shownNames() const
    {
        QStringList names;
        for (int row = 0; row < table->model()->rowCount(); ++row)
            names.append(table->model()->index(row, MapLibrary::File).data().toString());
        return names;
    }

    // The row is looked up among the shown names and used on the same model. A map that the filter
    // hides can't be chosen and fails the test.
    void choose(const QString &name)
    {
        const QStringList names = shownNames();
        const int row = int(names.indexOf(name));
        ASSERT_GE(row, 0) << name.toStdString();
        table->setCurrentIndex(table->model()->index(row, 0));
    }

    // Finds a widget by type and object name, which ties these tests to the names set in the
    // window. It gives null when either does not match.
    template <typename T> T *child(const char *name) const
    {
        return window->findChild<T *>(QString::fromLatin1(name));
    }

    // Declared before the window, which is built with these services, so the window is destroyed
    // first. The table pointer is only borrowed from the window.
    test::FakeServices fake;
    std::unique_ptr<LibraryWindow> window;
    QTreeView *table = nullptr;
};

} // namespace

TEST_F(LibraryWindowTest, TheFilterMatchesNameTitleAndAuthorWithoutCaseOrAccents)
{
    const struct {
        const char *text;
        QStringList shown;
    } cases[] = {
        {"", {"Broken.unr", "CTF-Face.unr", "DM-Deck16][.unr", "DM-Down.unr", "DM-User.unr", "SCR-Café.unr"}},
        {"cafe", {"SCR-Café.unr"}},
        {"ZOE", {"SCR-Café.unr"}},
        {"cannon", {"DM-Deck16][.unr"}},
        {"facing", {"CTF-Face.unr"}},
        {"dm-", {"DM-Deck16][.unr", "DM-Down.unr", "DM-User.unr"}},
        {"nothing like it", {}},
    };
    // Read from the files, then (F5) taken from the index as the rows are asked for.
    for (const bool fromIndex : {false, true}) {
        SCOPED_TRACE(fromIndex ? "from the index" : "from the files");
        if (fromIndex) {
            // All files are unchanged since the first reading, so every row can take its details
            // from the index and nothing is left unread. The filter has to find the same maps
            // either way.
            window->reload();
            ASSERT_EQ(window->library().unread(), 0);
        }
        auto *filter = child<QLineEdit>("filter");
        ASSERT_NE(filter, nullptr);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.text);
            // The names are compared straight after the text is set, without a wait, so the filter
            // must act at once and not after a delay.
            filter->setText(QString::fromUtf8(c.text));
            EXPECT_EQ(shownNames(), c.shown);
        }
        filter->clear();

        auto *onlyPlayable = child<QCheckBox>("onlyPlayable");
        onlyPlayable->setChecked(true);
        // The downloaded map lacks nothing, yet it is left out: its status is "downloaded", not
        // "playable".
        EXPECT_EQ(shownNames(), (QStringList{"DM-Deck16][.unr", "DM-User.unr", "SCR-Café.unr"}));
        onlyPlayable->setChecked(false);

        auto *kind = child<QComboBox>("kind");
        kind->setCurrentIndex(kind->findData(QStringLiteral("DeathMatch")));
        // The kind filter looks only at the mode, so the downloaded map is back among the
        // DeathMatch maps. Index 0 below is the entry for all kinds and brings back all six.
        EXPECT_EQ(shownNames(), (QStringList{"DM-Deck16][.unr", "DM-Down.unr", "DM-User.unr"}));
        kind->setCurrentIndex(0);
        EXPECT_EQ(shownNames().size(), 6);
    }
}

TEST_F(LibraryWindowTest, AnyColumnSorts)
{
    for (const bool fromIndex : {false, true}) {
        SCOPED_TRACE(fromIndex ? "from the index" : "from the files");
        if (fromIndex) {
            window->reload();
            ASSERT_EQ(window->library().unread(), 0);
        }
        table->sortByColumn(MapLibrary::Title, Qt::AscendingOrder);
        // By title this is: none for the broken file, then Deck 16 II, Downloaded, Facing Worlds,
        // In The Home and Le Café. The order differs from that of the file names, so a sort by the
        // wrong column would show.
        EXPECT_EQ(shownNames(), (QStringList{"Broken.unr", "DM-Deck16][.unr", "DM-Down.unr", "CTF-Face.unr",
                                             "DM-User.unr", "SCR-Café.unr"}));
        // Best first: playable, lacking packages, downloaded, not a package at all.
        table->sortByColumn(MapLibrary::Status, Qt::AscendingOrder);
        // Three maps are playable, and the first of them by file name is expected on top.
        EXPECT_EQ(shownNames().first(), QStringLiteral("DM-Deck16][.unr"));
        table->sortByColumn(MapLibrary::Status, Qt::DescendingOrder);
        EXPECT_EQ(shownNames().first(), QStringLiteral("Broken.unr"));
        table->sortByColumn(MapLibrary::Size, Qt::AscendingOrder);
        // The broken file is 13 bytes of text, far smaller than any real package.
        EXPECT_EQ(shownNames().first(), QStringLiteral("Broken.unr"));
        // By name, either way, after another column.
        const QStringList byName{"Broken.unr",  "CTF-Face.unr", "DM-Deck16][.unr",
                                 "DM-Down.unr", "DM-User.unr",  "SCR-Café.unr"};
        table->sortByColumn(MapLibrary::File, Qt::DescendingOrder);
        QStringList reversed = byName;
        std::reverse(reversed.begin(), reversed.end());
        EXPECT_EQ(shownNames(), reversed);
        table->sortByColumn(MapLibrary::File, Qt::AscendingOrder);
        EXPECT_EQ(shownNames(), byName);
    }
}

TEST_F(LibraryWindowTest, ThePreviewShowsTheDetailsTheNeedsAndTheNotes)
{
    choose(QStringLiteral("CTF-Face.unr"));
    EXPECT_EQ(child<QLabel>("heading")->text(), QStringLiteral("Facing Worlds"));
    EXPECT_TRUE(child<QLabel>("details")->text().contains(QStringLiteral("by Cedric Fiorentino")));
    // Needs are listed alphabetically with the missing ones marked. Engine is among them although
    // the fixture never names it as a need, so it comes from what the package writer adds.
    EXPECT_EQ(child<QLabel>("needs")->text(),
              QStringLiteral("Needs: Botpack, Engine, FaceTex (missing), SkyCity (missing)"));
    EXPECT_TRUE(child<QPlainTextEdit>("notes")->toPlainText().isEmpty());

    choose(QStringLiteral("DM-Deck16][.unr"));
    EXPECT_EQ(child<QLabel>("heading")->text(), QStringLiteral("Deck 16 II"));
    EXPECT_TRUE(child<QLabel>("details")->text().contains(QStringLiteral("Ideal players: 4-10")));
    EXPECT_EQ(child<QPlainTextEdit>("notes")->toPlainText(), QStringLiteral("Bring a friend.\n"));

    choose(QStringLiteral("Broken.unr"));
    // Without a readable title the heading falls back to the file name, and the list of needs
    // gives way to a plain statement.
    EXPECT_EQ(child<QLabel>("heading")->text(), QStringLiteral("Broken.unr"));
    EXPECT_EQ(child<QLabel>("needs")->text(), QStringLiteral("Not a map package"));
}

// F5 where no map was added or taken away keeps the chosen map and shows what changed in its file,
// its screenshot too; a new map reads the table again.
TEST_F(LibraryWindowTest, F5KeepsTheChosenMapAndShowsWhatChanged)
{
    MapLibrary &library = window->library();
    choose(QStringLiteral("CTF-Face.unr"));
    const auto pictureSize = [&] { return child<QLabel>("picture")->pixmap().size(); };
    // The picture arrives some time after the row is chosen, so its size is polled every 10 ms for
    // up to ten seconds. The last size seen is returned, so a failure prints what was there
    // instead.
    const auto waitForPicture = [&](QSize size) {
        for (int waited = 0; waited < 10000 && pictureSize() != size; waited += 10)
            QTest::qWait(10);
        return pictureSize();
    };
    // Waits for the verdict on the old file before replacing it. A load still under way could
    // otherwise read the new file and hide whether F5 refreshed the picture.
    for (int waited = 0; waited < 10000 && child<QLabel>("picture")->text().isEmpty(); waited += 10)
        QTest::qWait(10);
    ASSERT_EQ(child<QLabel>("picture")->text(), QStringLiteral("No screenshot"));
    // The plan is filled in by hand because mapPackage() has no way to add a screenshot.
    test::MapPlan plan;
    plan.title = "Facing Worlds II";
    plan.screenshot = test::P8Picture::pattern(48, 24);
    plan.imports.append(test::packageImport("Botpack"));
    tree.file(QStringLiteral("ut/Maps/CTF-Face.unr"), test::writeMapPackage(plan).bytes);
    // A second map changes as well, one that is not chosen, to show that F5 refreshes the whole
    // table and not just the preview.
    tree.file(QStringLiteral("ut/Maps/DM-Deck16][.unr"), mapPackage("Deck 17", "Elliot Cannon", {"Botpack"}));
    {
        QSignalSpy done(&library, &MapLibrary::allRead);
        QTest::keyClick(table, Qt::Key_F5);
        ASSERT_TRUE(done.wait(20000));
    }
    // currentRow() is a row of the library, so it can be used with at() directly, whatever the
    // sorting of the view.
    ASSERT_GE(window->currentRow(), 0);
    EXPECT_EQ(library.at(window->currentRow()).map.name, QStringLiteral("CTF-Face.unr"));
    EXPECT_EQ(child<QLabel>("heading")->text(), QStringLiteral("Facing Worlds II"));
    EXPECT_EQ(waitForPicture(QSize(48, 24)), QSize(48, 24));
    EXPECT_EQ(cell(library, rowOf(library, QStringLiteral("DM-Deck16][.unr")), MapLibrary::Title),
              QStringLiteral("Deck 17"));

    // Now the set of maps differs, so the rows have to be built anew instead of being refreshed in
    // place.
    tree.file(QStringLiteral("ut/Maps/DM-New.unr"), mapPackage("New", "Me"));
    {
        QSignalSpy done(&library, &MapLibrary::allRead);
        QTest::keyClick(table, Qt::Key_F5);
        ASSERT_TRUE(done.wait(20000));
    }
    EXPECT_TRUE(shownNames().contains(QStringLiteral("DM-New.unr")));
    EXPECT_EQ(cell(library, rowOf(library, QStringLiteral("DM-New.unr")), MapLibrary::Title),
              QStringLiteral("New"));
}

TEST_F(LibraryWindowTest, EnterStartsTheMapAsTheClassicListDoes)
{
    // This map has a non-ASCII name and lies in the added folder. The game is still given the bare
    // file name, without a path, and the name must reach the shell unharmed.
    choose(QStringLiteral("SCR-Café.unr"));
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Return);
    ASSERT_EQ(fake.shell.calls.size(), 1);
    EXPECT_EQ(fake.shell.calls[0].file, exe);
    EXPECT_EQ(fake.shell.calls[0].parameters, QStringLiteral("SCR-Café.unr"));
    // A playable map starts without a question or a warning.
    EXPECT_TRUE(fake.dialogs.shown.isEmpty());
}

TEST_F(LibraryWindowTest, TheGameChoiceIsTheModels)
{
    QSignalSpy changed(&model, &Model::activeGameChanged);
    auto *game = child<QComboBox>("game");
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->currentData().toInt(), int(Game::Tournament));
    game->setCurrentIndex(game->findData(int(Game::Unreal)));
    // Changing the index from code does not emit activated(), which Qt sends only for a choice by
    // the user, so the test sends it as a click would.
    Q_EMIT game->activated(game->currentIndex());
    EXPECT_EQ(model.activeGame(), Game::Unreal);
    // One choice, one signal: the window's own reaction to the model's change must not set the
    // game a second time.
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(table->model()->rowCount(), 0);

    // Chosen elsewhere (the classic window): the library follows.
    model.setActiveGame(Game::Tournament);
    // The box and the table are both checked right after the call, so the window has to follow the
    // model's signal directly, with all six names back before their details are read.
    EXPECT_EQ(game->currentData().toInt(), int(Game::Tournament));
    EXPECT_EQ(table->model()->rowCount(), 6);
}

TEST_F(LibraryWindowTest, TheLayoutComesBackAndNonsenseIsIgnored)
{
    // Two changes from the defaults, one in the table and one in the window's size, so that the
    // restored layout can be told from an untouched window.
    table->setColumnHidden(MapLibrary::Folder, true);
    window->resize(900, 620);
    const QByteArray layout = window->saveLayout();
    LibraryWindow other(model, fake.services, indexFile);
    other.restoreLayout(layout);
    EXPECT_TRUE(other.findChild<QTreeView *>(QStringLiteral("maps"))->isColumnHidden(MapLibrary::Folder));
    EXPECT_EQ(other.size(), QSize(900, 620));
    // Nothing at all, bytes that were never a layout, and a real layout cut in half, which may
    // begin well and then run out. Each gets a new window, so no earlier attempt can influence the
    // next, and its size must stay as it was before the call.
    for (const QByteArray &nonsense : {QByteArray(), QByteArray("xyz"), layout.left(layout.size() / 2)}) {
        LibraryWindow fresh(model, fake.services, indexFile);
        const QSize size = fresh.size();
        fresh.restoreLayout(nonsense);
        EXPECT_EQ(fresh.size(), size);
    }
}
