#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringView>

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <optional>

namespace vx {

/// An address of one host, as the system's socket calls take it.
struct Peer {
    sockaddr_storage address{};
    socklen_t length = 0;
};

/// False for broadcast and multicast, which would reach other machines than the one named, and
/// for 0.0.0.0/8 and the unspecified address, which reach none.
bool reachesOneHost(const Peer &peer);

/// The IP address a text spells: the dotted quad, or IPv6 with an optional "%zone".
std::optional<Peer> literalPeer(const QString &text);

void setPort(Peer &peer, quint16 port);

/// Whether a datagram from `from` came from the peer's address and port.
bool samePeer(const sockaddr_storage &from, const Peer &peer);

/// Only the plain form "A.B.C.D": the shorthand, octal and hex forms the system also reads
/// ("10.0", "010.0.0.1") are what a mistyped address looks like, and would reach somewhere else.
bool isDottedQuad(const QString &host);

/// A host name as DNS takes it, in its ASCII form; an all-digit top-level name is refused, as a
/// mistyped IP address.
bool isHostName(const QString &host);

/// Whether the name lies under ".invalid", which RFC 6761 reserves as never existing: such names
/// are answered here, with no lookup at all.
bool isReservedInvalid(const QString &host);

/// The port in a text of digits only, 1 to `highest`.
std::optional<quint16> portFrom(QStringView text, int highest);

/// Of a host name's addresses, the one to use: one that reaches one host, IPv4 first, as the
/// games and most masters speak it.
std::optional<Peer> preferredPeer(const QList<Peer> &peers);

/// A host name's lookup on a thread of its own that no one waits for: a slow resolver holds up
/// neither the window nor the program's end. The answer comes through the receiver's event loop,
/// unless the lookup was dropped by then; the receiver drops it before it goes.
class HostLookup {
public:
    using Done = std::function<void(const QList<Peer> &)>;
    /// socketType: SOCK_STREAM or SOCK_DGRAM.
    static std::shared_ptr<HostLookup> start(const QString &host, int socketType, QObject *receiver, Done done);
    /// The answer is no longer wanted; safe from any thread, any number of times.
    void drop();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace vx
