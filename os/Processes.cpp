#include "Processes.h"

#include "FileNames.h"
#include "Files.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vx {

namespace {

constexpr int kShownLines = 12;
constexpr qsizetype kShownLineLength = 300;

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// An argument vector for exec, built from file-system encoded texts.
class Argv {
public:
    explicit Argv(const QList<QByteArray> &words) : m_words(words)
    {
        for (QByteArray &word : m_words)
            m_pointers.push_back(word.data());
        m_pointers.push_back(nullptr);
    }
    char *const *get() { return m_pointers.data(); }

private:
    QList<QByteArray> m_words;
    std::vector<char *> m_pointers;
};

// This process's environment with "NAME=value" entries set on top, for exec.
QList<QByteArray> environmentWith(const QStringList &overrides)
{
    QList<QByteArray> entries;
    QSet<QByteArray> names;
    for (const QString &entry : overrides) {
        const QByteArray bytes = encodeFileName(entry);
        const qsizetype equals = bytes.indexOf('=');
        if (equals <= 0)
            continue;
        names.insert(bytes.left(equals));
        entries.append(bytes);
    }
    for (char **variable = environ; *variable; ++variable) {
        const QByteArray entry(*variable);
        if (!names.contains(entry.left(entry.indexOf('='))))
            entries.append(entry);
    }
    return entries;
}

// What a child's standard descriptor is, when not one of ours.
constexpr int kNullDevice = -2;
constexpr int kInherit = -1;

// Starts a child in a session of its own, as a detached start does, with SIGPIPE back to its
// default and no descriptor of ours but the three it is given. Returns 0 or the errno.
// posix_spawn rather than QProcess: a watched game must outlive this program with its output
// still read for its first seconds, which a QProcess owned here cannot do.
int spawn(const QByteArray &path, Argv &argv, const QByteArray &folder, int input, int output, int error,
          pid_t *pid, Argv *environment = nullptr)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int targets[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
    const int sources[] = {input, output, error};
    for (int i = 0; i < 3; ++i) {
        if (sources[i] == kNullDevice)
            posix_spawn_file_actions_addopen(&actions, targets[i], "/dev/null", i == 0 ? O_RDONLY : O_WRONLY,
                                             0);
        else if (sources[i] >= 0)
            posix_spawn_file_actions_adddup2(&actions, sources[i], targets[i]);
    }
    if (!folder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &pipe);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const int result = ::posix_spawn(pid, path.constData(), &actions, &attributes, argv.get(),
                                     environment ? environment->get() : environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return result;
}

// Waits for a child of ours to end, without blocking the event loop, and reaps it.
class ChildExit final : public QObject {
public:
    ChildExit(pid_t pid, std::function<void(int status)> onExit, QObject *parent)
        : QObject(parent), m_pid(pid), m_onExit(std::move(onExit))
    {
        m_pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
        if (m_pidfd >= 0) {
            auto *notifier = new QSocketNotifier(m_pidfd, QSocketNotifier::Read, this);
            connect(notifier, &QSocketNotifier::activated, this, &ChildExit::check);
        } else {
            auto *poll = new QTimer(this); // a kernel without pidfds
            connect(poll, &QTimer::timeout, this, &ChildExit::check);
            poll->start(100);
        }
    }
    ~ChildExit() override { closeFd(m_pidfd); }

private:
    void check()
    {
        int status = 0;
        const pid_t ended = ::waitpid(m_pid, &status, WNOHANG);
        if (ended == 0 || (ended < 0 && errno == EINTR))
            return;
        for (QObject *watcher : children())
            watcher->blockSignals(true);
        deleteLater();
        if (ended == m_pid && m_onExit)
            std::exchange(m_onExit, {})(status);
    }

    pid_t m_pid;
    int m_pidfd = -1;
    std::function<void(int)> m_onExit;
};

// Reads and drops a child's output while we live, where no drainer could be started.
class Discard final : public QObject {
public:
    Discard(int fd, QObject *parent) : QObject(parent), m_fd(fd)
    {
        auto *notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, notifier] {
            char buffer[16384];
            ssize_t got;
            while ((got = ::read(m_fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
            }
            if (got == 0 || errno != EAGAIN) {
                notifier->setEnabled(false);
                deleteLater();
            }
        });
    }
    ~Discard() override { closeFd(m_fd); }

private:
    int m_fd;
};

// Gives the read end of a child's output to a detached `cat` that copies it to
// /dev/null until every writer has closed it, so that the child never writes into a pipe
// nobody reads (it would block when the pipe is full, and die of SIGPIPE once we are gone).
void handOver(int &fd, QObject *children)
{
    if (fd < 0)
        return;
    QString cat = QStandardPaths::findExecutable(QStringLiteral("cat"));
    if (cat.isEmpty())
        cat = QStringLiteral("/bin/cat");
    Argv argv({QByteArrayLiteral("cat")});
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK); // ours only waited for nothing
    pid_t pid = 0;
    if (spawn(encodeFileName(cat), argv, QByteArrayLiteral("/"), fd, kNullDevice, kNullDevice, &pid) == 0) {
        new ChildExit(pid, {}, children);
        closeFd(fd);
    } else {
        new Discard(std::exchange(fd, -1), children);
    }
}

// A program named without a folder is looked for on PATH, as a detached start does.
QString programPath(const QString &program)
{
    if (!program.contains(QLatin1Char('/')))
        return QStandardPaths::findExecutable(program);
    if (QFileInfo(program).isRelative())
        return QFileInfo(program).absoluteFilePath();
    return program;
}

bool isEscape(char16_t c)
{
    return c == 0x1b;
}

// What a terminal would show of a program's output, as plain text: escape sequences (CSI such as
// colours, OSC such as window titles, the string commands DCS, SOS, PM and APC, and the short ESC
// forms) and control characters go; a tab becomes a space and a carriage return a line break. A
// sequence left open ends at the line's end, so that a stray ESC cannot hide the rest.
QString plainText(QStringView text)
{
    enum class Skip { None, Csi, String };
    QString plain;
    plain.reserve(text.size());
    Skip skip = Skip::None;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\n') {
            skip = Skip::None;
            plain += QLatin1Char('\n');
            continue;
        }
        if (skip == Skip::Csi) {
            if (c >= 0x20 && c <= 0x3f)
                continue; // parameters and intermediates
            skip = Skip::None;
            if (c >= 0x40 && c <= 0x7e)
                continue; // the final byte
            // Anything else ends it unfinished and is read on its own.
        } else if (skip == Skip::String) {
            // Ended by BEL or the string terminator (ESC \ or its 8-bit form).
            if (c == 0x07 || c == 0x9c)
                skip = Skip::None;
            else if (isEscape(c) && i + 1 < text.size() && text[i + 1] == QLatin1Char('\\')) {
                skip = Skip::None;
                ++i;
            }
            continue;
        }
        if (isEscape(c) || (c >= 0x80 && c <= 0x9f)) {
            // The 8-bit controls stand for ESC and the character 0x40 below them.
            char16_t kind = c;
            if (isEscape(c)) {
                if (i + 1 >= text.size())
                    break;
                kind = text[i + 1].unicode();
                if (kind < 0x20 || kind > 0x7e)
                    continue; // a lone ESC
                ++i;
                kind = kind >= 0x40 && kind <= 0x5f ? char16_t(kind + 0x40) : kind;
            }
            if (kind == 0x9b) {
                skip = Skip::Csi;
            } else if (kind == 0x9d || kind == 0x90 || kind == 0x98 || kind == 0x9e || kind == 0x9f) {
                skip = Skip::String; // OSC, DCS, SOS, PM, APC
            } else if (kind >= 0x20 && kind <= 0x2f) {
                // ESC, intermediates, a final character: a character set, say.
                while (i + 1 < text.size() && text[i + 1].unicode() >= 0x20 && text[i + 1].unicode() <= 0x2f)
                    ++i;
                if (i + 1 < text.size() && text[i + 1].unicode() >= 0x30 && text[i + 1].unicode() <= 0x7e)
                    ++i;
            }
            // Any other ESC form is two characters long and is gone already; so is a C1 control.
            continue;
        }
        if (c == u'\t') {
            plain += QLatin1Char(' ');
        } else if (c == u'\r') {
            if (i + 1 >= text.size() || text[i + 1] != QLatin1Char('\n'))
                plain += QLatin1Char('\n');
        } else if (c >= 0x20 && c != 0x7f) {
            plain += text[i];
        }
    }
    return plain;
}

