/*
 * Asks a game server for its details over UDP and turns the backslash-separated reply into fields.
 * parseServerAddress() checks the typed text; ask() then sends to a literal address directly or to
 * a name after a lookup, readReplies() gathers the datagrams, and finish() emits the answer.
 * cancel() advances m_question, and the delayed steps compare it with the number they captured, so
 * leftovers of an earlier question do nothing. One time limit covers the lookup and the reply
 * together.
 */
#include "ServerQuery.h"

#include <QHostInfo>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QUrl>

#include <sys/socket.h>

#include <algorithm>

namespace vx {

namespace {

constexpr qsizetype kLongestHostName = 253;
constexpr qsizetype kLongestLabel = 63;
constexpr int kLargestCount = 65535;
constexpr int kDatagramsPerSlice = 32;

// Takes 1 to 65534 in ASCII digits only. The cap of five characters keeps toInt() far from
// overflow.
std::optional<quint16> portFrom(QStringView text)
{
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    const int port = text.toInt();
    if (port < 1 || port > 65534)
        return std::nullopt;
    return quint16(port);
}

// Broadcast and multicast would reach other machines than the one typed; 0.0.0.0/8 and the
// unspecified address, none.
bool reachesOneHost(const QHostAddress &address)
{
    if (address.isNull() || address.isMulticast() || address.isBroadcast())
        return false;
    bool isIPv4 = false;
    const quint32 v4 = address.toIPv4Address(&isIPv4);
    if (isIPv4)
        return (v4 >> 24) != 0 && v4 != 0xFFFFFFFFu && (v4 >> 28) != 0xE;
    return address != QHostAddress(QHostAddress::AnyIPv6);
}

bool isHostName(const QString &host)
{
    // The limits apply to the encoded ASCII form. A name that cannot be encoded comes back empty
    // and is refused below.
    QByteArray name = QUrl::toAce(host);
    // One trailing dot marks a complete name; left in, it would yield an empty last label.
    if (name.endsWith('.'))
        name.chop(1);
    if (name.isEmpty() || name.size() > kLongestHostName)
        return false;
    const QList<QByteArray> labels = name.split('.');
    for (const QByteArray &label : labels) {
        if (label.isEmpty() || label.size() > kLongestLabel || label.startsWith('-') || label.endsWith('-'))
            return false;
        for (const char c : label) {
            const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                 c == '-' || c == '_';
            if (!allowed)
                return false;
        }
    }
    // No top-level domain is all digits: such a name is a mistyped IP address.
    const QByteArray &last = labels.last();
    return std::any_of(last.begin(), last.end(), [](char c) { return c < '0' || c > '9'; });
}

// Only the plain form: the shorthand, octal and hex forms the system also reads ("10.0", "010.0.0.1")
// are what a partly typed address looks like, and would send the question somewhere else.
bool isDottedQuad(const QString &host)
{
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        // A lone "0" is fine, but "01" is not. Three characters at most keep the number below 1000
        // for the range check.
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.startsWith(QLatin1Char('0'))))
            return false;
        if (std::any_of(part.begin(), part.end(),
                        [](QChar c) { return c < QLatin1Char('0') || c > QLatin1Char('9'); }))
            return false;
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

bool isIPv6(const QString &text)
{
    QHostAddress address;
    // setAddress() takes IPv4 text as well, hence the look at the protocol.
    return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv6Protocol;
}

// The names RFC 6761 reserves as never existing are answered here, with no lookup at all.
bool isReservedInvalid(const QString &host)
{
    QString name = host.toLower();
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    // The dot in the suffix keeps a name such as "notinvalid" out.
    return name == QLatin1String("invalid") || name.endsWith(QLatin1String(".invalid"));
}

// Latin-1, without control characters, at most kReplyValueLength characters.
QString cleaned(QByteArrayView raw)
{
    QString text;
    text.reserve(qMin(raw.size(), kReplyValueLength));
    for (const char byte : raw) {
        const auto c = static_cast<unsigned char>(byte);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            continue;
        text.append(QChar(c));
        if (text.size() == kReplyValueLength)
            break;
    }
    return text;
}

// Gives -1 for text that is empty, not a number or outside 0 to kLargestCount, so an absent count
// stays distinct from a real 0. readable() relies on that.
int countFrom(const QString &value)
{
    bool ok = false;
    const int count = value.toInt(&ok);
    return ok && count >= 0 && count <= kLargestCount ? count : -1;
}

} // namespace

QString ServerAddress::queryText() const
{
    const QString port = QString::number(queryPort());
    // An IPv6 host has colons of its own, so brackets set it apart from the port.
    if (host.contains(QLatin1Char(':')))
        return QLatin1Char('[') + host + QStringLiteral("]:") + port;
    return host + QLatin1Char(':') + port;
}

