// The server list: its rows from a stand-in master and stand-in servers on the loopback, the
// favourites and the servers joined, the filters and the sort, and joining from it.
#include "Fakes.h"
#include "Model.h"
#include "Sandbox.h"
#include "ServerList.h"
#include "ServerListWindow.h"
#include "StandInMaster.h"
#include "StandInServer.h"

#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace vx {
namespace {

using test::StandInMaster;
using test::StandInServer;

// The condition is tested before the first wait, so one that already holds returns at once.
// Between tests QTest::qWait() runs the event loop, which the sockets and timers of this thread
// need to make progress; a plain sleep would stall them until the timeout.
bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout = 10s)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > timeout.count())
            return false;
        QTest::qWait(10);
    }
    return true;
}

QByteArray entry(const StandInServer &server)
{
    return "127.0.0.1:" + QByteArray::number(server.queryPort());
}

// Favourites are kept by query port, unlike the join history, which holds the address the game
// itself connects to.
QString queryAddress(const StandInServer &server)
{
    return QStringLiteral("127.0.0.1:") + QString::number(server.queryPort());
}

// A Tournament install of its own, which holds CTF-Face (the stand-ins' map) only when asked.
class ServerListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString root = sandbox.root() + QStringLiteral("/ut");
        test::writeFile(root + QStringLiteral("/System/UnrealTournament.exe"), "MZ");
        test::writeFile(root + QStringLiteral("/Maps/DM-Deck16][.unr"), "u");
        model.setExecutable(Game::Tournament, root + QStringLiteral("/System/UnrealTournament.exe"));
        model.setActiveGame(Game::Tournament);
        for (StandInServer *server : {&plain, &password, &full, &silent})
            ASSERT_TRUE(server->valid());
        ASSERT_TRUE(master.valid());
        // The plain server goes in twice on purpose: five entries have to end up as four rows.
        master.setEntries({entry(plain), entry(password), entry(full), entry(silent), entry(plain)});
    }
    // The map file is written after the model was set up, so the folders must be read again before
    // the model can know of it.
    void haveStandInsMap()
    {
        test::writeFile(sandbox.root() + QStringLiteral("/ut/Maps/CTF-Face.unr"), "u");
        model.readFolders();
    }
    QStringList masters() const { return {master.address()}; }
    // Eight places are enough to ask the handful of servers here side by side, so the silent one
    // holds up a refresh by about one limit of 600 ms.
    static ServerPoll::Limits quick() { return {8, 600ms}; }

    // Members are destroyed in reverse order, so the sandbox, declared first, outlives the model
    // whose files lie in it.
    test::Sandbox sandbox;
    Model model;
    StandInServer plain{StandInServer::Reply::OnePacket};
    StandInServer password{StandInServer::Reply::Password};
    StandInServer full{StandInServer::Reply::Full};
    StandInServer silent{StandInServer::Reply::Silent};
    StandInMaster master;
};

int rowOf(const ServerList &list, const StandInServer &server)
{
    for (int row = 0; row < list.rowCount(); ++row) {
        if (list.at(row).queryPort == server.queryPort())
            return row;
    }
    return -1;
}

// Walks the filter's rows in the order shown and maps each back to the list, so first() and last()
// on the result tell how the rows are sorted.
QList<quint16> shownPorts(const ServerFilter &filter, const ServerList &list)
{
    QList<quint16> ports;
    for (int row = 0; row < filter.rowCount(); ++row)
        ports.append(list.at(filter.mapToSource(filter.index(row, 0)).row()).queryPort);
    return ports;
}

} // namespace

