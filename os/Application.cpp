#include "Application.h"

#include "FileNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vx {

namespace {
const QByteArray kShowRequest = QByteArrayLiteral("show\n");
const QByteArray kLibraryRequest = QByteArrayLiteral("library\n");
const QByteArray kServersRequest = QByteArrayLiteral("servers\n");
const QByteArray kJoinRequest = QByteArrayLiteral("join ");
const QByteArray kInstallRequest = QByteArrayLiteral("install ");
constexpr int kNotifyTimeoutMs = 500;
constexpr int kBacklog = 16;
/// The longest request heard: a join carries an address of at most kLongestAddress bytes, an
/// install a path of at most kLongestPath.
constexpr qsizetype kLongestAddress = 512;
constexpr qsizetype kLongestPath = 4096;
constexpr qsizetype kLongestRequest = kLongestPath + 16;

// What a caller said: nothing yet, one of its requests, or anything else (hanging up included),
// after which it has nothing more to say.
enum class Heard { Nothing, Show, Library, Servers, Join, Install, Other };

// A request is one line. It is looked at before it is taken, so that one cut in two by the
// system waits for its end; at the caller's deadline what came counts as it is.
Heard readRequest(int fd, QString *address, bool lastChance = false)
{
    char request[kLongestRequest];
    ssize_t got = ::recv(fd, request, sizeof request, MSG_PEEK);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return Heard::Nothing;
    if (got > 0 && !QByteArrayView(request, got).contains('\n') && got < qsizetype(sizeof request) &&
        !lastChance) {
        // More may come; a caller that has hung up has said all it will.
        pollfd hangUp{fd, POLLRDHUP, 0};
        if (::poll(&hangUp, 1, 0) != 1 || !(hangUp.revents & (POLLRDHUP | POLLHUP)))
            return Heard::Nothing;
    }
    got = ::recv(fd, request, sizeof request, 0);
    if (got <= 0)
        return Heard::Other;
    const QByteArrayView text(request, got);
    if (text.startsWith(kShowRequest.left(4)))
        return Heard::Show;
    if (text.startsWith(kLibraryRequest.left(7)))
        return Heard::Library;
    if (text.startsWith(kServersRequest.left(7)))
        return Heard::Servers;
    if (text.startsWith(kJoinRequest) && text.endsWith('\n')) {
        const QByteArrayView value = text.sliced(kJoinRequest.size()).chopped(1);
        const QString decoded = QString::fromUtf8(value);
        if (value.size() <= kLongestAddress &&
            std::none_of(decoded.begin(), decoded.end(), [](QChar c) { return c.category() == QChar::Other_Control; })) {
            *address = decoded;
            return Heard::Join;
        }
        return Heard::Show;
    }
    if (text.startsWith(kInstallRequest) && text.endsWith('\n')) {
        // A path keeps its bytes; only a whole, absolute one without control characters is taken.
        const QByteArrayView value = text.sliced(kInstallRequest.size()).chopped(1);
        const QString decoded = decodeFileName(value.toByteArray());
        if (value.size() <= kLongestPath && decoded.startsWith(QLatin1Char('/')) &&
            std::none_of(decoded.begin(), decoded.end(), [](QChar c) { return c.category() == QChar::Other_Control; })) {
            *address = decoded;
            return Heard::Install;
        }
        return Heard::Show;
    }
    return Heard::Other;
}

// The folder of this user's own for the lock and the socket when the session gives none. It is
// looked at through its own handle, never through a link, so what is checked is what is used.
QString privateRuntimeFolder(QString *failure)
{
    const auto fail = [failure](const QString &why) {
        if (failure)
            *failure = why;
        return QString();
    };
    QString cache = decodeFileName(qgetenv("XDG_CACHE_HOME"));
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    if (!QDir::isAbsolutePath(cache))
        return fail(QStringLiteral("no runtime folder: XDG_RUNTIME_DIR is not set and the home "
                                   "folder is not an absolute path"));
    const QString folder = QDir::cleanPath(cache + QStringLiteral("/VantorixPro/runtime"));
    const QByteArray path = encodeFileName(folder);
    QDir().mkpath(QFileInfo(folder).path());
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return fail(QStringLiteral("cannot make the runtime folder %1: %2").arg(folder, qt_error_string()));
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat there {};
        if (::lstat(path.constData(), &there) == 0 && S_ISLNK(there.st_mode))
            return fail(QStringLiteral("the runtime folder %1 is a link; it must be a folder of yours alone")
                            .arg(folder));
        if (::lstat(path.constData(), &there) == 0 && !S_ISDIR(there.st_mode))
            return fail(QStringLiteral("the runtime folder %1 is not a folder").arg(folder));
        return fail(
            QStringLiteral("cannot open the runtime folder %1: %2").arg(folder, qt_error_string(error)));
    }
    struct stat info {};
    QString why;
    if (::fstat(fd, &info) != 0)
        why = QStringLiteral("cannot look at the runtime folder %1: %2").arg(folder, qt_error_string());
    else if (info.st_uid != ::geteuid())
        why = QStringLiteral("the runtime folder %1 belongs to another user; it must be yours alone")
                  .arg(folder);
    else if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)
        why = QStringLiteral("cannot make the runtime folder %1 yours alone: %2")
                  .arg(folder, qt_error_string());
    ::close(fd);
    if (!why.isEmpty())
        return fail(why);
    return folder;
}

} // namespace

