#pragma once

#include "NetAddress.h"

#include <QByteArrayView>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

class QSocketNotifier;

namespace vx {

/// The port a server is joined on when the typed address names none.
inline constexpr quint16 kDefaultGamePort = 7777;

/// A server to ask: the typed host and the port the game joins. Its query port is one above.
struct ServerAddress {
    QString host; ///< a host name, or an IP address without brackets
    quint16 gamePort = kDefaultGamePort;

    quint16 queryPort() const { return quint16(gamePort + 1); }
    /// "HOST:QUERYPORT", an IPv6 address in brackets.
    QString queryText() const;
    friend bool operator==(const ServerAddress &, const ServerAddress &) = default;
};

/// Why a typed text names no server that can be asked.
enum class AddressProblem { None, Empty, Spaces, BadHost, BadPort };

struct ParsedAddress {
    std::optional<ServerAddress> address; ///< set when the text names a server
    AddressProblem problem = AddressProblem::None;
};

/// The server a typed or pasted text names: without the blanks around it, an "unreal://" in front
/// (any case) or a "/..." after the address, as a link from a web page carries them.
QString typedServer(const QString &typed);

/// Reads HOST, HOST:PORT, an IPv6 address alone, [IPV6] or [IPV6]:PORT. HOST is an IP address
/// or a host name; broadcast, multicast and unspecified addresses are refused, as they would
/// reach other machines or none. PORT is 1 to 65534, leaving room for the query port above it.
ParsedAddress parseServerAddress(const QString &typed);

/// What a server says about its game, cleaned for display. Numbers are -1 when not said.
struct ServerInfo {
    QString hostName;
    QString mapName;
    QString mapTitle;
    QString gameType;
    int players = -1;
    int maxPlayers = -1;
    bool password = false;
};

/// The longest value kept from a reply, in characters.
inline constexpr qsizetype kReplyValueLength = 60;
/// The most bytes read of one reply, all its packets together.
inline constexpr qsizetype kReplyBudget = 8 * 1024;

/// One reply packet, "\key\value\key\value...": the pairs before any "\final\", each key
/// and value read as UTF-8 when it is valid UTF-8, else as Windows-1252; keys in lower case,
/// control characters removed, keys and values cut to kReplyValueLength characters.
struct ReplyPacket {
    QList<std::pair<QString, QString>> pairs;
    bool final = false; ///< the packet closes the reply
};
ReplyPacket parseReplyPacket(QByteArrayView bytes);

/// Gathers a reply from its packets, at most kReplyBudget bytes in all; a packet that would go
/// past the budget is cut there.
class ServerReply {
public:
    /// Takes one packet; true once the reply is complete: "\final\" seen or the budget spent.
    bool add(QByteArrayView packet);
    bool complete() const { return m_final || m_size >= kReplyBudget; }
    bool empty() const { return m_packets == 0; }
    qsizetype size() const { return m_size; }
    /// True when the reply says anything about a game; otherwise it came from something else.
    bool readable() const;
    /// The fields, the first value of each key counting.
    ServerInfo info() const;

private:
    QList<std::pair<QString, QString>> m_pairs;
    qsizetype m_size = 0;
    int m_packets = 0;
    bool m_final = false;
};

/// How a question to a server ended.
enum class QueryOutcome {
    Answered,     ///< it told about its game
    NoAnswer,     ///< nothing came back in time
    HostNotFound, ///< the host name has no address
    Unreadable,   ///< something answered, but not as a game server
    Failed,       ///< the question could not be sent
};

struct ServerAnswer {
    ServerAddress address; ///< what was asked
    QueryOutcome outcome = QueryOutcome::NoAnswer;
    ServerInfo info;
    int roundTripMs = -1; ///< from sending to the first packet back
    QString error;        ///< the system's reason, when Failed
};

/// Asks game servers about their game, one question at a time, never blocking the caller.
class ServerQuery : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    /// Asks the server; a question still open is dropped first and is never answered.
    virtual void ask(const ServerAddress &address) = 0;
    /// Drops the open question, if any; its answer never comes.
    virtual void cancel() = 0;

Q_SIGNALS:
    /// The end of a question, always after ask() has returned.
    void answered(const vx::ServerAnswer &answer);
};

/// The Unreal engines' UDP query: "\info\\rules\" to the query port of the typed host (a name
/// is resolved in the background, never a name under ".invalid"), the reply gathered until
/// "\final\", the budget or the time limit, whichever comes first, and read only from the
/// address and port asked.
class UdpServerQuery final : public ServerQuery {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDefaultLimit{1500};
    /// The question sent: the server's game, then its rules for the password flag.
    static constexpr char kQuestion[] = "\\info\\\\rules\\";

    explicit UdpServerQuery(std::chrono::milliseconds limit = kDefaultLimit, QObject *parent = nullptr);
    ~UdpServerQuery() override;

    void ask(const ServerAddress &address) override;
    void cancel() override;


private:
    void lookUp(const QString &host, quint64 question);
    void lookedUp(quint64 question, const QList<Peer> &peers);
    void send(const Peer &peer);
    void readReplies();
    void closeSocket();
    void finish(QueryOutcome outcome, const QString &error = QString());
    void finishSoon(QueryOutcome outcome);

    QTimer m_limit;
    QElapsedTimer m_sent;
    ServerAddress m_address;
    Peer m_peer;
    ServerReply m_reply;
    int m_socket = -1;
    std::unique_ptr<QSocketNotifier> m_readable;
    std::shared_ptr<HostLookup> m_lookup;
    int m_roundTripMs = -1;
    quint64 m_question = 0; ///< counts questions, so late deliveries of dropped ones are ignored
    bool m_open = false;
};

} // namespace vx
