#include "ServerPoll.h"

#include <QPointer>
#include <QSet>
#include <QSocketNotifier>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

namespace vx {

namespace {

// Read at most this many datagrams a wake-up, so that a flood holds up neither the window's
// events nor the time limits: what is left wakes the notifier again after them.
constexpr int kDatagramsPerSlice = 64;
// Read with one call at most this many at a time.
constexpr int kDatagramsPerCall = 16;
// Room in the system for the replies of a full round of questions arriving together.
constexpr int kReceiveBuffer = 1 << 20;
constexpr int kMostPlayers = 64;
constexpr int kNoTeam = 255;

std::atomic<quint64> g_rounds{0};

// A reply's source as the system reports it, for matching replies to their question.
struct PeerKey {
    std::array<quint8, 16> address{};
    quint16 port = 0; ///< in network order, as it comes
    quint16 family = 0;
    friend bool operator==(const PeerKey &, const PeerKey &) = default;
};
static_assert(sizeof(PeerKey) == 20, "hashed as raw bytes: no padding");

size_t qHash(const PeerKey &key, size_t seed = 0) noexcept
{
    return qHashBits(&key, sizeof key, seed);
}

PeerKey keyOf(const sockaddr_storage &address)
{
    PeerKey key;
    key.family = address.ss_family;
    if (address.ss_family == AF_INET) {
        const auto &v4 = reinterpret_cast<const sockaddr_in &>(address);
        std::memcpy(key.address.data(), &v4.sin_addr, sizeof v4.sin_addr);
        key.port = v4.sin_port;
    } else if (address.ss_family == AF_INET6) {
        const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(address);
        std::memcpy(key.address.data(), &v6.sin6_addr, sizeof v6.sin6_addr);
        key.port = v6.sin6_port;
    }
    return key;
}

bool plainAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// Whether a key read from raw bytes, its leading '\' included, is `word` (lower case) as
// parseReplyPacket reads keys. Plain printable keys are compared as bytes; only a key with
// control or high bytes, which cleaning could turn into the word, is decoded.
bool keyIs(QByteArrayView rawKey, QByteArrayView withClosing, QLatin1StringView word)
{
    const QByteArrayView key = rawKey.sliced(1);
    if (plainAscii(key))
        return key.size() == word.size() &&
               QLatin1StringView(key.data(), key.size()).compare(word, Qt::CaseInsensitive) == 0;
    if (key.size() < word.size())
        return false;
    const ReplyPacket decoded = parseReplyPacket(withClosing);
    if (word == QLatin1StringView("final"))
        return decoded.final;
    return !decoded.pairs.isEmpty() && decoded.pairs.front().first == word;
}

// Walks reply bytes pair by pair as parseReplyPacket does, by the backslashes alone, without
// decoding anything: visit(rawKey, at, valueEnd) for each pair, the pair being the bytes from
// `at` to `valueEnd`, until "\final\" or a false from visit. True when "\final\" was reached.
template <typename Visit> bool walkPairs(QByteArrayView bytes, Visit visit)
{
    qsizetype at = bytes.indexOf('\\');
    while (at >= 0) {
        const qsizetype keyEnd = bytes.indexOf('\\', at + 1);
        const QByteArrayView rawKey = bytes.sliced(at, (keyEnd < 0 ? bytes.size() : keyEnd) - at);
        const QByteArrayView withClosing = keyEnd < 0 ? rawKey : bytes.sliced(at, keyEnd + 1 - at);
        if (keyIs(rawKey, withClosing, QLatin1StringView("final")))
            return true;
        if (keyEnd < 0)
            return false;
        const qsizetype valueEnd = bytes.indexOf('\\', keyEnd + 1);
        if (!visit(rawKey, at, valueEnd < 0 ? bytes.size() : valueEnd))
            return false;
        at = valueEnd;
    }
    return false;
}

// What the list keeps of a reply besides its bytes, found in one walk over them: the pairs
// ServerReply::info() reads, copied out so that only they are decoded (a reply is mostly its
// players and rules), and the game port its first "hostport" names, 1 to 65535, else -1.
struct GameFields {
    QByteArray pairs;
    int hostPort = -1;
};

GameFields gameFields(QByteArrayView reply)
{
    static constexpr QLatin1StringView kInfoKeys[] = {
        QLatin1StringView("hostname"), QLatin1StringView("mapname"),    QLatin1StringView("maptitle"),
        QLatin1StringView("gametype"), QLatin1StringView("numplayers"), QLatin1StringView("maxplayers"),
        QLatin1StringView("password")};
    constexpr QLatin1StringView kHostPort("hostport");
    GameFields fields;
    bool portSeen = false;
    walkPairs(reply, [&](QByteArrayView rawKey, qsizetype at, qsizetype valueEnd) {
        const QByteArrayView pair = reply.sliced(at, valueEnd - at);
        const QByteArrayView key = rawKey.sliced(1);
        const bool plain = plainAscii(key);
        const QLatin1StringView latin(key.data(), key.size());
        // A key with control or high bytes is left to the decoder, which alone can tell it.
        if (!plain || std::any_of(std::begin(kInfoKeys), std::end(kInfoKeys), [&](QLatin1StringView word) {
                return latin.compare(word, Qt::CaseInsensitive) == 0;
            }))
            fields.pairs += pair;
        if (!portSeen && keyIs(rawKey, reply.sliced(at, rawKey.size() + 1), kHostPort)) {
            portSeen = true;
            const ReplyPacket decoded = parseReplyPacket(pair);
            bool ok = false;
            const int port = decoded.pairs.isEmpty() ? 0 : decoded.pairs.front().second.toInt(&ok);
            fields.hostPort = ok && port >= 1 && port <= 65535 ? port : -1;
        }
        return true;
    });
    return fields;
}

// "player_3" -> {"player", 3}; a number past the players' range reads as kMostPlayers.
std::optional<std::pair<QStringView, int>> playerField(const QString &key)
{
    const qsizetype underscore = key.lastIndexOf(QLatin1Char('_'));
    if (underscore <= 0 || underscore == key.size() - 1)
        return std::nullopt;
    const QStringView word = QStringView(key).first(underscore);
    const QStringView digits = QStringView(key).sliced(underscore + 1);
    if (!std::all_of(word.begin(), word.end(),
                     [](QChar c) { return c >= QLatin1Char('a') && c <= QLatin1Char('z'); }) ||
        !std::all_of(digits.begin(), digits.end(),
                     [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }))
        return std::nullopt;
    return std::pair(word, digits.size() > 3 ? kMostPlayers : qMin(digits.toInt(), kMostPlayers));
}

} // namespace

ServerDetails serverDetails(QByteArrayView reply)
{
    struct Seen {
        PolledPlayer player;
        bool named = false, frags = false, ping = false, team = false;
    };
    std::array<Seen, kMostPlayers> seen{};
    ServerDetails details;
    QSet<QString> ruleKeys;
    const ReplyPacket packet = parseReplyPacket(reply);
    for (const auto &[key, value] : packet.pairs) {
        if (key == QLatin1StringView("queryid"))
            continue;
        if (const auto field = playerField(key)) {
            const auto &[word, number] = *field;
            if (number >= kMostPlayers)
                continue;
            Seen &one = seen[size_t(number)];
            bool ok = false;
            // The first value of a key counts, as for the server's own fields.
            if (word == QLatin1StringView("player") && !std::exchange(one.named, true)) {
                one.player.name = value;
            } else if (word == QLatin1StringView("frags") && !std::exchange(one.frags, true)) {
                const int frags = value.toInt(&ok);
                one.player.frags = ok ? frags : 0;
            } else if (word == QLatin1StringView("ping") && !std::exchange(one.ping, true)) {
                const int ping = value.toInt(&ok);
                one.player.ping = ok && ping >= 0 ? ping : -1;
            } else if (word == QLatin1StringView("team") && !std::exchange(one.team, true)) {
                const int team = value.toInt(&ok);
                one.player.team = ok && team >= 0 && team < kNoTeam ? team : -1;
            }
            continue;
        }
        if (!ruleKeys.contains(key)) {
            ruleKeys.insert(key);
            details.rules.append({key, value});
        }
    }
    for (const Seen &one : seen) {
        if (one.named)
            details.players.append(one.player);
    }
    return details;
}

size_t qHash(const PollTarget &target, size_t seed = 0) noexcept
{
    return qHashMulti(seed, target.host, target.queryPort);
}

// One round of questions. Open questions live in a pool of at most Limits::inFlight places,
// linked oldest first: every question has the same time limit from its start, so the oldest
// always ends first and one timer serves them all.
struct ServerPoll::Round {
    struct Waiting {
        PollTarget target;
        int index = -1;
    };
    struct Question {
        int index = -1;     ///< the target's place; -1 while the place is free
        quint32 serial = 0; ///< counts the uses of the place, so a late lookup finds nothing
        int older = -1, newer = -1;
        bool linked = false;
        bool sent = false;
        quint16 port = 0;
        qint64 sentAt = 0;
        qint64 deadline = 0;
        int roundTripMs = -1; ///< set at the first packet: something has answered
        PeerKey key;
        QByteArray reply;
        std::shared_ptr<HostLookup> lookup;
        QList<int> sharers; ///< other targets naming the same address, answered alike
    };
    struct Socket {
        int fd = -1;
        std::unique_ptr<QSocketNotifier> notifier;
    };

