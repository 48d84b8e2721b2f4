// Asking many game servers at once, against stand-in servers on the loopback address, and
// reading the rules and players a kept reply holds.
#include "Printers.h"
#include "ServerPoll.h"
#include "StandInServer.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace vx;
using namespace std::chrono_literals;
using Reply = vx::test::StandInServer::Reply;
using StandIns = std::vector<std::unique_ptr<vx::test::StandInServer>>;

namespace {

// The condition is evaluated once more on the way out, so one that came true during the last wait
// still counts as met.
bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout = 20s)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeout.count())
        QTest::qWait(5);
    return done();
}

// Asks and gathers the batches, checking that nothing comes inside ask() or add() and that
// finished() comes after every batch of its round.
struct Poller {
    // Both connections have the context member as receiver, so they end with the Poller. The poll
    // may be deleted earlier: only ask() and add() use the reference afterwards, and they must not
    // be called then.
    explicit Poller(ServerPoll &poll) : poll(poll)
    {
        clock.start();
        QObject::connect(&poll, &ServerPoll::answered, &context, [this](const QList<PolledServer> &batch) {
            EXPECT_FALSE(inside) << "answered inside ask() or add()";
            EXPECT_FALSE(batch.isEmpty());
            batches.append(batch);
            for (const PolledServer &server : batch) {
                // A second answer for an index would overwrite the first here, so the count beside
                // it is what reveals a server reported twice.
                answers[server.index] = server;
                ++counts[server.index];
                endedAt[server.index] = clock.elapsed();
            }
            // This comes last because the callback may cancel, restart or delete the poll that is
            // sending the signal; nothing after it touches the batch or the poll.
            if (onBatch)
                onBatch(batch);
        });
        QObject::connect(&poll, &ServerPoll::finished, &context, [this] {
            EXPECT_FALSE(inside) << "finished inside ask() or add()";
            ++finished;
        });
    }
    void ask(const QList<PollTarget> &targets)
    {
        // Only ask() restarts the clock. Times for targets given to add() therefore count from the
        // ask() before it.
        clock.restart();
        inside = true;
        poll.ask(targets);
        inside = false;
    }
    void add(const QList<PollTarget> &targets)
    {
        inside = true;
        poll.add(targets);
        inside = false;
    }
    // The count of finished rounds is never reset, so a test with several rounds passes the
    // running total: 2 for its second round, 3 for its third.
    bool waitFinished(int rounds = 1)
    {
        return waitFor([&] { return finished >= rounds; });
    }

    ServerPoll &poll;
    QObject context;
    QElapsedTimer clock;
    bool inside = false;
    QList<QList<PolledServer>> batches;
    QHash<int, PolledServer> answers;
    QHash<int, int> counts;
    QHash<int, qint64> endedAt; ///< ms from ask() to the batch that held it
    int finished = 0;
    std::function<void(const QList<PolledServer> &)> onBatch;
};

PollTarget loopback(const test::StandInServer &server)
{
    return {QStringLiteral("127.0.0.1"), server.queryPort()};
}

// The checks use EXPECT because a fatal ASSERT can only stand in a function that returns void.
// Holding the servers by pointer keeps each at its address while the vector grows.
StandIns standIns(const QList<Reply> &replies)
{
    StandIns servers;
    for (const Reply reply : replies) {
        servers.push_back(std::make_unique<test::StandInServer>(reply));
        EXPECT_TRUE(servers.back()->valid());
    }
    return servers;
}

QList<PollTarget> targetsOf(const StandIns &servers)
{
    QList<PollTarget> targets;
    for (const auto &server : servers)
        targets.append(loopback(*server));
    return targets;
}

// Tells whether a value is within the length limit and free of control characters. Printable
// remains of an escape sequence, such as "[31m", pass.
bool clean(const QString &text)
{
    return text.size() <= kReplyValueLength && std::none_of(text.begin(), text.end(), [](QChar c) {
               return c.category() == QChar::Other_Control;
           });
}

QByteArray whole(const QList<QByteArray> &packets)
{
    QByteArray bytes;
    for (const QByteArray &packet : packets)
        bytes += packet;
    return bytes;
}

// Tests that wait out this limit compare against 290 ms, which leaves 10 ms for the coarseness of
// timers.
constexpr ServerPoll::Limits kQuick{8, 300ms};

} // namespace

