#include "Processes.h"

#include <QCoreApplication>
#include <QProcess>

namespace vx {

void QtProcesses::processEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool QtProcesses::startDetached(const QString &program, const QStringList &arguments,
                                const QString &workingFolder, QString *error)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingFolder);
    process.setStandardInputFile(QProcess::nullDevice());
    if (process.startDetached())
        return true;
    if (error)
        *error = process.errorString();
    return false;
}

} // namespace vx
