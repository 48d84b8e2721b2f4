#include "FileLookup.h"
#include "FileNames.h"
#include "Files.h"
#include "RuntimeError.h"
#include "Sandbox.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vx;

TEST(Wildcards, MatchLikeWindowsWithoutRegardToCase)
{
    const struct {
        const char *name;
        const char *patterns;
        bool matches;
    } cases[] = {
        {"DM-Deck16.unr", "DM*.unr", true},
        {"dm-deck16.UNR", "DM*.unr", true},
        {"DM-Deck16][.unr", "DM*.unr", true},
        {"CTF-Face.unr", "DM*.unr", false},
        {"DM-Deck16.unr.bak", "DM*.unr", false},
        {"DM.unr", "DM*.unr", true},
        {"AS-Frigate.unr", "AS*.unr", true},
        {"DOM-Cinder.unr", "DM*.unr", false},
        {"DOM-Cinder.unr", "DOM*.unr", true},
        {"a.txt", "*.unr;*.txt", true},
        {"a.uxx", "*.unr; *.txt", false},
        {"ab.unr", "a?.unr", true},
        {"abc.unr", "a?.unr", false},
        {"Ärger.unr", "ä*.UNR", true},
        {"anything", "*", true},
        {"x.opp", "*.god", false},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*c", false},
        // Letters beyond ASCII that fold to ASCII ones, at either end of a pattern of ASCII.
        {"\u017F.unr", "s*.unr", true},        // long s
        {"map.un\u212A", "*.unk", true},       // Kelvin sign
        {"\u212A\u212A.unr", "k*.unr", true},
        {"\u00C4.unr", "a*.unr", false},
        {"D\U0001F600.unr", "D*.unr", true}, // a character beyond the BMP in the middle
        {".unr", "*.unr", true},
        {"unr", "*.unr", false},
        {"DM-.unr", "DM-*.unr", true},
        {"DM.unr", "DM-*.unr", false},
    };
    for (const auto &c : cases) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(matchesWildcards(name, QString::fromUtf8(c.patterns)), c.matches)
            << c.name << " ~ " << c.patterns;
        // A name as the folder gives it, its bytes, matches the same.
        EXPECT_EQ(Wildcards(QString::fromUtf8(c.patterns)).matches(QByteArrayView(QByteArray(c.name))), c.matches)
            << c.name << " ~ " << c.patterns << " (bytes)";
    }
}

namespace {

class Folder : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *name : {"DM-Tundra.unr", "dm-Deck16.unr", "DM-Deck16][.unr", "CTF-Face.unr",
                                 "DM-It's \"quoted\" $(x).unr", "DM-Ünter.unr", ".DM-Hidden.unr"})
            test::writeFile(dir.path() + QLatin1Char('/') + QString::fromUtf8(name), "map");
        QDir(dir.path()).mkdir(QStringLiteral("DM-Folder.unr"));
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(Folder, ListsOrdinaryVisibleMatchingFilesSortedWithoutRegardToCase)
{
    const QStringList names = listMatchingFiles(dir.path(), QStringLiteral("DM*.unr"));
    EXPECT_EQ(names, (QStringList{QStringLiteral("dm-Deck16.unr"), QStringLiteral("DM-Deck16][.unr"),
                                  QStringLiteral("DM-It's \"quoted\" $(x).unr"),
                                  QStringLiteral("DM-Tundra.unr"), QStringLiteral("DM-Ünter.unr")}));
    EXPECT_TRUE(listMatchingFiles(dir.path(), QStringLiteral("*.opp")).isEmpty());
}

TEST_F(Folder, LinksToOrdinaryFilesAreListedAndOtherLinksAreNot)
{
    QFile::link(dir.path() + QStringLiteral("/CTF-Face.unr"), dir.path() + QStringLiteral("/DM-Linked.unr"));
    QFile::link(dir.path() + QStringLiteral("/DM-Folder.unr"),
                dir.path() + QStringLiteral("/DM-ToFolder.unr"));
    QFile::link(dir.path() + QStringLiteral("/gone.unr"), dir.path() + QStringLiteral("/DM-Dangling.unr"));
    QFile::link(QStringLiteral("DM-Loop.unr"), dir.path() + QStringLiteral("/DM-Loop.unr"));
    const QStringList names = listMatchingFiles(
        dir.path(),
        QStringLiteral("DM-Linked.unr;DM-ToFolder.unr;DM-Dangling.unr;DM-Loop.unr;DM-Tundra.unr"));
    EXPECT_EQ(names, (QStringList{QStringLiteral("DM-Linked.unr"), QStringLiteral("DM-Tundra.unr")}));
}