TEST_F(ServerListTest, ListsEveryServerOnceWithFavouritesAndJoinedOnesAskedToo)
{
    // A favourite no master lists, and a server joined earlier, by its game port.
    StandInServer favourite{StandInServer::Reply::OnePacket};
    model.setFavourites({queryAddress(favourite)});
    // The history holds a game port while the rows are checked by query port, so the list has to
    // get from the one to the other before it can ask.
    model.setJoinHistory({QStringLiteral("127.0.0.1:") + QString::number(password.gamePort())});

    ServerList list(model, [this] { return masters(); }, quick(), {});
    // The spy is attached before refresh(), so no finished() can slip by uncounted.
    QSignalSpy finished(&list, &ServerList::finished);
    list.refresh();
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }));

    ASSERT_EQ(list.rowCount(), 5); // the master's four, the plain one listed twice, and the favourite
    EXPECT_EQ(list.at(0).queryPort, favourite.queryPort());
    EXPECT_TRUE(list.at(0).favourite);
    EXPECT_EQ(list.at(1).queryPort, password.queryPort()); // joined: asked before the master answers

    const ServerList::Row &answered = list.at(rowOf(list, plain));
    EXPECT_EQ(answered.state, ServerList::State::Answered);
    EXPECT_EQ(answered.name, QString::fromLatin1(StandInServer::kHostName));
    EXPECT_EQ(answered.map, QString::fromLatin1(StandInServer::kMapName));
    EXPECT_EQ(answered.players, 7);
    EXPECT_EQ(answered.maxPlayers, 12);
    EXPECT_GE(answered.pingMs, 0);
    // The address to join is built from the port the reply names, 7777, not from the port the
    // question went to.
    EXPECT_EQ(answered.gameAddress(), QStringLiteral("127.0.0.1:7777")); // the reply's hostport
    EXPECT_EQ(list.data(list.index(rowOf(list, plain), ServerList::Players)).toString(), QStringLiteral("7/12"));
    // The reply carries the class name CTFGame; the column shows a readable name for it.
    EXPECT_EQ(list.data(list.index(rowOf(list, plain), ServerList::GameType)).toString(),
              QStringLiteral("Capture the Flag"));
    EXPECT_TRUE(list.at(rowOf(list, password)).password);
    EXPECT_EQ(list.at(rowOf(list, silent)).state, ServerList::State::NoAnswer);
    EXPECT_EQ(list.data(list.index(rowOf(list, silent), ServerList::Name)).toString(), QStringLiteral("No answer"));
    // The master sent five entries, but the line counts four: the repeat is left out, and the
    // favourite, which it did not send, is not added.
    EXPECT_EQ(list.masterLines(), QStringList{master.address() + QStringLiteral(": 4 servers")});
    EXPECT_EQ(plain.questions().size(), 1);
    EXPECT_EQ(favourite.questions().size(), 1);
}

TEST_F(ServerListTest, FiltersSortAndTheMapsThePlayerHas)
{
    ServerList list(model, [this] { return masters(); }, quick(), {});
    ServerFilter filter;
    filter.setSourceModel(&list);
    // The sort is set while the list is still empty, so the order has to hold as rows arrive and
    // their pings become known.
    filter.sort(ServerList::Ping, Qt::AscendingOrder);
    QSignalSpy finished(&list, &ServerList::finished);
    list.refresh();
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }));
    ASSERT_EQ(filter.rowCount(), 4);
    EXPECT_EQ(shownPorts(filter, list).last(), silent.queryPort()); // no answer sorts after every ping
    // An invalid value would also read as false, so validity is checked first: the map is known
    // and the player lacks it.
    const QVariant haveMap = list.data(list.index(rowOf(list, plain), 0), ServerList::HaveMapRole);
    EXPECT_TRUE(haveMap.isValid());
    EXPECT_FALSE(haveMap.toBool());

    struct Case {
        std::function<void(ServerFilter &)> set;
        QList<quint16> hidden;
    };
    const Case cases[] = {
        {[](ServerFilter &f) { f.setHidePassworded(true); }, {password.queryPort()}},
        {[](ServerFilter &f) { f.setHideFull(true); }, {full.queryPort()}},
        {[](ServerFilter &f) { f.setText(QStringLiteral("FACE")); }, {silent.queryPort()}},
        {[](ServerFilter &f) { f.setText(QStringLiteral("stánd-ín")); }, {silent.queryPort()}},
        {[](ServerFilter &f) { f.setText(QStringLiteral("nowhere")); },
         {plain.queryPort(), password.queryPort(), full.queryPort(), silent.queryPort()}},
        {[](ServerFilter &f) { f.setOnlyMapsIHave(true); },
         {plain.queryPort(), password.queryPort(), full.queryPort(), silent.queryPort()}},
    };
    for (const Case &c : cases) {
        // Each case gets a new filter, so no setting carries over from the one before.
        ServerFilter one;
        one.setSourceModel(&list);
        c.set(one);
        QList<quint16> shown = shownPorts(one, list);
        for (const quint16 port : c.hidden)
            EXPECT_FALSE(shown.contains(port)) << port;
        // With the checks above, the size proves that nothing else went: hiding one server leaves
        // 3 of 4, and hiding all four leaves 0.
        EXPECT_EQ(shown.size(), 4 - c.hidden.size());
    }

    // Once the player has the map, "only maps I have" shows the servers that answered.
    filter.setOnlyMapsIHave(true);
    // No refresh() follows: the news of the map has to travel from the model through the list to
    // the filter. Three rows then pass, as the silent server's map stays unknown.
    haveStandInsMap();
    EXPECT_EQ(filter.rowCount(), 3);

    // A favourite stays on top whichever way the column is sorted.
    list.setFavourite(rowOf(list, silent), true);
    EXPECT_EQ(model.favourites(), QStringList{queryAddress(silent)});
    // This must be lifted first, or the silent favourite would stay hidden for want of a map. By
    // ping it would come last in ascending order, so finding it first shows that being a favourite
    // outranks the column.
    filter.setOnlyMapsIHave(false);
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        filter.sort(ServerList::Ping, order);
        EXPECT_EQ(shownPorts(filter, list).first(), silent.queryPort());
    }
    filter.sort(ServerList::Players, Qt::AscendingOrder);
    EXPECT_EQ(shownPorts(filter, list).last(), full.queryPort()); // 12 players, the most
    list.setFavourite(rowOf(list, silent), false);
    EXPECT_TRUE(model.favourites().isEmpty());
}

