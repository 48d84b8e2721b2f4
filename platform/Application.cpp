#include "Application.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

namespace {
const QByteArray kShowRequest = QByteArrayLiteral("show\n");
constexpr int kNotifyTimeoutMs = 500;
} // namespace

QString userRuntimeFolder()
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder;
}

SingleInstance::SingleInstance(QString runtimeFolder, QObject *parent)
    : QObject(parent), m_folder(std::move(runtimeFolder))
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QString SingleInstance::lockPath() const
{
    return m_folder + QStringLiteral("/vantorix-pro.lock");
}

QString SingleInstance::socketPath() const
{
    return m_folder + QStringLiteral("/vantorix-pro.socket");
}

bool SingleInstance::acquire()
{
    if (m_lockFd >= 0)
        return true;
    QDir().mkpath(m_folder);
    const QByteArray path = QFile::encodeName(lockPath());
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_failure =
            QStringLiteral("cannot open the single-instance lock %1: %2").arg(lockPath(), qt_error_string());
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid()) {
        m_failure = QStringLiteral("the single-instance lock %1 belongs to another user; "
                                   "the runtime folder %2 must be yours alone")
                        .arg(lockPath(), m_folder);
        ::close(fd);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_failure.clear();
    m_lockFd = fd;
    // The lock is ours, so a socket left by a killed instance is stale.
    QLocalServer::removeServer(socketPath());
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = m_server->nextPendingConnection()) {
            QObject::connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (peer->readAll().startsWith(kShowRequest.left(4)))
                    Q_EMIT activationRequested();
                peer->disconnectFromServer();
            });
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        }
    });
    m_server->listen(socketPath());
    return true;
}

bool SingleInstance::notifyHolder()
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(kNotifyTimeoutMs))
        return false;
    socket.write(kShowRequest);
    // Once written the request waits in the socket for the holder, whether or not we stay.
    return socket.waitForBytesWritten(kNotifyTimeoutMs);
}

QString QtApplication::executableFolder() const
{
    return QCoreApplication::applicationDirPath();
}

bool QtApplication::anotherInstanceRunning()
{
    if (m_instance.acquire())
        return false;
    m_instance.notifyHolder();
    return true;
}

} // namespace vx
