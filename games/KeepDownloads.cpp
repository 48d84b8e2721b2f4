#include "KeepDownloads.h"

#include "FileNames.h"
#include "Files.h"
#include "MapPackage.h"
#include "Paths.h"
#include "PositionedFile.h"

#include <QHash>
#include <QSet>

#include <utility>

namespace vx {

namespace {

class Keeper {
public:
    explicit Keeper(const GameFolders &folders) : m_folders(folders)
    {
        for (const CachedPackage &cached : folders.cache())
            m_byKey.insert(cached.guid.toUpper(), &cached);
    }

    void keepMap(const GameMap &map)
    {
        if (!map.downloaded)
            return;
        const CachedPackage *package = m_byKey.value(map.guid.toUpper());
        if (!package) {
            if (!m_done.contains(map.guid.toUpper()))
                skip(map.name, QStringLiteral("not in the download cache"));
            m_done.insert(map.guid.toUpper());
            return;
        }
        // Depth first, without recursion: a chain of needs is as long as the cache.
        QList<const CachedPackage *> pending{package};
        while (!pending.isEmpty()) {
            const CachedPackage *next = pending.takeLast();
            const QList<const CachedPackage *> more = keepOne(*next);
            for (auto it = more.crbegin(); it != more.crend(); ++it)
                pending.append(*it);
        }
    }

    QList<KeepLine> lines() const { return m_lines; }

private:
    void skip(const QString &name, const QString &reason)
    {
        m_lines.append({KeepLine::Outcome::Skipped, name, {}, reason});
    }

    // Keeps one cached file; gives the cached packages to keep after it.
    QList<const CachedPackage *> keepOne(const CachedPackage &package)
    {
        const QString key = package.guid.toUpper();
        if (m_done.contains(key))
            return {};
        m_done.insert(key);
        const QString &name = package.name;
        const QString extension = packageExtension(name);
        const bool isPackage = extension != QLatin1String("int");
        const QString own = packageBaseName(name).toString();
        if (!isPlainCacheName(name) ||
            (m_folders.keepFolder(name).isEmpty() && stockPackageFolder(extension).isEmpty())) {
            skip(name, QStringLiteral("no folder of the game takes it"));
            return {};
        }

        QStringList needs;
        if (isPackage) {
            PositionedFile file;
            if (!file.open(package.file)) {
                skip(name, file.error() == PositionedFile::Error::NotRegularFile
                               ? QStringLiteral("not a package")
                               : QStringLiteral("cannot be read: ") + file.errorString());
                return {};
            }
            QString error;
            const std::optional<QString> guid = readPackageGuid(file, &error);
            if (!guid) {
                skip(name,
                     error == QLatin1String("not a package") || error == QLatin1String("no package GUID")
                         ? error
                         : QStringLiteral("cannot be read: ") + error);
                return {};
            }
            if (guid->compare(package.guid, Qt::CaseInsensitive) != 0) {
                skip(name, QStringLiteral("its GUID differs from its cache key"));
                return {};
            }
            needs = readPackageNeeds(file, own).value_or(QStringList());
        }

        bool inGame = false;
        if (isPackage && m_folders.inFolders(own))
            inGame = compare(name, package.file, m_folders.folderFile(own));
        else
            inGame = copy(package);
        if (!inGame)
            return {};

        QList<const CachedPackage *> more;
        for (const QString &need : std::as_const(needs)) {
            if (m_folders.inFolders(need))
                continue;
            if (const CachedPackage *cached = m_folders.cachedPackage(need))
                more.append(cached);
        }
        if (extension == QLatin1String("u")) {
            if (const CachedPackage *text = m_folders.cachedFile(own + QStringLiteral(".int")))
                more.append(text);
        }
        return more;
    }

    // A file of the name is there already: the same bytes are kept as they are, others too.
    bool compare(const QString &name, const QString &cached, const QString &there)
    {
        if (sameFileContents(cached, there)) {
            m_lines.append({KeepLine::Outcome::Same, name, there, {}});
            return true;
        }
        skip(name, QStringLiteral("a different file is there"));
        return false;
    }

    bool copy(const CachedPackage &package)
    {
        const QString &name = package.name;
        QString folder = m_folders.keepFolder(name);
        if (folder.isEmpty()) {
            if (m_folders.root().isEmpty() || stockPackageFolder(packageExtension(name)).isEmpty()) {
                skip(name, QStringLiteral("no folder of the game takes it"));
                return false;
            }
            // The root's own folder for the kind, in whatever case it is there.
            const MappedPath mapped =
                mapPath(m_folders.root() + QLatin1Char('/') + stockPackageFolder(packageExtension(name)));
            folder = mapped.path;
            while (folder.endsWith(QLatin1Char('/')))
                folder.chop(1);
            if (!makeFolders(folder, 0777)) {
                skip(name, QStringLiteral("could not make the folder ") + folder);
                return false;
            }
        }
        // The name in any case, as the game would find it: in the folder as it was listed, as it
        // was written since, and on the disk now.
        QString there = m_folders.listedName(folder, name);
        if (there.isEmpty())
            there = m_written.value(folder).value(name.toCaseFolded());
        if (there.isEmpty() && fileStatus(folder + QLatin1Char('/') + name, false))
            there = name;
        if (!there.isEmpty())
            return compare(name, package.file, folder + QLatin1Char('/') + there);
        QString reason;
        switch (copyFileWithoutReplacing(package.file, folder, name, &reason)) {
        case CopyStatus::Copied:
            m_written[folder].insert(name.toCaseFolded(), name);
            m_lines.append({KeepLine::Outcome::Kept, name, folder + QLatin1Char('/') + name, {}});
            return true;
        case CopyStatus::NameTaken:
            return compare(name, package.file, folder + QLatin1Char('/') + name);
        case CopyStatus::Failed:
            break;
        }
        skip(name, QStringLiteral("could not write it: ") + reason);
        return false;
    }

    const GameFolders &m_folders;
    QList<KeepLine> m_lines;
    QHash<QString, const CachedPackage *> m_byKey; ///< by cache key, upper-case
    QSet<QString> m_done;                          ///< cache keys, upper-case
    QHash<QString, QHash<QString, QString>> m_written;
};

} // namespace

QString keepLineText(const KeepLine &line)
{
    switch (line.outcome) {
    case KeepLine::Outcome::Kept:
        return QStringLiteral("kept ") + line.name + QStringLiteral(" -> ") + line.path;
    case KeepLine::Outcome::Same:
        return QStringLiteral("same ") + line.name;
    case KeepLine::Outcome::Skipped:
        break;
    }
    return QStringLiteral("skipped ") + line.name + QStringLiteral(" (") + line.reason + QLatin1Char(')');
}

QList<KeepLine> keepDownloadedMaps(const GameFolders &folders, const QList<GameMap> &maps)
{
    Keeper keeper(folders);
    for (const GameMap &map : maps)
        keeper.keepMap(map);
    return keeper.lines();
}

QList<KeepLine> keepDownloadedMap(const GameFolders &folders, const GameMap &map)
{
    return keepDownloadedMaps(folders, {map});
}

} // namespace vx