TEST(ServerPoll, AsksEveryServerOnceAndHandsTheAnswersOverInBatches)
{
    const QList<Reply> kinds = {Reply::OnePacket, Reply::ThreePackets, Reply::Password, Reply::Full,
                                Reply::WithPlayers};
    QList<Reply> replies;
    // Thirty servers over five kinds makes six of each, and the kind of server i is kinds[i % 5].
    for (int i = 0; i < 30; ++i)
        replies.append(kinds[i % kinds.size()]);
    const StandIns servers = standIns(replies);
    QList<PollTarget> targets = targetsOf(servers);
    // The repeat takes index 30, yet total() stays at 30 and no answer may carry that index.
    targets.append(targets.first()); // listed twice: its second place gets no answer

    ServerPoll poll;
    Poller poller(poll);
    poller.ask(targets);
    EXPECT_TRUE(poll.busy());
    EXPECT_EQ(poll.total(), 30);
    ASSERT_TRUE(poller.waitFinished());
    // Without this wait a second finished() or a late batch would go unseen by the counts below.
    QTest::qWait(100); // nothing more comes
    EXPECT_EQ(poller.finished, 1);
    EXPECT_FALSE(poll.busy());
    EXPECT_EQ(poll.done(), 30);
    EXPECT_GE(poller.batches.size(), 1);
    EXPECT_EQ(poller.answers.size(), 30);
    EXPECT_FALSE(poller.answers.contains(30));

    for (int i = 0; i < int(servers.size()); ++i) {
        SCOPED_TRACE(i);
        // The whole list is compared, so a question sent twice fails as surely as one with the
        // wrong bytes.
        EXPECT_EQ(servers[i]->questions(), QList<QByteArray>{QByteArray(ServerPoll::kQuestion)});
        EXPECT_EQ(poller.counts.value(i), 1);
        const PolledServer &server = poller.answers.value(i);
        EXPECT_EQ(server.index, i);
        ASSERT_EQ(server.outcome, QueryOutcome::Answered);
        EXPECT_EQ(server.info.hostName, QStringLiteral("Stand-in Server"));
        EXPECT_EQ(server.info.mapName, QStringLiteral("CTF-Face"));
        EXPECT_EQ(server.info.gameType, QStringLiteral("CTFGame"));
        EXPECT_EQ(server.info.maxPlayers, 12);
        EXPECT_EQ(server.info.password, replies[i] == Reply::Password);
        // The expected count follows the kind: 12 for the full server, 3 for the one that lists
        // its players, 7 for the rest.
        const int players = replies[i] == Reply::Full ? 12 : replies[i] == Reply::WithPlayers ? 3 : 7;
        EXPECT_EQ(server.info.players, players);
        EXPECT_EQ(server.hostPort, 7777);
        EXPECT_GE(server.roundTripMs, 0);
        EXPECT_LT(server.roundTripMs, 2000);
        EXPECT_TRUE(server.error.isEmpty());
        EXPECT_EQ(server.reply.capacity(), server.reply.size()); // kept at its exact size
        if (replies[i] == Reply::WithPlayers) {
            // The kept reply is the packets' bytes joined in order, and the players can be read
            // from it later without asking again.
            EXPECT_EQ(server.reply, whole(test::StandInServer::withPlayers(1)));
            EXPECT_EQ(serverDetails(server.reply).players.size(), 3);
        } else if (replies[i] == Reply::OnePacket) {
            EXPECT_EQ(server.reply, test::StandInServer::onePacket(1));
        }
    }
}