QString userRuntimeFolder(QString *failure)
{
    // The session's folder when it names one; a relative or missing one names none.
    const QString session = decodeFileName(qgetenv("XDG_RUNTIME_DIR"));
    if (!session.isEmpty() && QDir::isAbsolutePath(session)) {
        struct stat info {};
        if (::stat(encodeFileName(session).constData(), &info) == 0 && S_ISDIR(info.st_mode))
            return session;
    }
    return privateRuntimeFolder(failure);
}

SingleInstance::SingleInstance(QString runtimeFolder, QObject *parent)
    : QObject(parent), m_folder(std::move(runtimeFolder))
{
}

SingleInstance::~SingleInstance()
{
    m_listener.reset();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    qDeleteAll(findChildren<QSocketNotifier *>(Qt::FindDirectChildrenOnly));
    for (const Caller &caller : m_callers)
        ::close(caller.fd);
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
    if (m_folder.isEmpty() || !QDir::isAbsolutePath(m_folder)) {
        m_failure = QStringLiteral("no runtime folder for the single-instance lock: \"%1\" is not an "
                                   "absolute path")
                        .arg(m_folder);
        return false;
    }
    QDir().mkpath(m_folder);
    const QByteArray path = encodeFileName(lockPath());
    const auto notOurs = [this](const QString &what) {
        m_failure =
            QStringLiteral("the single-instance lock %1 %2; the runtime folder %3 must be yours alone")
                .arg(lockPath(), what, m_folder);
        return false;
    };
    // Never through a link, never waiting on a FIFO: in a folder shared by mistake another user
    // must not choose what is made or opened.
    const int fd =
        ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        struct stat there {};
        if (::lstat(path.constData(), &there) == 0 && S_ISLNK(there.st_mode))
            return notOurs(QStringLiteral("is a link"));
        if (::lstat(path.constData(), &there) == 0 && !S_ISREG(there.st_mode))
            return notOurs(QStringLiteral("is not a regular file"));
        m_failure = QStringLiteral("cannot open the single-instance lock %1: %2")
                        .arg(lockPath(), qt_error_string(error));
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return notOurs(QStringLiteral("is not a regular file"));
    }
    if (info.st_uid != ::geteuid()) {
        ::close(fd);
        return notOurs(QStringLiteral("belongs to another user"));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_failure.clear();
    m_lockFd = fd;
    listen();
    return true;
}

void SingleInstance::listen()
{
    const QByteArray path = encodeFileName(socketPath());
    sockaddr_un address{};
    if (path.size() >= qsizetype(sizeof address.sun_path))
        return; // a path too long to name a socket: later starts cannot call back, nothing more
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // The lock is ours, so a socket left by a killed instance is stale.
    ::unlink(path.constData());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    // The socket file takes the socket's mode when it is made: for this user alone.
    ::fchmod(fd, 0600);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(fd, kBacklog) != 0) {
        ::close(fd);
        return;
    }
    m_listenFd = fd;
    m_listener = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_listener.get(), &QSocketNotifier::activated, this, &SingleInstance::acceptCallers);
}

void SingleInstance::acceptCallers()
{
    for (;;) {
        const int peer = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (peer < 0)
            return;
        // A later start writes its request at once, so it is mostly there already.
        QString address;
        const Heard heard = readRequest(peer, &address);
        if (heard != Heard::Nothing) {
            ::close(peer);
            announce(int(heard), address);
            continue;
        }
        // A caller that keeps silent (a stuck process) makes room for the newest one, so that a
        // start always gets through.
        if (int(m_callers.size()) >= kMaxCallers)
            hear(m_callers.front().fd, true);
        auto *notifier = new QSocketNotifier(peer, QSocketNotifier::Read, this);
        auto *deadline = new QTimer(this);
        deadline->setSingleShot(true);
        connect(notifier, &QSocketNotifier::activated, this, [this, peer] { hear(peer); });
        connect(deadline, &QTimer::timeout, this, [this, peer] { hear(peer, true); });
        deadline->start(kCallerDeadlineMs);
        m_callers.push_back({peer, notifier, deadline});
    }
}

