/*
 * Runs a whole server listing in one blocking call, from the masters' addresses to sorted lines on
 * a stream, and holds the helpers that format and order those lines. Masters and servers are asked
 * side by side inside a local event loop: each master's answer feeds new targets to the poll, and
 * each reply that can be read becomes a row. The loop ends when both are done or the overall time
 * is up; only then are the rows sorted and printed.
 */
#include "ServerListing.h"

#include "MasterList.h"
#include "MasterQuery.h"
#include "ServerPoll.h"

#include <QEventLoop>
#include <QHash>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <tuple>

namespace vx {

namespace {

// Any negative count is unknown; zero is a real count and prints as "0".
QByteArray countText(int count)
{
    return count < 0 ? QByteArray("?") : QByteArray::number(count);
}

void print(std::FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

} // namespace

int gamePortOf(const ListingRow &row)
{
    // A reply may name any number: 0 or 70000 is no port and falls through to the guess below.
    if (row.hostPort > 0 && row.hostPort <= 65535)
        return row.hostPort;
    // Query port 7778 gives 7777; a query port of 0 stays 0 instead of going negative.
    return qMax(int(row.server.queryPort) - 1, 0);
}

QString listingField(QStringView text)
{
    QString shown = text.toString();
    for (QChar &c : shown) {
        // Each bad character is replaced one for one, so the text keeps its length and cannot add
        // a column or a line.
        const char16_t code = c.unicode();
        // Line and paragraph separators end a line for some readers just as a line feed does.
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029)
            c = QLatin1Char(' ');
    }
    return shown;
}

QByteArray listingLine(const ListingRow &row)
{
    const QString address = row.server.host() + QLatin1Char(':') + QString::number(gamePortOf(row));
    return address.toUtf8() + '\t' + listingField(row.info.hostName).toUtf8() + '\t' +
           listingField(row.info.mapName).toUtf8() + '\t' + listingField(row.info.gameType).toUtf8() + '\t' +
           countText(row.info.players) + '/' + countText(row.info.maxPlayers) + '\t' +
           countText(row.roundTripMs);
}

void sortListing(QList<ListingRow> &rows)
{
    const auto key = [](const ListingRow &row) {
        // False sorts before true, so the first member puts unknown round trips last; by the
        // number alone, -1 would come before 20.
        return std::tuple(row.roundTripMs < 0, row.roundTripMs, row.server.ipv4, gamePortOf(row),
                          row.server.queryPort);
    };
    std::stable_sort(rows.begin(), rows.end(),
                     [&key](const ListingRow &a, const ListingRow &b) { return key(a) < key(b); });
}

int runListServers(MasterGame game, const QStringList &masters, std::FILE *out, std::FILE *err,
                   const ListingLimits &limits)
{
    QStringList asked;
    for (const QString &master : masters) {
        if (!asked.contains(master))
            asked.append(master);
    }

    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(limits.overall);

    MasterQuery::Limits masterLimits;
    // No part may outlast the whole: with 5000 ms overall, the masters' 8000 ms shrink to 5000,
    // and the connect limit is held to that too.
    masterLimits.overall = std::min(limits.masters, limits.overall);
    masterLimits.connect = std::min(masterLimits.connect, masterLimits.overall);
    MasterQuery query(masterLimits);
    ServerPoll::Limits pollLimits;
    pollLimits.inFlight = limits.inFlight;
    pollLimits.answer = limits.answer;
    ServerPoll poll(pollLimits);

    QHash<QString, MasterAnswer> answers;
    bool mastersReported = false;
    const auto reportMasters = [&] {
        // Reached when the last master finishes and again after the loop; the flag keeps the
        // report to one printing.
        if (mastersReported)
            return;
        mastersReported = true;
        QByteArray lines;
        for (const QString &master : std::as_const(asked)) {
            MasterAnswer answer = answers.value(master);
            if (!answers.contains(master)) {
                answer.master = master;
                answer.outcome = MasterOutcome::TimedOut;
            }
            lines += (master + QStringLiteral(": ") + listingField(masterReport(answer))).toUtf8() + '\n';
        }
        print(err, lines);
        // Flushed now, as the servers may still take a while to answer.
        std::fflush(err);
    };

    // Each master's servers are asked as soon as its list is in, each server once.
    QList<ListedServer> targets;
    QSet<quint64> listed;
    QList<ListingRow> rows;
    bool mastersDone = false;
    QObject::connect(&query, &MasterQuery::finished, &loop, [&](const MasterAnswer &answer) {
        answers.insert(answer.master, answer);
        QList<PollTarget> polled;
        for (const ListedServer &server : answer.servers) {
            // The address sits above the 16 bits of the port, widened first so that the shift
            // loses nothing: address value 1 with port 7778 gives 65536 + 7778 = 73314.
            const quint64 id = quint64(server.ipv4) << 16 | server.queryPort;
            if (listed.contains(id))
                continue;
            listed.insert(id);
            // Both lists must grow together and in the same order, because the poll numbers its
            // targets across all calls of add and a result's index is looked up here.
            targets.append(server);
            polled.append(PollTarget{server.host(), server.queryPort});
        }
        if (!polled.isEmpty())
            poll.add(polled);
    });
    QObject::connect(&query, &MasterQuery::allFinished, &loop, [&] {
        reportMasters();
        mastersDone = true;
        if (!poll.busy())
            loop.quit();
    });
    QObject::connect(&poll, &ServerPoll::answered, &loop, [&](const QList<PolledServer> &batch) {
        for (const PolledServer &polled : batch) {
            if (polled.outcome != QueryOutcome::Answered || polled.index < 0 ||
                polled.index >= targets.size())
                continue;
            rows.append(ListingRow{targets[polled.index], polled.info, polled.hostPort, polled.roundTripMs});
        }
    });
    QObject::connect(&poll, &ServerPoll::finished, &loop, [&] {
        // The poll can finish several times, once for each time it runs dry between two masters'
        // lists; only a finish after the last master ends the loop.
        if (mastersDone)
            loop.quit();
    });

    query.ask(game, asked);
    loop.exec();
    query.cancel();
    // Servers still open at the deadline are dropped and get no line.
    poll.cancel();
    reportMasters(); // the masters still open when the time ran out had no answer in time

    sortListing(rows);
    QByteArray lines;
    for (const ListingRow &row : std::as_const(rows))
        lines += listingLine(row) + '\n';
    print(out, lines);
    std::fflush(out);
    return rows.isEmpty() ? 1 : 0;
}

} // namespace vx