TEST(ServerPoll, EndsEveryQuestionOneWayOrAnother)
{
    // The table covers each way a question can end: an answer, the time limit, a reply given up
    // on, a host name that leads nowhere and a refusal by the system. Names under .invalid are
    // reserved and never resolve. The tests below use positions 5 and 6 directly, so a case put in
    // ahead of them moves those numbers.
    const struct {
        std::optional<Reply> reply; // none: no stand-in, the host below is asked
        QString host;
        QueryOutcome outcome;
        int questions;
        // True where nothing usable arrives, so that only the time limit can end the question; the
        // flood, by contrast, is cut short as unreadable.
        bool waitsTheLimit;
    } cases[] = {
        {Reply::OnePacket, {}, QueryOutcome::Answered, 1, false},
        {Reply::Silent, {}, QueryOutcome::NoAnswer, 1, true},
        {Reply::Slow, {}, QueryOutcome::NoAnswer, 1, true},
        {Reply::Impostor, {}, QueryOutcome::NoAnswer, 1, true},
        {Reply::Flood, {}, QueryOutcome::Unreadable, 1, false},
        {Reply::Hostile, {}, QueryOutcome::Answered, 1, false},
        {Reply::WithPlayers, QStringLiteral("localhost"), QueryOutcome::Answered, 1, false},
        {std::nullopt, QStringLiteral("nowhere.invalid"), QueryOutcome::HostNotFound, 0, false},
        {std::nullopt, QStringLiteral("A.B.INVALID."), QueryOutcome::HostNotFound, 0, false},
        {std::nullopt, QStringLiteral("not a host;$(x)"), QueryOutcome::HostNotFound, 0, false},
        // The loopback network's broadcast address reaches every local listener: the system refuses.
        {std::nullopt, QStringLiteral("127.255.255.255"), QueryOutcome::Failed, 0, false},
        {std::nullopt, QStringLiteral("224.0.0.1"), QueryOutcome::Failed, 0, false},
    };
    StandIns servers;
    QList<PollTarget> targets;
    for (const auto &c : cases) {
        servers.push_back(c.reply ? std::make_unique<test::StandInServer>(*c.reply) : nullptr);
        const quint16 port = c.reply ? servers.back()->queryPort() : 7778;
        targets.append({c.host.isEmpty() ? QStringLiteral("127.0.0.1") : c.host, port});
    }
    ServerPoll poll(kQuick);
    Poller poller(poll);
    poller.ask(targets);
    ASSERT_TRUE(poller.waitFinished());
    // Twelve targets go through eight places, and those that failed or were never found count as
    // done like the others.
    EXPECT_EQ(poll.done(), int(std::size(cases)));

    for (int i = 0; i < int(std::size(cases)); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(targets[i].host.toStdString() + " " + std::to_string(i));
        const PolledServer &server = poller.answers.value(i);
        EXPECT_EQ(poller.counts.value(i), 1);
        EXPECT_EQ(server.outcome, c.outcome);
        if (servers[i]) {
            EXPECT_EQ(servers[i]->questions().size(), c.questions);
        }
        if (c.waitsTheLimit) {
            EXPECT_GE(poller.endedAt.value(i), 290);
        }
        // The comparison works both ways: a failure has to bring an error text, and every other
        // outcome has to leave it empty.
        EXPECT_EQ(server.outcome == QueryOutcome::Failed, !server.error.isEmpty());
        // Whatever went wrong, the rest of the record stays at its defaults, with a round trip of
        // -1. This holds for the flood too, although packets did arrive.
        if (server.outcome != QueryOutcome::Answered) {
            EXPECT_TRUE(server.reply.isEmpty());
            EXPECT_EQ(server.roundTripMs, -1);
            EXPECT_EQ(server.info.hostName, QString());
            continue;
        }
        EXPECT_LE(server.reply.size(), kReplyBudget);
        for (const QString &value :
             {server.info.hostName, server.info.mapName, server.info.mapTitle, server.info.gameType})
            EXPECT_TRUE(clean(value)) << value.toStdString();
    }
    const PolledServer &hostile = poller.answers.value(5);
    // The hostile reply fills the budget exactly, so what is kept of it stops there, and it still
    // counts as an answer.
    EXPECT_EQ(hostile.reply.size(), kReplyBudget);
    // Taking out control characters leaves the printable text around them, so "[31m" and the tags
    // stay in the name as plain characters.
    EXPECT_TRUE(hostile.info.hostName.startsWith(QStringLiteral("Evil[31m <b>Server</b>HHH")));
    // A number that cannot be used becomes -1, which keeps it apart from a real count of 0.
    EXPECT_EQ(hostile.info.players, -1);
    EXPECT_EQ(hostile.hostPort, -1);
    EXPECT_EQ(poller.answers.value(6).info.players, 3);
}

