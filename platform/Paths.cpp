#include "Paths.h"

#include "FileNames.h"

#include <QDir>
#include <QFileInfo>

#include <dirent.h>
#include <sys/stat.h>

namespace vx {

namespace {

bool isSeparator(QChar c)
{
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
}

// The entry of `folder` whose name equals `name` exactly, else without regard to case. Names are
// looked up by their exact bytes (see FileNames.h).
std::optional<QString> findEntry(const QString &folder, const QString &name)
{
    struct stat info {};
    if (::stat(encodeFileName(folder + QLatin1Char('/') + name).constData(), &info) == 0)
        return name;
    DIR *dir = ::opendir(encodeFileName(folder).constData());
    if (!dir)
        return std::nullopt;
    std::optional<QString> found;
    while (const dirent *entry = ::readdir(dir)) {
        const QString entryName = decodeFileName(entry->d_name);
        if (entryName != QLatin1String(".") && entryName != QLatin1String("..") &&
            entryName.compare(name, Qt::CaseInsensitive) == 0 && (!found || entryName < *found))
            found = entryName; // the first in name order, as a sorted listing would give
    }
    ::closedir(dir);
    return found;
}

// The components of a path, split at "\\" and "/". (By hand: a name may hold bytes that are not
// text, which a regular expression would refuse to look at.)
QStringList splitAtSeparators(QStringView path)
{
    QStringList components;
    qsizetype from = 0;
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !isSeparator(path[i]))
            continue;
        if (i > from)
            components.append(path.sliced(from, i - from).toString());
        from = i + 1;
    }
    return components;
}

// Finds each component in turn, exactly or without regard to case; once one is missing, the rest
// are kept as written.
QString mapComponents(const QString &base, const QStringList &components, bool endsInSeparator)
{
    QString mapped = base;
    bool missing = false;
    for (const QString &component : components) {
        QString name = component;
        if (!missing && component != QLatin1String(".") && component != QLatin1String("..")) {
            if (const auto found = findEntry(mapped.isEmpty() ? QStringLiteral("/") : mapped, component))
                name = *found;
            else
                missing = true;
        }
        if (!mapped.endsWith(QLatin1Char('/')))
            mapped += QLatin1Char('/');
        mapped += name;
    }
    if (endsInSeparator && !mapped.endsWith(QLatin1Char('/')))
        mapped += QLatin1Char('/');
    return mapped.isEmpty() ? QStringLiteral("/") : mapped;
}

} // namespace

PathContext PathContext::fromEnvironment()
{
    PathContext context;
    context.winePrefix = qEnvironmentVariable("WINEPREFIX");
    if (context.winePrefix.isEmpty())
        context.winePrefix = QDir::homePath() + QStringLiteral("/.wine");
    context.currentFolder = QDir::currentPath();
    return context;
}

bool hasDriveLetter(const QString &path)
{
    return path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).isLetter() &&
           path.at(0).unicode() < 128;
}

MappedPath mapPath(const QString &path, const PathContext &context)
{
    MappedPath result;
    if (path.isEmpty())
        return result;

    QString base;
    qsizetype rest = 0;
    if (hasDriveLetter(path)) {
        const QString entry =
            context.winePrefix + QStringLiteral("/dosdevices/") + path.at(0).toLower() + QLatin1Char(':');
        const QFileInfo drive(entry);
        if (!drive.exists() && !drive.isSymLink()) {
            result.status = MappedPath::Status::NoSuchDrive;
            return result;
        }
        if (!drive.exists()) { // a link to a medium that is not there
            result.status = MappedPath::Status::DriveNotReady;
            return result;
        }
        base = entry;
        rest = 2;
    } else if (isSeparator(path.at(0))) {
        base = QString();
        rest = 0;
    } else {
        base = context.currentFolder;
    }

    result.path =
        mapComponents(base, splitAtSeparators(QStringView(path).mid(rest)), isSeparator(path.back()));
    // In a Linux path a backslash may be part of a name, as in a map called "DM\Q.unr": that
    // reading wins when it names something that is there.
    if (path.startsWith(QLatin1Char('/')) && path.contains(QLatin1Char('\\'))) {
        const QString asLinux =
            mapComponents(base, path.mid(rest).split(QLatin1Char('/'), Qt::SkipEmptyParts),
                          path.endsWith(QLatin1Char('/')));
        struct stat info {};
        if (::lstat(encodeFileName(asLinux).constData(), &info) == 0)
            result.path = asLinux;
    }
    result.status = MappedPath::Status::Ok;
    return result;
}

QString winePrefixOf(const QString &localPath)
{
    QString folder = QDir::cleanPath(QFileInfo(localPath).absolutePath());
    while (true) {
        if (QFileInfo(folder + QStringLiteral("/drive_c")).isDir() &&
            QFileInfo(folder + QStringLiteral("/dosdevices")).isDir() &&
            QFileInfo(folder + QStringLiteral("/system.reg")).isFile())
            return folder;
        const qsizetype cut = folder.lastIndexOf(QLatin1Char('/'));
        if (cut <= 0)
            return {};
        folder.truncate(cut);
    }
}

MappedPath mapPath(const QString &path)
{
    return mapPath(path, PathContext::fromEnvironment());
}

} // namespace vx
