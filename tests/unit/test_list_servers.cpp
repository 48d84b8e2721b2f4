// `--list-servers`: the line format and order, and the real program against stand-in masters and
// servers on the loopback address, without a display.
#include "GameTree.h"
#include "ProgramRun.h"
#include "ServerListing.h"
#include "StandInMaster.h"
#include "StandInServer.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vx;
using namespace vx::test;
using namespace std::chrono_literals;
using Reply = StandInServer::Reply;

inline void PrintTo(const QByteArray &bytes, std::ostream *out)
{
    *out << '"' << bytes.toStdString() << '"';
}

namespace {

ListingRow row(const char *host, quint16 queryPort, int roundTripMs, int hostPort = -1)
{
    ListingRow row;
    in_addr address{};
    ::inet_pton(AF_INET, host, &address);
    row.server = ListedServer{ntohl(address.s_addr), queryPort};
    row.info.hostName = QStringLiteral("Server");
    row.info.mapName = QStringLiteral("DM-Deck16][");
    row.info.gameType = QStringLiteral("DeathMatchPlus");
    row.info.players = 2;
    row.info.maxPlayers = 8;
    row.hostPort = hostPort;
    row.roundTripMs = roundTripMs;
    return row;
}

QByteArray linesOf(const QList<ListingRow> &rows)
{
    QByteArray lines;
    for (const ListingRow &r : rows)
        lines += listingLine(r) + '\n';
    return lines;
}

// A loopback TCP port that refuses connections: bound, never listening, kept until the end.
class DeadPort {
public:
    DeadPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~DeadPort() { ::close(m_fd); }
    QString address() const { return QStringLiteral("127.0.0.1:") + QString::number(m_port); }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

QByteArray entryOf(const StandInServer &server)
{
    return "127.0.0.1:" + QByteArray::number(server.queryPort());
}

QByteArray gameAddress(const StandInServer &server)
{
    return "127.0.0.1:" + QByteArray::number(server.gamePort());
}

// The printed lines, each split into its tab-separated fields.
QList<QList<QByteArray>> fieldsOf(const QByteArray &out)
{
    QList<QList<QByteArray>> lines;
    for (const QByteArray &line : out.split('\n')) {
        if (!line.isEmpty())
            lines.append(line.split('\t'));
    }
    return lines;
}

// The fields of a line but its round trip, which the machine decides.
QList<QByteArray> withoutRoundTrip(QList<QByteArray> fields)
{
    EXPECT_EQ(fields.size(), 6);
    if (!fields.isEmpty())
        fields.removeLast();
    return fields;
}

int roundTripOf(const QList<QByteArray> &fields)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    const QString last = QString::fromUtf8(fields.value(5));
    EXPECT_TRUE(digits.match(last).hasMatch()) << last.toStdString();
    return last.toInt();
}

class ListServers : public ::testing::Test {
protected:
    ProgramOutcome list(const QStringList &arguments)
    {
        return runProgramToEnd(sandbox, QStringList{QStringLiteral("--list-servers")} + arguments);
    }
    QString settingsFile() const
    {
        return sandbox.configHome() + QStringLiteral("/VantorixPro/VantorixPro.ini");
    }

    Sandbox sandbox;
};

} // namespace

