#pragma once

#include <QString>
#include <QStringList>

namespace vx {

/// Starting programs and letting pending events run.
class Processes {
public:
    virtual ~Processes() = default;
    /// Runs the events that are waiting, then returns.
    virtual void processEvents() = 0;
    /// Starts a program with its arguments, detached, in a working folder; never through a shell.
    /// `environment` holds "NAME=value" entries set on top of this process's own environment.
    /// False with the operating system's reason when it could not be started.
    virtual bool startDetached(const QString &program, const QStringList &arguments,
                               const QString &workingFolder, const QStringList &environment,
                               QString *error) = 0;
};

class QtProcesses final : public Processes {
public:
    void processEvents() override;
    bool startDetached(const QString &program, const QStringList &arguments, const QString &workingFolder,
                       const QStringList &environment, QString *error) override;
};

} // namespace vx
