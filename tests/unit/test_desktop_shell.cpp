#include "Fakes.h"
#include "GameTree.h"
#include "Sandbox.h"
#include "Shell.h"
#include "StandIn.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace vx;

namespace {

class DesktopShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = dir.path();
        prefix = test::defaultWinePrefix();
        QDir().mkpath(prefix + QStringLiteral("/drive_c/Unreal/System"));
        exe = prefix + QStringLiteral("/drive_c/Unreal/System/Unreal.exe");
        test::writeFile(exe, "MZ");
        native = root + QStringLiteral("/ut/System64/ut-bin");
        QDir().mkpath(root + QStringLiteral("/ut/System64"));
        QFile::copy(QStringLiteral(VXP_STANDIN), native);
        script = root + QStringLiteral("/ut/System64/start.sh");
        test::writeFile(script, "#!/bin/sh\n");
        QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner);
        text = root + QStringLiteral("/ut/readme.txt");
        test::writeFile(text, "hello");
        // A stand-in wine, first on PATH.
        QDir().mkpath(root + QStringLiteral("/bin"));
        wine = root + QStringLiteral("/bin/wine");
        QFile::copy(QStringLiteral(VXP_STANDIN), wine);
        savedPath = qgetenv("PATH");
        qputenv("PATH", (root + QStringLiteral("/bin:")).toUtf8() + savedPath);
    }
    void TearDown() override { qputenv("PATH", savedPath); }

    QTemporaryDir dir;
    QString root, prefix, exe, native, script, text, wine;
    QByteArray savedPath;
    test::FakeProcesses processes;
    DesktopShell shell{processes};
};

} // namespace

TEST_F(DesktopShellTest, StartsNativeProgramsDirectlyAndWindowsOnesThroughWine)
{
    EXPECT_GT(shell.execute({}, native, QStringLiteral("\"DM My Map.unr\" -log"),
                            root + QStringLiteral("/ut/System64"), 4),
              32);
    ASSERT_EQ(processes.started.size(), 1);
    EXPECT_EQ(processes.started[0].program, native);
    EXPECT_EQ(processes.started[0].arguments,
              (QStringList{QStringLiteral("DM My Map.unr"), QStringLiteral("-log")}));
    EXPECT_EQ(processes.started[0].folder, root + QStringLiteral("/ut/System64"));

    EXPECT_GT(shell.execute({}, script, QString(), QString(), 1), 32);
    EXPECT_EQ(processes.started[1].program, script);
    EXPECT_EQ(processes.started[1].folder, QDir::currentPath());

    EXPECT_GT(shell.execute({}, QStringLiteral("C:\\UNREAL\\system\\unreal.exe"),
                            QStringLiteral("DM-Deck16][.unr"), QStringLiteral("c:\\unreal\\system"), 4),
              32);
    ASSERT_EQ(processes.started.size(), 3);
    EXPECT_EQ(processes.started[2].program, wine);
    EXPECT_EQ(processes.started[2].arguments,
              (QStringList{prefix + QStringLiteral("/dosdevices/c:/Unreal/System/Unreal.exe"),
                           QStringLiteral("DM-Deck16][.unr")}));
    EXPECT_EQ(processes.started[2].folder, prefix + QStringLiteral("/dosdevices/c:/Unreal/System"));
    // Games are watched for a failure at once.
    for (const auto &start : processes.started)
        EXPECT_TRUE(start.watched) << start.program.toStdString();
}

TEST_F(DesktopShellTest, RefusesWhatItCannotStartWithTheShellsCodes)
{
    const struct {
        QString file;
        QString folder;
        int result;
    } cases[] = {
        {QString(), QString(), 2},
        {root + QStringLiteral("/ut/System64/missing"), QString(), 2},
        {root + QStringLiteral("/nowhere/missing"), QString(), 3},
        {QStringLiteral("q:\\unreal\\system\\unreal.exe"), QString(), 3},
        {root + QStringLiteral("/ut"), QString(), 31},
        {text, QString(), 31},
        {native, root + QStringLiteral("/no-such-folder"), 3},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shell.execute({}, c.file, QString(), c.folder, 4), c.result) << c.file.toStdString();
    EXPECT_TRUE(processes.started.isEmpty());

    qputenv("PATH", "/nonexistent");
    EXPECT_EQ(shell.execute({}, exe, QString(), QString(), 4), 31); // no wine, no association
    processes.startResult = false;
    qputenv("PATH", savedPath);
    EXPECT_LT(shell.execute({}, native, QString(), QString(), 4), 32);
}

TEST_F(DesktopShellTest, ItsOwnerChoosesTheWineOfAWindowsProgramElseWineOnPathStartsIt)
{
    const QString ownWine = root + QStringLiteral("/runners/own/bin/wine");
    QDir().mkpath(QFileInfo(ownWine).absolutePath());
    QFile::copy(QStringLiteral(VXP_STANDIN), ownWine);
    QDir().mkpath(root + QStringLiteral("/runners/folder/bin/wine"));
    QString choice;
    QStringList asked;
    shell.setWineChoice([&](const QString &program) {
        asked.append(program);
        return choice;
    });
    const struct {
        QString choice;
        QString started;
    } cases[] = {
        {ownWine, ownWine},
        {QString(), wine},
        {root + QStringLiteral("/runners/missing/bin/wine"), wine},
        {text, wine}, // not executable
        {root + QStringLiteral("/runners/folder/bin/wine"), wine},
        {QStringLiteral("runners/own/bin/wine"), wine}, // relative to who knows what
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.choice.toStdString());
        choice = c.choice;
        processes.started.clear();
        asked.clear();
        EXPECT_GT(shell.execute({}, QStringLiteral("c:\\unreal\\system\\unreal.exe"), QStringLiteral("x.unr"),
                                QString(), 4),
                  32);
        ASSERT_EQ(processes.started.size(), 1);
        EXPECT_EQ(processes.started[0].program, c.started);
        EXPECT_EQ(processes.started[0].arguments,
                  (QStringList{prefix + QStringLiteral("/dosdevices/c:/Unreal/System/Unreal.exe"),
                               QStringLiteral("x.unr")}));
        EXPECT_EQ(asked, QStringList{prefix + QStringLiteral("/dosdevices/c:/Unreal/System/Unreal.exe")});
    }
    // A native build is nothing to Wine.
    asked.clear();
    EXPECT_GT(shell.execute({}, native, QString(), QString(), 4), 32);
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(DesktopShellTest, TheRuntimesStartRunsTheProgramInTheCurrentFolder)
{
    startProgram(processes, native, QStringLiteral("a \"b c\""));
    ASSERT_EQ(processes.started.size(), 1);
    EXPECT_EQ(processes.started[0].arguments, (QStringList{QStringLiteral("a"), QStringLiteral("b c")}));
    EXPECT_EQ(processes.started[0].folder, QDir::currentPath());
}

TEST_F(DesktopShellTest, NamesTheProgramTheDesktopOpensASchemeWithThroughXdgMime)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty())
        GTEST_SKIP() << "no xdg-mime";
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    ASSERT_FALSE(data.isEmpty());
    EXPECT_EQ(shell.schemeHandler(QStringLiteral("vxp-none")), QString());
    EXPECT_EQ(shell.schemeHandler(QString()), QString());
    test::registerStandInHandler(data, config, {QStringLiteral("vxp-test")});
    EXPECT_EQ(shell.schemeHandler(QStringLiteral("vxp-test")), QStringLiteral("vxp-standin.desktop"));
}
