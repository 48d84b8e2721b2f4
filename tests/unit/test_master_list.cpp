// Which masters are asked: the player's setting, the game's ini file, the community's; and how a
// master's answer is told.
#include "GameFolders.h"
#include "GameIni.h"
#include "MasterList.h"
#include "Sandbox.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vx;
using vx::test::Sandbox;
using vx::test::writeFile;

namespace {

QStringList list(std::initializer_list<const char *> texts)
{
    QStringList out;
    for (const char *text : texts)
        out.append(QString::fromUtf8(text));
    return out;
}

QStringList fromIni(const QByteArray &text, MasterGame game = MasterGame::Tournament)
{
    return mastersFromIni(gameini::parse(text), game);
}

// The lines a Tournament ini file holds as the game ships it, a few of the community's added.
const QByteArray kTournamentIni =
    "[Engine.Engine]\r\n"
    "GameRenderDevice=OpenGLDrv.OpenGLRenderDevice\r\n"
    "[UBrowserAll]\r\n"
    "ListFactories[0]=UBrowser.UBrowserGSpyFact,MasterServerAddress=unreal.epicgames.com,"
    "MasterServerTCPPort=28900,Region=0,GameName=ut\r\n"
    "ListFactories[1]=UBrowser.UBrowserGSpyFact,MasterServerAddress=master0.gamespy.com,"
    "MasterServerTCPPort=28900,Region=0,GameName=ut\r\n"
    "ListFactories[2]=UBrowser.UBrowserGSpyFact,MasterServerAddress=master.333networks.com,"
    "MasterServerTCPPort=28900,Region=0,GameName=ut\r\n"
    "ListFactories[3]=UBrowser.UBrowserHTTPFact,MasterServerAddress=www.epicgames.com,"
    "MasterServerURI=/serverlist/ut.txt\r\n"
    "ListFactories[4]=UBrowser.UBrowserGSpyFact,MasterServerAddress=master.errorist.eu,"
    "MasterServerTCPPort=28900,Region=0,GameName=ut\r\n"
    "bHidden=True\r\n"
    "bFallbackFactories=True\r\n"
    "[UBrowserLAN]\r\n"
    "ListFactories[0]=UBrowser.UBrowserLocalFact,BeaconProduct=ut\r\n"
    "[UBrowserUT]\r\n"
    "ListFactories[0]=UBrowser.UBrowserGSpyFact,MasterServerAddress=elsewhere.example,"
    "MasterServerTCPPort=28900,GameName=ut\r\n";

} // namespace

TEST(MastersFromIni, ReadsTheGameSpyFactoriesOfTheTournamentIni)
{
    EXPECT_EQ(fromIni(kTournamentIni), list({"unreal.epicgames.com:28900", "master0.gamespy.com:28900",
                                             "master.333networks.com:28900", "master.errorist.eu:28900"}));
}

