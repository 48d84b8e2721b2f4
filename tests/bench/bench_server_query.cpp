// What asking a server costs beyond the network: the query's ask-to-answer time against a
// stand-in server on the loopback address, beside a bare UDP round trip to the same server;
// and reading a full 8 KiB reply, beside copying it. Prints figures; asserts nothing.
#include "ServerQuery.h"
#include "StandInServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Takes its own copy, so sorting leaves the caller's samples in order. An even count gives the
// upper of the two middle values: of 200 samples, index 100. With no samples it gives 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Microseconds of one plain send and receive, blocking, on a socket of our own.
double bareRoundTrip(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    QElapsedTimer timer;
    // Started once the socket exists, so that only the send and the receive are timed. The length
    // sent leaves out the last byte of kQuestion's array.
    timer.start();
    ::sendto(fd, vx::UdpServerQuery::kQuestion, sizeof vx::UdpServerQuery::kQuestion - 1, 0,
             reinterpret_cast<sockaddr *>(&to), sizeof to);
    char buffer[2048];
    ::recv(fd, buffer, sizeof buffer, 0);
    // Read before the socket is closed, which keeps the cost of closing out of the figure.
    const double micros = double(timer.nsecsElapsed()) / 1000.0;
    ::close(fd);
    return micros;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is no number counts as 0 in atoi: no question is asked and the medians print as 0.
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    vx::test::StandInServer server(vx::test::StandInServer::Reply::OnePacket);
    if (!server.valid()) {
        std::fprintf(stderr, "no loopback socket\n");
        return 1;
    }

    std::vector<double> bare, asked, reported;
    vx::UdpServerQuery query;
    bool done = false;
    // Connected once for all the rounds. It sets the flag the loop below waits on and keeps the
    // round trip the query itself measured, in milliseconds, while the other two lists hold
    // microseconds.
    QObject::connect(&query, &vx::ServerQuery::answered, [&](const vx::ServerAnswer &answer) {
        done = true;
        reported.push_back(answer.roundTripMs);
    });
    const vx::ServerAddress address{QStringLiteral("127.0.0.1"), server.gamePort()};
    for (int i = 0; i < rounds; ++i) {
        bare.push_back(bareRoundTrip(server.queryPort()));
        // Cleared before ask(), so that an answer arriving at any moment after it ends the wait.
        done = false;
        QElapsedTimer timer;
        timer.start();
        query.ask(address);
        // Each pass sleeps until some event comes. That event need not be the answer, so the flag
        // is tested again.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        asked.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    std::printf("%d questions to a stand-in server on 127.0.0.1, medians:\n", rounds);
    std::printf("  bare UDP round trip (reference) %8.1f us\n", median(bare));
    std::printf("  query, ask to answer            %8.1f us (round trip it reports: %.0f ms)\n",
                median(asked), median(reported));

    QByteArray reply = vx::test::StandInServer::onePacket(1);
    // Each filler pair is 43 bytes, 3 of key and 40 of value, and the division rounds down, so the
    // reply stays within kReplyBudget. With a budget of 8192 and a reply of 200 bytes, 7992 / 43
    // gives 185 pairs, 8155 bytes in all.
    reply.prepend(
        QByteArray("\\k\\").append(QByteArray(40, 'v')).repeated((vx::kReplyBudget - reply.size()) / 43));
    const int passes = 20000;
    QElapsedTimer timer;
    timer.start();
    qsizetype sink = 0;
    for (int i = 0; i < passes; ++i) {
        // A new object each pass, so that replies do not pile up in one parser.
        vx::ServerReply parsed;
        parsed.add(reply);
        sink += parsed.info().mapName.size();
    }
    const double parse = double(timer.nsecsElapsed()) / 1000.0 / passes;
    timer.restart();
    for (int i = 0; i < passes; ++i) {
        // Built from pointer and length to force a real copy; copying the QByteArray itself would
        // only share its data.
        QByteArray copy(reply.constData(), reply.size());
        // Reading a byte of the copy, and printing from sink at the end, gives the compiler a
        // reason to keep both loops.
        sink += copy.at(i % copy.size());
    }
    const double copy = double(timer.nsecsElapsed()) / 1000.0 / passes;
    std::printf("a reply of %lld bytes (%lld pairs): read %.2f us, copied (reference) %.2f us  [%lld]\n",
                static_cast<long long>(reply.size()),
                static_cast<long long>(vx::parseReplyPacket(reply).pairs.size()), parse, copy,
                static_cast<long long>(sink % 10));
    return 0;
}