TEST(FileNames, BytesThatAreNotTextRoundTripAndShowAsReplacementCharacters)
{
    const struct {
        QByteArray bytes;
        QString shown;
    } cases[] = {
        {"DM-Deck16.unr", QStringLiteral("DM-Deck16.unr")},
        {"DM-\xc3\x9cnter.unr", QStringLiteral("DM-\u00dcnter.unr")},
        {"DM-\xff\xfe.unr", QStringLiteral("DM-\ufffd\ufffd.unr")},
        {"DM-\xc3.unr", QStringLiteral("DM-\ufffd.unr")},                     // a sequence cut short
        {"DM-\xed\xb2\x80.unr", QStringLiteral("DM-\ufffd\ufffd\ufffd.unr")}, // an encoded surrogate
        {"DM-\xc0\xaf.unr", QStringLiteral("DM-\ufffd\ufffd.unr")},           // an overlong slash
        {"DM-\xf0\x9f\x8e\xae.unr", QStringLiteral("DM-\U0001F3AE.unr")},
        {"DM-\xf0\x90\x82\x80.unr", QStringLiteral("DM-\U00010080.unr")}, // its low half is U+DC80
    };
    for (const auto &c : cases) {
        const QString name = decodeFileName(c.bytes);
        EXPECT_EQ(encodeFileName(name), c.bytes) << c.bytes.toHex().toStdString();
        EXPECT_EQ(displayFileName(name), c.shown) << c.bytes.toHex().toStdString();
    }
}

TEST(FileNames, AFolderOfFiftyThousandNamesTakesAboutTheNamesOwnSize)
{
    FileNameList names;
    qsizetype own = 0;
    for (int i = 0; i < 50000; ++i) {
        const QByteArray name = "DM-Map" + QByteArray::number(i) + ".unr";
        own += name.size();
        names.append(name);
    }
    names.sortWithoutCase();
    EXPECT_LE(names.memoryUsed(), 2 * own) << names.memoryUsed() << " for " << own;
}

TEST(FileNames, NamesSortWithoutCaseAsTheirTextDoes)
{
    // Names that differ first before, at and after their 16th byte, a name that starts another,
    // case variants, and names beyond ASCII beside ASCII ones.
    const QList<QByteArray> written = {
        "DM-ArenaOfTheDead.unr", "dm-arenaofthedeaD.unr", "DM-ArenaOfTheDea.unr", "DM-ArenaOfTheDeb",
        "DM-ArenaOfTheDe",       "DM-ArenaOfTheDeA",      "DM-ArenaOfTheDe_",     "DM-ArenaOfTheD",
        "CTF-Face.unr",          "ctf-face][.unr",        "CTF-FACE.unr",         "CTF-",
        "DM-\xc3\x9cnter.unr",   "DM-\xc3\xbcnter.unr",   "DM-Unter.unr",         "DM-\xff\xfe.unr",
        "a",                     "B",                     "_x",                   "0123456789abcdefZ",
        "0123456789ABCDEFz",     "0123456789abcdef",      "0123456789abcdeg",     "0123456789abcde",
        "0123456789abcdefY.unr",
    };
    FileNameList names;
    for (const QByteArray &name : written)
        names.append(name);
    const std::vector<quint32> order = names.sortWithoutCase();
    ASSERT_EQ(names.size(), written.size());
    QList<QByteArray> kept;
    for (qsizetype i = 0; i < names.size(); ++i) {
        kept.append(names.bytes(i).toByteArray());
        EXPECT_EQ(kept.last(), written[order[size_t(i)]]);
        if (i > 0) {
            EXPECT_LE(names.name(i - 1).compare(names.name(i), Qt::CaseInsensitive), 0)
                << names.bytes(i - 1).toByteArray().toStdString() << " before "
                << names.bytes(i).toByteArray().toStdString();
        }
    }
    std::sort(kept.begin(), kept.end());
    QList<QByteArray> all = written;
    std::sort(all.begin(), all.end());
    EXPECT_EQ(kept, all);
}

