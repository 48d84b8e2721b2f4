#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <list>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace vx {

/// Facts about the running program.
class Application {
public:
    virtual ~Application() = default;
    /// The folder the executable lives in.
    virtual QString executableFolder() const = 0;
    /// True when another instance of the program runs for this user. That instance has then
    /// been asked to bring its window back.
    virtual bool anotherInstanceRunning() = 0;
};

/// What a later start asks the running instance for.
struct InstanceRequest {
    enum Kind { Show, Library, Servers, Join, Install };
    Kind kind = Show;
    QString address; ///< for Join: the "unreal://" link given, at most 512 bytes of it
    QString file;    ///< for Install: the absolute path of a file to install, at most 4096 bytes
};

/// One instance per user: a lock the kernel drops with its process, and a Unix socket, for
/// this user alone, on which later instances ask the first one to show its window.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString runtimeFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    /// Takes the lock. False when another process holds it, or when it cannot be had at all;
    /// failure() then says why.
    bool acquire();
    /// Why the lock cannot be had at all: the runtime folder is empty or relative, the lock's
    /// file cannot be opened, or it is a link, not a regular file or another user's (a runtime
    /// folder shared by mistake). Empty when it can be had.
    QString failure() const { return m_failure; }
    /// Asks the holder of the lock to show its window, and its map library too when `library`;
    /// waits a short while for it to hear.
    bool notifyHolder(bool library = false);
    /// Asks the holder for its window and what `request` names.
    bool notifyHolder(const InstanceRequest &request);

    QString lockPath() const;
    QString socketPath() const;

    /// How long a caller may take to say what it wants before it is dropped.
    static constexpr int kCallerDeadlineMs = 1500;
    /// How many callers are heard at once; a new one beyond that drops the oldest.
    static constexpr int kMaxCallers = 16;

Q_SIGNALS:
    void activationRequested();
    /// A later start asked for the map library (after activationRequested).
    void libraryRequested();
    /// A later start asked for the server list (after activationRequested).
    void serversRequested();
    /// A later start was given an "unreal://" link (after activationRequested).
    void joinRequested(const QString &address);
    /// A later start was given a file to install (after activationRequested), one signal a file.
    void installRequested(const QString &file);

private:
    struct Caller {
        int fd;
        QSocketNotifier *notifier; ///< a child of the instance, as is the deadline
        QTimer *deadline;
    };

    void listen();
    void acceptCallers();
    void hear(int fd, bool lastChance = false);
    void announce(int heard, const QString &address);
    void drop(int fd);

    QString m_folder;
    int m_lockFd = -1;
    QString m_failure;
    int m_listenFd = -1;
    std::unique_ptr<QSocketNotifier> m_listener;
    std::list<Caller> m_callers; ///< the callers not yet heard, oldest first
};

/// The folder for sockets and locks: $XDG_RUNTIME_DIR when it names an existing folder by an
/// absolute path, else a folder of this user's own, $XDG_CACHE_HOME/VantorixPro/runtime
/// (~/.cache when XDG_CACHE_HOME is unset or relative), made with mode 0700 when missing and
/// put back to 0700 when group or others may use it. Empty when that folder is a link, not a
/// folder, or another user's, or cannot be made; `failure` then says why.
QString userRuntimeFolder(QString *failure = nullptr);

class QtApplication final : public Application {
public:
    explicit QtApplication(SingleInstance &instance) : m_instance(instance) {}
    QString executableFolder() const override;
    bool anotherInstanceRunning() override;
    /// What a start that finds another instance asks it for: its window, or its map library too.
    void askForLibrary(bool library) { m_requests = {{library ? InstanceRequest::Library : InstanceRequest::Show, {}, {}}}; }
    /// The same, for any request.
    void askFor(const InstanceRequest &request) { m_requests = {request}; }
    /// The same, for several requests in turn (a file to install each).
    void askFor(const QList<InstanceRequest> &requests) { m_requests = requests; }

private:
    SingleInstance &m_instance;
    QList<InstanceRequest> m_requests{InstanceRequest{}};
};

} // namespace vx
