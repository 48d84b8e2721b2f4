#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

class QObject;

namespace vx {

/// A watched program that failed within its first seconds, or a game that could not be started.
struct EarlyExit {
    QString program;
    int exitStatus = 0; ///< its exit status; 0 when a signal ended it
    int signal = 0;     ///< the signal that ended it; 0 when it exited
    /// The end of what it wrote to standard output and standard error, in the order written, a
    /// few KiB at most, as written (terminal escape sequences and all).
    QByteArray lastOutput;
    /// When it could not be started at all: why, which heads the message; empty when it started.
    /// (Braced, so that an EarlyExit made of the four fields above may leave it out.)
    QString notStarted{};
    /// With notStarted: what the user can do about it.
    QString advice{};

    /// What the user is told: the game did not start, how it ended, the last lines it wrote (as
    /// plain text: escape sequences and control characters left out). For a game that could not
    /// be started: why, the program, and the advice.
    QString message() const;
};

/// How a program fared that was started and then awaited for a short while.
struct BriefRun {
    enum class State { NotStarted, Ended, StillRunning };
    State state = State::NotStarted;
    int exitStatus = 0; ///< when it ended: its exit status, or -1 when a signal ended it
    QString error;      ///< when it could not be started: the operating system's reason
};

/// Starting programs and letting pending events run.
class Processes {
public:
    virtual ~Processes() = default;
    /// Runs the events that are waiting, then returns.
    virtual void processEvents() = 0;
    /// Runs events as they come until `duration` has passed, then returns.
    virtual void processEventsFor(std::chrono::microseconds duration) = 0;
    /// Starts a program with its arguments, detached, in a working folder; never through a shell.
    /// `environment` holds "NAME=value" entries set on top of this process's own environment.
    /// False with the operating system's reason when it could not be started.
    virtual bool startDetached(const QString &program, const QStringList &arguments,
                               const QString &workingFolder, const QStringList &environment,
                               QString *error) = 0;
    /// Starts a game as startDetached does and watches its first seconds: when it ends within
    /// them with a failure, the early-exit handler hears how, with the end of what it wrote to
    /// standard output and standard error. A game that runs on is left alone: nothing of its
    /// output is kept after those seconds and it outlives this program.
    virtual bool startWatched(const QString &program, const QStringList &arguments,
                              const QString &workingFolder, const QStringList &environment,
                              QString *error) = 0;

    /// Starts a program as startDetached does, then waits up to `patience` for it to end while
    /// events run: whether it ended and how, or that it runs on (it is then left alone).
    virtual BriefRun startAndAwait(const QString &program, const QStringList &arguments,
                                   const QString &workingFolder, std::chrono::milliseconds patience) = 0;

    /// Who hears of a watched game that failed at once, or of one that could not be started;
    /// called from the event loop.
    void setEarlyExitHandler(std::function<void(const EarlyExit &)> handler)
    {
        m_onEarlyExit = std::move(handler);
    }

    /// Tells the early-exit handler, at once, of a game that could not be started at all: `why`
    /// heads the message, `advice` follows the program. False when no one listens.
    bool reportNotStarted(const QString &program, const QString &why, const QString &advice) const
    {
        if (!m_onEarlyExit)
            return false;
        EarlyExit exit;
        exit.program = program;
        exit.notStarted = why;
        exit.advice = advice;
        m_onEarlyExit(exit);
        return true;
    }

protected:
    void reportEarlyExit(const EarlyExit &exit) const
    {
        if (m_onEarlyExit)
            m_onEarlyExit(exit);
    }

private:
    std::function<void(const EarlyExit &)> m_onEarlyExit;
};

class QtProcesses final : public Processes {
public:
    /// How long a watched start is watched.
    static constexpr std::chrono::milliseconds kWatchTime{5000};
    /// How much of a watched game's output is kept.
    static constexpr qsizetype kKeptOutput = 8 * 1024;

    explicit QtProcesses(std::chrono::milliseconds watchTime = kWatchTime);
    /// Games still watched keep their output open: a small drainer takes it over.
    ~QtProcesses() override;

    void processEvents() override;
    void processEventsFor(std::chrono::microseconds duration) override;
    bool startDetached(const QString &program, const QStringList &arguments, const QString &workingFolder,
                       const QStringList &environment, QString *error) override;
    bool startWatched(const QString &program, const QStringList &arguments, const QString &workingFolder,
                      const QStringList &environment, QString *error) override;
    BriefRun startAndAwait(const QString &program, const QStringList &arguments, const QString &workingFolder,
                           std::chrono::milliseconds patience) override;

private:
    class Watch;
    friend class Watch;

    std::chrono::milliseconds m_watchTime;
    std::unique_ptr<QObject> m_children; ///< the watches and the reapers of our children
};

/// What tells a running process apart from any later one given the same number: "PID:START"
/// (its start in clock ticks since boot); empty when no process has that number. 0 for this one.
QString processIdentity(qint64 pid = 0);

} // namespace vx
