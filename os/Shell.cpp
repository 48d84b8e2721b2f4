#include "Shell.h"

#include "CommandLine.h"
#include "FileNames.h"
#include "Files.h"
#include "Paths.h"
#include "Processes.h"
#include "RuntimeError.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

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
    const std::optional<FileStatus> status = fileStatus(localPath);
    if (!status || !status->isFile || !status->executable)
        return false;
    const std::optional<QByteArray> head = readFileHead(localPath, 4);
    return head && (*head == QByteArrayLiteral("\x7f"
                                               "ELF") ||
                    head->startsWith("#!"));
}

namespace {

// A program installed in a prefix of its own (as Lutris makes them) runs in that prefix; one in
// the default prefix runs as Wine would run it anyway.
QStringList wineEnvironment(const QString &localProgram)
{
    const QString prefix = winePrefixOf(localProgram);
    if (prefix.isEmpty())
        return {};
    const QString defaultPrefix = canonicalPath(PathContext::fromEnvironment().winePrefix);
    if (!defaultPrefix.isEmpty() && canonicalPath(prefix) == defaultPrefix)
        return {};
    return {QStringLiteral("WINEPREFIX=") + prefix};
}

} // namespace

int DesktopShell::execute(const QString &verb, const QString &file, const QString &parameters,
                          const QString &folder, int)
{
    if (verb.isEmpty())
        return startProgram(file, parameters, folder);
    if (verb == QLatin1String("open") && parameters.isEmpty())
        return openAddress(file);
    return shellresult::kNoAssociation;
}

int DesktopShell::startProgram(const QString &file, const QString &parameters, const QString &folder)
{
    const MappedPath program = mapPath(file);
    if (program.status == MappedPath::Status::Empty)
        return shellresult::kFileNotFound;
    if (!program.ok())
        return shellresult::kPathNotFound;
    const std::optional<FileStatus> status = fileStatus(program.path);
    if (!status) {
        const std::optional<FileStatus> parent =
            fileStatus(QDir::cleanPath(program.path + QStringLiteral("/..")));
        return parent && parent->isFolder ? shellresult::kFileNotFound : shellresult::kPathNotFound;
    }
    if (status->isFolder)
        return shellresult::kNoAssociation;

    QString workingFolder = QDir::currentPath();
    if (!folder.isEmpty()) {
        const MappedPath mapped = mapPath(folder);
        const std::optional<FileStatus> status = mapped.ok() ? fileStatus(mapped.path) : std::nullopt;
        if (!status || !status->isFolder)
            return shellresult::kPathNotFound;
        workingFolder = mapped.path;
    }

    QString executable = program.path;
    QStringList arguments = splitCommandLine(parameters);
    QStringList environment;
    if (isWindowsProgram(program.path)) {
        executable = wineFor(program.path);
        if (executable.isEmpty())
            return shellresult::kNoAssociation;
        arguments.prepend(program.path);
        environment = wineEnvironment(program.path);
    } else if (!isNativeProgram(program.path)) {
        return shellresult::kNoAssociation;
    }
    if (!m_processes.startWatched(executable, arguments, workingFolder, environment, nullptr))
        return shellresult::kAccessDenied;
    return shellresult::kSuccess;
}

QString DesktopShell::wineFor(const QString &localProgram) const
{
    if (m_wineChoice) {
        const QString chosen = m_wineChoice(localProgram);
        const std::optional<FileStatus> status =
            chosen.startsWith(QLatin1Char('/')) ? fileStatus(chosen) : std::nullopt;
        if (status && status->isFile && status->executable)
            return chosen;
    }
    return QStandardPaths::findExecutable(QStringLiteral("wine"));
}

QString addressScheme(const QString &address)
{
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"));
    const QRegularExpressionMatch match = scheme.match(address);
    return match.hasMatch() ? match.captured(1).toLower() : QString();
}

namespace {
// How long xdg-open is given to say whether it could open a web page.
constexpr std::chrono::milliseconds kOpenPatience{3000};
} // namespace

