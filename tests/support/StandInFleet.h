#pragma once

#include <QByteArray>
#include <QList>

#include <atomic>
#include <thread>
#include <vector>

namespace vx::test {

/// Many game servers' query ports on 127.0.0.1, each on a free port of its own, all answered
/// from one thread of their own, so that a list of thousands can be asked however the caller
/// waits. Every question gets at once one packet: the server's game, rules and players, as a
/// Tournament server answers "\info\\rules\\players\".
class StandInFleet {
public:
    /// Opens `count` servers; the descriptor limit is raised to the system's ceiling when they
    /// need more.
    explicit StandInFleet(int count);
    ~StandInFleet();
    StandInFleet(const StandInFleet &) = delete;
    StandInFleet &operator=(const StandInFleet &) = delete;

    /// True when every server has its port and the thread runs.
    bool valid() const { return m_thread.joinable(); }
    int count() const { return int(m_ports.size()); }
    /// Each server's query port, by its number.
    QList<quint16> queryPorts() const { return m_ports; }
    /// Each server as a master lists it: "127.0.0.1:QUERYPORT".
    QList<QByteArray> entries() const;
    /// Datagrams received so far, by every server together.
    int questions() const { return m_questions.load(std::memory_order_relaxed); }

    /// The answer of server `n`, its query numbered `queryId`: a hostname of "Fleet Server N",
    /// its game port one below `queryPort`, and a map, game type, players and rules varying with
    /// `n`; 440 to 880 bytes, one packet, ending in "\queryid\ID.1\final\".
    static QByteArray reply(int n, quint16 queryPort, int queryId = 1);

private:
    /// Everything before the query number: what of a reply never changes.
    static QByteArray replyBody(int n, quint16 queryPort);
    void run();
    void answer(int n);

    std::vector<int> m_sockets;
    QList<quint16> m_ports;
    std::vector<QByteArray> m_bodies;
    std::vector<int> m_queryIds; ///< touched by the fleet's thread alone
    int m_epoll = -1;
    int m_wake = -1; ///< an eventfd that tells the thread to end
    std::atomic<int> m_questions{0};
    std::thread m_thread;
};

} // namespace vx::test