TEST_F(ServerListTest, JoiningStartsTheGameOnTheServerAndAsksForAPasswordFirst)
{
    test::FakeServices fake;
    StandInServer players{StandInServer::Reply::WithPlayers};
    model.setFavourites({queryAddress(players)});
    ServerListWindow window(model, fake.services, [this] { return masters(); }, quick(), {});
    window.show();
    // The window starts asking without a call to refresh(). Waiting for both an idle list and five
    // rows, the master's four and the favourite, avoids going on too early.
    ASSERT_TRUE(waitFor([&] { return !window.list().busy() && window.list().rowCount() == 5; }));
    auto *table = window.findChild<QTreeView *>(QStringLiteral("servers"));
    ASSERT_NE(table, nullptr);
    // The row is looked up and mapped through the filter on every call, so a changed order does no
    // harm. Making it current is also what fills the details pane further down.
    const auto choose = [&](const StandInServer &server) {
        const QModelIndex at = window.filter().mapFromSource(window.list().index(rowOf(window.list(), server), 1));
        table->setCurrentIndex(at);
        return at;
    };
    const QString executable = model.activeInstall().executable;

    struct Case {
        const StandInServer *server;
        std::optional<QString> typed; ///< into the password box
        QString parameters;           ///< what the game gets; empty: nothing is started
    };
    // The space in the password is why the whole address is put in quotes; without them the game
    // would get two arguments. The plain address goes unquoted.
    const Case cases[] = {
        {&plain, std::nullopt, QStringLiteral("127.0.0.1:7777")},
        {&password, QStringLiteral("s3cret word"), QStringLiteral("\"127.0.0.1:7777?password=s3cret word\"")},
        {&password, std::nullopt, QString()}, // Cancel in the password box
    };
    for (const Case &c : cases) {
        fake.shell.calls.clear();
        fake.dialogs.shown.clear();
        if (c.typed)
            fake.dialogs.passwords.push_back(*c.typed);
        const QModelIndex at = choose(*c.server);
        QTest::keyClick(table, Qt::Key_Return); // Enter, as a double click
        const bool asked = !fake.dialogs.shown.isEmpty() && fake.dialogs.shown[0].kind == QLatin1String("password");
        // The box must appear for the passworded server even when it is then cancelled, and for no
        // other.
        EXPECT_EQ(asked, c.server == &password);
        if (c.parameters.isEmpty()) {
            EXPECT_TRUE(fake.shell.calls.isEmpty());
            continue;
        }
        ASSERT_EQ(fake.shell.calls.size(), 1);
        EXPECT_EQ(fake.shell.calls[0].file, executable);
        EXPECT_EQ(fake.shell.calls[0].parameters, c.parameters);
        EXPECT_TRUE(at.isValid());
    }
    // The details pane: the chosen server's players in the order of their numbers, and its rules.
    choose(players);
    auto *playerTable = window.findChild<QTreeWidget *>(QStringLiteral("players"));
    auto *ruleTable = window.findChild<QTreeWidget *>(QStringLiteral("rules"));
    ASSERT_TRUE(playerTable && ruleTable);
    QStringList names;
    for (int i = 0; i < playerTable->topLevelItemCount(); ++i)
        names.append(playerTable->topLevelItem(i)->text(0));
    EXPECT_EQ(names, (QStringList{QStringLiteral("Alice"), QStringLiteral("Bob"), QStringLiteral("Carol")}));
    EXPECT_EQ(playerTable->topLevelItem(1)->text(1), QStringLiteral("-2"));
    // The unreadable ping is shown as an empty cell, not as the -1 that stands for it in the
    // parsed details.
    EXPECT_EQ(playerTable->topLevelItem(2)->text(2), QString()); // a ping that is no number
    const QList<QTreeWidgetItem *> timeLimit = ruleTable->findItems(QStringLiteral("timelimit"), Qt::MatchExactly);
    ASSERT_EQ(timeLimit.size(), 1);
    EXPECT_EQ(timeLimit[0]->text(1), QStringLiteral("20"));
    EXPECT_TRUE(ruleTable->findItems(QStringLiteral("player_0"), Qt::MatchExactly).isEmpty());

    // The server joined is remembered; the password nowhere.
    EXPECT_EQ(model.joinHistory(), QStringList{QStringLiteral("127.0.0.1:7777")});
    for (const auto &[key, value] : fake.settings.values.asKeyValueRange())
        EXPECT_FALSE(value.contains(QStringLiteral("s3cret"))) << key.toStdString();

    // Closing the window stops every question at once.
    window.refresh();
    EXPECT_TRUE(window.list().busy());
    window.close();
    EXPECT_FALSE(window.list().busy());
}

} // namespace vx