QStringList lastLines(const QByteArray &output)
{
    QStringList lines;
    const QStringList all = plainText(QString::fromUtf8(output)).split(QLatin1Char('\n'));
    for (auto line = all.crbegin(); line != all.crend() && lines.size() < kShownLines; ++line) {
        QString text = line->trimmed();
        if (text.isEmpty())
            continue;
        if (text.size() > kShownLineLength)
            text = text.left(kShownLineLength) + QStringLiteral("...");
        lines.prepend(text);
    }
    return lines;
}

} // namespace

QString EarlyExit::message() const
{
    if (!notStarted.isEmpty()) {
        QString text = notStarted + QStringLiteral("\n\n") + program;
        if (!advice.isEmpty())
            text += QLatin1Char('\n') + advice;
        return text;
    }
    QString text = QStringLiteral("The game did not start.\n\n");
    if (signal != 0)
        text += QStringLiteral("%1 was ended by signal %2 (%3) right after it started.")
                    .arg(program)
                    .arg(signal)
                    .arg(QString::fromLocal8Bit(::strsignal(signal)));
    else
        text += QStringLiteral("%1 ended right after it started, with exit status %2.")
                    .arg(program)
                    .arg(exitStatus);
    const QStringList lines = lastLines(lastOutput);
    if (lines.isEmpty())
        text += QStringLiteral("\n\nIt wrote nothing.");
    else
        text += QStringLiteral("\n\nThe last lines it wrote:\n\n") + lines.join(QLatin1Char('\n'));
    return text;
}