TEST(MastersFromIni, TakesEachFactoryAsTheRulesSay)
{
    const struct {
        const char *name;
        QByteArray text;
        MasterGame game;
        QStringList expected;
    } cases[] = {
        {"another factory class",
         "[UBrowserAll]\nListFactories[0]=UBrowser.UBrowserHTTPFact,MasterServerAddress=a.example,"
         "MasterServerTCPPort=28900\n"
         "ListFactories[1]=UBrowser.UBrowserSubsetFact,SupersetTag=UBrowserAll,MasterServerAddress=b."
         "example\n"
         "ListFactories[2]=Mod.NotAUBrowserGSpyFactory,MasterServerAddress=c.example\n",
         MasterGame::Tournament,
         {}},
        {"a factory of the game's own package",
         "[UBrowserAll]\nListFactories[0]=MyBrowser.MyUBrowserGSpyFact,MasterServerAddress=a.example,"
         "MasterServerTCPPort=27900\n",
         MasterGame::Tournament, list({"a.example:27900"})},
        {"another game's master",
         "[UBrowserAll]\nListFactories[0]=UBrowser.UBrowserGSpyFact,MasterServerAddress=a.example,"
         "MasterServerTCPPort=28900,GameName=unreal\n"
         "ListFactories[1]=UBrowser.UBrowserGSpyFact,MasterServerAddress=b.example,"
         "MasterServerTCPPort=28900,GameName=ut\n",
         MasterGame::Tournament, list({"b.example:28900"})},
        {"Unreal's masters",
         "[UBrowserAll]\nListFactories[0]=UBrowser.UBrowserGSpyFact,MasterServerAddress=a.example,"
         "MasterServerTCPPort=28900,GameName=unreal\n"
         "ListFactories[1]=UBrowser.UBrowserGSpyFact,MasterServerAddress=b.example,"
         "MasterServerTCPPort=28900,GameName=ut\n",
         MasterGame::Unreal, list({"a.example:28900"})},
        {"no game name: any game's",
         "[UBrowserAll]\nListFactories[0]=UBrowser.UBrowserGSpyFact,MasterServerAddress=a.example,"
         "MasterServerTCPPort=28900,Region=0\n",
         MasterGame::Unreal, list({"a.example:28900"})},
        {"no port: the masters' own",
         "[UBrowserAll]\nListFactories[0]=UBrowser.UBrowserGSpyFact,MasterServerAddress=a.example,Region=0,"
         "GameName=ut\n"
         "ListFactories[1]=UBrowser.UBrowserGSpyFact,MasterServerAddress=b.example,MasterServerTCPPort=\n",
         MasterGame::Tournament, list({"a.example:28900", "b.example:28900"})},
        {"names in any case",
         "[ubrowserall]\nlistfactories[7]=ubrowser.ubrowsergspyfact,masterserveraddress=a.example,"
         "MASTERSERVERTCPPORT=1234,gamename=UT\n"
         "LISTFACTORIES[12]=UBROWSER.UBROWSERGSPYFACT,MasterServerAddress=B.Example,Gamename=Ut\n",
         MasterGame::Tournament, list({"a.example:1234", "B.Example:28900"})},
        {"blanks around fields",
         "[UBrowserAll]\nListFactories[0]=UBrowser.UBrowserGSpyFact , MasterServerAddress = a.example , "
         "MasterServerTCPPort = 28901 , GameName = ut\n",
         MasterGame::Tournament, list({"a.example:28901"})},
        {"each master once, in file order",
         "[UBrowserAll]\nListFactories[2]=UBrowser.UBrowserGSpyFact,MasterServerAddress=b.example\n"
         "ListFactories[0]=UBrowser.UBrowserGSpyFact,MasterServerAddress=a.example,MasterServerTCPPort="
         "28900\n"
         "ListFactories[1]=UBrowser.UBrowserGSpyFact,MasterServerAddress=B.EXAMPLE,MasterServerTCPPort="
         "28900\n",
         MasterGame::Tournament, list({"b.example:28900", "a.example:28900"})},
        {"addresses refused",
         "[UBrowserAll]\n"
         "ListFactories[0]=UBrowser.UBrowserGSpyFact,MasterServerAddress=a.example,MasterServerTCPPort="
         "99999\n"
         "ListFactories[1]=UBrowser.UBrowserGSpyFact,MasterServerAddress=a.example,MasterServerTCPPort=port\n"
         "ListFactories[2]=UBrowser.UBrowserGSpyFact,MasterServerAddress=255.255.255.255\n"
         "ListFactories[3]=UBrowser.UBrowserGSpyFact,MasterServerAddress=224.0.0.1\n"
         "ListFactories[4]=UBrowser.UBrowserGSpyFact,MasterServerAddress=bad host\n"
         "ListFactories[5]=UBrowser.UBrowserGSpyFact,MasterServerAddress=\n"
         "ListFactories[6]=UBrowser.UBrowserGSpyFact,MasterServerTCPPort=28900\n"
         "ListFactories[7]=UBrowser.UBrowserGSpyFact,MasterServerAddress=a.example:1,MasterServerTCPPort=2\n"
         "ListFactories[8]=UBrowser.UBrowserGSpyFact,MasterServerAddress=10.0\n"
         "ListFactories[9]=UBrowser.UBrowserGSpyFact,MasterServerAddress=192.0.2.7,MasterServerTCPPort="
         "28902\n",
         MasterGame::Tournament, list({"192.0.2.7:28902"})},
        {"an IPv6 master",
         "[UBrowserAll]\nListFactories[0]=UBrowser.UBrowserGSpyFact,MasterServerAddress=2001:db8::1,"
         "MasterServerTCPPort=28900\n",
         MasterGame::Tournament, list({"[2001:db8::1]:28900"})},
        {"other keys and sections",
         "[UBrowserAll]\nListFactories=UBrowser.UBrowserGSpyFact,MasterServerAddress=a.example\n"
         "ListFactories[x]=UBrowser.UBrowserGSpyFact,MasterServerAddress=b.example\n"
         "Factories[0]=UBrowser.UBrowserGSpyFact,MasterServerAddress=c.example\n"
         "[UBrowserAll2]\nListFactories[0]=UBrowser.UBrowserGSpyFact,MasterServerAddress=d.example\n",
         MasterGame::Tournament,
         {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fromIni(c.text, c.game), c.expected) << c.name;
}

TEST(MastersFromIni, KeepsAtMostSixtyFourMasters)
{
    QByteArray text = "[UBrowserAll]\n";
    for (int i = 0; i < 200; ++i)
        text += "ListFactories[" + QByteArray::number(i) +
                "]=UBrowser.UBrowserGSpyFact,MasterServerAddress=m" + QByteArray::number(i) + ".example\n";
    const QStringList masters = fromIni(text);
    ASSERT_EQ(masters.size(), 64);
    EXPECT_EQ(masters.constFirst(), QStringLiteral("m0.example:28900"));
    EXPECT_EQ(masters.constLast(), QStringLiteral("m63.example:28900"));
}

TEST(MastersFromSetting, ReadsAddressesSeparatedByBlanks)
{
    const struct {
        const char *value;
        QStringList expected;
    } cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"a.example:28900", list({"a.example:28900"})},
        {"  a.example:28900\tb.example:1234\n c.example  ",
         list({"a.example:28900", "b.example:1234", "c.example:28900"})},
        {"a.example:28900 A.EXAMPLE a.example:28900 a.example:28901",
         list({"a.example:28900", "a.example:28901"})},
        {"a.example:0 a.example:65536 ,b.example 255.255.255.255:28900 [::1]:28900 c.example",
         list({"[::1]:28900", "c.example:28900"})},
        {"192.0.2.1:28900,192.0.2.2:28900", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mastersFromSetting(QString::fromUtf8(c.value)), c.expected) << c.value;
}

TEST(ConfiguredMasters, TakesTheSettingThenTheIniThenTheCommunitysMasters)
{
    Sandbox sandbox;
    const QString ini = sandbox.root() + QStringLiteral("/ut/System/UnrealTournament.ini");
    writeFile(ini, kTournamentIni);
    const QString noMasters = sandbox.root() + QStringLiteral("/other/System/UnrealTournament.ini");
    writeFile(noMasters, "[Core.System]\nPaths=../Maps/*.unr\n");
    const QString huge = sandbox.root() + QStringLiteral("/huge/System/UnrealTournament.ini");
    writeFile(huge, kTournamentIni + QByteArray(int(kMaxGameIniBytes), ';'));
    const QString unreadable = sandbox.root() + QStringLiteral("/locked/System/UnrealTournament.ini");
    writeFile(unreadable, kTournamentIni);
    ::chmod(QFile::encodeName(unreadable).constData(), 0);
    const bool root = ::geteuid() == 0;
    const QStringList fromTournamentIni = list({"unreal.epicgames.com:28900", "master0.gamespy.com:28900",
                                                "master.333networks.com:28900", "master.errorist.eu:28900"});

    const struct {
        const char *name;
        QString setting;
        QString iniFile;
        MasterGame game;
        QStringList expected;
    } cases[] = {
        {"the setting first", QStringLiteral("a.example:1 b.example"), ini, MasterGame::Tournament,
         list({"a.example:1", "b.example:28900"})},
        {"a setting that names none", QStringLiteral("host:: :1234"), ini, MasterGame::Tournament,
         fromTournamentIni},
        {"no setting", QString(), ini, MasterGame::Tournament, fromTournamentIni},
        {"an ini naming none of the game's", QString(), ini, MasterGame::Unreal, builtInMasters()},
        {"an ini without masters", QString(), noMasters, MasterGame::Tournament, builtInMasters()},
        {"no ini", QString(), QString(), MasterGame::Tournament, builtInMasters()},
        {"a missing ini", QString(), sandbox.root() + QStringLiteral("/gone.ini"), MasterGame::Tournament,
         builtInMasters()},
        {"an ini too large", QString(), huge, MasterGame::Tournament, builtInMasters()},
        {"a folder for an ini", QString(), sandbox.root(), MasterGame::Tournament, builtInMasters()},
        {"an unreadable ini", QString(), unreadable, MasterGame::Tournament,
         root ? fromTournamentIni : builtInMasters()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(configuredMasters(c.setting, c.iniFile, c.game), c.expected) << c.name;
}

TEST(BuiltInMasters, AreTheCommunitysMastersEachAValidAddress)
{
    const QStringList masters = builtInMasters();
    EXPECT_EQ(masters, list({"master.333networks.com:28900", "master.openspy.net:28900",
                             "master.errorist.eu:28900", "master.newbiesplayground.net:28900"}));
    EXPECT_EQ(mastersFromSetting(masters.join(QLatin1Char(' '))), masters);
}

TEST(MasterReport, SaysHowEachAnswerEnded)
{
    const auto servers = [](int count) {
        QList<ListedServer> list;
        for (int i = 0; i < count; ++i)
            list.append(ListedServer{0x0A000001u + quint32(i), 7778});
        return list;
    };
    const struct {
        MasterOutcome outcome;
        int servers;
        const char *error;
        const char *expected;
    } cases[] = {
        {MasterOutcome::Listed, 12, "", "12 servers"},
        {MasterOutcome::Listed, 1, "", "1 server"},
        {MasterOutcome::Listed, 0, "", "0 servers"},
        {MasterOutcome::BadAddress, 0, "", "not a master's address"},
        {MasterOutcome::HostNotFound, 0, "", "host not found"},
        {MasterOutcome::Refused, 0, "Connection refused", "connection refused"},
        {MasterOutcome::Unreachable, 0, "Network is unreachable",
         "could not connect: Network is unreachable"},
        {MasterOutcome::TimedOut, 0, "", "no answer in time"},
        {MasterOutcome::TimedOut, 3, "", "no answer in time (3 servers)"},
        {MasterOutcome::NoChallenge, 0, "", "sent no challenge"},
        {MasterOutcome::Garbage, 0, "", "sent what masters never send"},
        {MasterOutcome::ClosedEarly, 5, "", "closed the connection early (5 servers)"},
        {MasterOutcome::ClosedEarly, 1, "Connection reset by peer",
         "closed the connection early (1 server): Connection reset by peer"},
        {MasterOutcome::TooLarge, 20000, "", "listed too much (cut at 20000 servers)"},
        {MasterOutcome::Failed, 0, "Too many open files", "could not be asked: Too many open files"},
    };
    for (const auto &c : cases) {
        MasterAnswer answer;
        answer.master = QStringLiteral("m.example:28900");
        answer.outcome = c.outcome;
        answer.servers = servers(c.servers);
        answer.error = QString::fromUtf8(c.error);
        EXPECT_EQ(masterReport(answer), QString::fromUtf8(c.expected)) << c.expected;
    }
}
