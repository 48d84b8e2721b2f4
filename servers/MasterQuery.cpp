#include "MasterQuery.h"

#include "NetAddress.h"

#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace vx {

namespace {

constexpr qsizetype kReadSize = 16 * 1024;
constexpr int kReadsPerSlice = 4;

} // namespace

std::optional<MasterAddress> parseMasterAddress(const QString &typed)
{
    if (typed.isEmpty() || std::any_of(typed.begin(), typed.end(), [](QChar c) { return c.isSpace(); }))
        return std::nullopt;
    QString host;
    std::optional<QStringView> portText;
    if (typed.startsWith(QLatin1Char('['))) {
        const qsizetype close = typed.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        host = typed.mid(1, close - 1);
        const QStringView rest = QStringView(typed).mid(close + 1);
        if (!host.contains(QLatin1Char(':')) || (!rest.isEmpty() && rest.front() != QLatin1Char(':')))
            return std::nullopt;
        if (!rest.isEmpty())
            portText = rest.mid(1);
    } else if (typed.count(QLatin1Char(':')) > 1) {
        host = typed; // an IPv6 address without brackets cannot carry a port
    } else {
        const qsizetype colon = typed.indexOf(QLatin1Char(':'));
        host = colon < 0 ? typed : typed.left(colon);
        if (colon >= 0)
            portText = QStringView(typed).mid(colon + 1);
    }

    const bool isLiteral = host.contains(QLatin1Char(':')) || isDottedQuad(host);
    const std::optional<Peer> literal = isLiteral ? literalPeer(host) : std::nullopt;
    if (isLiteral ? !literal || !reachesOneHost(*literal) : !isHostName(host))
        return std::nullopt;
    MasterAddress address{host, kDefaultMasterPort};
    if (portText) {
        // A leading zero is refused, as the octal forms of an address are.
        const std::optional<quint16> port =
            portText->startsWith(QLatin1Char('0')) ? std::nullopt : portFrom(*portText, 65535);
        if (!port)
            return std::nullopt;
        address.port = *port;
    }
    return address;
}

QList<ListedServer> mergedServers(const QList<MasterAnswer> &answers)
{
    QList<ListedServer> merged;
    QSet<quint64> seen;
    for (const MasterAnswer &answer : answers) {
        for (const ListedServer &server : answer.servers) {
            const quint64 id = quint64(server.ipv4) << 16 | server.queryPort;
            if (!seen.contains(id)) {
                seen.insert(id);
                merged.append(server);
            }
        }
    }
    return merged;
}

// One master's exchange: lookup, connection, challenge, list. It ends exactly once, through
// finish(), and hands its answer to the query as the very last thing it does.
struct MasterQuery::Job : QObject {
    Job(MasterQuery *query, int index, MasterGame game, const QString &master);
    ~Job() override { close(); }

    void start();
    void lookUp(const QString &host);
    void lookedUp(const QList<Peer> &peers);
    void connectTo(Peer peer);
    void connectFailed(int error);
    void onWritable();
    void onReadable();
    void writePending();
    void closedByMaster(int error);
    void finishFromParser();
    void onDeadline();
    void finish(MasterOutcome outcome, const QString &error = QString());
    void close();

    MasterQuery *query;
    int index;
    MasterGame game;
    QString master;
    std::optional<MasterAddress> address;
    QTimer overall;
    QTimer connectLimit;
    int socket = -1;
    QSocketNotifier *readable = nullptr;
    QSocketNotifier *writable = nullptr;
    std::shared_ptr<HostLookup> lookup;
    MasterReplyParser parser;
    QByteArray pending; ///< the request's bytes not yet taken by the system
    bool connected = false;
    bool requested = false;
    bool open = true;
};