TEST(ServerPoll, NeverHasMoreQuestionsOpenThanItsLimit)
{
    using Clock = std::chrono::steady_clock;
    const struct {
        QList<Reply> replies;
    } cases[] = {
        {{Reply::Silent, Reply::Silent, Reply::Silent, Reply::Silent, Reply::Silent, Reply::Silent}},
        {{Reply::Silent, Reply::Silent, Reply::OnePacket, Reply::OnePacket, Reply::OnePacket, Reply::Silent}},
    };
    for (const auto &c : cases) {
        const StandIns servers = standIns(c.replies);
        ServerPoll poll(ServerPoll::Limits{2, 300ms});
        Poller poller(poll);
        poller.ask(targetsOf(servers));
        ASSERT_TRUE(poller.waitFinished());

        std::vector<Clock::time_point> times;
        for (const auto &server : servers) {
            const QList<Clock::time_point> asked = server->questionTimes();
            // Being asked once is a precondition of first() below and of comparing one time per
            // server.
            ASSERT_EQ(asked.size(), 1);
            times.push_back(asked.first());
        }
        // Two places: the first two go at once, and the third only once the first has ended.
        EXPECT_LT(times[1] - times[0], 100ms);
        EXPECT_GE(times[2] - times[0], 290ms);
        if (c.replies[2] == Reply::Silent) {
            // Once sorted, each question must start at least 290 ms after the one two places
            // before it, as in 0, 0, 300, 300, 600, 600. A third question opened too early would
            // break one of these gaps.
            std::sort(times.begin(), times.end());
            for (size_t k = 0; k + 2 < times.size(); ++k)
                EXPECT_GE(times[k + 2] - times[k], 290ms) << k;
        } else {
            // The quick ones follow one another in the second place while the first stays silent.
            EXPECT_LT(times[5] - times[2], 200ms);
            EXPECT_EQ(poller.answers.value(5).outcome, QueryOutcome::NoAnswer);
            // The last server can only be asked after about 300 ms, when a silent one frees a
            // place, and then waits 300 ms of its own, so it ends near 600 ms.
            EXPECT_GE(poller.endedAt.value(5), 590);
        }
    }
}

TEST(ServerPoll, AsksAListedTargetOnceAndOneAddressOnceAtATime)
{
    // A silent server keeps the first question open for the full 500 ms, which gives the lookup of
    // the name time to end while it is.
    test::StandInServer server(Reply::Silent);
    const PollTarget byNumber = loopback(server);
    const PollTarget byName{QStringLiteral("localhost"), server.queryPort()};

    ServerPoll poll(ServerPoll::Limits{8, 500ms});
    Poller poller(poll);
    poller.ask({byNumber, byNumber, byName});
    // The repeat is dropped by comparing host and port as given. The name counts as a target of
    // its own, since only a lookup can show that it is the same address.
    EXPECT_EQ(poll.total(), 2);
    ASSERT_TRUE(poller.waitFinished());
    // The name's lookup ends while the number's question is open: it shares that question.
    EXPECT_EQ(server.questions().size(), 1);
    EXPECT_EQ(poller.answers.keys().size(), 2);
    // The dropped repeat still uses up index 1, so the name answers as 2 and callers can match
    // answers to the list they passed.
    EXPECT_FALSE(poller.answers.contains(1));
    // One question ends both targets: each gets its own record with the shared outcome.
    EXPECT_EQ(poller.answers.value(0).outcome, QueryOutcome::NoAnswer);
    EXPECT_EQ(poller.answers.value(2).outcome, QueryOutcome::NoAnswer);
    EXPECT_EQ(poll.done(), 2);
}

TEST(ServerPoll, AddsToTheRoundAndFinishesAgain)
{
    const StandIns servers = standIns({Reply::OnePacket, Reply::Full, Reply::Password, Reply::WithPlayers});
    const QList<PollTarget> targets = targetsOf(servers);
    ServerPoll poll(kQuick);
    Poller poller(poll);

    // Nothing to ask: finished all the same, from the event loop.
    poller.ask({});
    EXPECT_FALSE(poll.busy());
    ASSERT_TRUE(poller.waitFinished(1));
    EXPECT_TRUE(poller.batches.isEmpty());

    poller.ask({targets[0], targets[1]});
    // No event loop has run since ask(), so this joins the open round. The two targets take
    // indexes 2 and 3, and 3 gets no answer.
    poller.add({targets[2], targets[0]}); // indexes go on; the one already in the round is left out
    EXPECT_EQ(poll.total(), 3);
    ASSERT_TRUE(poller.waitFinished(2));
    // Here targets[1] takes index 4 and is dropped, and targets[3] takes 5, so the total goes from
    // 3 to 4. A finished round still remembers whom it has asked.
    poller.add({targets[1], targets[3]}); // to the finished round
    EXPECT_TRUE(poll.busy());
    ASSERT_TRUE(poller.waitFinished(3));
    // Gives a surplus finished() time to show before the count is checked.
    QTest::qWait(50);
    EXPECT_EQ(poller.finished, 3);
    EXPECT_EQ(poll.total(), 4);
    EXPECT_EQ(poll.done(), 4);
    // A hash gives its keys in no set order, so they are sorted before the comparison.
    EXPECT_EQ(QList<int>({0, 1, 2, 5}), [&] {
        QList<int> indexes = poller.answers.keys();
        std::sort(indexes.begin(), indexes.end());
        return indexes;
    }());
    EXPECT_EQ(poller.answers.value(2).info.password, true);
    EXPECT_EQ(poller.answers.value(5).info.players, 3);
    for (const auto &server : servers)
        EXPECT_EQ(server->questions().size(), 1);

    // After a cancel, add() starts a round of its own.
    poll.cancel();
    EXPECT_EQ(poll.total(), 0);
    poller.answers.clear();
    poller.add({targets[3]});
    ASSERT_TRUE(poller.waitFinished(4));
    EXPECT_EQ(poller.answers.keys(), QList<int>{0});
}

