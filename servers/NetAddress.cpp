#include "NetAddress.h"

#include <QStringList>
#include <QUrl>

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

namespace vx {

namespace {

constexpr qsizetype kLongestHostName = 253;
constexpr qsizetype kLongestLabel = 63;

const sockaddr_in &v4Of(const sockaddr_storage &address)
{
    return *reinterpret_cast<const sockaddr_in *>(&address);
}

const sockaddr_in6 &v6Of(const sockaddr_storage &address)
{
    return *reinterpret_cast<const sockaddr_in6 *>(&address);
}

} // namespace

bool reachesOneHost(const Peer &peer)
{
    quint32 v4 = 0;
    if (peer.address.ss_family == AF_INET) {
        v4 = ntohl(v4Of(peer.address).sin_addr.s_addr);
    } else if (peer.address.ss_family == AF_INET6) {
        const in6_addr &v6 = v6Of(peer.address).sin6_addr;
        if (IN6_IS_ADDR_MULTICAST(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6))
            return false;
        if (!IN6_IS_ADDR_V4MAPPED(&v6))
            return true;
        std::memcpy(&v4, v6.s6_addr + 12, 4);
        v4 = ntohl(v4);
    } else {
        return false;
    }
    return (v4 >> 24) != 0 && v4 != 0xFFFFFFFFu && (v4 >> 28) != 0xE;
}

std::optional<Peer> literalPeer(const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    Peer peer;
    if (!text.contains(QLatin1Char(':'))) {
        auto *v4 = reinterpret_cast<sockaddr_in *>(&peer.address);
        if (::inet_pton(AF_INET, bytes.constData(), &v4->sin_addr) != 1)
            return std::nullopt;
        v4->sin_family = AF_INET;
        peer.length = sizeof(sockaddr_in);
        return peer;
    }
    const qsizetype percent = bytes.indexOf('%');
    unsigned scope = 0;
    if (percent >= 0) {
        const QByteArray zone = bytes.mid(percent + 1);
        bool numeric = false;
        scope = zone.toUInt(&numeric);
        if (!numeric)
            scope = zone.isEmpty() ? 0 : ::if_nametoindex(zone.constData());
        if (scope == 0)
            return std::nullopt;
    }
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&peer.address);
    if (::inet_pton(AF_INET6, (percent < 0 ? bytes : bytes.left(percent)).constData(), &v6->sin6_addr) != 1)
        return std::nullopt;
    v6->sin6_family = AF_INET6;
    v6->sin6_scope_id = scope;
    peer.length = sizeof(sockaddr_in6);
    return peer;
}

void setPort(Peer &peer, quint16 port)
{
    if (peer.address.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in *>(&peer.address)->sin_port = htons(port);
    else
        reinterpret_cast<sockaddr_in6 *>(&peer.address)->sin6_port = htons(port);
}

bool samePeer(const sockaddr_storage &from, const Peer &peer)
{
    if (from.ss_family != peer.address.ss_family)
        return false;
    if (from.ss_family == AF_INET)
        return v4Of(from).sin_port == v4Of(peer.address).sin_port &&
               v4Of(from).sin_addr.s_addr == v4Of(peer.address).sin_addr.s_addr;
    return v6Of(from).sin6_port == v6Of(peer.address).sin6_port &&
           std::memcmp(&v6Of(from).sin6_addr, &v6Of(peer.address).sin6_addr, sizeof(in6_addr)) == 0;
}

bool isDottedQuad(const QString &host)
{
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    return std::all_of(parts.begin(), parts.end(), [](const QString &part) {
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.startsWith(QLatin1Char('0'))))
            return false;
        if (std::any_of(part.begin(), part.end(),
                        [](QChar c) { return c < QLatin1Char('0') || c > QLatin1Char('9'); }))
            return false;
        return part.toInt() <= 255;
    });
}

bool isHostName(const QString &host)
{
    QByteArray name = QUrl::toAce(host);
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
    const QByteArray &last = labels.last();
    return std::any_of(last.begin(), last.end(), [](char c) { return c < '0' || c > '9'; });
}

bool isReservedInvalid(const QString &host)
{
    QString name = host.toLower();
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    return name == QLatin1String("invalid") || name.endsWith(QLatin1String(".invalid"));
}

std::optional<quint16> portFrom(QStringView text, int highest)
{
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    const int port = text.toInt();
    if (port < 1 || port > highest)
        return std::nullopt;
    return quint16(port);
}

std::optional<Peer> preferredPeer(const QList<Peer> &peers)
{
    std::optional<Peer> chosen;
    for (const Peer &peer : peers) {
        if (!reachesOneHost(peer))
            continue;
        if (!chosen || (peer.address.ss_family == AF_INET && chosen->address.ss_family != AF_INET))
            chosen = peer;
    }
    return chosen;
}

struct HostLookup::State {
    std::mutex mutex;
    QObject *receiver = nullptr; ///< cleared by drop(), which its owner calls before it goes
    Done done;
};

std::shared_ptr<HostLookup> HostLookup::start(const QString &host, int socketType, QObject *receiver, Done done)
{
    auto lookup = std::make_shared<HostLookup>();
    lookup->m_state = std::make_shared<State>();
    lookup->m_state->receiver = receiver;
    lookup->m_state->done = std::move(done);
    std::thread([state = lookup->m_state, name = QUrl::toAce(host), socketType] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = socketType;
        hints.ai_flags = AI_ADDRCONFIG;
        addrinfo *found = nullptr;
        QList<Peer> peers;
        if (::getaddrinfo(name.constData(), nullptr, &hints, &found) == 0) {
            for (const addrinfo *entry = found; entry; entry = entry->ai_next) {
                if ((entry->ai_family != AF_INET && entry->ai_family != AF_INET6) ||
                    entry->ai_addrlen > sizeof(sockaddr_storage))
                    continue;
                Peer peer;
                std::memcpy(&peer.address, entry->ai_addr, entry->ai_addrlen);
                peer.length = entry->ai_addrlen;
                peers.append(peer);
            }
            ::freeaddrinfo(found);
        }
        const std::lock_guard<std::mutex> hold(state->mutex);
        if (QObject *receiver = state->receiver)
            QMetaObject::invokeMethod(
                receiver,
                [state, peers] {
                    // Dropped after the answer was posted: still not wanted.
                    Done done;
                    {
                        const std::lock_guard<std::mutex> again(state->mutex);
                        if (!state->receiver)
                            return;
                        done = state->done;
                    }
                    done(peers);
                },
                Qt::QueuedConnection);
    }).detach();
    return lookup;
}

void HostLookup::drop()
{
    if (!m_state)
        return;
    const std::lock_guard<std::mutex> hold(m_state->mutex);
    m_state->receiver = nullptr;
    m_state->done = nullptr;
}

} // namespace vx
