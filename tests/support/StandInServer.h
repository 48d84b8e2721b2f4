#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace vx::test {

/// A game server's query port on 127.0.0.1, on a free port, answering from a thread of its
/// own, so that it answers however the test waits. It records every question it receives.
class StandInServer {
public:
    enum class Reply {
        OnePacket,    ///< the whole reply in one packet
        ThreePackets, ///< the same reply over three packets, "\final\" in the last
        Password,     ///< one packet, the password flag set
        Full,         ///< one packet, every place taken
        Hostile,      ///< one 60 KiB packet of long values and control characters, no "\final\"
        Flood,        ///< a hundred 1 KiB packets, no "\final\"
        Slow,         ///< the reply, but only after kSlowDelay
        Silent,       ///< nothing
        Impostor,     ///< the reply, but from another port than the one asked
        OwnPort,      ///< one packet naming its own game port as "hostport", after setDelay's time
        TabbedName,   ///< the same, its host name holding a tab, a line break and an escape
        NoHostPort,   ///< one packet naming no "hostport" and no player count, after setDelay's time
        WithPlayers,  ///< the game and rules, then its players in a second packet with "\final\"
    };
    static constexpr std::chrono::milliseconds kSlowDelay{2500};
    static constexpr char kHostName[] = "Stand-in Server";
    static constexpr char kMapTitle[] = "Facing Worlds";
    static constexpr char kMapName[] = "CTF-Face";

    explicit StandInServer(Reply reply = Reply::OnePacket);
    ~StandInServer();
    StandInServer(const StandInServer &) = delete;
    StandInServer &operator=(const StandInServer &) = delete;

    bool valid() const { return m_socket >= 0; }
    quint16 queryPort() const { return m_port; }
    quint16 gamePort() const { return quint16(m_port - 1); }
    /// What a user types to reach it: "127.0.0.1:GAMEPORT".
    QString address() const;
    void setReply(Reply reply) { m_reply = reply; }
    /// How long OwnPort, TabbedName and NoHostPort wait before they reply; none at first.
    void setDelay(std::chrono::milliseconds delay) { m_delayMs = int(delay.count()); }
    /// The host name a TabbedName reply gives: control characters and a line separator (U+2028).
    static constexpr char kTabbedName[] = "Tab\tbed\r\nName\x1b[31m\xe2\x80\xa8"
                                          "End";
    /// The questions received so far, oldest first.
    QList<QByteArray> questions() const;
    /// When each of them came.
    QList<std::chrono::steady_clock::time_point> questionTimes() const;

    /// The reply of one packet, for a question numbered `id`.
    static QByteArray onePacket(int id, bool password = false, int players = 7);
    /// The two packets of the WithPlayers reply, for a question numbered `id`: rules, then
    /// players 0, 2 and 1 in that order, with mesh and skin pairs and a bad ping among them.
    static QList<QByteArray> withPlayers(int id);

private:
    void run();
    bool pause(std::chrono::milliseconds duration);
    QByteArray ownPortPacket(int id, const QByteArray &hostName) const;
    QByteArray noHostPortPacket(int id) const;

    int m_socket = -1;
    int m_impostor = -1;
    quint16 m_port = 0;
    std::atomic<Reply> m_reply;
    std::atomic<int> m_delayMs{0};
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    QList<QByteArray> m_questions;
    QList<std::chrono::steady_clock::time_point> m_questionTimes;
    std::thread m_thread;
};

} // namespace vx::test
