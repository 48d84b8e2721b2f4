#include "Paths.h"
#include "Sandbox.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace vx;

namespace {

class PathMapping : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = dir.path();
        prefix = root + QStringLiteral("/prefix");
        QDir().mkpath(prefix + QStringLiteral("/dosdevices"));
        QDir().mkpath(prefix + QStringLiteral("/drive_c/Unreal/System"));
        QDir().mkpath(prefix + QStringLiteral("/drive_c/Unreal/Maps"));
        QDir().mkpath(prefix + QStringLiteral("/drive_c/UnrealTournament/maps"));
        QDir().mkpath(prefix + QStringLiteral("/drive_c/UnrealTournament/Maps"));
        QDir().mkpath(prefix + QStringLiteral("/drive_c/Spiele/Ünreal"));
        test::writeFile(prefix + QStringLiteral("/drive_c/Unreal/System/Unreal.exe"), "MZ");
        QFile::link(QStringLiteral("../drive_c"), prefix + QStringLiteral("/dosdevices/c:"));
        QFile::link(root + QStringLiteral("/no-such-medium"), prefix + QStringLiteral("/dosdevices/e:"));
        QDir().mkpath(root + QStringLiteral("/cwd/Sub"));
        context = PathContext{prefix, root + QStringLiteral("/cwd")};
    }

    QTemporaryDir dir;
    QString root;
    QString prefix;
    PathContext context;
};

} // namespace

TEST_F(PathMapping, MapsWindowsAndPosixPaths)
{
    const QString c = prefix + QStringLiteral("/dosdevices/c:");
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("c:\\unreal\\system\\unreal.exe"), c + QStringLiteral("/Unreal/System/Unreal.exe")},
        {QStringLiteral("C:\\UNREAL\\SYSTEM\\UNREAL.EXE"), c + QStringLiteral("/Unreal/System/Unreal.exe")},
        {QStringLiteral("C:/Unreal/Maps/"), c + QStringLiteral("/Unreal/Maps/")},
        {QStringLiteral("c:\\unreal\\maps\\DM-Deck16.unr"), c + QStringLiteral("/Unreal/Maps/DM-Deck16.unr")},
        {QStringLiteral("c:\\unreal\\gone\\Deep\\x.unr"), c + QStringLiteral("/Unreal/gone/Deep/x.unr")},
        {QStringLiteral("c:\\"), c + QStringLiteral("/")},
        {QStringLiteral("c:\\spiele\\ÜNREAL"), c + QStringLiteral("/Spiele/Ünreal")},
        {QStringLiteral("/usr/bin"), QStringLiteral("/usr/bin")},
        {QStringLiteral("\\usr\\bin"), QStringLiteral("/usr/bin")},
        {QStringLiteral("sub\\file.txt"), root + QStringLiteral("/cwd/Sub/file.txt")},
    };
    for (const auto &test : cases) {
        const MappedPath mapped = mapPath(test.in, context);
        EXPECT_TRUE(mapped.ok()) << test.in.toStdString();
        EXPECT_EQ(mapped.path, test.out) << test.in.toStdString();
    }
}

TEST_F(PathMapping, AnExactComponentWinsOverOneThatDiffersInCase)
{
    const QString ut = prefix + QStringLiteral("/dosdevices/c:/UnrealTournament/");
    EXPECT_EQ(mapPath(QStringLiteral("c:\\unrealtournament\\Maps"), context).path,
              ut + QStringLiteral("Maps"));
    EXPECT_EQ(mapPath(QStringLiteral("c:\\unrealtournament\\maps"), context).path,
              ut + QStringLiteral("maps"));
}

TEST_F(PathMapping, DrivesWineDoesNotKnowDoNotExist)
{
    EXPECT_EQ(mapPath(QStringLiteral("d:\\games\\unreal"), context).status, MappedPath::Status::NoSuchDrive);
    EXPECT_EQ(mapPath(QStringLiteral("e:\\setup.exe"), context).status, MappedPath::Status::DriveNotReady);
    EXPECT_EQ(mapPath(QString(), context).status, MappedPath::Status::Empty);
}

TEST_F(PathMapping, WineprefixDefaultsToDotWineInHome)
{
    const QByteArray saved = qgetenv("WINEPREFIX");
    qunsetenv("WINEPREFIX");
    EXPECT_EQ(PathContext::fromEnvironment().winePrefix, QDir::homePath() + QStringLiteral("/.wine"));
    qputenv("WINEPREFIX", saved);
    EXPECT_EQ(PathContext::fromEnvironment().winePrefix, QString::fromUtf8(saved));
}
