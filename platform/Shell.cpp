#include "Shell.h"

#include "CommandLine.h"
#include "Paths.h"
#include "Processes.h"
#include "RuntimeError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace vx {

bool isWindowsProgram(const QString &path)
{
    for (const char *suffix : {".exe", ".com", ".bat"}) {
        if (path.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool isNativeProgram(const QString &localPath)
{
    const QFileInfo info(localPath);
    if (!info.isFile() || !info.isExecutable())
        return false;
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4);
    return head == QByteArrayLiteral("\x7f" "ELF") || head.startsWith("#!");
}

int DesktopShell::execute(const QString &verb, const QString &file, const QString &parameters,
                          const QString &folder, int)
{
    if (verb.isEmpty())
        return startProgram(file, parameters, folder);
    return shellresult::kNoAssociation;
}

int DesktopShell::startProgram(const QString &file, const QString &parameters, const QString &folder)
{
    const MappedPath program = mapPath(file);
    if (program.status == MappedPath::Status::Empty)
        return shellresult::kFileNotFound;
    if (!program.ok())
        return shellresult::kPathNotFound;
    const QFileInfo info(program.path);
    if (!info.exists())
        return info.dir().exists() ? shellresult::kFileNotFound : shellresult::kPathNotFound;
    if (info.isDir())
        return shellresult::kNoAssociation;

    QString workingFolder = QDir::currentPath();
    if (!folder.isEmpty()) {
        const MappedPath mapped = mapPath(folder);
        if (!mapped.ok() || !QFileInfo(mapped.path).isDir())
            return shellresult::kPathNotFound;
        workingFolder = mapped.path;
    }

    QString executable = program.path;
    QStringList arguments = splitCommandLine(parameters);
    if (isWindowsProgram(program.path)) {
        executable = QStandardPaths::findExecutable(QStringLiteral("wine"));
        if (executable.isEmpty())
            return shellresult::kNoAssociation;
        arguments.prepend(program.path);
    } else if (!isNativeProgram(program.path)) {
        return shellresult::kNoAssociation;
    }
    if (!m_processes.startDetached(executable, arguments, workingFolder, nullptr))
        return shellresult::kAccessDenied;
    return shellresult::kSuccess;
}

void startProgram(Processes &processes, const QString &program, const QString &parameters)
{
    const MappedPath mapped = mapPath(program);
    if (!mapped.ok() || !QFileInfo(mapped.path).isFile())
        throw RuntimeError(Err::FileNotFound, program);
    QString reason;
    if (!processes.startDetached(mapped.path, splitCommandLine(parameters), QDir::currentPath(), &reason)) {
        if (isWindowsProgram(program) && QStandardPaths::findExecutable(QStringLiteral("wine")).isEmpty())
            reason = QStringLiteral("a Windows program needs Wine, which is not installed");
        throw RuntimeError(Err::FileNotFound, program, reason);
    }
}

} // namespace vx