MasterQuery::Job::Job(MasterQuery *query, int index, MasterGame game, const QString &master)
    : QObject(query), query(query), index(index), game(game), master(master)
{
    overall.setSingleShot(true);
    overall.setInterval(query->m_limits.overall);
    connect(&overall, &QTimer::timeout, this, &Job::onDeadline);
    connectLimit.setSingleShot(true);
    connectLimit.setInterval(query->m_limits.connect);
    connect(&connectLimit, &QTimer::timeout, this, [this] { finish(MasterOutcome::TimedOut); });
    overall.start();
}

void MasterQuery::Job::start()
{
    if (!open)
        return;
    address = parseMasterAddress(master);
    if (!address) {
        finish(MasterOutcome::BadAddress);
        return;
    }
    if (const std::optional<Peer> literal = literalPeer(address->host))
        connectTo(*literal);
    else if (isReservedInvalid(address->host))
        finish(MasterOutcome::HostNotFound);
    else
        lookUp(address->host);
}

void MasterQuery::Job::lookUp(const QString &host)
{
    lookup = HostLookup::start(host, SOCK_STREAM, this, [this](const QList<Peer> &peers) { lookedUp(peers); });
}

void MasterQuery::Job::lookedUp(const QList<Peer> &peers)
{
    if (!open)
        return;
    lookup.reset();
    const std::optional<Peer> chosen = preferredPeer(peers);
    if (!chosen) {
        finish(MasterOutcome::HostNotFound);
        return;
    }
    connectTo(*chosen);
}

void MasterQuery::Job::connectTo(Peer peer)
{
    setPort(peer, address->port);
    socket = ::socket(peer.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        finish(MasterOutcome::Failed, qt_error_string(errno));
        return;
    }
    readable = new QSocketNotifier(socket, QSocketNotifier::Read, this);
    readable->setEnabled(false);
    connect(readable, &QSocketNotifier::activated, this, &Job::onReadable);
    writable = new QSocketNotifier(socket, QSocketNotifier::Write, this);
    writable->setEnabled(false);
    connect(writable, &QSocketNotifier::activated, this, &Job::onWritable);

    if (::connect(socket, reinterpret_cast<const sockaddr *>(&peer.address), peer.length) == 0 ||
        errno == EINPROGRESS) {
        // Done or not, the socket turns writable once the connection is decided.
        connectLimit.start();
        writable->setEnabled(true);
        return;
    }
    connectFailed(errno);
}

void MasterQuery::Job::connectFailed(int error)
{
    if (error == ECONNREFUSED)
        finish(MasterOutcome::Refused, qt_error_string(error));
    else
        finish(MasterOutcome::Unreachable, qt_error_string(error));
}

void MasterQuery::Job::onWritable()
{
    if (!open)
        return;
    if (connected) {
        writePending();
        return;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    if (error != 0) {
        connectFailed(error);
        return;
    }
    connected = true;
    connectLimit.stop();
    writable->setEnabled(false);
    readable->setEnabled(true);
}

void MasterQuery::Job::onReadable()
{
    // A slice at a time, so that a flood holds up neither the window's events nor the time
    // limits: what is left wakes the notifier again after them.
    char buffer[kReadSize];
    for (int n = 0; n < kReadsPerSlice; ++n) {
        if (!open)
            return;
        const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got == 0) {
            closedByMaster(0);
            return;
        }
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                closedByMaster(errno);
            return;
        }
        parser.feed(QByteArrayView(buffer, got));
        if (parser.finished()) {
            finishFromParser();
            return;
        }
        if (parser.hasChallenge() && !requested) {
            requested = true;
            pending = validationRequest(game, parser.challenge()) + listRequest(game);
            writePending();
        }
    }
}

void MasterQuery::Job::writePending()
{
    while (open && !pending.isEmpty()) {
        const ssize_t sent = ::send(socket, pending.constData(), size_t(pending.size()), MSG_NOSIGNAL);
        if (sent >= 0) {
            pending.remove(0, sent);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            writable->setEnabled(true);
            return;
        }
        if (errno == EPIPE || errno == ECONNRESET) {
            // The master has gone; the reads find what it sent before going, and its end.
            pending.clear();
            break;
        }
        finish(MasterOutcome::Failed, qt_error_string(errno));
        return;
    }
    if (open)
        writable->setEnabled(false);
}