TEST(ListingLine, WritesTheFieldsSeparatedByTabs)
{
    const struct {
        const char *name;
        ListingRow row;
        QByteArray expected;
    } cases[] = {
        {"the reply's game port", row("192.0.2.7", 7778, 54, 7777),
         "192.0.2.7:7777\tServer\tDM-Deck16][\tDeathMatchPlus\t2/8\t54"},
        {"no game port: the one below the query port", row("192.0.2.7", 8889, 0),
         "192.0.2.7:8888\tServer\tDM-Deck16][\tDeathMatchPlus\t2/8\t0"},
        {"a game port out of range", row("192.0.2.7", 7778, 3, 70000),
         "192.0.2.7:7777\tServer\tDM-Deck16][\tDeathMatchPlus\t2/8\t3"},
        {"unknown numbers",
         [] {
             ListingRow r = row("10.1.2.3", 5556, -1);
             r.info.players = -1;
             r.info.maxPlayers = -1;
             return r;
         }(),
         "10.1.2.3:5555\tServer\tDM-Deck16][\tDeathMatchPlus\t?/?\t?"},
        {"empty texts",
         [] {
             ListingRow r = row("10.1.2.3", 7778, 12);
             r.info = ServerInfo{};
             r.info.players = 0;
             r.info.maxPlayers = 16;
             return r;
         }(),
         "10.1.2.3:7777\t\t\t\t0/16\t12"},
        {"tabs and control characters",
         [] {
             ListingRow r = row("10.1.2.3", 7778, 7);
             r.info.hostName = QString::fromUtf8("A\tB\nC\rD\x1b[1mE\xc2\x85"
                                                 "F\xe2\x80\xa8G\xe2\x80\xa9H");
             r.info.mapName = QStringLiteral("\tCTF-Face\t");
             r.info.gameType = QString::fromUtf8("Caf\xc3\xa9\x7f");
             return r;
         }(),
         "10.1.2.3:7777\tA B C D [1mE F G H\t CTF-Face \tCaf\xc3\xa9 \t2/8\t7"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(listingLine(c.row), c.expected) << c.name;
}

TEST(ListingLine, KeepsEveryOtherCharacter)
{
    EXPECT_EQ(listingField(u"Tom's [UT] server \u00e9\U0001F600 | 100%"),
              QStringLiteral("Tom's [UT] server \u00e9\U0001F600 | 100%"));
    QString controls;
    for (const char16_t c : {0x09, 0x0b, 0x0c, 0x00, 0x1f, 0x7f, 0x80, 0x9f, 0x2028, 0x2029})
        controls.append(QChar(c));
    EXPECT_EQ(listingField(controls), QString(controls.size(), QLatin1Char(' ')));
}

TEST(SortListing, OrdersByRoundTripThenByAddress)
{
    QList<ListingRow> rows{
        row("192.0.2.7", 7778, 40),      row("10.0.0.2", 7778, 40),   row("10.0.0.10", 7778, 40),
        row("10.0.0.2", 7778, -1),       row("203.0.113.1", 7778, 3), row("10.0.0.2", 7778, 40, 7000),
        row("10.0.0.2", 9000, 40, 7777), row("10.0.0.2", 1000, 0),
    };
    sortListing(rows);
    EXPECT_EQ(linesOf(rows), "10.0.0.2:999\tServer\tDM-Deck16][\tDeathMatchPlus\t2/8\t0\n"
                             "203.0.113.1:7777\tServer\tDM-Deck16][\tDeathMatchPlus\t2/8\t3\n"
                             "10.0.0.2:7000\tServer\tDM-Deck16][\tDeathMatchPlus\t2/8\t40\n"
                             "10.0.0.2:7777\tServer\tDM-Deck16][\tDeathMatchPlus\t2/8\t40\n"
                             "10.0.0.2:7777\tServer\tDM-Deck16][\tDeathMatchPlus\t2/8\t40\n"
                             "10.0.0.10:7777\tServer\tDM-Deck16][\tDeathMatchPlus\t2/8\t40\n"
                             "192.0.2.7:7777\tServer\tDM-Deck16][\tDeathMatchPlus\t2/8\t40\n"
                             "10.0.0.2:7777\tServer\tDM-Deck16][\tDeathMatchPlus\t2/8\t?\n");
    // The same game port: the query port decides.
    EXPECT_EQ(rows[3].server.queryPort, 7778);
    EXPECT_EQ(rows[4].server.queryPort, 9000);
}

TEST_F(ListServers, PrintsEachServerThatAnswersFastestFirst)
{
    StandInServer fast(Reply::OwnPort);
    StandInServer middle(Reply::NoHostPort);
    middle.setDelay(400ms);
    StandInServer slow(Reply::OwnPort);
    slow.setDelay(900ms);
    StandInServer silent(Reply::Silent);
    StandInMaster master;
    master.setEntries({entryOf(slow), entryOf(silent), entryOf(middle), entryOf(fast), entryOf(slow)});

    const ProgramOutcome result =
        list({QStringLiteral("tournament"), QStringLiteral("--master"), master.address()});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.err, master.address().toUtf8() + ": 4 servers\n");
    const QList<QList<QByteArray>> lines = fieldsOf(result.out);
    ASSERT_EQ(lines.size(), 3) << result.out.toStdString();
    EXPECT_EQ(withoutRoundTrip(lines[0]), (QList<QByteArray>{gameAddress(fast), StandInServer::kHostName,
                                                             StandInServer::kMapName, "CTFGame", "3/16"}));
    EXPECT_EQ(withoutRoundTrip(lines[1]),
              (QList<QByteArray>{gameAddress(middle), StandInServer::kHostName, StandInServer::kMapName,
                                 "DeathMatchPlus", "?/8"}));
    EXPECT_EQ(withoutRoundTrip(lines[2]), (QList<QByteArray>{gameAddress(slow), StandInServer::kHostName,
                                                             StandInServer::kMapName, "CTFGame", "3/16"}));
    EXPECT_LT(roundTripOf(lines[0]), 300);
    EXPECT_GE(roundTripOf(lines[1]), 350);
    EXPECT_GE(roundTripOf(lines[2]), 850);
    // Listed twice, asked once.
    EXPECT_EQ(slow.questions().size(), 1);
    EXPECT_EQ(silent.questions().size(), 1);
    EXPECT_EQ(master.rightAnswers(), 1);
    EXPECT_TRUE(emptyFolder(sandbox.configHome()));
}

TEST_F(ListServers, TakesTheRepliesGamePortAndCleansTheFields)
{
    StandInServer plain(Reply::OnePacket); // names 7777 as its game port
    StandInServer tabbed(Reply::TabbedName);
    tabbed.setDelay(500ms);
    StandInMaster master(StandInMaster::Behaviour::Lists, MasterGame::Unreal);
    master.setEntries({entryOf(tabbed), entryOf(plain)});

    const ProgramOutcome result =
        list({QStringLiteral("unreal"), QStringLiteral("--master"), master.address()});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.err, master.address().toUtf8() + ": 2 servers\n");
    const QList<QList<QByteArray>> lines = fieldsOf(result.out);
    ASSERT_EQ(lines.size(), 2) << result.out.toStdString();
    EXPECT_EQ(withoutRoundTrip(lines[0]), (QList<QByteArray>{"127.0.0.1:7777", StandInServer::kHostName,
                                                             StandInServer::kMapName, "CTFGame", "7/12"}));
    // The reply's control characters are gone, and the line separator is a space.
    EXPECT_EQ(withoutRoundTrip(lines[1]), (QList<QByteArray>{gameAddress(tabbed), "TabbedName[31m End",
                                                             StandInServer::kMapName, "CTFGame", "3/16"}));
    EXPECT_EQ(result.out.count('\n'), 2);
    EXPECT_TRUE(plain.questions().value(0).startsWith("\\info\\"));
}

