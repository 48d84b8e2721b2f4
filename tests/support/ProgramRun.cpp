#include "ProgramRun.h"

#include <QDir>
#include <QProcess>

namespace vx::test {

ProgramOutcome runProgramToEnd(const Sandbox &sandbox, const QStringList &arguments, const QString &display)
{
    QProcess process;
    QProcessEnvironment env = sandbox.environment();
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(sandbox.home());
    process.start(QStringLiteral(VXP_BINARY), arguments);
    ProgramOutcome result;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

bool emptyFolder(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty();
}

} // namespace vx::test
