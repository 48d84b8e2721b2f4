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
    /// The questions received so far, oldest first.
    QList<QByteArray> questions() const;

    /// The reply of one packet, for a question numbered `id`.
    static QByteArray onePacket(int id, bool password = false, int players = 7);

private:
    void run();
    bool pause(std::chrono::milliseconds duration);

    int m_socket = -1;
    int m_impostor = -1;
    quint16 m_port = 0;
    std::atomic<Reply> m_reply;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    QList<QByteArray> m_questions;
    std::thread m_thread;
};

} // namespace vx::test
