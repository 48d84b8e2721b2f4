/*
 * Turns typed text into a server address, asks that server over UDP and gathers its reply into an
 * answer. A question runs from ask() through an optional name lookup to send(), then readReplies()
 * feeds packets to the reply until it is complete or the time limit fires; finish() closes it and
 * emits the answer. cancel() raises the question number, and the delayed steps compare the number
 * they captured with it, so a step left over from a dropped question does nothing.
 */
#include "ServerQuery.h"

#include "NetAddress.h"

#include <QSocketNotifier>
#include <QStringDecoder>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vx {

namespace {

// A player count above this is treated as not said, so a nonsense number from a server is not
// displayed.
constexpr int kLargestCount = 65535;
// Datagrams read per wake of the notifier, counting those from other senders and interrupted
// reads.
constexpr int kDatagramsPerSlice = 32;

bool isIPv6(const QString &text)
{
    const std::optional<Peer> peer = literalPeer(text);
    return peer && peer->address.ss_family == AF_INET6;
}

// The characters Windows-1252 puts where Latin-1 has its C1 controls; 0 where it has none.
constexpr char16_t kWindows1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                           0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// A value as the server wrote it: UTF-8 when the bytes are valid UTF-8, else Windows-1252, the
// code page servers on Windows use; without control characters, at most kReplyValueLength
// characters.
QString cleaned(QByteArrayView raw)
{
    // Most keys and values are short printable ASCII, which needs neither decoder nor cleaning.
    if (raw.size() <= kReplyValueLength &&
        std::all_of(raw.begin(), raw.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
        return QString::fromLatin1(raw);
    // Stateless makes a multi-byte sequence cut off at the end an error at once, instead of bytes
    // held back for a next call, so such a value falls to the Windows-1252 reading below.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8(raw);
    if (utf8.hasError()) {
        decoded.clear();
        decoded.reserve(raw.size());
        for (const char byte : raw) {
            const auto c = static_cast<unsigned char>(byte);
            // Byte 0x93 takes entry 19, the opening quote U+201C. Byte 0x81 has a 0 entry, stays
            // U+0081 and is removed as a control character by the loop further down.
            const char16_t high = c >= 0x80 && c <= 0x9F ? kWindows1252High[c - 0x80] : 0;
            decoded.append(QChar(high ? high : char16_t(c)));
        }
    }
    QString text;
    text.reserve(qMin(decoded.size(), kReplyValueLength));
    qsizetype characters = 0;
    // The limit counts kept characters, so removed control characters use none of it. A surrogate
    // pair counts once, which lets the result hold more than kReplyValueLength UTF-16 units.
    for (qsizetype i = 0; i < decoded.size() && characters < kReplyValueLength; ++i) {
        const char16_t c = decoded[i].unicode();
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            continue;
        text.append(decoded[i]);
        if (QChar::isHighSurrogate(c) && i + 1 < decoded.size())
            text.append(decoded[++i]); // a character beyond the first plane stays whole
        ++characters;
    }
    return text;
}

// Gives -1, the mark for "not said", for an empty text, one that is no number, a negative number
// or one past kLargestCount: "12" gives 12, "70000" gives -1.
int countFrom(const QString &value)
{
    bool ok = false;
    const int count = value.toInt(&ok);
    return ok && count >= 0 && count <= kLargestCount ? count : -1;
}

} // namespace

// A colon in the host can only mean IPv6 here, and brackets keep its last group apart from the
// port: host "::1" with game port 7777 gives "[::1]:7778".
QString ServerAddress::queryText() const
{
    const QString port = QString::number(queryPort());
    if (host.contains(QLatin1Char(':')))
        return QLatin1Char('[') + host + QStringLiteral("]:") + port;
    return host + QLatin1Char(':') + port;
}

QString typedServer(const QString &typed)
{
    QStringView text = QStringView(typed).trimmed();
    static constexpr QLatin1StringView kScheme("unreal://");
    if (text.startsWith(kScheme, Qt::CaseInsensitive))
        text = text.sliced(kScheme.size());
    if (const qsizetype slash = text.indexOf(QLatin1Char('/')); slash >= 0)
        text = text.first(slash);
    return text.toString();
}

// Reports the first problem met: empty, then spaces, then host, then port. Blanks at the ends are
// refused like those inside, so typed text goes through typedServer() first.
ParsedAddress parseServerAddress(const QString &typed)
{
    if (typed.isEmpty())
        return {std::nullopt, AddressProblem::Empty};
    if (std::any_of(typed.begin(), typed.end(), [](QChar c) { return c.isSpace(); }))
        return {std::nullopt, AddressProblem::Spaces};

    QString host;
    std::optional<QStringView> portText;
    if (typed.startsWith(QLatin1Char('['))) {
        const qsizetype close = typed.indexOf(QLatin1Char(']'));
        if (close < 0)
            return {std::nullopt, AddressProblem::BadHost};
        host = typed.mid(1, close - 1);
        const QStringView rest = QStringView(typed).mid(close + 1);
        // After the closing bracket there may be nothing or a colon: "[::1]7777" is refused, while
        // "[::1]:" goes on with an empty port text for portFrom() to judge.
        if (!isIPv6(host) || (!rest.isEmpty() && rest.front() != QLatin1Char(':')))
            return {std::nullopt, AddressProblem::BadHost};
        if (!rest.isEmpty())
            portText = rest.mid(1);
    } else if (typed.count(QLatin1Char(':')) > 1) {
        host = typed; // an IPv6 address without brackets cannot carry a port
        if (!isIPv6(host))
            return {std::nullopt, AddressProblem::BadHost};
    } else {
        const qsizetype colon = typed.indexOf(QLatin1Char(':'));
        host = colon < 0 ? typed : typed.left(colon);
        if (colon >= 0)
            portText = QStringView(typed).mid(colon + 1);
    }

    // A host that has the form of an address is judged as an address alone. If it does not parse
    // or does not reach one host it is refused, with no second try as a host name.
    const bool isLiteral = host.contains(QLatin1Char(':')) || isDottedQuad(host);
    const std::optional<Peer> literal = isLiteral ? literalPeer(host) : std::nullopt;
    if (isLiteral ? !literal || !reachesOneHost(*literal) : !isHostName(host))
        return {std::nullopt, AddressProblem::BadHost};
    ServerAddress address{host, kDefaultGamePort};
    if (portText) {
        // With 65534 the query port is 65535; one more would wrap to 0 in the 16-bit sum of
        // queryPort().
        const std::optional<quint16> port = portFrom(*portText, 65534);
        if (!port)
            return {std::nullopt, AddressProblem::BadPort};
        address.gamePort = *port;
    }
    return {address, AddressProblem::None};
}

// Walks from backslash to backslash, taking a key and a value in turn; bytes before the first
// backslash are skipped. "\numplayers\4\final\" gives the pair numplayers, 4 and sets final. A
// last key with no backslash after it has no value and is dropped, while a value cut short by the
// end of the packet is kept.
ReplyPacket parseReplyPacket(QByteArrayView bytes)
{
    ReplyPacket packet;
    qsizetype at = bytes.indexOf('\\');
    while (at >= 0) {
        const qsizetype keyEnd = bytes.indexOf('\\', at + 1);
        const QString key =
            cleaned(bytes.sliced(at + 1, (keyEnd < 0 ? bytes.size() : keyEnd) - at - 1)).toLower();
        // Tested before the missing-value check, so a packet ending in "\final" without a closing
        // backslash still closes the reply.
        if (key == QLatin1String("final")) {
            packet.final = true;
            break;
        }
        if (keyEnd < 0)
            break;
        const qsizetype valueEnd = bytes.indexOf('\\', keyEnd + 1);
        const QByteArrayView value =
            bytes.sliced(keyEnd + 1, (valueEnd < 0 ? bytes.size() : valueEnd) - keyEnd - 1);
        // A pair with an empty key is dropped, but its value has been stepped over, so the
        // following keys and values stay in step.
        if (!key.isEmpty())
            packet.pairs.append({key, cleaned(value)});
        at = valueEnd;
    }
    return packet;
}

// The cut keeps m_size from passing the budget: with 8000 bytes held, a packet of 500 gives its
// first 192, and the reply is complete at 8192. Packets after completion are ignored.
bool ServerReply::add(QByteArrayView packet)
{
    if (complete())
        return true;
    packet = packet.first(qMin(packet.size(), kReplyBudget - m_size));
    m_size += packet.size();
    // Counted apart from the bytes, so that even a zero-length packet makes empty() false and the
    // outcome Unreadable rather than NoAnswer.
    ++m_packets;
    ReplyPacket parsed = parseReplyPacket(packet);
    m_pairs.append(std::move(parsed.pairs));
    m_final = m_final || parsed.final;
    return complete();
}

// Searches the pairs in order of arrival, so a key repeated in a later packet does not replace the
// earlier value. Missing texts come out empty and missing counts as -1.
ServerInfo ServerReply::info() const
{
    auto value = [this](QLatin1String key) -> std::optional<QString> {
        for (const auto &[k, v] : m_pairs) {
            if (k == key)
                return v;
        }
        return std::nullopt;
    };
    ServerInfo info;
    info.hostName = value(QLatin1String("hostname")).value_or(QString());
    info.mapName = value(QLatin1String("mapname")).value_or(QString());
    info.mapTitle = value(QLatin1String("maptitle")).value_or(QString());
    info.gameType = value(QLatin1String("gametype")).value_or(QString());
    info.players = countFrom(value(QLatin1String("numplayers")).value_or(QString()));
    info.maxPlayers = countFrom(value(QLatin1String("maxplayers")).value_or(QString()));
    const QString password = value(QLatin1String("password")).value_or(QString());
    info.password =
        password.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || password == QLatin1String("1");
    return info;
}

// A player limit or a password flag alone is not enough to count as a game's reply.
bool ServerReply::readable() const
{
    const ServerInfo fields = info();
    return !fields.hostName.isEmpty() || !fields.mapName.isEmpty() || !fields.mapTitle.isEmpty() ||
           !fields.gameType.isEmpty() || fields.players >= 0;
}

UdpServerQuery::UdpServerQuery(std::chrono::milliseconds limit, QObject *parent) : ServerQuery(parent)
{
    m_limit.setSingleShot(true);
    m_limit.setInterval(limit);
    // Servers may leave out "\final\" or lose a packet, so whatever has come by the limit is
    // judged as it stands.
    connect(&m_limit, &QTimer::timeout, this, [this] {
        if (!m_reply.empty())
            finish(m_reply.readable() ? QueryOutcome::Answered : QueryOutcome::Unreadable);
        else
            finish(QueryOutcome::NoAnswer);
    });
}

// The socket is a bare descriptor that no member closes by itself.
UdpServerQuery::~UdpServerQuery()
{
    cancel();
}

// Dropping the old question comes first, since it also raises m_question; the number captured
// below then belongs to this question. The limit starts here and so covers a name's lookup as well
// as the wait for the reply.
void UdpServerQuery::ask(const ServerAddress &address)
{
    cancel();
    m_open = true;
    m_address = address;
    m_reply = ServerReply();
    m_roundTripMs = -1;
    m_limit.start();
    const quint64 question = m_question;

    if (const std::optional<Peer> literal = literalPeer(address.host)) {
        // send() can fail on the spot and emit the answer, so it waits for the event loop, keeping
        // the promise that answers come after ask() has returned.
        QTimer::singleShot(0, this, [this, question, peer = *literal] {
            if (question == m_question)
                send(peer);
        });
    } else if (isReservedInvalid(address.host)) {
        finishSoon(QueryOutcome::HostNotFound);
    } else {
        lookUp(address.host, question);
    }
}

void UdpServerQuery::lookUp(const QString &host, quint64 question)
{
    m_lookup = HostLookup::start(host, SOCK_DGRAM, this,
                                 [this, question](const QList<Peer> &peers) { lookedUp(question, peers); });
}

// May be called at any time, also with nothing open. Stopping the timer and dropping the lookup
// end what is still running; the new number makes deliveries already queued stale.
void UdpServerQuery::cancel()
{
    ++m_question;
    m_open = false;
    m_limit.stop();
    if (m_lookup)
        m_lookup->drop();
    m_lookup.reset();
    closeSocket();
}

// The notifier is switched off before the descriptor is closed, as the system may give the same
// number to the next file opened.
void UdpServerQuery::closeSocket()
{
    if (m_readable) {
        // It may be inside its own signal: let it go once control is back in the event loop.
        m_readable->setEnabled(false);
        m_readable.release()->deleteLater();
    }
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
}

void UdpServerQuery::lookedUp(quint64 question, const QList<Peer> &peers)
{
    if (question != m_question)
        return;
    m_lookup.reset();
    const std::optional<Peer> chosen = preferredPeer(peers);
    if (!chosen) {
        finish(QueryOutcome::HostNotFound);
        return;
    }
    send(*chosen);
}

// Plain system sockets rather than Qt Network: a datagram each way does not justify loading another
// Qt library at every start of the program.
void UdpServerQuery::send(const Peer &peer)
{
    // Kept with the query port set, because readReplies() compares each sender with it.
    m_peer = peer;
    setPort(m_peer, m_address.queryPort());
    // Broadcast stays off, as the system leaves a new socket: a broadcast address the parser
    // could not recognise, such as a local subnet's, is refused by the system.
    m_socket = ::socket(m_peer.address.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_socket < 0) {
        finish(QueryOutcome::Failed, qt_error_string(errno));
        return;
    }
    m_readable = std::make_unique<QSocketNotifier>(m_socket, QSocketNotifier::Read);
    connect(m_readable.get(), &QSocketNotifier::activated, this, &UdpServerQuery::readReplies);
    // Leaves out the zero that ends the string literal.
    constexpr size_t length = sizeof kQuestion - 1;
    m_sent.start();
    if (::sendto(m_socket, kQuestion, length, 0, reinterpret_cast<const sockaddr *>(&m_peer.address),
                 m_peer.length) != ssize_t(length))
        finish(QueryOutcome::Failed, qt_error_string(errno));
}

void UdpServerQuery::readReplies()
{
    // A slice at a time, so that a flood cannot hold up the window's events or the time limit:
    // what is left wakes the notifier again after them.
    QByteArray packet(kReplyBudget, Qt::Uninitialized);
    for (int n = 0; n < kDatagramsPerSlice && m_socket >= 0; ++n) {
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        // A datagram longer than the room left is cut by the system and its tail is lost, which
        // suits a budget that would drop it anyway. The room is never 0.
        const size_t room = size_t(qMax<qsizetype>(1, kReplyBudget - m_reply.size()));
        const ssize_t got =
            ::recvfrom(m_socket, packet.data(), room, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return; // nothing more waits, or an error report from the network: keep listening
        }
        if (!samePeer(from, m_peer))
            continue;
        // Has to come before add(), after which the reply is no longer empty and the first packet
        // could not be told from later ones.
        if (m_reply.empty())
            m_roundTripMs = int(m_sent.elapsed());
        if (m_reply.add(QByteArrayView(packet.constData(), got))) {
            finish(m_reply.readable() ? QueryOutcome::Answered : QueryOutcome::Unreadable);
            return;
        }
    }
}

// The answer is filled before cancel() and emitted after it. A receiver may thus call ask() from
// its slot, and the new question is not cancelled on the way out.
void UdpServerQuery::finish(QueryOutcome outcome, const QString &error)
{
    if (!m_open)
        return;
    ServerAnswer answer;
    answer.address = m_address;
    answer.outcome = outcome;
    answer.error = error;
    if (outcome == QueryOutcome::Answered) {
        answer.info = m_reply.info();
        answer.roundTripMs = m_roundTripMs;
    }
    cancel();
    Q_EMIT answered(answer);
}

// For outcomes known while ask() is still running; a new ask() or cancel() before the event loop
// turns makes it void.
void UdpServerQuery::finishSoon(QueryOutcome outcome)
{
    const quint64 question = m_question;
    QTimer::singleShot(0, this, [this, question, outcome] {
        if (question == m_question)
            finish(outcome);
    });
}

} // namespace vx