void SingleInstance::hear(int fd, bool lastChance)
{
    // What a caller let go has said by then still counts.
    QString address;
    const Heard heard = readRequest(fd, &address, lastChance);
    if (heard == Heard::Nothing && !lastChance)
        return;
    drop(fd); // before the signal, whose slots may run events of their own
    announce(int(heard), address);
}

void SingleInstance::announce(int heard, const QString &address)
{
    switch (Heard(heard)) {
    case Heard::Show:
        Q_EMIT activationRequested();
        break;
    case Heard::Library:
        Q_EMIT activationRequested();
        Q_EMIT libraryRequested();
        break;
    case Heard::Servers:
        Q_EMIT activationRequested();
        Q_EMIT serversRequested();
        break;
    case Heard::Join:
        Q_EMIT activationRequested();
        Q_EMIT joinRequested(address);
        break;
    case Heard::Install:
        Q_EMIT activationRequested();
        Q_EMIT installRequested(address);
        break;
    default:
        break;
    }
}

void SingleInstance::drop(int fd)
{
    const auto caller =
        std::find_if(m_callers.begin(), m_callers.end(), [fd](const Caller &c) { return c.fd == fd; });
    if (caller == m_callers.end())
        return;
    caller->notifier->setEnabled(false);
    caller->notifier->deleteLater();
    caller->deadline->stop();
    caller->deadline->deleteLater();
    ::close(fd);
    m_callers.erase(caller);
}

bool SingleInstance::notifyHolder(bool library)
{
    return notifyHolder(library ? InstanceRequest{InstanceRequest::Library, {}, {}} : InstanceRequest{});
}

bool SingleInstance::notifyHolder(const InstanceRequest &wanted)
{
    QByteArray request;
    switch (wanted.kind) {
    case InstanceRequest::Show:
        request = kShowRequest;
        break;
    case InstanceRequest::Library:
        request = kLibraryRequest;
        break;
    case InstanceRequest::Servers:
        request = kServersRequest;
        break;
    case InstanceRequest::Join:
        request = kJoinRequest + wanted.address.toUtf8().left(kLongestAddress) + '\n';
        break;
    case InstanceRequest::Install:
        // Cut short, a path would name another file: one too long is not sent at all.
        request = encodeFileName(wanted.file);
        if (request.size() > kLongestPath || request.contains('\n'))
            return false;
        request = kInstallRequest + request + '\n';
        break;
    }
    const QByteArray path = encodeFileName(socketPath());
    sockaddr_un address{};
    if (path.size() >= qsizetype(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    QElapsedTimer waited;
    waited.start();
    const auto waitFor = [&](short events) {
        pollfd one{fd, events, 0};
        const qint64 left = kNotifyTimeoutMs - waited.elapsed();
        return left > 0 && ::poll(&one, 1, int(left)) == 1 && (one.revents & events);
    };
    bool sent = false;
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
            break;
        // A full queue of callers: the holder is busy, so try again within the time allowed.
        if (errno != EAGAIN && errno != EINTR) {
            ::close(fd);
            return false;
        }
        if (waited.elapsed() >= kNotifyTimeoutMs) {
            ::close(fd);
            return false;
        }
        ::usleep(10000);
    }
    // Once written the request waits in the socket for the holder, whether or not we stay.
    qsizetype written = 0;
    while (written < request.size()) {
        const ssize_t n =
            ::send(fd, request.constData() + written, size_t(request.size() - written), MSG_NOSIGNAL);
        if (n > 0) {
            written += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!waitFor(POLLOUT))
                break;
        } else {
            break;
        }
    }
    sent = written == request.size();
    ::close(fd);
    return sent;
}

QString QtApplication::executableFolder() const
{
    return QCoreApplication::applicationDirPath();
}

bool QtApplication::anotherInstanceRunning()
{
    if (m_instance.acquire())
        return false;
    for (const InstanceRequest &request : std::as_const(m_requests))
        m_instance.notifyHolder(request);
    return true;
}

} // namespace vx
