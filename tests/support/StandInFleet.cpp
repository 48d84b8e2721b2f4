#include "StandInFleet.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vx::test {

namespace {

// The wake-up descriptor's mark among the servers' numbers.
constexpr quint32 kWakeMark = 0xFFFFFFFFu;
// Far above one reply: a question never needs more than its few bytes.
constexpr size_t kQuestionBuffer = 2048;

struct FleetMap {
    const char *title;
    const char *name;
    const char *gameTypes[2];
    bool teams;
};

// Two maps every install has and one no install has, so that a list shows maps both present
// and missing.
constexpr FleetMap kMaps[] = {
    {"Deck16][", "DM-Deck16][", {"DeathMatchPlus", "TeamGamePlus"}, false},
    {"Facing Worlds", "CTF-Face", {"CTFGame", "CTFGame"}, true},
    {"Nowhere At All", "DM-NoSuchMap", {"DeathMatchPlus", "LastManStanding"}, false},
};
constexpr int kMaxPlayers[] = {8, 10, 12, 16};
// At most eight players are listed, so that every reply stays one packet of under 900 bytes.
constexpr int kPlayersListed = 8;
constexpr const char *kPlayerNames[] = {"Visse",  "Loque",   "Xan",     "Malcolm", "Brock",
                                        "Lauren", "Cathode", "Othello", "Kragoth", "Dominator"};

void addPair(QByteArray &text, const char *key, const QByteArray &value)
{
    text += '\\';
    text += key;
    text += '\\';
    text += value;
}

// Sockets for a few thousand servers need more descriptors than a session's default limit.
void raiseDescriptorLimit(int needed)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    const rlim_t wanted = rlim_t(needed) + 256;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

StandInFleet::StandInFleet(int count)
{
    count = std::max(0, count);
    raiseDescriptorLimit(count);
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_epoll < 0 || m_wake < 0)
        return;
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.u32 = kWakeMark;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &wake) != 0)
        return;

    m_sockets.reserve(size_t(count));
    m_bodies.reserve(size_t(count));
    for (int n = 0; n < count; ++n) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;
        m_sockets.push_back(fd);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        const quint16 port = ntohs(address.sin_port);
        epoll_event readable{};
        readable.events = EPOLLIN;
        readable.data.u32 = quint32(n);
        if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &readable) != 0)
            return;
        m_ports.append(port);
        m_bodies.push_back(replyBody(n, port));
    }
    m_queryIds.assign(size_t(count), 0);
    m_thread = std::thread([this] { run(); });
}

StandInFleet::~StandInFleet()
{
    if (m_thread.joinable()) {
        const quint64 one = 1;
        if (::write(m_wake, &one, sizeof one) != ssize_t(sizeof one))
            std::fprintf(stderr, "StandInFleet: the thread could not be woken\n");
        m_thread.join();
    }
    for (const int fd : m_sockets)
        ::close(fd);
    for (const int fd : {m_wake, m_epoll})
        if (fd >= 0)
            ::close(fd);
}

QList<QByteArray> StandInFleet::entries() const
{
    QList<QByteArray> listed;
    listed.reserve(m_ports.size());
    for (const quint16 port : m_ports)
        listed.append("127.0.0.1:" + QByteArray::number(port));
    return listed;
}

QByteArray StandInFleet::replyBody(int n, quint16 queryPort)
{
    const FleetMap &map = kMaps[n % 3];
    const char *gameType = map.gameTypes[(n / 3) % 2];
    const bool teams = map.teams || std::strcmp(gameType, "TeamGamePlus") == 0;
    const int maxPlayers = kMaxPlayers[(n / 7) % 4];
    // Empty, full and everything between: 0, 5, 10, ... wrapping at the server's places.
    const int players = (n * 5) % (maxPlayers + 1);
    const int listed = std::min(players, kPlayersListed);

    QByteArray text;
    text.reserve(1024);
    addPair(text, "hostname", "Fleet Server " + QByteArray::number(n));
    addPair(text, "hostport", QByteArray::number(int(queryPort) - 1));
    addPair(text, "maptitle", map.title);
    addPair(text, "mapname", map.name);
    addPair(text, "gametype", gameType);
    addPair(text, "numplayers", QByteArray::number(players));
    addPair(text, "maxplayers", QByteArray::number(maxPlayers));
    addPair(text, "gamemode", "openplaying");
    addPair(text, "gamever", "451");
    addPair(text, "minnetver", "432");
    addPair(text, "timelimit", QByteArray::number(10 + 5 * (n % 4)));
    addPair(text, "fraglimit", QByteArray::number(teams ? 0 : 20 + 10 * (n % 3)));
    if (teams)
        addPair(text, "goalteamscore", "3");
    addPair(text, "minplayers", QByteArray::number(n % 5));
    addPair(text, "changelevels", n % 4 ? "True" : "False");
    addPair(text, "tournament", n % 6 == 0 ? "True" : "False");
    addPair(text, "gamestyle", n % 2 ? "Hardcore" : "Classic");
    addPair(text, "balanceteams", teams ? "True" : "False");
    addPair(text, "friendlyfire", teams ? "0%" : "100%");
    addPair(text, "AdminName", "Admin of Fleet " + QByteArray::number(n));
    addPair(text, "AdminEMail", "admin" + QByteArray::number(n) + "@fleet.invalid");
    addPair(text, "mutators", n % 4 == 1 ? "No Redeemer, Stealth" : "None");
    addPair(text, "worldlog", "False");
    addPair(text, "wantworldlog", "False");
    addPair(text, "password", n % 10 == 3 ? "True" : "False");
    for (int i = 0; i < listed; ++i) {
        const QByteArray number = QByteArray::number(i);
        text += "\\player_" + number + '\\' + kPlayerNames[(n + i) % std::size(kPlayerNames)];
        text += "\\frags_" + number + '\\' + QByteArray::number((n + 3 * i) % 31);
        text += "\\ping_" + number + '\\' + QByteArray::number(20 + (n * 7 + i * 13) % 180);
        text += "\\team_" + number + '\\' + QByteArray::number(teams ? i % 2 : 255);
    }
    text += "\\queryid\\";
    return text;
}

QByteArray StandInFleet::reply(int n, quint16 queryPort, int queryId)
{
    return replyBody(n, queryPort) + QByteArray::number(queryId) + ".1\\final\\";
}

void StandInFleet::run()
{
    epoll_event ready[256];
    for (;;) {
        const int count = ::epoll_wait(m_epoll, ready, int(std::size(ready)), -1);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (int i = 0; i < count; ++i) {
            if (ready[i].data.u32 == kWakeMark)
                return;
            answer(int(ready[i].data.u32));
        }
    }
}

// Answers every question waiting at server n, each with one packet, sent at once.
void StandInFleet::answer(int n)
{
    const int fd = m_sockets[size_t(n)];
    const QByteArray &body = m_bodies[size_t(n)];
    char question[kQuestionBuffer];
    char packet[2048];
    for (;;) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const ssize_t got =
            ::recvfrom(fd, question, sizeof question, 0, reinterpret_cast<sockaddr *>(&peer), &length);
        if (got < 0)
            return; // EAGAIN: nothing more waits
        m_questions.fetch_add(1, std::memory_order_relaxed);
        const int id = ++m_queryIds[size_t(n)];
        const size_t head = std::min(size_t(body.size()), sizeof packet - 32);
        std::memcpy(packet, body.constData(), head);
        const int tail = std::snprintf(packet + head, sizeof packet - head, "%d.1\\final\\", id);
        ::sendto(fd, packet, head + size_t(tail), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&peer), length);
    }
}

} // namespace vx::test