TEST(ServerPoll, StopsAtOnceWhenCancelledOrAskedAgainFromItsOwnSignal)
{
    enum class Then { Cancel, AskAgain, Delete };
    for (const Then then : {Then::Cancel, Then::AskAgain, Then::Delete}) {
        SCOPED_TRACE(int(then));
        // Quick ones to end the first batch; silent and slow ones still open when it comes.
        const StandIns servers = standIns({Reply::OnePacket, Reply::Silent, Reply::Slow, Reply::Silent,
                                           Reply::Flood, Reply::Silent, Reply::Slow});
        // This server is not in the first round, and its 12 players tell its answer apart from a
        // leftover of that round.
        test::StandInServer later(Reply::Full);
        QList<PollTarget> targets = targetsOf(servers);
        // A name in the list puts a lookup under way too, so the stop has to deal with more than
        // open questions.
        targets.append({QStringLiteral("localhost"), servers[1]->queryPort()});

        auto poll = std::make_unique<ServerPoll>(ServerPoll::Limits{3, 600ms});
        Poller poller(*poll);
        int batches = 0;
        poller.onBatch = [&](const QList<PolledServer> &) {
            // Only the first batch triggers the action; otherwise the answer to the new question
            // would make it ask again without end.
            if (++batches > 1)
                return;
            switch (then) {
            case Then::Cancel:
                poll->cancel();
                EXPECT_FALSE(poll->busy());
                break;
            case Then::AskAgain:
                poll->ask({loopback(later)});
                break;
            case Then::Delete:
                // This destroys the poll while it is sending the signal, so the code that emits it
                // must not touch its own members once the slots return.
                poll.reset();
                break;
            }
        };
        poller.ask(targets);
        ASSERT_TRUE(waitFor([&] { return batches > 0; }));
        // Open questions have a limit of 600 ms, so any that survived the stop would have ended
        // and reported by now.
        QTest::qWait(1000); // past every open question's limit
        switch (then) {
        case Then::Cancel:
        case Then::Delete:
            EXPECT_EQ(batches, 1);
            // A cancelled round does not announce its end; code that waits for finished() must not
            // expect it after cancel().
            EXPECT_EQ(poller.finished, 0);
            break;
        case Then::AskAgain:
            ASSERT_TRUE(poller.waitFinished());
            // One batch came from the first round and one from the second. Its single answer has
            // index 0, so the numbering started afresh and nothing of the old round was mixed in.
            EXPECT_EQ(batches, 2);
            EXPECT_EQ(poller.batches.last().size(), 1);
            EXPECT_EQ(poller.batches.last().first().index, 0);
            EXPECT_EQ(poller.batches.last().first().info.players, 12);
            EXPECT_EQ(later.questions().size(), 1);
            break;
        }
        // In the Delete case the pointer is already empty.
        if (poll) {
            EXPECT_FALSE(poll->busy());
            poll.reset();
        }
        // Nothing asked after the stop: only the first three places were ever used.
        int asked = 0;
        for (const auto &server : servers)
            asked += int(server->questions().size());
        // Three places make three questions; the fourth allows for the place a quick answer frees
        // before its batch is handed over.
        EXPECT_LE(asked, 4);
    }
}

TEST(ServerPoll, GoingAwayDropsItsLookupsAndQuestions)
{
    test::StandInServer server(Reply::OnePacket);
    // When a lookup's thread answers varies from run to run, so the same sequence is tried twenty
    // times.
    for (int i = 0; i < 20; ++i) {
        auto poll = std::make_unique<ServerPoll>();
        Poller poller(*poll);
        poller.ask({{QStringLiteral("localhost"), server.queryPort()}});
        // No event loop has run since ask(), so the lookup cannot have been delivered yet. That is
        // why not even one question may reach the server.
        poll.reset();
    }
    QTest::qWait(300); // the lookups' threads have long answered, to no one
    EXPECT_TRUE(server.questions().isEmpty());
}