    Round(ServerPoll *poll, Limits limits);
    ~Round();

    void add(const QList<PollTarget> &targets);
    bool idle() const { return waiting.empty() && int(freePlaces.size()) == int(questions.size()); }
    bool hasRoom() const { return !freePlaces.empty() || int(questions.size()) < limits.inFlight; }
    int takePlace();
    void release(int place);
    void link(int place);
    void unlink(int place);
    void pump();
    void start(Waiting &&next);
    void lookedUp(int place, quint32 serial, const QList<Peer> &peers);
    void send(int place, const Peer &peer);
    int socketFor(int family, QString *error);
    void closeSockets();
    void read(int fd);
    void take(int place, QByteArrayView packet);
    void replyEnded(int place);
    void expire();
    void rearm();
    void end(int place, PolledServer &&server);
    void endUnasked(int index, QueryOutcome outcome, const QString &error = QString());
    void postFlush();
    static void flush(ServerPoll *poll, quint64 generation);

    ServerPoll *const poll;
    const Limits limits;
    const quint64 generation = ++g_rounds;
    QElapsedTimer clock;
    QTimer deadline;
    std::deque<Waiting> waiting;
    QSet<PollTarget> targets;
    std::vector<Question> questions;
    std::vector<int> freePlaces;
    int oldest = -1, newest = -1;
    QHash<PeerKey, int> asked; ///< the open questions by the address and port asked
    Socket sockets[2];         ///< IPv4, IPv6
    QList<PolledServer> batch;
    std::vector<char> packets; ///< room for one call's datagrams, made at the first reply
    int nextIndex = 0;
    int total = 0;
    int done = 0;
    bool flushPosted = false;
    bool announced = false; ///< finished() was sent for every target so far
};

ServerPoll::Round::Round(ServerPoll *poll, Limits limits) : poll(poll), limits(limits)
{
    clock.start();
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, poll, [this] { expire(); });
}