TEST_F(ListServers, SaysHowEachMasterAnsweredInTheOrderGiven)
{
    StandInServer server(Reply::OwnPort);
    StandInMaster master;
    master.setEntries({entryOf(server)});
    StandInMaster rude(StandInMaster::Behaviour::Garbage);
    rude.setEntries({});
    DeadPort dead;

    const ProgramOutcome result = list(
        {QStringLiteral("tournament"), QStringLiteral("--master"), dead.address(), QStringLiteral("--master"),
         master.address(), QStringLiteral("--master"), QStringLiteral("nowhere.invalid:28900"),
         QStringLiteral("--master"), rude.address(), QStringLiteral("--master"), master.address()});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.err, dead.address().toUtf8() + ": connection refused\n" + master.address().toUtf8() +
                              ": 1 server\nnowhere.invalid:28900: host not found\n" +
                              rude.address().toUtf8() + ": sent what masters never send\n");
    const QList<QList<QByteArray>> lines = fieldsOf(result.out);
    ASSERT_EQ(lines.size(), 1) << result.out.toStdString();
    EXPECT_EQ(lines[0].value(0), gameAddress(server));
    EXPECT_EQ(master.connections(), 1);
}

TEST_F(ListServers, ExitsWithOneWhenNoServerAnswers)
{
    StandInServer silent(Reply::Silent);
    StandInMaster master;
    master.setEntries({entryOf(silent)});
    StandInMaster empty;
    empty.setEntries({});
    DeadPort dead;

    ProgramOutcome result =
        list({QStringLiteral("tournament"), QStringLiteral("--master"), master.address()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, QByteArray());
    EXPECT_EQ(result.err, master.address().toUtf8() + ": 1 server\n");
    EXPECT_EQ(silent.questions().size(), 1);

    result = list({QStringLiteral("tournament"), QStringLiteral("--master"), empty.address(),
                   QStringLiteral("--master"), dead.address()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, QByteArray());
    EXPECT_EQ(result.err, empty.address().toUtf8() + ": 0 servers\n" + dead.address().toUtf8() +
                              ": connection refused\n");
}

TEST_F(ListServers, RefusesWhatItCannotDo)
{
    const struct {
        QStringList arguments;
        const char *message;
    } cases[] = {
        {{QStringLiteral("--list-servers"), QStringLiteral("quake")},
         "--list-servers needs the game: unreal or tournament, not \"quake\""},
        {{QStringLiteral("--list-servers")}, "missing value after '--list-servers'."},
        {{QStringLiteral("--master"), QStringLiteral("127.0.0.1:28900")},
         "--master goes with --list-servers"},
        {{QStringLiteral("--list-servers"), QStringLiteral("tournament"), QStringLiteral("--master"),
          QStringLiteral("master..example:28900")},
         "--master needs a master's HOST:PORT, not \"master..example:28900\""},
        {{QStringLiteral("--list-servers"), QStringLiteral("tournament"), QStringLiteral("--master"),
          QStringLiteral("127.0.0.1:0")},
         "--master needs a master's HOST:PORT, not \"127.0.0.1:0\""},
        {{QStringLiteral("--list-servers"), QStringLiteral("tournament"), QStringLiteral("--master"),
          QStringLiteral("255.255.255.255:28900")},
         "--master needs a master's HOST:PORT, not \"255.255.255.255:28900\""},
        {{QStringLiteral("--list-servers"), QStringLiteral("tournament"), QStringLiteral("--master"),
          QString()},
         "--master needs a master's HOST:PORT"},
        {{QStringLiteral("--list-servers"), QStringLiteral("tournament"), QStringLiteral("unreal")},
         "unexpected argument: unreal"},
    };
    for (const auto &c : cases) {
        const ProgramOutcome result = runProgramToEnd(sandbox, c.arguments);
        EXPECT_EQ(result.exitCode, 2) << c.message;
        EXPECT_EQ(result.out, QByteArray()) << c.message;
        EXPECT_EQ(result.err, "vantorix: " + QByteArray(c.message) + "\nTry 'vantorix --help'.\n");
    }
    EXPECT_TRUE(emptyFolder(sandbox.configHome()));
}

TEST_F(ListServers, AsksTheMastersOfTheSettingWhenNoneIsGiven)
{
    StandInServer server(Reply::OwnPort);
    StandInMaster master;
    master.setEntries({entryOf(server)});
    DeadPort dead;
    // The game's ini names another master: the setting comes first.
    StandInMaster other;
    other.setEntries({});
    const GameTree tree(sandbox.root() + QStringLiteral("/games"));
    const QString executable = tree.nativeTournament(QStringLiteral("ut"), {QStringLiteral("../Maps/*.unr")});
    tree.gameIni(QStringLiteral("ut/System/UnrealTournament.ini"), {QStringLiteral("../Maps/*.unr")},
                 "[UBrowserAll]\nListFactories[0]=UBrowser.UBrowserGSpyFact,MasterServerAddress=127.0.0.1,"
                 "MasterServerTCPPort=" +
                     QByteArray::number(other.port()) + ",GameName=ut\n");
    const QByteArray settings = "[Settings]\nEXEUT=" + executable.toUtf8() +
                                "\nMasters=" + master.address().toUtf8() + "  " + dead.address().toUtf8() +
                                " not:a:master\n";
    writeFile(settingsFile(), settings);

    const ProgramOutcome result = list({QStringLiteral("tournament")});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.err, master.address().toUtf8() + ": 1 server\n" + dead.address().toUtf8() +
                              ": connection refused\n");
    EXPECT_EQ(fieldsOf(result.out).value(0).value(0), gameAddress(server));
    EXPECT_EQ(other.connections(), 0);
    // Read, never written.
    EXPECT_EQ(readFile(settingsFile()), settings);
    EXPECT_EQ(QDir(sandbox.configHome() + QStringLiteral("/VantorixPro"))
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("VantorixPro.ini")});

    // A --master replaces them.
    const ProgramOutcome given =
        list({QStringLiteral("tournament"), QStringLiteral("--master"), other.address()});
    EXPECT_EQ(given.exitCode, 1);
    EXPECT_EQ(given.err, other.address().toUtf8() + ": 0 servers\n");
}