TEST_F(Folder, ANameThatIsNotTextIsListedAndItsDetailsFoundByItsBytes)
{
    const QByteArray bytes = "DM-\xff\xfe"
                             "Broken.unr";
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray path = folder + '/' + bytes;
    FILE *file = std::fopen(path.constData(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("twelve bytes", file);
    std::fclose(file);
    const FileNameList names = listMatchingNames(dir.path(), QStringLiteral("DM-?*Broken.unr"));
    ASSERT_EQ(names.size(), 1);
    EXPECT_EQ(names.bytes(0), QByteArrayView(bytes));
    const QString name = names.name(0);
    EXPECT_EQ(displayFileName(name), QStringLiteral("DM-\ufffd\ufffdBroken.unr"));
    const QString full = dir.path() + QLatin1Char('/') + name;
    EXPECT_TRUE(FileExists(full));
    EXPECT_EQ(fileLength(full), 12);
    EXPECT_TRUE(fileTimestamp(full).isValid());
    ::unlink(path.constData()); // Qt could not remove it by its name
}

TEST_F(Folder, ALinuxNameWithABackslashIsOneName)
{
    test::writeFile(dir.path() + QStringLiteral("/DM-Back\\slash.unr"), "seven b");
    const QString full = dir.path() + QStringLiteral("/DM-Back\\slash.unr");
    EXPECT_TRUE(FileExists(full));
    EXPECT_EQ(fileLength(full), 7);
    // A Windows-style path, or a Linux one whose backslash names nothing, still splits there.
    EXPECT_TRUE(FileExists(dir.path() + QStringLiteral("\\CTF-Face.unr")));
}

TEST_F(Folder, AFolderThatCannotBeListedRaisesPathErrors)
{
    const auto numberFor = [](const QString &folder) {
        try {
            listMatchingFiles(folder, QStringLiteral("*"));
        } catch (const RuntimeError &error) {
            return error.number();
        }
        return 0;
    };
    EXPECT_EQ(numberFor(dir.path() + QStringLiteral("/missing")), 76);
    EXPECT_EQ(numberFor(dir.path() + QStringLiteral("/CTF-Face.unr")), 76);
    EXPECT_EQ(numberFor(QStringLiteral("q:\\unreal\\maps")), 76);
    if (::geteuid() != 0) { // permissions do not bind root
        const QString locked = dir.path() + QStringLiteral("/locked");
        QDir().mkpath(locked);
        QFile::setPermissions(locked, QFileDevice::Permissions());
        EXPECT_EQ(numberFor(locked), 75);
        QFile::setPermissions(locked,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

TEST_F(Folder, FileExistsIsTrueOnlyForOrdinaryFilesAndNeverFails)
{
    const struct {
        QString path;
        bool exists;
    } cases[] = {
        {dir.path() + QStringLiteral("/CTF-Face.unr"), true},
        {dir.path() + QStringLiteral("\\ctf-face.UNR"), true},
        {dir.path() + QStringLiteral("/DM-Folder.unr"), false},
        {dir.path() + QStringLiteral("/.DM-Hidden.unr"), false},
        {dir.path() + QStringLiteral("/nothing.unr"), false},
        {QStringLiteral("q:\\nothing\\here.unr"), false},
        {QString(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FileExists(c.path), c.exists) << c.path.toStdString();
}

TEST_F(Folder, FileLengthOfAMissingFileRaises53)
{
    EXPECT_EQ(fileLength(dir.path() + QStringLiteral("/CTF-Face.unr")), 3);
    try {
        fileLength(dir.path() + QStringLiteral("/gone.unr"));
        FAIL() << "no error";
    } catch (const RuntimeError &error) {
        EXPECT_EQ(error.number(), 53);
    }
}

namespace {

class SafeSave : public ::testing::Test {
protected:
    QString path(const char *name) const { return dir.path() + QLatin1Char('/') + QLatin1String(name); }
    // Everything in the folder, hidden names included: a save leaves nothing of its own behind.
    QStringList entries() const
    {
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(SafeSave, WritesANewFileAndReplacesAnOldOneKeepingItsPermissions)
{
    // Synced or not (a cache), a save leaves the same file and nothing beside it.
    for (const Sync sync : {Sync::Yes, Sync::No}) {
        SCOPED_TRACE(sync == Sync::Yes ? "synced" : "not synced");
        QFile::remove(path("new.ini"));
        QString reason;
        ASSERT_EQ(saveFileSafely(path("new.ini"), "first", &reason, sync), SaveStatus::Saved)
            << reason.toStdString();
        EXPECT_EQ(test::readFile(path("new.ini")), QByteArray("first"));

        QFile::setPermissions(path("new.ini"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        const QByteArray big(3 << 20, 'x');
        ASSERT_EQ(saveFileSafely(path("new.ini"), big, &reason, sync), SaveStatus::Saved)
            << reason.toStdString();
        EXPECT_EQ(test::readFile(path("new.ini")), big);
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path("new.ini")).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        ASSERT_EQ(saveFileSafely(path("new.ini"), QByteArray(), &reason, sync), SaveStatus::Saved);
        EXPECT_EQ(QFileInfo(path("new.ini")).size(), 0);
        EXPECT_EQ(entries(), QStringList{QStringLiteral("new.ini")});
    }
}

TEST_F(SafeSave, ALinkAtTheNameIsReplacedNeverWrittenThrough)
{
    QTemporaryDir outside;
    const QString target = outside.path() + QStringLiteral("/precious.txt");
    test::writeFile(target, "precious");
    const QString missing = outside.path() + QStringLiteral("/created.txt");
    const struct {
        const char *name;
        QString linkTo;
        Sync sync;
    } cases[] = {{"Drennick.url", target, Sync::Yes},
                 {"dangling.url", missing, Sync::Yes},
                 {"loop.url", dir.path() + "/loop.url", Sync::Yes},
                 {"cache.index", target, Sync::No},
                 {"dangling.index", missing, Sync::No}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QFile::link(c.linkTo, path(c.name)));
        QString reason;
        ASSERT_EQ(saveFileSafely(path(c.name), "new text", &reason, c.sync), SaveStatus::Saved)
            << reason.toStdString();
        EXPECT_FALSE(QFileInfo(path(c.name)).isSymLink());
        EXPECT_EQ(test::readFile(path(c.name)), QByteArray("new text"));
    }
    EXPECT_EQ(test::readFile(target), QByteArray("precious"));
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files), QStringList{QStringLiteral("precious.txt")});
}

TEST_F(SafeSave, WhatCannotBeReplacedIsReportedAndLeftAsItWas)
{
    QDir().mkpath(path("folder.url"));
    test::writeFile(path("folder.url/inside"), "kept");
    QString reason;
    EXPECT_EQ(saveFileSafely(path("folder.url"), "text", &reason), SaveStatus::Failed);
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(test::readFile(path("folder.url/inside")), QByteArray("kept"));

    EXPECT_EQ(saveFileSafely(path("missing/x.url"), "text", &reason), SaveStatus::NoFolder);
    test::writeFile(path("plain"), "a file");
    EXPECT_EQ(saveFileSafely(path("plain/x.url"), "text", &reason), SaveStatus::NoFolder);
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("folder.url"), QStringLiteral("plain")}));

    try {
        writeFileAtomically(path("missing/x.url"), "text");
        FAIL() << "no error";
    } catch (const RuntimeError &error) {
        EXPECT_EQ(error.number(), 76);
    }
    try {
        writeFileAtomically(path("folder.url"), "text");
        FAIL() << "no error";
    } catch (const RuntimeError &error) {
        EXPECT_EQ(error.number(), 75);
        EXPECT_FALSE(error.detail().isEmpty());
    }
}

TEST_F(SafeSave, SmallFilesAreReadAndOddOnesNeverOpened)
{
    test::writeFile(path("text"), "[Settings]\n");
    test::writeFile(path("limit"), QByteArray(1000, 'a'));
    {
        QFile big(path("big"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(qint64(2) << 30)); // sparse: two GiB that take no room
    }
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
    QFile::link(QStringLiteral("/dev/zero"), path("zero"));
    QFile::link(path("text"), path("link"));
    QFile::link(path("nowhere"), path("dangling"));
    QFile::link(path("loop"), path("loop"));
    QDir().mkpath(path("folder"));
    const struct {
        const char *name;
        SmallFile expected;
        QByteArray bytes;
    } cases[] = {
        {"text", SmallFile::Read, "[Settings]\n"},
        {"link", SmallFile::Read, "[Settings]\n"},
        {"limit", SmallFile::Read, QByteArray(1000, 'a')},
        {"missing", SmallFile::Missing, {}},
        {"dangling", SmallFile::Missing, {}},
        {"big", SmallFile::Odd, {}},
        {"fifo", SmallFile::Odd, {}},
        {"zero", SmallFile::Odd, {}},
        {"loop", SmallFile::Odd, {}},
        {"folder", SmallFile::Odd, {}},
    };
    for (const auto &c : cases) {
        QByteArray bytes = "unchanged";
        EXPECT_EQ(readSmallFile(path(c.name), 1000, &bytes), c.expected) << c.name;
        EXPECT_EQ(bytes, c.expected == SmallFile::Read ? c.bytes : QByteArray("unchanged")) << c.name;
    }
    EXPECT_EQ(readSmallFile(path("limit"), 999, nullptr), SmallFile::Odd);
}

TEST_F(SafeSave, WhatCutShortSavesLeftIsRemovedAndNothingElse)
{
    QTemporaryDir outside;
    const QString precious = outside.path() + QStringLiteral("/precious");
    test::writeFile(precious, "precious");
    // New files of saves as they are named: a 64-bit number in base 36, from 0 to the largest.
    QStringList leftovers = {QStringLiteral(".vxsave-0"), QStringLiteral(".vxsave-3w5e11264sgsf"),
                             QStringLiteral(".vxsave-1kz9x0q")};
    for (int i = 0; i < 5; ++i)
        leftovers.append(QStringLiteral(".vxsave-") +
                         QString::number(QRandomGenerator::global()->generate64(), 36));
    for (const QString &name : leftovers)
        test::writeFile(dir.path() + QLatin1Char('/') + name, "half a save");
    // Only alike: others' files, and names no save of ours gives.
    const QStringList lookAlikes = {
        QStringLiteral(".vxsave-"),       QStringLiteral(".vxsave-3w5e11264sgsg"), // past 64 bits
        QStringLiteral(".vxsave-01"),     QStringLiteral(".vxsave-ABC"),
        QStringLiteral(".vxsave-1a.ini"), QStringLiteral(".vxsave-1a "),
        QStringLiteral(".vxsave-1-2"),    QStringLiteral(".vxsave-10000000000000"), // 14 digits
        QStringLiteral(".vxsave-ü"),      QStringLiteral(".VXSAVE-1a"),
        QStringLiteral(".vxsave1a"),      QStringLiteral("vxsave-1a"),
        QStringLiteral("x.vxsave-1a"),    QStringLiteral("VantorixPro.ini"),
        QStringLiteral("Drennick.url")};
    for (const QString &name : lookAlikes)
        test::writeFile(dir.path() + QLatin1Char('/') + name, "kept");
    QDir().mkpath(path(".vxsave-f0/.vxsave-f1"));
    test::writeFile(path(".vxsave-f0/.vxsave-f2"), "kept");
    ASSERT_TRUE(QFile::link(precious, path(".vxsave-l1")));
    ASSERT_TRUE(QFile::link(outside.path() + QStringLiteral("/nowhere"), path(".vxsave-l2")));
    ASSERT_TRUE(QFile::link(outside.path(), path(".vxsave-l3")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(".vxsave-p1")).constData(), 0600), 0);
    QStringList kept = lookAlikes;
    kept << QStringLiteral(".vxsave-f0") << QStringLiteral(".vxsave-l1") << QStringLiteral(".vxsave-l2")
         << QStringLiteral(".vxsave-l3") << QStringLiteral(".vxsave-p1");
    if (::geteuid() == 0) {
        test::writeFile(path(".vxsave-o1"), "another user's");
        ASSERT_EQ(::chown(QFile::encodeName(path(".vxsave-o1")).constData(), 4242, 4242), 0);
        kept << QStringLiteral(".vxsave-o1");
    }
    std::sort(kept.begin(), kept.end());

    // Through a link to the folder, as a settings or desktop folder may be.
    ASSERT_TRUE(QFile::link(dir.path(), outside.path() + QStringLiteral("/folder")));
    EXPECT_EQ(removeUnfinishedSaves(outside.path() + QStringLiteral("/folder")), leftovers.size());
    EXPECT_EQ(entries(), kept);
    EXPECT_EQ(QDir(path(".vxsave-f0"))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{QStringLiteral(".vxsave-f1"), QStringLiteral(".vxsave-f2")}));
    EXPECT_EQ(test::readFile(precious), QByteArray("precious"));
    EXPECT_EQ(
        QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
        (QStringList{QStringLiteral("folder"), QStringLiteral("precious")}));

    EXPECT_EQ(removeUnfinishedSaves(dir.path()), 0) << "nothing more";
    EXPECT_EQ(removeUnfinishedSaves(path("missing")), 0);
    EXPECT_EQ(removeUnfinishedSaves(path("Drennick.url")), 0);
    EXPECT_EQ(removeUnfinishedSaves(QString()), 0);
    EXPECT_EQ(entries(), kept);
}