ServerPoll::Round::~Round()
{
    for (Question &question : questions) {
        if (question.lookup)
            question.lookup->drop();
    }
    closeSockets();
}

void ServerPoll::Round::add(const QList<PollTarget> &list)
{
    bool added = false;
    for (const PollTarget &target : list) {
        const int index = nextIndex++;
        if (targets.contains(target))
            continue;
        targets.insert(target);
        waiting.push_back({target, index});
        ++total;
        added = true;
    }
    if (added)
        announced = false;
    pump();
    if (idle() && !announced)
        postFlush();
}

int ServerPoll::Round::takePlace()
{
    if (freePlaces.empty()) {
        questions.emplace_back();
        return int(questions.size()) - 1;
    }
    const int place = freePlaces.back();
    freePlaces.pop_back();
    return place;
}

void ServerPoll::Round::release(int place)
{
    Question &question = questions[size_t(place)];
    unlink(place);
    if (question.sent)
        asked.remove(question.key);
    if (question.lookup)
        question.lookup->drop();
    const quint32 serial = question.serial + 1;
    question = Question();
    question.serial = serial;
    freePlaces.push_back(place);
}

void ServerPoll::Round::link(int place)
{
    Question &question = questions[size_t(place)];
    question.older = newest;
    question.newer = -1;
    question.linked = true;
    if (newest >= 0)
        questions[size_t(newest)].newer = place;
    else
        oldest = place;
    newest = place;
}

