#include "FileLookup.h"
#include "Files.h"
#include "RuntimeError.h"
#include "Sandbox.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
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
    };
    for (const auto &c : cases)
        EXPECT_EQ(matchesWildcards(QString::fromUtf8(c.name), QString::fromUtf8(c.patterns)), c.matches)
            << c.name << " ~ " << c.patterns;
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
