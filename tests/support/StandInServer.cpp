#include "StandInServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vx::test {

namespace {

int boundSocket()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QByteArray pairs(std::initializer_list<std::pair<const char *, QByteArray>> list)
{
    QByteArray text;
    for (const auto &[key, value] : list)
        text += '\\' + QByteArray(key) + '\\' + value;
    return text;
}

} // namespace

StandInServer::StandInServer(Reply reply) : m_reply(reply)
{
    m_socket = boundSocket();
    m_impostor = boundSocket();
    if (m_socket < 0)
        return;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
}

StandInServer::~StandInServer()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    for (const int fd : {m_socket, m_impostor})
        if (fd >= 0)
            ::close(fd);
}

QString StandInServer::address() const
{
    return QStringLiteral("127.0.0.1:") + QString::number(gamePort());
}

QList<QByteArray> StandInServer::questions() const
{
    std::lock_guard lock(m_mutex);
    return m_questions;
}

QList<std::chrono::steady_clock::time_point> StandInServer::questionTimes() const
{
    std::lock_guard lock(m_mutex);
    return m_questionTimes;
}

QList<QByteArray> StandInServer::withPlayers(int id)
{
    const QByteArray queryId = QByteArray::number(id);
    return {pairs({{"hostname", kHostName},
                   {"hostport", "7777"},
                   {"maptitle", kMapTitle},
                   {"mapname", kMapName},
                   {"gametype", "CTFGame"},
                   {"numplayers", "3"},
                   {"maxplayers", "12"},
                   {"gamemode", "openplaying"},
                   {"timelimit", "20"},
                   {"password", "False"},
                   {"queryid", queryId + ".1"}}),
            pairs({{"player_0", "Alice"},
                   {"frags_0", "12"},
                   {"ping_0", "48"},
                   {"team_0", "0"},
                   {"mesh_0", "Male Commando"},
                   {"skin_0", "CommandoSkins.cmdo"},
                   {"player_2", "Carol"},
                   {"frags_2", "0"},
                   {"ping_2", "fast"},
                   {"team_2", "255"},
                   {"player_1", "Bob"},
                   {"frags_1", "-2"},
                   {"ping_1", "120"},
                   {"team_1", "1"},
                   {"queryid", queryId + ".2"}}) +
                "\\final\\"};
}

QByteArray StandInServer::onePacket(int id, bool password, int players)
{
    return pairs({{"hostname", kHostName},
                  {"hostport", "7777"},
                  {"maptitle", kMapTitle},
                  {"mapname", kMapName},
                  {"gametype", "CTFGame"},
                  {"numplayers", QByteArray::number(players)},
                  {"maxplayers", "12"},
                  {"gamemode", "openplaying"},
                  {"password", password ? "True" : "False"},
                  {"queryid", QByteArray::number(id) + ".1"}}) +
           "\\final\\";
}

void StandInServer::run()
{
    int id = 0;
    while (!m_stop) {
        pollfd waiting{m_socket, POLLIN, 0};
        if (::poll(&waiting, 1, 50) <= 0)
            continue;
        char buffer[2048];
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const ssize_t size =
            ::recvfrom(m_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&peer), &length);
        if (size < 0)
            continue;
        const QByteArray question(buffer, size);
        {
            std::lock_guard lock(m_mutex);
            m_questions.append(question);
            m_questionTimes.append(std::chrono::steady_clock::now());
        }
        ++id;
        auto send = [&](int fd, const QByteArray &bytes) {
            ::sendto(fd, bytes.constData(), size_t(bytes.size()), 0, reinterpret_cast<sockaddr *>(&peer),
                     length);
        };
        switch (m_reply.load()) {
        case Reply::OnePacket:
            send(m_socket, onePacket(id));
            break;
        case Reply::Password:
            send(m_socket, onePacket(id, true));
            break;
        case Reply::Full:
            send(m_socket, onePacket(id, false, 12));
            break;
        case Reply::ThreePackets: {
            const QByteArray queryId = QByteArray::number(id);
            send(m_socket,
                 pairs({{"hostname", kHostName}, {"hostport", "7777"}, {"queryid", queryId + ".1"}}));
            send(m_socket, pairs({{"maptitle", kMapTitle},
                                  {"mapname", kMapName},
                                  {"gametype", "CTFGame"},
                                  {"queryid", queryId + ".2"}}));
            send(m_socket, pairs({{"numplayers", "7"},
                                  {"maxplayers", "12"},
                                  {"password", "False"},
                                  {"queryid", queryId + ".3"}}) +
                               "\\final\\");
            break;
        }
        case Reply::Hostile: {
            QByteArray bytes =
                pairs({{"hostname", "Evil\x1b[31m\x07 <b>Server</b>\r\n" + QByteArray(200, 'H')},
                       {"maptitle", QByteArray("\x01\x02\x7f\x85Title\ttab")},
                       {"mapname", "../../etc/passwd"},
                       {"numplayers", "99999999999"},
                       {"maxplayers", "-5"}});
            while (bytes.size() < 60 * 1024)
                bytes += pairs({{"k", QByteArray("\x00\x1f\x9b\xff", 4).repeated(50)}});
            send(m_socket, bytes.left(60 * 1024));
            break;
        }
        case Reply::Flood:
            for (int n = 0; n < 100 && !m_stop; ++n)
                send(m_socket, pairs({{"x", QByteArray(1020, 'f')}}));
            break;
        case Reply::Slow:
            if (pause(kSlowDelay))
                send(m_socket, onePacket(id));
            break;
        case Reply::Silent:
            break;
        case Reply::Impostor:
            send(m_impostor, onePacket(id));
            break;
        case Reply::WithPlayers:
            for (const QByteArray &packet : withPlayers(id))
                send(m_socket, packet);
            break;
        case Reply::OwnPort:
        case Reply::TabbedName:
        case Reply::NoHostPort: {
            const Reply reply = m_reply.load();
            if (!pause(std::chrono::milliseconds(m_delayMs.load())))
                break;
            send(m_socket, reply == Reply::NoHostPort   ? noHostPortPacket(id)
                           : reply == Reply::TabbedName ? ownPortPacket(id, kTabbedName)
                                                        : ownPortPacket(id, kHostName));
            break;
        }
        }
    }
}

QByteArray StandInServer::ownPortPacket(int id, const QByteArray &hostName) const
{
    return pairs({{"hostname", hostName},
                  {"hostport", QByteArray::number(gamePort())},
                  {"mapname", kMapName},
                  {"gametype", "CTFGame"},
                  {"numplayers", "3"},
                  {"maxplayers", "16"},
                  {"queryid", QByteArray::number(id) + ".1"}}) +
           "\\final\\";
}

QByteArray StandInServer::noHostPortPacket(int id) const
{
    return pairs({{"hostname", kHostName},
                  {"mapname", kMapName},
                  {"gametype", "DeathMatchPlus"},
                  {"maxplayers", "8"},
                  {"queryid", QByteArray::number(id) + ".1"}}) +
           "\\final\\";
}

bool StandInServer::pause(std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    while (!m_stop && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !m_stop;
}

} // namespace vx::test
