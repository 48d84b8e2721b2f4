#include "Game.h"
#include "Printers.h"

#include <gtest/gtest.h>

using namespace vx;

TEST(GameRoot, IsTheFolderAboveTheExecutablesFolder)
{
    const struct {
        QString executable;
        QString root;
    } cases[] = {
        {QStringLiteral("c:\\unreal\\system\\unreal.exe"), QStringLiteral("c:\\unreal\\")},
        {QStringLiteral("c:\\unrealtournament\\system\\unrealtournament.exe"),
         QStringLiteral("c:\\unrealtournament\\")},
        {QStringLiteral("d:\\games\\unreal\\system\\unreal.exe"), QStringLiteral("d:\\games\\unreal\\")},
        {QStringLiteral("/opt/ut/System64/ut-bin-amd64"), QStringLiteral("/opt/ut/")},
        {QStringLiteral("C:\\Program Files\\UT\\System\\UnrealTournament.exe"),
         QStringLiteral("C:\\Program Files\\UT\\")},
        {QStringLiteral("c:\\unreal.exe"), QStringLiteral("c:\\")},
        {QStringLiteral("\\unreal.exe"), QStringLiteral("\\")},
        {QStringLiteral("/ut-bin"), QStringLiteral("/")},
        {QStringLiteral("unreal.exe"), QString()},
        {QString(), QString()},
        {QStringLiteral("c:/games/ut/system/ut.exe"), QStringLiteral("c:/games/ut/")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(gameRoot(c.executable), c.root) << c.executable.toStdString();
}

TEST(GameRoot, MapsAndNotesLieInItsMapsFolder)
{
    EXPECT_EQ(mapsFolder(QStringLiteral("c:\\unreal\\")), QStringLiteral("c:\\unreal\\maps"));
    EXPECT_EQ(mapFilePath(QStringLiteral("c:\\unreal\\"), QStringLiteral("DM-Deck16.unr")),
              QStringLiteral("c:\\unreal\\maps\\DM-Deck16.unr"));
    EXPECT_EQ(mapFilePath(QStringLiteral("/opt/ut/"), QStringLiteral("CTF-Face.txt")),
              QStringLiteral("/opt/ut/maps/CTF-Face.txt"));
}
