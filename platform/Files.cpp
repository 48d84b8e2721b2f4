#include "Files.h"

#include "RuntimeError.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace vx {

namespace {

QString localPathOrRaise(const QString &path)
{
    const MappedPath mapped = mapPath(path);
    switch (mapped.status) {
    case MappedPath::Status::Ok:
        return mapped.path;
    case MappedPath::Status::DriveNotReady:
        throw RuntimeError(Err::DiskNotReady, path);
    case MappedPath::Status::NoSuchDrive:
        throw RuntimeError(Err::PathNotFound, path);
    case MappedPath::Status::Empty:
        break;
    }
    throw RuntimeError(Err::BadFileName, path);
}

bool wildcardMatch(QStringView name, QStringView pattern)
{
    // Iterative matcher with one backtrack point: linear in practice, no regex per name.
    qsizetype n = 0, p = 0, starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == QLatin1Char('?') || pattern[p].toCaseFolded() == name[n].toCaseFolded())) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

} // namespace

bool matchesWildcards(const QString &name, const QString &patterns)
{
    const auto parts = QStringView(patterns).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    return std::any_of(parts.begin(), parts.end(),
                       [&](QStringView pattern) { return wildcardMatch(name, pattern.trimmed()); });
}

QStringList listMatchingFiles(const QString &folder, const QString &patterns)
{
    const QString local = localPathOrRaise(folder);
    const QFileInfo info(local);
    if (!info.isDir())
        throw RuntimeError(Err::PathNotFound, folder);
    if (!info.isReadable() || !info.isExecutable())
        throw RuntimeError(Err::PathFileAccess, folder);
    QStringList names;
    QDirIterator it(local, QDir::Files | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        if (matchesWildcards(name, patterns))
            names.append(name);
    }
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

QString firstMatch(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QFileInfo info(localPathOrRaise(path));
    if (!info.isFile() || info.isHidden())
        return {};
    return info.fileName();
}

qint64 fileLength(const QString &path)
{
    const QFileInfo info(localPathOrRaise(path));
    if (!info.isFile())
        throw RuntimeError(Err::FileNotFound, path);
    return info.size();
}

QDateTime fileTimestamp(const QString &path)
{
    const QFileInfo info(localPathOrRaise(path));
    if (!info.isFile())
        throw RuntimeError(Err::FileNotFound, path);
    const QDateTime born = info.birthTime(); // statx, where the file system records it
    return born.isValid() ? born : info.lastModified();
}

QString desktopFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

void writeFileAtomically(const QString &localPath, const QByteArray &bytes)
{
    const QFileInfo info(localPath);
    if (!info.dir().exists())
        throw RuntimeError(Err::PathNotFound, localPath);
    QSaveFile file(localPath);
    if (!file.open(QIODevice::WriteOnly))
        throw RuntimeError(Err::PathFileAccess, localPath, file.errorString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw RuntimeError(Err::PathFileAccess, localPath, file.errorString());
}

} // namespace vx