TEST_F(ListServers, AsksTheMastersOfTheGamesIniWithoutASetting)
{
    StandInServer server(Reply::OwnPort);
    StandInMaster master;
    master.setEntries({entryOf(server)});
    const GameTree tree(sandbox.root() + QStringLiteral("/games"));
    const QString executable = tree.nativeTournament(QStringLiteral("ut"), {QStringLiteral("../Maps/*.unr")});
    tree.gameIni(
        QStringLiteral("ut/System/UnrealTournament.ini"), {QStringLiteral("../Maps/*.unr")},
        "[UBrowserAll]\r\n"
        "ListFactories[0]=UBrowser.UBrowserHTTPFact,MasterServerAddress=127.0.0.1,MasterServerURI=/ut.txt\r\n"
        "ListFactories[1]=UBrowser.UBrowserGSpyFact,MasterServerAddress=127.0.0.1,MasterServerTCPPort=" +
            QByteArray::number(master.port()) + ",Region=0,GameName=ut\r\n");
    // An empty setting names no master.
    const QByteArray settings = "[Settings]\nEXEUT=" + executable.toUtf8() + "\nMasters=\n";
    writeFile(settingsFile(), settings);

    const ProgramOutcome result = list({QStringLiteral("tournament")});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.err, "127.0.0.1:" + QByteArray::number(master.port()) + ": 1 server\n");
    EXPECT_EQ(fieldsOf(result.out).value(0).value(0), gameAddress(server));
    EXPECT_EQ(readFile(settingsFile()), settings);
}

TEST_F(ListServers, HelpNamesTheCommand)
{
    const ProgramOutcome result = runProgramToEnd(sandbox, {QStringLiteral("--help")});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.out.contains("vantorix --list-servers GAME [--master HOST:PORT]..."));
    EXPECT_TRUE(result.out.contains("--list-servers <GAME>"));
    EXPECT_TRUE(result.out.contains("--master <HOST:PORT>"));
}