ParsedAddress parseServerAddress(const QString &typed)
{
    if (typed.isEmpty())
        return {std::nullopt, AddressProblem::Empty};
    if (std::any_of(typed.begin(), typed.end(), [](QChar c) { return c.isSpace(); }))
        return {std::nullopt, AddressProblem::Spaces};

    QString host;
    // Unset means no colon was typed, and the default port applies; set but empty, as in "host:",
    // is a bad port. It views `typed`, which outlives it.
    std::optional<QStringView> portText;
    if (typed.startsWith(QLatin1Char('['))) {
        const qsizetype close = typed.indexOf(QLatin1Char(']'));
        if (close < 0)
            return {std::nullopt, AddressProblem::BadHost};
        host = typed.mid(1, close - 1);
        const QStringView rest = QStringView(typed).mid(close + 1);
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

    QHostAddress literal;
    const bool isLiteral = host.contains(QLatin1Char(':')) || isDottedQuad(host);
    // A literal must parse and stand for one machine; anything else must pass as a host name.
    if (isLiteral ? !literal.setAddress(host) || !reachesOneHost(literal) : !isHostName(host))
        return {std::nullopt, AddressProblem::BadHost};
    ServerAddress address{host, kDefaultGamePort};
    if (portText) {
        const std::optional<quint16> port = portFrom(*portText);
        if (!port)
            return {std::nullopt, AddressProblem::BadPort};
        address.gamePort = *port;
    }
    return {address, AddressProblem::None};
}

ReplyPacket parseReplyPacket(QByteArrayView bytes)
{
    ReplyPacket packet;
    // `at` stands on the backslash before a key; text ahead of the first one is ignored. In
    // "\numplayers\4\final\" the first round reads "numplayers" and "4" and leaves `at` on the
    // backslash before "final".
    qsizetype at = bytes.indexOf('\\');
    while (at >= 0) {
        const qsizetype keyEnd = bytes.indexOf('\\', at + 1);
        const QString key =
            cleaned(bytes.sliced(at + 1, (keyEnd < 0 ? bytes.size() : keyEnd) - at - 1)).toLower();
        // Tested before the check for a missing value, so "\final" counts even when it ends the
        // packet.
        if (key == QLatin1String("final")) {
            packet.final = true;
            break;
        }
        if (keyEnd < 0)
            break;
        const qsizetype valueEnd = bytes.indexOf('\\', keyEnd + 1);
        const QByteArrayView value =
            bytes.sliced(keyEnd + 1, (valueEnd < 0 ? bytes.size() : valueEnd) - keyEnd - 1);
        // A pair with an empty key is dropped together with its value, which keeps the later keys
        // and values in step.
        if (!key.isEmpty())
            packet.pairs.append({key, cleaned(value)});
        // The backslash that ends this value also opens the next key; -1 ends the loop.
        at = valueEnd;
    }
    return packet;
}

bool ServerReply::add(QByteArrayView packet)
{
    if (complete())
        return true;
    // Cut to what is left of the budget, so adding packets cannot take m_size past kReplyBudget.
    packet = packet.first(qMin(packet.size(), kReplyBudget - m_size));
    m_size += packet.size();
    ++m_packets;
    ReplyPacket parsed = parseReplyPacket(packet);
    m_pairs.append(std::move(parsed.pairs));
    // Once seen, the end mark stays set, whatever later packets hold.
    m_final = m_final || parsed.final;
    return complete();
}

ServerInfo ServerReply::info() const
{
    // The first pair with the key wins, in order of arrival. A plain comparison is enough because
    // parseReplyPacket() has already put the keys in lower case.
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

// A maximum or a password flag alone does not make a reply readable; a name, a map, a game type or
// a player count does.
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
    connect(&m_limit, &QTimer::timeout, this, [this] {
        // A reply that never completed is still judged by what has arrived by now.
        if (!m_reply.empty())
            finish(m_reply.readable() ? QueryOutcome::Answered : QueryOutcome::Unreadable);
        else
            finish(QueryOutcome::NoAnswer);
    });
}

UdpServerQuery::~UdpServerQuery()
{
    cancel();
}

void UdpServerQuery::ask(const ServerAddress &address)
{
    // Ends any earlier question without an answer and advances m_question, so the number must be
    // captured after this call.
    cancel();
    m_open = true;
    m_address = address;
    m_reply = ServerReply();
    m_roundTripMs = -1;
    m_limit.start();
    const quint64 question = m_question;

    QHostAddress literal;
    if (literal.setAddress(address.host)) {
        // Put off to the event loop because send() can fail at once, and answered() would then be
        // emitted before ask() has returned.
        QTimer::singleShot(0, this, [this, question, literal] {
            if (question == m_question)
                send(literal);
        });
    } else if (isReservedInvalid(address.host)) {
        finishSoon(QueryOutcome::HostNotFound);
    } else {
        m_lookup = QHostInfo::lookupHost(address.host, this, [this, question](const QHostInfo &info) {
            if (question == m_question)
                lookedUp(info);
        });
    }
}

// Stops everything under way and emits nothing. ask(), finish() and the destructor all come
// through here, and calling it with nothing open is harmless.
void UdpServerQuery::cancel()
{
    ++m_question;
    m_open = false;
    m_limit.stop();
    if (m_lookup >= 0) {
        QHostInfo::abortHostLookup(m_lookup);
        m_lookup = -1;
    }
    if (m_socket) {
        // It may be inside its own signal: let it go once control is back in the event loop.
        m_socket->disconnect(this);
        m_socket->close();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
}

void UdpServerQuery::lookedUp(const QHostInfo &info)
{
    // The lookup is over, so cancel() must not try to abort it.
    m_lookup = -1;
    // The games speak IPv4: prefer it when a name has both.
    std::optional<QHostAddress> chosen;
    for (const QHostAddress &address : info.addresses()) {
        if (!reachesOneHost(address))
            continue;
        // The first usable address is taken, and an IPv4 one replaces it only if it is not IPv4
        // itself: from IPv6, IPv4 A, IPv4 B the choice is A. A failed lookup has no addresses and
        // ends as HostNotFound.
        if (!chosen || (address.protocol() == QAbstractSocket::IPv4Protocol &&
                        chosen->protocol() != QAbstractSocket::IPv4Protocol))
            chosen = address;
    }
    if (!chosen) {
        finish(QueryOutcome::HostNotFound);
        return;
    }
    send(*chosen);
}

void UdpServerQuery::send(const QHostAddress &peer)
{
    m_peer = peer;
    m_socket = new QUdpSocket(this);
    const bool v4 = peer.protocol() == QAbstractSocket::IPv4Protocol;
    // Port 0 lets the system pick a free one. Binding also creates the descriptor that
    // setsockopt() needs below.
    if (!m_socket->bind(v4 ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(QHostAddress::AnyIPv6), 0)) {
        finish(QueryOutcome::Failed, m_socket->errorString());
        return;
    }
    // Qt allows broadcast on its UDP sockets; without it the system refuses to send to a
    // broadcast address the parser could not recognise, such as a local subnet's.
    const int off = 0;
    ::setsockopt(int(m_socket->socketDescriptor()), SOL_SOCKET, SO_BROADCAST, &off, sizeof off);
    connect(m_socket, &QUdpSocket::readyRead, this, &UdpServerQuery::readReplies);
    const QByteArray question(kQuestion);
    // Started just before sending, so the round trip leaves out the name lookup.
    m_sent.start();
    if (m_socket->writeDatagram(question, peer, m_address.queryPort()) != question.size())
        finish(QueryOutcome::Failed, m_socket->errorString());
}

void UdpServerQuery::readReplies()
{
    // A slice at a time, so that a flood cannot hold up the window's events or the time limit.
    for (int n = 0; n < kDatagramsPerSlice; ++n) {
        if (!m_socket || !m_socket->hasPendingDatagrams())
            return;
        const QNetworkDatagram datagram = m_socket->receiveDatagram(kReplyBudget - m_reply.size());
        // Replies count only from the address and port that were asked. The conversion lets an
        // IPv4 sender reported in mapped IPv6 form match. Datagrams from others are dropped but
        // still use up the slice.
        if (!datagram.senderAddress().isEqual(m_peer, QHostAddress::ConvertV4MappedToIPv4) ||
            datagram.senderPort() != m_address.queryPort())
            continue;
        // Checked before add(), so the time is that of the first accepted datagram.
        if (m_reply.empty())
            m_roundTripMs = int(m_sent.elapsed());
        if (m_reply.add(datagram.data())) {
            finish(m_reply.readable() ? QueryOutcome::Answered : QueryOutcome::Unreadable);
            return;
        }
    }
    // The slice is used up: the rest waits for another turn of the event loop, unless the question
    // has ended by then.
    const quint64 question = m_question;
    QTimer::singleShot(0, this, [this, question] {
        if (question == m_question)
            readReplies();
    });
}

void UdpServerQuery::finish(QueryOutcome outcome, const QString &error)
{
    // A question gets one answer at most, since cancel() below clears m_open.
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
    // Comes after the answer is filled in and before the signal, so a handler may call ask() at
    // once without its new question being cancelled here.
    cancel();
    Q_EMIT answered(answer);
}

// For outcomes known while ask() is still running: the answer comes from the event loop, and is
// dropped if another question or a cancel() comes first.
void UdpServerQuery::finishSoon(QueryOutcome outcome)
{
    const quint64 question = m_question;
    QTimer::singleShot(0, this, [this, question, outcome] {
        if (question == m_question)
            finish(outcome);
    });
}

} // namespace vx
