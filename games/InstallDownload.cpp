#include "InstallDownload.h"

#include "ByteSource.h"
#include "Files.h"
#include "GameFolders.h"
#include "MapPackage.h"
#include "PositionedFile.h"

#include <QFileInfo>
#include <QSet>

namespace vx {

namespace {

/// A map larger than this is not read whole for its imports; nothing that large is a map.
constexpr qint64 kMaxImportReadBytes = qint64(256) << 20;

bool isMapName(const QString &name)
{
    return packageExtension(name) == QLatin1String("unr");
}

QString fileNameOf(const QString &path)
{
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(slash + 1);
}

QString folderOf(const QString &path)
{
    return path.first(std::max<qsizetype>(path.lastIndexOf(QLatin1Char('/')), 1));
}

QStringList readImports(DownloadReader &reader, int index, const QString &name)
{
    QByteArray bytes;
    const bool read = reader.extract(index, [&bytes](QByteArrayView piece) {
        if (bytes.size() + piece.size() > kMaxImportReadBytes)
            return false;
        bytes.append(piece);
        return true;
    });
    if (!read)
        return {};
    MemorySource source(std::move(bytes));
    return readPackageNeeds(source, packageBaseName(fileNameOf(name))).value_or(QStringList());
}

DownloadInstall refusedWhole(const QString &file, const QString &reason, std::optional<Game> game)
{
    DownloadInstall install;
    install.file = file;
    install.game = game;
    install.result.ok = false;
    install.result.lines.append({InstallLine::Kind::Refused, file, reason});
    return install;
}

// The first folder of the game that cannot take new files, with why; empty when all can.
QString unwritableFolder(const QList<InstallDecision> &decisions)
{
    QSet<QString> seen;
    for (const InstallDecision &decision : decisions) {
        if (decision.action != InstallDecision::Action::Install)
            continue;
        const QString folder = folderOf(decision.destination);
        if (seen.contains(folder))
            continue;
        seen.insert(folder);
        QString reason;
        if (!canAddFilesTo(folder, &reason))
            return reason;
    }
    return {};
}

void readAddedMaps(DownloadInstall &install, const GameFolders &folders)
{
    QSet<QString> added;
    for (const InstallLine &line : std::as_const(install.result.lines)) {
        if (line.kind == InstallLine::Kind::Added || line.kind == InstallLine::Kind::Same)
            added.insert(packageBaseName(fileNameOf(line.path)).toString().toLower());
    }
    for (const InstallLine &line : std::as_const(install.result.lines)) {
        if (line.kind != InstallLine::Kind::Added || !isMapName(line.path))
            continue;
        AddedMap map;
        map.path = line.path;
        PositionedFile file;
        if (file.open(line.path)) {
            MapReadParts parts;
            parts.screenshot = false;
            parts.needs = true;
            if (const std::optional<MapSummary> summary =
                    readMapSummary(file, nullptr, parts, packageBaseName(fileNameOf(line.path)))) {
                map.title = summary->title.value_or(QString());
                for (const QString &need : summary->needs) {
                    if (!added.contains(need.toLower()) && !folders.isPresent(need))
                        map.missing.append(need);
                }
            }
        }
        install.maps.append(map);
    }
}

QStringList namesOf(const QList<InstallLine> &lines, InstallLine::Kind kind, bool withReason)
{
    QStringList names;
    for (const InstallLine &line : lines) {
        if (line.kind != kind)
            continue;
        const QString name = kind == InstallLine::Kind::Refused ? line.path : fileNameOf(line.path);
        names.append(withReason && !line.reason.isEmpty() ? name + QStringLiteral(" (") + line.reason +
                                                                QLatin1Char(')')
                                                          : name);
    }
    return names;
}

void addList(QStringList &text, const QString &heading, const QStringList &names)
{
    if (names.isEmpty())
        return;
    text.append(heading);
    for (const QString &name : names)
        text.append(QStringLiteral("    ") + name);
}

QString summaryOf(const DownloadInstall &install)
{
    QStringList text;
    const QString download = fileNameOf(install.file);
    const QList<InstallLine> &lines = install.result.lines;
    if (!install.result.ok && !install.result.failure.isEmpty()) {
        text.append(download + QStringLiteral(": nothing was installed, ") + install.result.failure +
                    QLatin1Char('.'));
        addList(text, QStringLiteral("Taken out again:"), namesOf(lines, InstallLine::Kind::Undone, false));
        return text.join(QLatin1Char('\n'));
    }
    if (lines.size() == 1 && lines.constFirst().kind == InstallLine::Kind::Refused &&
        lines.constFirst().path == install.file) {
        return download + QStringLiteral(" was not installed: ") + lines.constFirst().reason + QLatin1Char('.');
    }
    text.append(install.game ? download + QStringLiteral(" into ") + gameName(*install.game) +
                                   QLatin1Char(':')
                             : download + QLatin1Char(':'));
    QStringList maps;
    for (const AddedMap &map : install.maps) {
        const QString name = fileNameOf(map.path);
        maps.append(map.title.isEmpty() ? name : name + QStringLiteral(" \u2013 ") + map.title);
    }
    addList(text, QStringLiteral("Maps added:"), maps);
    QStringList packages;
    QStringList others;
    for (const InstallLine &line : lines) {
        if (line.kind != InstallLine::Kind::Added || isMapName(line.path))
            continue;
        const QString name = fileNameOf(line.path);
        const QString extension = packageExtension(name);
        if (!stockPackageFolder(extension).isEmpty() && extension != QLatin1String("int"))
            packages.append(name);
        else
            others.append(name);
    }
    addList(text, QStringLiteral("Packages added:"), packages);
    addList(text, QStringLiteral("Other files added:"), others);
    addList(text, QStringLiteral("Already there:"), namesOf(lines, InstallLine::Kind::Same, false));
    addList(text, QStringLiteral("Kept as they were, the download's differ:"),
            namesOf(lines, InstallLine::Kind::Kept, false));
    addList(text, QStringLiteral("Not installed:"), namesOf(lines, InstallLine::Kind::Refused, true));
    if (maps.isEmpty() && packages.isEmpty() && others.isEmpty())
        text.append(QStringLiteral("Nothing new was added."));
    QStringList lacking;
    for (const AddedMap &map : install.maps) {
        if (!map.missing.isEmpty())
            lacking.append(fileNameOf(map.path) + QStringLiteral(" still needs ") +
                           map.missing.join(QStringLiteral(", ")));
    }
    if (!install.maps.isEmpty() && lacking.isEmpty())
        text.append(install.maps.size() == 1 ? QStringLiteral("The map has every package it needs.")
                                             : QStringLiteral("Every map added has every package it needs."));
    addList(text, QStringLiteral("Missing packages:"), lacking);
    return text.join(QLatin1Char('\n'));
}

} // namespace

OpenedDownload openDownload(const QString &file, bool withImports, const DownloadLimits &limits)
{
    OpenedDownload download;
    download.file = file;
    download.name = fileNameOf(file);
    QString error;
    download.reader = DownloadReader::open(file, &error, limits);
    if (!download.reader) {
        download.refusal = error.isEmpty() ? QStringLiteral("it cannot be read") : error;
        return download;
    }
    if (const std::optional<FileStamp> stamp = regularFileStamp(file))
        download.fileSize = stamp->size;
    download.entries = toInstallEntries(download.reader->entries());
    if (!withImports)
        return download;
    for (int i = 0; i < download.entries.size(); ++i) {
        InstallEntry &entry = download.entries[i];
        if (entry.kind == InstallEntry::Kind::File && isMapName(entry.name) && entry.size <= kMaxImportReadBytes) {
            entry.imports = readImports(*download.reader, i, entry.name);
            // A .uz tells its size only once decoded.
            entry.size = download.reader->entries().at(i).size;
        }
    }
    return download;
}

bool DownloadInstall::allAddedOrSame() const
{
    if (!result.ok)
        return false;
    for (const InstallLine &line : result.lines) {
        if (line.kind != InstallLine::Kind::Added && line.kind != InstallLine::Kind::Same)
            return false;
    }
    return true;
}

qint64 bytesToInstall(const OpenedDownload &download)
{
    qint64 total = 0;
    for (const InstallEntry &entry : download.entries) {
        if (entry.kind == InstallEntry::Kind::File)
            total += entry.size >= 0 ? entry.size : download.fileSize;
    }
    return total;
}

DownloadInstall installOpenedDownload(OpenedDownload &download, const GameFolders &folders,
                                      const InstallControl &control)
{
    const Game game = folders.game();
    if (download.refused())
        return refusedWhole(download.file, download.refusal, {});
    if (folders.root().isEmpty())
        return refusedWhole(download.file, QStringLiteral("no folder of ") + gameName(game) + QStringLiteral(" is known"),
                            game);
    InstallLimits limits;
    limits.archiveSize = download.fileSize;
    limits.freeBytes = freeBytesAt(folders.root());
    const InstallPlan plan = planInstall(download.name, download.entries, folders, game, limits);
    if (plan.refused())
        return refusedWhole(download.file, plan.refusal, game);
    if (const QString unwritable = unwritableFolder(plan.decisions); !unwritable.isEmpty())
        return refusedWhole(download.file, QStringLiteral("the game's folders cannot be written: ") + unwritable,
                            game);

    QList<InstallItem> items;
    items.reserve(plan.decisions.size());
    DownloadReader *reader = &*download.reader;
    std::atomic<qint64> *done = control.bytesDone;
    for (int i = 0; i < plan.decisions.size(); ++i) {
        InstallByteSource bytes;
        if (plan.decisions[i].action == InstallDecision::Action::Install) {
            bytes = [reader, i, done](const InstallSink &sink, QString *error) {
                return reader->extract(
                    i,
                    [&sink, done](QByteArrayView piece) {
                        if (done)
                            done->fetch_add(piece.size(), std::memory_order_relaxed);
                        return sink(piece);
                    },
                    error);
            };
        }
        items.append({plan.decisions[i], std::move(bytes)});
    }
    InstallOptions options;
    options.gameRoot = folders.root();
    options.cancel = control.cancel;
    options.recordFolder = control.recordFolder;

    DownloadInstall install;
    install.file = download.file;
    install.game = game;
    install.result = installDownload(download.name, items, options);
    if (install.result.ok)
        readAddedMaps(install, folders);
    return install;
}

QString installSummary(const QList<DownloadInstall> &installs)
{
    QStringList parts;
    for (const DownloadInstall &install : installs)
        parts.append(summaryOf(install));
    return parts.join(QStringLiteral("\n\n"));
}

QString uninstallSummary(const InstallResult &result)
{
    QStringList text;
    const QStringList removed = namesOf(result.lines, InstallLine::Kind::Removed, false);
    text.append(removed.isEmpty() ? QStringLiteral("No file was taken out.")
                                  : QStringLiteral("Taken out again: %1 file(s).").arg(removed.size()));
    addList(text, QStringLiteral("Kept, changed since the install:"), namesOf(result.lines, InstallLine::Kind::Kept, false));
    if (!result.ok && !result.failure.isEmpty() && result.lines.isEmpty())
        text.append(result.failure + QLatin1Char('.'));
    return text.join(QLatin1Char('\n'));
}

} // namespace vx
