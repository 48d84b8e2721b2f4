// The server list on the real display, against a stand-in master and stand-in servers on the
// loopback: opened with Ctrl+J and from the command line, filtered, joined with Enter (the
// stand-in game started on the server), refreshed, and silent once closed. And the join box
// starting the game itself when no other program takes "unreal://" links.
#include "GameTree.h"
#include "Places.h"
#include "ProgramTest.h"
#include "StandIn.h"
#include "StandInMaster.h"
#include "StandInServer.h"

#include <QSettings>

using namespace std::chrono_literals;
using namespace vx::test;
using namespace vx::test::places;

namespace {

const QString kServersTitle = QStringLiteral("Servers - Unreal Tournament - Vantorix Pro");
const QString kUnrealServersTitle = QStringLiteral("Servers - Unreal - Vantorix Pro");
const QString kJoinTitle = QStringLiteral("Joining Internet Server");

class ServersE2e : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(server.valid() && silent.valid() && master.valid());
        master.setEntries({"127.0.0.1:" + QByteArray::number(server.queryPort()),
                           "127.0.0.1:" + QByteArray::number(silent.queryPort())});
        log = recordStandIns();
        GameTree tree(sandbox.root());
        tree.nativeTournament(QStringLiteral("games/UT"), standardPackagePaths());
        exe = tree.standIn(QStringLiteral("games/UT/System64/ut-bin-amd64"));
        // The stand-in is both games' executable, so that a join starts it whichever game is active.
        writeSettings("EXEU=" + exe.toUtf8() + "\nEXEUT=" + exe.toUtf8() + "\nMasters=" +
                      master.address().toUtf8() + "\n");
    }

    QList<StandInStart> waitForStarts(int count)
    {
        QList<StandInStart> starts;
        X11Probe::waitUntil([&] { return (starts = readStandInLog(log)).size() >= count; }, 10s);
        return starts;
    }

    StandInServer server{StandInServer::Reply::OnePacket};
    StandInServer silent{StandInServer::Reply::Silent};
    StandInMaster master;
    QString log;
    QString exe;
};

} // namespace

TEST_F(ServersE2e, CtrlJOpensItAndEnterJoinsTheServerByStartingTheGame)
{
    launch();
    click(kOptions);
    ASSERT_TRUE(X11Probe::waitUntil(
        [&] { return probe.shapeExtents(window) == std::optional<QRect>(QRect(0, 0, 313, 196)); }, 10s));
    click(kTournamentMaps); // the Tournament's servers, which the stand-in master lists
    click(kTitle);
    probe.key("j", true);
    const std::optional<unsigned long> list = probe.waitForWindow(kServersTitle, 10s);
    ASSERT_TRUE(list.has_value());
    // A normal window: decorated by the window manager, not above the others.
    EXPECT_FALSE(probe.netWmState(*list).contains("_NET_WM_STATE_ABOVE"));
    EXPECT_NE(probe.motifDecorations(*list), std::optional<long>(0));
    ASSERT_TRUE(X11Probe::waitUntil([&] { return server.questions().size() == 1; }, 10s));
    sleepFor(500ms);

    probe.key("f", true);
    probe.typeText(QStringLiteral("stand-in"));
    probe.key("Down");
    probe.key("Return");
    QList<StandInStart> starts = waitForStarts(1);
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts[0].arguments, (QStringList{exe, QStringLiteral("127.0.0.1:7777")}));

    // F5 asks again; once closed, nothing more is asked.
    probe.key("F5");
    ASSERT_TRUE(X11Probe::waitUntil([&] { return server.questions().size() == 2; }, 10s));
    probe.requestClose(*list);
    ASSERT_TRUE(probe.waitForNoWindow(kServersTitle, 10s));
    const qsizetype asked = silent.questions().size();
    sleepFor(1s);
    EXPECT_EQ(silent.questions().size(), asked);
    EXPECT_EQ(master.connections(), 2);

    program->terminate();
    expectCleanExit(*program);
    QSettings ini(iniFile(), QSettings::IniFormat);
    EXPECT_FALSE(ini.value(QStringLiteral("Settings/ServersLayout")).toString().isEmpty());
    EXPECT_EQ(ini.value(QStringLiteral("Settings/JoinHistory")).toString(), QStringLiteral("127.0.0.1:7777"));
}

TEST_F(ServersE2e, TheCommandLineOpensItAndALinkOpensTheJoinBoxWhichStartsTheGame)
{
    launch({QStringLiteral("--servers")});
    ASSERT_TRUE(probe.waitForWindow(kUnrealServersTitle, 10s).has_value());
    probe.requestClose(*probe.waitForWindow(kUnrealServersTitle, 1s));
    ASSERT_TRUE(probe.waitForNoWindow(kUnrealServersTitle, 10s));

    // A second start hands its request to the first and ends.
    QProcess &second = start(QString(), {QStringLiteral("--servers")});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0);
    const std::optional<unsigned long> list = probe.waitForWindow(kUnrealServersTitle, 10s);
    ASSERT_TRUE(list.has_value());
    probe.requestClose(*list);
    ASSERT_TRUE(probe.waitForNoWindow(kUnrealServersTitle, 10s));

    // A link from a web page opens the join box with its server; no other program takes such
    // links here, so OK starts the game on the server itself.
    QProcess &link = start(QString(), {QStringLiteral("unreal://10.0.0.5:7000/index.unr")});
    ASSERT_TRUE(link.waitForFinished(15000));
    EXPECT_EQ(link.exitCode(), 0);
    ASSERT_TRUE(probe.waitForWindow(kJoinTitle, 10s).has_value());
    sleepFor(200ms);
    probe.key("Return");
    ASSERT_TRUE(probe.waitForNoWindow(kJoinTitle, 10s));
    const QList<StandInStart> starts = waitForStarts(1);
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts[0].arguments, (QStringList{exe, QStringLiteral("10.0.0.5:7000")}));
    EXPECT_EQ(probe.countWindows(QStringLiteral("Vantorix Pro")), 1);
    program->terminate();
    expectCleanExit(*program);
}