void ServerPoll::Round::unlink(int place)
{
    Question &question = questions[size_t(place)];
    if (!question.linked)
        return;
    if (question.older >= 0)
        questions[size_t(question.older)].newer = question.newer;
    else
        oldest = question.newer;
    if (question.newer >= 0)
        questions[size_t(question.newer)].older = question.older;
    else
        newest = question.older;
    question.older = question.newer = -1;
    question.linked = false;
}

void ServerPoll::Round::pump()
{
    while (!waiting.empty() && hasRoom()) {
        Waiting next = std::move(waiting.front());
        waiting.pop_front();
        start(std::move(next));
    }
    rearm();
}

void ServerPoll::Round::start(Waiting &&next)
{
    const QString &host = next.target.host;
    if (std::optional<Peer> literal = literalPeer(host)) {
        // Broadcast and multicast would ask other machines than the one listed.
        if (!reachesOneHost(*literal)) {
            endUnasked(next.index, QueryOutcome::Failed, QStringLiteral("Not the address of one host"));
            return;
        }
        setPort(*literal, next.target.queryPort);
        const int place = takePlace();
        questions[size_t(place)].index = next.index;
        send(place, *literal);
        return;
    }
    if (isReservedInvalid(host) || !isHostName(host)) {
        endUnasked(next.index, QueryOutcome::HostNotFound);
        return;
    }
    const int place = takePlace();
    Question &question = questions[size_t(place)];
    question.index = next.index;
    question.port = next.target.queryPort;
    question.deadline = clock.elapsed() + limits.answer.count();
    link(place);
    question.lookup = HostLookup::start(
        host, SOCK_DGRAM, poll,
        [poll = poll, generation = generation, place, serial = question.serial](const QList<Peer> &peers) {
            Round *round = poll->m_round.get();
            if (round && round->generation == generation)
                round->lookedUp(place, serial, peers);
        });
}

void ServerPoll::Round::lookedUp(int place, quint32 serial, const QList<Peer> &peers)
{
    Question &question = questions[size_t(place)];
    if (question.index < 0 || question.serial != serial || !question.lookup)
        return;
    question.lookup.reset();
    std::optional<Peer> chosen = preferredPeer(peers);
    if (!chosen) {
        PolledServer server;
        server.outcome = QueryOutcome::HostNotFound;
        end(place, std::move(server));
    } else {
        unlink(place); // its time limit starts again with the sending
        setPort(*chosen, question.port);
        send(place, *chosen);
    }
    pump();
}

// Plain system sockets, as the single query: a datagram each way does not justify Qt Network.
void ServerPoll::Round::send(int place, const Peer &peer)
{
    Question &question = questions[size_t(place)];
    QString error;
    const int fd = socketFor(peer.address.ss_family, &error);
    if (fd < 0) {
        PolledServer server;
        server.outcome = QueryOutcome::Failed;
        server.error = error;
        end(place, std::move(server));
        return;
    }
    question.key = keyOf(peer.address);
    if (const auto open = asked.constFind(question.key); open != asked.cend()) {
        // Another name of an address already asked: one question, one answer for both.
        questions[size_t(*open)].sharers.append(question.index);
        release(place);
        return;
    }
    constexpr size_t length = sizeof kQuestion - 1;
    question.sentAt = clock.elapsed();
    question.deadline = question.sentAt + limits.answer.count();
    ssize_t sent = -1;
    do {
        sent = ::sendto(fd, kQuestion, length, 0, reinterpret_cast<const sockaddr *>(&peer.address),
                        peer.length);
    } while (sent < 0 && errno == EINTR);
    if (sent != ssize_t(length)) {
        PolledServer server;
        server.outcome = QueryOutcome::Failed;
        server.error = qt_error_string(errno);
        end(place, std::move(server));
        return;
    }
    question.sent = true;
    asked.insert(question.key, place);
    link(place);
}