// One watched game during its first seconds: the end of its output is kept, and its
// exit within that time is reported when it was a failure.
class QtProcesses::Watch final : public QObject {
public:
    Watch(QtProcesses &owner, QString program, int output, std::chrono::milliseconds time)
        : QObject(owner.m_children.get()), m_owner(owner), m_program(std::move(program)), m_output(output)
    {
        m_notifier = new QSocketNotifier(m_output, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &Watch::readOutput);
        QTimer::singleShot(time, this, [this] { finish(); });
    }
    ~Watch() override { closeFd(m_output); }

    void ended(int status)
    {
        if (m_finished)
            return;
        readOutput();
        EarlyExit exit{m_program, 0, 0, m_tail};
        if (WIFSIGNALED(status))
            exit.signal = WTERMSIG(status);
        else if (WIFEXITED(status))
            exit.exitStatus = WEXITSTATUS(status);
        if (m_trimmed)
            exit.lastOutput.remove(0, exit.lastOutput.indexOf('\n') + 1); // a cut first line
        finish();
        if (exit.signal == 0 && exit.exitStatus == 0)
            return;
        QtProcesses *owner = &m_owner;
        QMetaObject::invokeMethod(
            m_owner.m_children.get(), [owner, exit] { owner->reportEarlyExit(exit); }, Qt::QueuedConnection);
    }

    // Stops watching: nothing more is kept, and the output goes to a drainer.
    void finish()
    {
        if (std::exchange(m_finished, true))
            return;
        m_notifier->setEnabled(false);
        m_tail.clear();
        handOver(m_output, m_owner.m_children.get());
        deleteLater();
    }

private:
    void readOutput()
    {
        if (m_output < 0)
            return;
        char buffer[16384];
        for (int round = 0; round < 16; ++round) {
            const ssize_t got = ::read(m_output, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return; // nothing more for now
            if (got == 0) {
                m_notifier->setEnabled(false);
                closeFd(m_output); // every writer has closed it
                return;
            }
            m_tail.append(buffer, got);
            if (m_tail.size() > kKeptOutput) {
                m_tail.remove(0, m_tail.size() - kKeptOutput);
                m_trimmed = true;
            }
        }
    }

    QtProcesses &m_owner;
    QString m_program;
    int m_output;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_tail;
    bool m_trimmed = false;
    bool m_finished = false;
};

QtProcesses::QtProcesses(std::chrono::milliseconds watchTime)
    : m_watchTime(watchTime), m_children(std::make_unique<QObject>())
{
}

QtProcesses::~QtProcesses()
{
    const QObjectList children = m_children->children();
    for (QObject *child : children) {
        if (auto *watch = dynamic_cast<Watch *>(child))
            watch->finish();
    }
}

void QtProcesses::processEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtProcesses::processEventsFor(std::chrono::microseconds duration)
{
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(
        std::chrono::duration_cast<std::chrono::milliseconds>(duration + std::chrono::microseconds(500)));
    loop.exec();
}

bool QtProcesses::startDetached(const QString &program, const QStringList &arguments,
                                const QString &workingFolder, const QStringList &environment, QString *error)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingFolder);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!environment.isEmpty()) {
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        for (const QString &entry : environment) {
            const qsizetype equals = entry.indexOf(QLatin1Char('='));
            if (equals > 0)
                variables.insert(entry.left(equals), entry.mid(equals + 1));
        }
        process.setProcessEnvironment(variables);
    }
    if (process.startDetached())
        return true;
    if (error)
        *error = process.errorString();
    return false;
}