void MasterQuery::Job::closedByMaster(int error)
{
    switch (parser.endOfInput()) {
    case MasterReplyParser::State::Complete:
        finish(MasterOutcome::Listed);
        return;
    case MasterReplyParser::State::NoChallenge:
        finish(MasterOutcome::NoChallenge, error ? qt_error_string(error) : QString());
        return;
    default:
        finish(MasterOutcome::ClosedEarly, error ? qt_error_string(error) : QString());
        return;
    }
}

void MasterQuery::Job::finishFromParser()
{
    switch (parser.state()) {
    case MasterReplyParser::State::Complete:
        finish(MasterOutcome::Listed);
        return;
    case MasterReplyParser::State::NoChallenge:
        finish(MasterOutcome::NoChallenge);
        return;
    case MasterReplyParser::State::Garbage:
        finish(MasterOutcome::Garbage);
        return;
    default:
        finish(MasterOutcome::TooLarge);
        return;
    }
}

void MasterQuery::Job::onDeadline()
{
    if (connected && !parser.hasChallenge())
        finish(MasterOutcome::NoChallenge);
    else
        finish(MasterOutcome::TimedOut);
}

void MasterQuery::Job::finish(MasterOutcome outcome, const QString &error)
{
    if (!open)
        return;
    MasterAnswer answer;
    answer.master = master;
    answer.outcome = outcome;
    answer.servers = parser.servers();
    answer.duplicates = parser.duplicates();
    answer.dropped = parser.dropped();
    answer.malformed = parser.malformed();
    answer.error = error;
    close();
    query->jobDone(this, answer); // last: the query may drop this job inside
}

void MasterQuery::Job::close()
{
    open = false;
    overall.stop();
    connectLimit.stop();
    if (lookup)
        lookup->drop();
    lookup.reset();
    // The notifiers go with the job, which is deleted later: one may be inside its own signal.
    if (readable)
        readable->setEnabled(false);
    if (writable)
        writable->setEnabled(false);
    if (socket >= 0)
        ::close(socket);
    socket = -1;
    pending.clear();
    parser = MasterReplyParser(); // the answer has its own copy of the list
}

MasterQuery::MasterQuery(Limits limits, QObject *parent) : QObject(parent), m_limits(limits) {}

MasterQuery::~MasterQuery()
{
    cancel();
    // The jobs are children: QObject deletes them now, before their deleteLater comes.
}

void MasterQuery::ask(MasterGame game, const QStringList &masters)
{
    cancel();
    const quint64 round = m_round;
    QStringList unique;
    for (const QString &master : masters) {
        if (!unique.contains(master))
            unique.append(master);
    }
    m_answers.resize(unique.size());
    m_open = int(unique.size());
    for (int i = 0; i < unique.size(); ++i) {
        Job *job = new Job(this, i, game, unique[i]);
        m_jobs.append(job);
        // Started from the event loop, so that no answer ever comes inside ask().
        QTimer::singleShot(0, job, [job] { job->start(); });
    }
    if (unique.isEmpty()) {
        QTimer::singleShot(0, this, [this, round] {
            if (round == m_round)
                Q_EMIT allFinished({});
        });
    }
}

void MasterQuery::cancel()
{
    ++m_round;
    m_open = 0;
    for (Job *job : std::as_const(m_jobs)) {
        job->close();
        job->deleteLater();
    }
    m_jobs.clear();
    m_answers.clear();
}

void MasterQuery::jobDone(Job *job, const MasterAnswer &answer)
{
    const quint64 round = m_round;
    m_answers[job->index] = answer;
    --m_open;
    Q_EMIT finished(answer);
    if (round == m_round && m_open == 0)
        Q_EMIT allFinished(m_answers);
}

} // namespace vx