int ServerPoll::Round::socketFor(int family, QString *error)
{
    Socket &socket = sockets[family == AF_INET6 ? 1 : 0];
    if (socket.fd >= 0)
        return socket.fd;
    // Broadcast stays off, as the system leaves a new socket: a broadcast address that could not
    // be told from its text, such as a local subnet's, is refused by the system.
    socket.fd = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket.fd < 0) {
        *error = qt_error_string(errno);
        return -1;
    }
    ::setsockopt(socket.fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
    socket.notifier = std::make_unique<QSocketNotifier>(socket.fd, QSocketNotifier::Read);
    QObject::connect(socket.notifier.get(), &QSocketNotifier::activated, poll,
                     [this, fd = socket.fd] { read(fd); });
    return socket.fd;
}

void ServerPoll::Round::closeSockets()
{
    // No signal of the poll is sent while a notifier is inside its own: deleting them is safe.
    for (Socket &socket : sockets) {
        socket.notifier.reset();
        if (socket.fd >= 0)
            ::close(socket.fd);
        socket.fd = -1;
    }
}

void ServerPoll::Round::read(int fd)
{
    // Many datagrams a call: with a thousand servers answering, the calls cost more than the bytes.
    if (packets.empty())
        packets.resize(size_t(kDatagramsPerCall) * kReplyBudget);
    std::array<mmsghdr, kDatagramsPerCall> messages{};
    std::array<iovec, kDatagramsPerCall> pieces{};
    std::array<sockaddr_storage, kDatagramsPerCall> from{};
    for (int read = 0; read < kDatagramsPerSlice;) {
        for (int i = 0; i < kDatagramsPerCall; ++i) {
            pieces[size_t(i)] = {packets.data() + size_t(i) * kReplyBudget, size_t(kReplyBudget)};
            messages[size_t(i)] = {};
            messages[size_t(i)].msg_hdr.msg_iov = &pieces[size_t(i)];
            messages[size_t(i)].msg_hdr.msg_iovlen = 1;
            messages[size_t(i)].msg_hdr.msg_name = &from[size_t(i)];
            messages[size_t(i)].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
        }
        const int got = ::recvmmsg(fd, messages.data(), kDatagramsPerCall, MSG_DONTWAIT, nullptr);
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            ++read; // interrupted, or an error report from the network: read on
            continue;
        }
        if (got == 0)
            break;
        for (int i = 0; i < got; ++i) {
            const auto open = asked.constFind(keyOf(from[size_t(i)]));
            if (open != asked.cend())
                take(*open, QByteArrayView(static_cast<const char *>(pieces[size_t(i)].iov_base),
                                           qsizetype(messages[size_t(i)].msg_len)));
        }
        read += got;
        if (got < kDatagramsPerCall)
            break;
    }
    pump();
}

void ServerPoll::Round::take(int place, QByteArrayView packet)
{
    Question &question = questions[size_t(place)];
    if (question.roundTripMs < 0)
        question.roundTripMs = int(clock.elapsed() - question.sentAt);
    // As ServerReply: a packet that would go past the budget is cut there.
    packet = packet.first(qMin(packet.size(), kReplyBudget - question.reply.size()));
    if (question.reply.isEmpty())
        question.reply = packet.toByteArray(); // most replies are one packet: exactly its size
    else
        question.reply.append(packet);
    if (question.reply.size() >= kReplyBudget || walkPairs(packet, [](auto...) { return true; }))
        replyEnded(place);
}