bool QtProcesses::startWatched(const QString &program, const QStringList &arguments,
                               const QString &workingFolder, const QStringList &environment, QString *error)
{
    const QString path = programPath(program);
    if (path.isEmpty()) {
        if (error)
            *error = qt_error_string(ENOENT);
        return false;
    }
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        if (error)
            *error = qt_error_string(errno);
        return false;
    }
    // Only our end waits for nothing: the game's writes block as they would on a terminal.
    ::fcntl(pipe[0], F_SETFL, ::fcntl(pipe[0], F_GETFL) | O_NONBLOCK);
    QList<QByteArray> words{encodeFileName(program)};
    for (const QString &argument : arguments)
        words.append(encodeFileName(argument));
    Argv argv(words);
    Argv variables(environmentWith(environment));
    pid_t pid = 0;
    // Standard output and standard error share the pipe, so what is kept is in the order written:
    // native builds log to the one, Wine to the other.
    const int failed = spawn(encodeFileName(path), argv, encodeFileName(workingFolder), kNullDevice, pipe[1],
                             pipe[1], &pid, environment.isEmpty() ? nullptr : &variables);
    closeFd(pipe[1]);
    if (failed != 0) {
        closeFd(pipe[0]);
        if (error)
            *error = qt_error_string(failed);
        return false;
    }
    QPointer<Watch> watch = new Watch(*this, program, pipe[0], m_watchTime);
    new ChildExit(
        pid,
        [watch](int status) {
            if (watch)
                watch->ended(status);
        },
        m_children.get());
    return true;
}

BriefRun QtProcesses::startAndAwait(const QString &program, const QStringList &arguments,
                                    const QString &workingFolder, std::chrono::milliseconds patience)
{
    BriefRun run;
    const QString path = programPath(program);
    if (path.isEmpty()) {
        run.error = qt_error_string(ENOENT);
        return run;
    }
    QList<QByteArray> words{encodeFileName(program)};
    for (const QString &argument : arguments)
        words.append(encodeFileName(argument));
    Argv argv(words);
    pid_t pid = 0;
    if (const int failed = spawn(encodeFileName(path), argv, encodeFileName(workingFolder), kNullDevice,
                                 kInherit, kInherit, &pid)) {
        run.error = qt_error_string(failed);
        return run;
    }
    // The wait lets events run, as a slide does; whatever happens meanwhile, the child is reaped
    // when it ends.
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    run.state = BriefRun::State::StillRunning;
    new ChildExit(
        pid,
        [waiting, &run](int status) {
            if (!waiting)
                return;
            run.state = BriefRun::State::Ended;
            run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            waiting->quit();
        },
        m_children.get());
    QTimer::singleShot(patience, &loop, &QEventLoop::quit);
    loop.exec();
    return run;
}

QString processIdentity(qint64 pid)
{
    if (pid <= 0)
        pid = ::getpid();
    QByteArray stat;
    if (readSmallFile(QStringLiteral("/proc/%1/stat").arg(pid), 4096, &stat) != SmallFile::Read)
        return {};
    // The name in parentheses may hold anything; the fields after its last ')' are numbers, the
    // start time the 20th of them.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 20)
        return {};
    return QStringLiteral("%1:%2").arg(pid).arg(QString::fromLatin1(fields.at(19)));
}

} // namespace vx
