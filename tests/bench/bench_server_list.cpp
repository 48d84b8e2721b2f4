// Filling the server list at the size of a master's list (1000 servers unless told): a stand-in
// master on 127.0.0.1 lists a fleet of stand-in servers answering from one thread, and the
// program asks the master (MasterQuery) and then every server it lists (ServerPoll, 64 questions
// open), beside a plain C floor doing the same exchanges (server_list_floor.c); the event loop's
// longest stall while the answers come; and the heap a kept answer costs. Medians of interleaved
// rounds. Prints figures; asserts nothing. Run a Release build: build/tests/bench_server_list [SERVERS]
#include "Fakes.h"
#include "MasterProtocol.h"
#include "MasterQuery.h"
#include "Model.h"
#include "ServerListWindow.h"
#include "ServerPoll.h"
#include "StandInFleet.h"
#include "StandInMaster.h"
#include "server_list_floor.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

extern "C" {
// The floor's answer to the master's challenge: the same cipher the program uses, so that the
// stand-in master lists for it.
static int answerChallenge(const char *challenge, char *answer, int capacity, void *)
{
    const QByteArray text =
        vx::gsmsValidate(QByteArrayView(challenge), vx::masterGameKey(vx::MasterGame::Tournament));
    if (text.size() + 1 > capacity)
        return -1;
    std::memcpy(answer, text.constData(), size_t(text.size()) + 1);
    return int(text.size());
}
}

namespace {

constexpr int kRounds = 15;
constexpr int kInFlight = 64;
constexpr int kAnswerMs = 2000;
constexpr int kTimeoutMs = 120000;

double ms(qint64 nanoseconds)
{
    return double(nanoseconds) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

qint64 heapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

struct FloorRun {
    double masterMs = 0;
    double pollMs = 0;
    double totalMs = 0;
    int listed = 0;
    int answered = 0;
    long bytes = 0;
};

FloorRun runFloor(quint16 masterPort)
{
    static std::vector<server_list_entry> entries(size_t(vx::kMasterListLimit));
    FloorRun run;
    QElapsedTimer timer;
    timer.start();
    run.listed = server_list_master_floor(masterPort, "ut", answerChallenge, nullptr, entries.data(),
                                          int(entries.size()));
    run.masterMs = ms(timer.nsecsElapsed());
    if (run.listed > 0)
        run.pollMs = server_list_poll_floor(entries.data(), run.listed, kInFlight, kAnswerMs, &run.bytes,
                                            &run.answered);
    run.totalMs = ms(timer.nsecsElapsed());
    return run;
}

struct ProgramRun {
    double masterMs = 0;          ///< ask() to allFinished
    double totalMs = 0;           ///< ask() to the poll's finished()
    double longestStallMs = 0;    ///< the longest gap between two ticks of a 1 ms timer; 0 without ticks
    double longestStallEndMs = 0; ///< when it ended, from ask()
    int listed = 0;
    int batches = 0;
    int answered = 0; ///< servers whose outcome is Answered
    int ended = 0;    ///< servers handed over in batches, whatever their outcome
    bool done = false;
};

/// Called with each batch of answers as the poll hands it over, in the event loop's pass.
using BatchHook = std::function<void(const QList<vx::PolledServer> &)>;

struct ProgramOptions {
    bool ticks = false;                      ///< run a 1 ms timer and note the event loop's longest stall
    QList<vx::PolledServer> *kept = nullptr; ///< where every answer is kept, when given
    BatchHook onBatch;                       ///< what else is done with each batch (a window showing it, say)
};

// The program's way to the list: the master asked, then every server it lists, the event loop
// running until the poll has finished.
ProgramRun runProgram(const QString &master, const ProgramOptions &options)
{
    ProgramRun run;
    QEventLoop loop;
    vx::MasterQuery masters;
    vx::ServerPoll poll(vx::ServerPoll::Limits{kInFlight, std::chrono::milliseconds(kAnswerMs)});
    QElapsedTimer clock;
    qint64 lastTick = 0; // the clock and the ticks start together
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (ms(now - lastTick) > run.longestStallMs) {
            run.longestStallMs = ms(now - lastTick);
            run.longestStallEndMs = ms(now);
        }
        lastTick = now;
    });
    const auto end = [&] {
        run.totalMs = ms(clock.nsecsElapsed());
        run.done = true;
        tick.stop();
        loop.quit();
    };
    QObject::connect(&masters, &vx::MasterQuery::allFinished, &loop,
                     [&](const QList<vx::MasterAnswer> &answers) {
                         run.masterMs = ms(clock.nsecsElapsed());
                         QList<vx::PollTarget> targets;
                         for (const vx::ListedServer &server : vx::mergedServers(answers))
                             targets.append(vx::PollTarget{server.host(), server.queryPort});
                         run.listed = int(targets.size());
                         if (targets.isEmpty())
                             end();
                         else
                             poll.ask(targets);
                     });
    QObject::connect(&poll, &vx::ServerPoll::answered, &loop, [&](const QList<vx::PolledServer> &batch) {
        ++run.batches;
        run.ended += int(batch.size());
        for (const vx::PolledServer &server : batch)
            run.answered += server.outcome == vx::QueryOutcome::Answered;
        if (options.kept)
            options.kept->append(batch);
        if (options.onBatch)
            options.onBatch(batch);
    });
    QObject::connect(&poll, &vx::ServerPoll::finished, &loop, end);
    QTimer::singleShot(kTimeoutMs, &loop, &QEventLoop::quit);
    clock.start();
    if (options.ticks)
        tick.start();
    masters.ask(vx::MasterGame::Tournament, {master});
    loop.exec();
    return run;
}