void ServerPoll::Round::replyEnded(int place)
{
    Question &question = questions[size_t(place)];
    // The packets read as one: each starts with its '\', so the pairs read as they would apart.
    const GameFields fields = gameFields(question.reply);
    ServerReply reply;
    reply.add(fields.pairs);
    PolledServer server;
    if (reply.readable()) {
        server.outcome = QueryOutcome::Answered;
        server.info = reply.info();
        server.hostPort = fields.hostPort;
        server.roundTripMs = question.roundTripMs;
        question.reply.squeeze();
        server.reply = std::move(question.reply);
    } else {
        server.outcome = QueryOutcome::Unreadable;
    }
    end(place, std::move(server));
}

void ServerPoll::Round::expire()
{
    const qint64 now = clock.elapsed();
    while (oldest >= 0 && questions[size_t(oldest)].deadline <= now) {
        const int place = oldest;
        if (questions[size_t(place)].roundTripMs >= 0) {
            replyEnded(place); // a reply cut short by the time limit still tells what it holds
        } else {
            PolledServer server;
            server.outcome = QueryOutcome::NoAnswer;
            end(place, std::move(server));
        }
    }
    pump();
}

void ServerPoll::Round::rearm()
{
    if (oldest < 0) {
        deadline.stop();
        return;
    }
    // Left running when already set: it wakes at the latest when the oldest is due, and
    // expire() sets it again for whatever is still open then.
    if (!deadline.isActive())
        deadline.start(
            int(std::clamp<qint64>(questions[size_t(oldest)].deadline - clock.elapsed(), 0, INT_MAX)));
}

void ServerPoll::Round::end(int place, PolledServer &&server)
{
    const Question &question = questions[size_t(place)];
    server.index = question.index;
    batch.append(std::move(server));
    for (const int sharer : question.sharers) {
        PolledServer copy = batch.last();
        copy.index = sharer;
        batch.append(std::move(copy));
    }
    done += 1 + int(question.sharers.size());
    release(place);
    postFlush();
}

void ServerPoll::Round::endUnasked(int index, QueryOutcome outcome, const QString &error)
{
    PolledServer server;
    server.index = index;
    server.outcome = outcome;
    server.error = error;
    batch.append(std::move(server));
    ++done;
    postFlush();
}

void ServerPoll::Round::postFlush()
{
    if (std::exchange(flushPosted, true))
        return;
    QMetaObject::invokeMethod(
        poll, [poll = poll, generation = generation] { flush(poll, generation); }, Qt::QueuedConnection);
}

// The receivers may cancel, ask again, add or delete the poll: nothing of the round is touched
// after a signal without finding it again.
void ServerPoll::Round::flush(ServerPoll *poll, quint64 generation)
{
    const auto current = [&]() -> Round * {
        Round *round = poll->m_round.get();
        return round && round->generation == generation ? round : nullptr;
    };
    Round *round = current();
    if (!round)
        return;
    round->flushPosted = false;
    const QList<PolledServer> batch = std::exchange(round->batch, {});
    if (!batch.isEmpty()) {
        const QPointer<ServerPoll> alive(poll);
        Q_EMIT poll->answered(batch);
        if (!alive || !(round = current()))
            return;
    }
    if (round->idle() && round->batch.isEmpty() && !round->announced) {
        round->announced = true;
        round->closeSockets(); // made again if targets are added
        Q_EMIT poll->finished();
    }
}

ServerPoll::ServerPoll(Limits limits, QObject *parent) : QObject(parent), m_limits(limits)
{
    m_limits.inFlight = qMax(1, m_limits.inFlight);
    m_limits.answer = qMax(m_limits.answer, std::chrono::milliseconds(0));
}

ServerPoll::~ServerPoll()
{
    cancel();
}

void ServerPoll::ask(const QList<PollTarget> &targets)
{
    cancel();
    m_round = std::make_unique<Round>(this, m_limits);
    m_round->add(targets);
}

void ServerPoll::add(const QList<PollTarget> &targets)
{
    if (!m_round) {
        ask(targets);
        return;
    }
    m_round->add(targets);
}

void ServerPoll::cancel()
{
    m_round.reset();
}

bool ServerPoll::busy() const
{
    return m_round && !m_round->idle();
}

int ServerPoll::done() const
{
    return m_round ? m_round->done : 0;
}

int ServerPoll::total() const
{
    return m_round ? m_round->total : 0;
}

} // namespace vx