TEST(ServerDetails, ReadsRulesAndPlayersOfAKeptReply)
{
    using Rules = QList<std::pair<QString, QString>>;
    const auto r = [](const char *k, const char *v) {
        return std::pair(QString::fromLatin1(k), QString::fromUtf8(v));
    };
    // A player whose fields are missing or unreadable is expected with 0 frags and -1 for ping and
    // team.
    struct Player {
        const char *name;
        int frags, ping, team;
    };
    // In the long case player_01 is number 1 and so comes before Dee, number 3. Dee keeps the
    // first name given, and the ping of -5 and the team "x" both become -1. Number 64 is out of
    // range and frags_9 has no name, so neither gives a player or a rule. Keys such as Rank_2nd
    // stay rules, in lower case. Of two keys that differ only in case the first wins, and nothing
    // after "final" is read.
    const struct {
        QByteArray reply;
        Rules rules;
        QList<Player> players;
    } cases[] = {
        {whole(test::StandInServer::withPlayers(4)),
         {r("hostname", "Stand-in Server"), r("hostport", "7777"), r("maptitle", "Facing Worlds"),
          r("mapname", "CTF-Face"), r("gametype", "CTFGame"), r("numplayers", "3"), r("maxplayers", "12"),
          r("gamemode", "openplaying"), r("timelimit", "20"), r("password", "False")},
         {{"Alice", 12, 48, 0}, {"Bob", -2, 120, 1}, {"Carol", 0, -1, -1}}},
        {"", {}, {}},
        {"no backslash at all", {}, {}},
        {"\\\\\\\\", {}, {}},
        {"\\final\\\\player_0\\Late\\k\\v", {}, {}},
        // Fields before their name, a repeated name, a stray field, numbers out of range, and
        // keys that only look like players' fields.
        {"\\frags_3\\7\\ping_3\\-5\\team_3\\x\\player_3\\Dee\\player_3\\Again\\frags_9\\1"
         "\\player_64\\Nobody\\player_99999999999\\Nobody\\player_-1\\Rule\\_5\\Rule\\Rank_2nd\\Rule"
         "\\player_01\\Zero one\\frags_1\\many\\team_1\\3\\queryid\\9.1\\final\\",
         {r("player_-1", "Rule"), r("_5", "Rule"), r("rank_2nd", "Rule")},
         {{"Zero one", 0, -1, 3}, {"Dee", 7, -1, -1}}},
        {"\\Hostname\\A\\HOSTNAME\\B\\player_0\\Tab\tand\x1b[31mEsc\\ping_0\\99999999999",
         {r("hostname", "A")},
         {{"Taband[31mEsc", 0, -1, -1}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply.toStdString());
        const ServerDetails details = serverDetails(c.reply);
        EXPECT_EQ(details.rules, c.rules);
        // The sizes must match before the loop, which indexes both lists with one counter.
        ASSERT_EQ(details.players.size(), c.players.size());
        for (qsizetype i = 0; i < details.players.size(); ++i) {
            EXPECT_EQ(details.players[i].name, QString::fromUtf8(c.players[i].name));
            EXPECT_EQ(details.players[i].frags, c.players[i].frags);
            EXPECT_EQ(details.players[i].ping, c.players[i].ping);
            EXPECT_EQ(details.players[i].team, c.players[i].team);
        }
    }

    // At most 64 players, by their numbers, whatever a reply lists.
    QByteArray crowd;
    // The numbers run downwards, so keeping the first 64 that arrive would give P99 to P36.
    // Getting P0 to P63 shows that the choice goes by number.
    for (int n = 99; n >= 0; --n)
        crowd += "\\player_" + QByteArray::number(n) + "\\P" + QByteArray::number(n);
    const ServerDetails many = serverDetails(crowd);
    ASSERT_EQ(many.players.size(), 64);
    EXPECT_EQ(many.players.first().name, QStringLiteral("P0"));
    EXPECT_EQ(many.players.last().name, QStringLiteral("P63"));
    // The 36 players left out must not turn up among the rules instead.
    EXPECT_TRUE(many.rules.isEmpty());
}