// The window's way: the server list window (its table model, filter and view) refreshed, the
// event loop running until every master and server has answered or ended.
struct WindowRun {
    double totalMs = 0;
    double longestStallMs = 0;
    int rows = 0;
    int answered = 0;
    bool done = false;
};

WindowRun runWindow(vx::ServerListWindow &window, bool ticks, bool show = false)
{
    WindowRun run;
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 lastTick = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        run.longestStallMs = std::max(run.longestStallMs, ms(now - lastTick));
        lastTick = now;
    });
    QObject::connect(&window.list(), &vx::ServerList::finished, &loop, [&] {
        run.totalMs = ms(clock.nsecsElapsed());
        run.done = true;
        tick.stop();
        loop.quit();
    });
    QTimer::singleShot(kTimeoutMs, &loop, &QEventLoop::quit);
    clock.start();
    if (ticks)
        tick.start();
    if (show)
        window.show(); // the first showing asks
    else
        window.refresh();
    loop.exec();
    run.rows = window.list().rowCount();
    for (int row = 0; row < run.rows; ++row)
        run.answered += window.list().at(row).state == vx::ServerList::State::Answered;
    return run;
}

void printRatio(const char *what, double program, double floor)
{
    std::printf("    %-34s %9.2f ms   C floor %9.2f ms   ratio %6.2f\n", what, program, floor,
                floor > 0 ? program / floor : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    // One arena, so that the heap measured holds what any thread allocated for the answers.
    ::mallopt(M_ARENA_MAX, 1);
    // The window needs no display: off screen unless one is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 1000;

    QElapsedTimer setup;
    setup.start();
    vx::test::StandInFleet fleet(count);
    vx::test::StandInMaster master;
    if (!fleet.valid() || !master.valid()) {
        std::fprintf(stderr, "the stand-ins could not open their loopback sockets (%d servers asked)\n",
                     count);
        return 1;
    }
    master.setEntries(fleet.entries());
    const QList<quint16> ports = fleet.queryPorts();
    qint64 replyBytes = 0, shortest = 1 << 30, longest = 0;
    for (int n = 0; n < count; ++n) {
        const qint64 size = vx::test::StandInFleet::reply(n, ports[n]).size();
        replyBytes += size;
        shortest = std::min(shortest, size);
        longest = std::max(longest, size);
    }
    std::printf(
        "server list: %d stand-in servers on 127.0.0.1 answering from one thread (replies of %lld to"
        " %lld bytes, %.0f on average),\n"
        "  listed by a stand-in master; %d questions open at once, %d ms to answer; set up in %.1f ms;"
        " medians of %d interleaved rounds\n",
        count, static_cast<long long>(shortest), static_cast<long long>(longest), double(replyBytes) / count,
        kInFlight, kAnswerMs, ms(setup.nsecsElapsed()), kRounds);

    const QString masterAddress = master.address();
    // "window" after the count: only the window's figures (4), for profiling it.
    const bool windowOnly = argc > 2 && QByteArray(argv[2]) == "window";
    if (!windowOnly) {
    // A round of each first: the code paths and the stand-ins warmed.
    runFloor(master.port());
    runProgram(masterAddress, {});

    std::vector<double> floorTotal, floorMaster, floorPoll, programTotal, programMaster, programPoll, stalls,
        stallEnds, listArrivals, tickedTotal;
    FloorRun lastFloor;
    ProgramRun lastProgram, lastTicked;
    int floorQuestions = 0, programQuestions = 0;
    bool allDone = true;
    for (int round = 0; round < kRounds; ++round) {
        int before = fleet.questions();
        lastFloor = runFloor(master.port());
        floorQuestions = fleet.questions() - before;
        floorTotal.push_back(lastFloor.totalMs);
        floorMaster.push_back(lastFloor.masterMs);
        floorPoll.push_back(lastFloor.pollMs);

        before = fleet.questions();
        lastProgram = runProgram(masterAddress, {});
        programQuestions = fleet.questions() - before;
        allDone = allDone && lastProgram.done;
        programTotal.push_back(lastProgram.totalMs);
        programMaster.push_back(lastProgram.masterMs);
        programPoll.push_back(lastProgram.totalMs - lastProgram.masterMs);

        // The stall on its own rounds, so that the ticks do not weigh on the times above.
        ProgramOptions ticked;
        ticked.ticks = true;
        lastTicked = runProgram(masterAddress, ticked);
        allDone = allDone && lastTicked.done;
        stalls.push_back(lastTicked.longestStallMs);
        stallEnds.push_back(lastTicked.longestStallEndMs);
        listArrivals.push_back(lastTicked.masterMs);
        tickedTotal.push_back(lastTicked.totalMs);
    }

    std::printf("(1) the list filled: the master's list, then every server asked%s\n",
                allDone ? "" : " (SOME PROGRAM ROUNDS TIMED OUT)");
    printRatio("master fetch + poll", median(programTotal), median(floorTotal));
    printRatio("  master fetch", median(programMaster), median(floorMaster));
    printRatio("  poll", median(programPoll), median(floorPoll));
    std::printf("    last round: program %d listed, %d handed over in %d batches, %d answered, %d questions;"
                " floor %d listed, %d answered, %d questions, %.0f reply bytes a server\n",
                lastProgram.listed, lastProgram.ended, lastProgram.batches, lastProgram.answered,
                programQuestions, lastFloor.listed, lastFloor.answered, floorQuestions,
                double(lastFloor.bytes) / std::max(1, lastFloor.answered));
    std::printf(
        "(2) the event loop's longest stall while the list fills (gap between ticks of a 1 ms timer)\n"
        "    %9.2f ms median, %.2f ms worst of %d rounds   reference: the 1 ms tick itself\n",
        median(stalls), *std::max_element(stalls.begin(), stalls.end()), kRounds);
    std::printf(
        "    the longest ended %.2f ms after ask() (median); the master's list came at %.2f ms, the last"
        " answer at %.2f ms\n",
        median(stallEnds), median(listArrivals), median(tickedTotal));

    // (3) The heap the kept answers hold: measured around one whole round, the query objects
    // gone and their deferred deletions done, the answers still kept.
    {
        QList<vx::PolledServer> kept;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const qint64 before = heapInUse();
        ProgramOptions keeping;
        keeping.kept = &kept;
        const ProgramRun run = runProgram(masterAddress, keeping);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const qint64 held = heapInUse() - before;
        qint64 replyKept = 0, texts = 0;
        for (const vx::PolledServer &server : std::as_const(kept)) {
            replyKept += server.reply.size();
            texts += 2 * (server.info.hostName.size() + server.info.mapName.size() +
                          server.info.mapTitle.size() + server.info.gameType.size());
        }
        const int servers = std::max<int>(1, int(kept.size()));
        std::printf(
            "(3) memory: heap in use (mallinfo2, one arena) before a round and after it, its %lld answers"
            " kept%s\n"
            "    %9.0f B/server   reference: the reply's own bytes %.0f B/server; the info's texts"
            " %.0f B (UTF-16); sizeof(PolledServer) %zu\n",
            static_cast<long long>(kept.size()), run.done ? "" : " (TIMED OUT)", double(held) / servers,
            double(replyKept) / servers, double(texts) / servers, sizeof(vx::PolledServer));
    }
    }

    // (4) The window: the same master and servers through the server list window's table, its
    // filter and view; the stall and the heap its rows hold, beside the floor's whole time.
    {
        vx::Model model;
        model.setActiveGame(vx::Game::Tournament);
        vx::test::FakeServices fake;
        // Shown first with no master, so that the heap measured next is what the rows hold.
        bool listing = false;
        vx::ServerListWindow window(
            model, fake.services, [&] { return listing ? QStringList{masterAddress} : QStringList(); },
            vx::ServerPoll::Limits{kInFlight, std::chrono::milliseconds(kAnswerMs)}, {});
        window.resize(1000, 700);
        runWindow(window, false, true);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        const qint64 before = heapInUse();
        listing = true;
        const WindowRun first = runWindow(window, false);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const qint64 held = heapInUse() - before;
        std::vector<double> windowTotal, windowStall, floorAgain;
        WindowRun last = first;
        for (int round = 0; round < kRounds; ++round) {
            floorAgain.push_back(runFloor(master.port()).totalMs);
            last = runWindow(window, false);
            windowTotal.push_back(last.totalMs);
            windowStall.push_back(runWindow(window, true).longestStallMs);
        }
        std::printf("(4) the window: the table filled (refresh to the last answer), %d rows, %d answered%s\n",
                    last.rows, last.answered, last.done ? "" : " (TIMED OUT)");
        printRatio("window table filled", median(windowTotal), median(floorAgain));
        std::printf("    longest stall %9.2f ms median, %.2f ms worst of %d rounds   reference: the 1 ms tick\n",
                    median(windowStall), *std::max_element(windowStall.begin(), windowStall.end()), kRounds);
        std::printf("    heap held by the rows, the window shown before: %9.0f B/server   reference: 2048 B/server\n",
                    double(held) / std::max(1, first.rows));
    }
    std::printf("the fleet counted %d questions in all\n", fleet.questions());
    std::fflush(stdout);
    return 0;
}