int DesktopShell::openAddress(const QString &address)
{
    const QString scheme = addressScheme(address);
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (scheme.isEmpty() || xdgMime.isEmpty() || xdgOpen.isEmpty())
        return shellresult::kNoAssociation;

    // A web page may open without a scheme handler, in $BROWSER or the system's browser, and a
    // file by the program the desktop has for its kind:
    // xdg-open decides, and says by its exit status whether it could. A browser it starts may
    // keep it running; that is success too.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
        scheme == QLatin1String("file")) {
        const BriefRun run = m_processes.startAndAwait(xdgOpen, {address}, QDir::homePath(), kOpenPatience);
        switch (run.state) {
        case BriefRun::State::NotStarted:
            return shellresult::kAccessDenied;
        case BriefRun::State::StillRunning:
            return shellresult::kSuccess;
        case BriefRun::State::Ended:
            break;
        }
        return run.exitStatus == 0 ? shellresult::kSuccess : shellresult::kNoAssociation;
    }

    // Ask first, so that an address nothing handles is refused here rather than by a dialog
    // that xdg-open might put up later.
    if (schemeHandler(scheme).isEmpty())
        return shellresult::kNoAssociation;
    if (!m_processes.startDetached(xdgOpen, {address}, QDir::homePath(), {}, nullptr))
        return shellresult::kAccessDenied;
    return shellresult::kSuccess;
}

QString DesktopShell::schemeHandler(const QString &scheme)
{
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (scheme.isEmpty() || xdgMime.isEmpty())
        return {};
    QProcess query;
    query.setStandardInputFile(QProcess::nullDevice());
    query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"),
                          QStringLiteral("x-scheme-handler/") + scheme});
    constexpr int kQueryTimeoutMs = 5000;
    if (!query.waitForFinished(kQueryTimeoutMs)) {
        query.kill();
        query.waitForFinished(1000);
        return {};
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return {};
    // One line of a desktop entry's name; anything longer is not an answer.
    const QByteArray answer = query.readAllStandardOutput().left(1024).trimmed();
    if (answer.contains('\n'))
        return {};
    return QString::fromUtf8(answer);
}

void openLocalFile(Shell &shell, const QString &localPath)
{
    // Percent-encoded from the name's own bytes, so a name that is not text reaches the opener.
    const QString address =
        QStringLiteral("file://") +
        QString::fromLatin1(QUrl::toPercentEncoding(encodeFileName(QDir(localPath).absolutePath()), "/"));
    constexpr int kShowNormal = 1;
    if (shell.execute(QStringLiteral("open"), address, QString(), QString(), kShowNormal) <= 32)
        throw RuntimeError(Err::CantPerform, localPath);
}

void startProgram(Processes &processes, const QString &program, const QString &parameters)
{
    const MappedPath mapped = mapPath(program);
    const std::optional<FileStatus> status = mapped.ok() ? fileStatus(mapped.path) : std::nullopt;
    if (!status || !status->isFile)
        throw RuntimeError(Err::FileNotFound, program);
    // The file is there: "File not found" would send the player looking for the wrong thing.
    if (isWindowsProgram(program) && QStandardPaths::findExecutable(QStringLiteral("wine")).isEmpty()) {
        const QString reason = QStringLiteral("a Windows program needs Wine, which is not installed");
        if (processes.reportNotStarted(
                program, QStringLiteral("Wine is needed to start a Windows build of the game."),
                QStringLiteral("(") + reason +
                    QStringLiteral(")\n\nInstall Wine with its 32-bit part from your system's packages: on "
                                   "Debian and Ubuntu, as root, dpkg --add-architecture i386, then "
                                   "apt-get update and apt-get install wine wine32. Or install the "
                                   "game's Linux build, which needs no Wine.")))
            return;
        throw RuntimeError(Err::FileNotFound, program, reason);
    }
    QString reason;
    if (!processes.startWatched(mapped.path, splitCommandLine(parameters), QDir::currentPath(), {}, &reason))
        throw RuntimeError(Err::FileNotFound, program, reason);
}

} // namespace vx
