#include "Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace vx {

namespace {

bool isSeparator(QChar c)
{
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
}

// The entry of `folder` whose name equals `name` exactly, else without regard to case.
std::optional<QString> findEntry(const QString &folder, const QString &name)
{
    if (QFileInfo::exists(folder + QLatin1Char('/') + name))
        return name;
    const QStringList entries = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return entry;
    }
    return std::nullopt;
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

    QString mapped = base;
    bool missing = false; // once a component is missing, the rest are kept as written
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    const QStringList components = path.mid(rest).split(separators, Qt::SkipEmptyParts);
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
    if (isSeparator(path.back()) && !mapped.endsWith(QLatin1Char('/')))
        mapped += QLatin1Char('/');
    if (mapped.isEmpty())
        mapped = QStringLiteral("/");
    result.status = MappedPath::Status::Ok;
    result.path = mapped;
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
