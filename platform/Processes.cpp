/*
 * Runs waiting Qt events and starts detached programs through QProcess.
 */
#include "Processes.h"

#include <QCoreApplication>
#include <QProcess>

namespace vx {

void QtProcesses::processEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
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
        // Setting an environment replaces the whole of it, so the entries are laid over a copy of
        // the current one.
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        for (const QString &entry : environment) {
            const qsizetype equals = entry.indexOf(QLatin1Char('='));
            // Only the first "=" splits: "A=b=c" sets A to "b=c". Entries with no "=" or with no
            // name before it are skipped.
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

} // namespace vx
