#pragma once

#include "NetAddress.h"
#include "ServerQuery.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>

class QSocketNotifier;

namespace vx {

/// A server to ask for the list: a host (an IP address, or a host name from the favourites or the
/// join history) and its query port.
struct PollTarget {
    QString host; ///< without brackets
    quint16 queryPort = 0;
    friend bool operator==(const PollTarget &, const PollTarget &) = default;
};

/// One player of a server's reply.
struct PolledPlayer {
    QString name;
    int frags = 0;
    int ping = -1;
    int team = -1; ///< -1 when the game has no teams (the engine says 255) or did not say
};

/// What the list keeps of one server's reply.
struct PolledServer {
    int index = -1; ///< the target's place in ask()'s list
    QueryOutcome outcome = QueryOutcome::NoAnswer;
    ServerInfo info;
    int hostPort = -1;    ///< the game port the reply names ("hostport", 1 to 65535); else -1
    int roundTripMs = -1; ///< from sending to the first packet back
    QString error;        ///< the system's reason, when Failed
    /// The reply's packets one after another as they came, at most kReplyBudget bytes, kept
    /// when Answered for the details pane and read only there (serverDetails): the rules and
    /// players of a thousand servers are not kept parsed. `info` is read from the same bytes.
    QByteArray reply;
};

/// The rules and players a reply holds, for the details pane.
struct ServerDetails {
    QList<std::pair<QString, QString>> rules; ///< every pair but the players' and the bookkeeping
    QList<PolledPlayer> players;              ///< in the order of their numbers
};
/// Reads the kept reply of a server: pairs as parseReplyPacket reads them, the first value of a
/// key counting. The "player_N", "frags_N", "ping_N", "team_N" pairs are grouped by N, 0 to 63
/// (a player is one with a name), numbers that do not read as such taking the defaults; other
/// "WORD_N" pairs (mesh, skin, ...) and "queryid" are left out. Any bytes are read without fault.
ServerDetails serverDetails(QByteArrayView reply);

/// Asks many game servers for their game, rules and players ("\info\\rules\\players\") over UDP,
/// a bounded number at a time, never blocking the caller. One socket per address family serves
/// every question; a reply counts only from the address and port asked. Each question has a
/// time limit from its sending; host names are resolved in the background (never one under
/// ".invalid"). Answers are handed over in batches as they come, one batch per pass of the
/// event loop.
class ServerPoll final : public QObject {
    Q_OBJECT
public:
    static constexpr char kQuestion[] = "\\info\\\\rules\\\\players\\";
    struct Limits {
        /// Questions open at once; a host name's lookup holds a place too, so that the
        /// lookups' threads are as bounded as the questions.
        int inFlight = 64;
        /// From sending to the reply's end; a lookup has as long again before its sending.
        std::chrono::milliseconds answer{2000};
    };

    explicit ServerPoll(Limits limits, QObject *parent = nullptr);
    explicit ServerPoll(QObject *parent = nullptr) : ServerPoll(Limits{}, parent) {}
    ~ServerPoll() override;

    /// Asks every target, in order; a target listed twice (the same host text and port) is
    /// asked once, at its first place: its later places get no answer and do not count in
    /// total(). Two names of one address open at once share one question and its answer. What
    /// is still open from before is dropped first and never answered.
    void ask(const QList<PollTarget> &targets);
    /// Adds targets to the round (say, another master's list), also to one that has finished,
    /// which then finishes again; a target the round already has is left out as in ask().
    /// Indexes go on from the last target. Starts a round when there is none (before the first
    /// ask(), or after cancel()).
    void add(const QList<PollTarget> &targets);
    /// Closes the sockets and drops every question and lookup at once; nothing more is answered.
    void cancel();
    /// True while questions are open or waiting.
    bool busy() const;
    /// Targets ended so far in this round, and all of its targets, each counted once.
    int done() const;
    int total() const;

    struct Round;

Q_SIGNALS:
    /// Answers that ended since the last batch, each target once, always after ask() or add()
    /// has returned.
    void answered(const QList<vx::PolledServer> &batch);
    /// Every target of the round has ended.
    void finished();

private:
    Limits m_limits;
    std::unique_ptr<Round> m_round;
};

} // namespace vx
