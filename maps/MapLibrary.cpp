#include "MapLibrary.h"

#include "Files.h"
#include "MapIndex.h"
#include "MapPackage.h"
#include "Model.h"
#include "Modes.h"
#include "PositionedFile.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QLocale>
#include <QPointer>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace vx {

namespace {

// How long the reader gathers results before it hands them to the window: short enough that the
// rows fill in steadily, long enough that the window is not woken for every file.
constexpr qint64 kBatchNs = 40'000'000;

} // namespace

// Thousands of maps need the same few packages, often in the same order: one copy of each list,
// and of each name in the lists.
QStringList MapLibrary::sharedList(const QStringList &list)
{
    if (list.isEmpty())
        return {};
    const auto found = m_needLists.constFind(list);
    if (found != m_needLists.constEnd())
        return *found;
    QStringList copy = list;
    for (QString &name : copy) {
        const auto known = m_needNames.constFind(name);
        if (known != m_needNames.constEnd())
            name = *known;
        else
            m_needNames.insert(name);
    }
    m_needLists.insert(copy);
    return copy;
}

namespace {

QString withoutExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.left(dot) : fileName;
}

} // namespace

QString mapKind(Game game, QStringView fileName)
{
    // Made once: every row of a library shares its kind's text.
    struct Kind {
        Wildcards pattern;
        QString caption;
    };
    static const auto kindsOf = [](Game of) {
        std::vector<Kind> kinds;
        for (const Mode &mode : modesOf(of))
            kinds.push_back({Wildcards(mode.patternText()), mode.captionText()});
        return kinds;
    };
    static const std::vector<Kind> unreal = kindsOf(Game::Unreal), tournament = kindsOf(Game::Tournament);
    static const QString other = QStringLiteral("Other");
    for (const Kind &kind : game == Game::Unreal ? unreal : tournament) {
        if (kind.pattern.matches(fileName))
            return kind.caption;
    }
    return other;
}

LibraryMap::Status LibraryMap::status() const
{
    if (!known)
        return Status::Unknown;
    if (!readable)
        return Status::Unreadable;
    if (map.downloaded)
        return Status::Downloaded;
    return missing.isEmpty() ? Status::Playable : Status::Missing;
}

QString LibraryMap::statusText() const
{
    switch (status()) {
    case Status::Unknown:
        return {};
    case Status::Playable:
        return QStringLiteral("playable");
    case Status::Downloaded:
        return QStringLiteral("downloaded");
    case Status::Unreadable:
        return QStringLiteral("unreadable");
    case Status::Missing:
        break;
    }
    return missing.size() == 1 ? QStringLiteral("missing 1 package")
                               : QStringLiteral("missing %1 packages").arg(missing.size());
}

/// What the reader found in one file.
struct MapLibrary::Result {
    int row = 0;
    IndexedMap details;
};

/// The thread that reads the details, the rows asked for first, and keeps the index.
struct MapLibrary::Reader {
    explicit Reader(MapLibrary &owner, QString indexFile)
        : owner(&owner), indexFile(std::move(indexFile)), thread([this] { run(); })
    {
    }

    ~Reader()
    {
        {
            const std::lock_guard lock(mutex);
            stop = true;
        }
        wake.notify_all();
        thread.join();
    }

    /// A new set of files; whatever was asked before is dropped.
    void start(quint64 newGeneration, std::vector<std::pair<QString, QString>> newFiles)
    {
        {
            const std::lock_guard lock(mutex);
            generation = newGeneration;
            files = std::move(newFiles);
            taken.assign(files.size(), 0);
            cursor = 0;
            preferred.clear();
            left = files.size();
        }
        wake.notify_all();
    }

    void prefer(const QList<int> &rows)
    {
        const std::lock_guard lock(mutex);
        preferred.assign(rows.begin(), rows.end());
    }

    // What the index knew of each file, shown at once; each file is then looked at, and read
    // again only when it changed.
    void showIndexed(quint64 current, std::optional<MapIndex> &index, std::vector<char> &shown)
    {
        shown.clear();
        std::vector<QString> paths;
        {
            const std::lock_guard lock(mutex);
            if (generation != current)
                return;
            paths.reserve(files.size());
            for (const auto &[file, name] : files)
                paths.push_back(file);
        }
        shown.assign(paths.size(), 0);
        if (!index && !indexFile.isEmpty())
            index = MapIndex::load(indexFile);
        if (!index || index->count() == 0)
            return;
        std::vector<Result> batch;
        for (size_t row = 0; row < paths.size(); ++row) {
            if (std::optional<IndexedMap> known = index->findAny(paths[row])) {
                batch.push_back({int(row), std::move(*known)});
                shown[row] = 1;
            }
            if (row % 4096 == 4095) {
                const std::lock_guard lock(mutex);
                if (generation != current || stop)
                    return;
            }
        }
        send(current, batch);
    }

    void run()
    {
        std::optional<MapIndex> index; // read on the thread, when the first file needs it
        bool indexChanged = false;
        std::vector<Result> batch;
        std::vector<char> shown; // rows the index's entry was shown for
        QElapsedTimer sinceSent;
        sinceSent.start();
        quint64 batchGeneration = 0;
        quint64 shownGeneration = 0;
        for (;;) {
            int row = -1;
            bool last = false;
            bool needsShowing = false;
            QString file, ownName;
            quint64 current = 0;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return stop || left > 0; });
                if (stop)
                    break;
                current = generation;
                needsShowing = current != shownGeneration;
                for (size_t i = 0; !needsShowing && row < 0 && i < preferred.size(); ++i) {
                    const int wanted = preferred[i];
                    if (wanted >= 0 && size_t(wanted) < taken.size() && !taken[size_t(wanted)])
                        row = wanted;
                }
                while (!needsShowing && row < 0 && cursor < taken.size()) {
                    if (!taken[cursor])
                        row = int(cursor);
                    ++cursor;
                }
                if (!needsShowing) {
                    if (row < 0) {
                        left = 0;
                        continue;
                    }
                    taken[size_t(row)] = 1;
                    last = --left == 0;
                    file = files[size_t(row)].first;
                    ownName = files[size_t(row)].second;
                }
            }
            if (current != batchGeneration) {
                batch.clear(); // a reload overtook what was gathered
                batchGeneration = current;
            }
            if (needsShowing) {
                // The index's entries go first, outside the lock.
                showIndexed(current, index, shown);
                shownGeneration = current;
                continue;
            }
            if (!index && !indexFile.isEmpty())
                index = MapIndex::load(indexFile);
            Result result{row, {}};
            const bool wasShown = size_t(row) < shown.size() && shown[size_t(row)];
            const bool asIndexed = read(file, withoutExtension(ownName), index ? &*index : nullptr, wasShown,
                                        &indexChanged, result.details);
            if (!(asIndexed && wasShown))
                batch.push_back(std::move(result));
            if (last || sinceSent.nsecsElapsed() > kBatchNs) {
                send(batchGeneration, batch);
                sinceSent.restart();
            }
            if (last) {
                if (index && indexChanged)
                    index->save(indexFile);
                indexChanged = false;
                // Until the next reload, the details live in the rows alone.
                index.reset();
                shown = {};
                {
                    const std::lock_guard lock(mutex);
                    if (generation == current) {
                        files = {};
                        taken = {};
                    }
                }
                announceAllRead(batchGeneration);
            }
        }
        // Closed before the end: what was read is kept all the same.
        if (index && indexChanged)
            index->save(indexFile);
    }

    // True when the index's entry for the file stands (its size and time are the file's).
    // `indexed`: the index has an entry for the path (else no look at it can find one).
    static bool read(const QString &file, const QString &ownName, MapIndex *index, bool indexed,
                     bool *indexChanged, IndexedMap &details)
    {
        if (index && indexed) {
            // One look at the file, without opening it, for the file that did not change.
            if (const std::optional<FileStamp> stamp = regularFileStamp(file)) {
                if (std::optional<IndexedMap> known = index->find(file, stamp->size, stamp->modifiedNs)) {
                    details = std::move(*known);
                    return true;
                }
            }
        }
        PositionedFile opened;
        if (!opened.open(file))
            return false;
        details.size = opened.size();
        details.modifiedNs = opened.modifiedNs();
        MapReadParts parts;
        parts.screenshot = false;
        parts.needs = true;
        parts.guid = true;
        QString error;
        if (const std::optional<MapSummary> summary = readMapSummary(opened, &error, parts, ownName)) {
            details.readable = true;
            details.title = summary->title;
            details.author = summary->author;
            details.idealPlayers = summary->idealPlayers;
            details.needs = summary->needs;
            details.guid = summary->guid.value_or(QString());
        }
        if (index && opened.error() != PositionedFile::Error::System) {
            index->insert(file, details);
            *indexChanged = true;
        }
        return false;
    }

    void send(quint64 batchGeneration, std::vector<Result> &batch)
    {
        if (batch.empty())
            return;
        QMetaObject::invokeMethod(
            owner,
            [owner = owner, batchGeneration, results = std::move(batch)] {
                owner->apply(batchGeneration, results);
            },
            Qt::QueuedConnection);
        batch.clear();
    }

    void announceAllRead(quint64 batchGeneration)
    {
        QMetaObject::invokeMethod(
            owner,
            [owner = owner, batchGeneration] {
                if (batchGeneration == owner->m_generation && owner->m_unread == 0)
                    Q_EMIT owner->allRead();
            },
            Qt::QueuedConnection);
    }

    MapLibrary *owner;
    const QString indexFile;
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    quint64 generation = 0;
    std::vector<std::pair<QString, QString>> files; ///< each row's file and file name
    std::vector<char> taken;
    size_t cursor = 0;
    size_t left = 0;
    std::vector<int> preferred;
    std::thread thread;
};

MapLibrary::MapLibrary(const Model &model, QString indexFile, QObject *parent)
    : QAbstractTableModel(parent), m_model(model), m_indexFile(std::move(indexFile))
{
}

MapLibrary::~MapLibrary() = default;

int MapLibrary::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int MapLibrary::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MapLibrary::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char *const kHeaders[ColumnCount] = {"File",   "Title", "Author", "Players", "Kind",
                                                      "Folder", "Size",  "Date",   "Status"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(kHeaders[section]) : QVariant();
}

QVariant MapLibrary::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_rows.size())
        return {};
    const LibraryMap &map = m_rows[size_t(index.row())];
    switch (role) {
    case kSearchRole:
        return map.searchText;
    case kPlayableRole:
        return map.status() == LibraryMap::Status::Playable;
    case kKindRole:
        return map.kind;
    case Qt::TextAlignmentRole:
        return index.column() == Size ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    case Qt::DisplayRole:
    case kSortRole:
        break;
    default:
        return {};
    }
    const bool sorting = role == kSortRole;
    switch (Column(index.column())) {
    case File:
        return displayFileName(map.map.name);
    case Title:
        return map.title.value_or(QString());
    case Author:
        return map.author.value_or(QString());
    case Players:
        return map.idealPlayers.value_or(QString());
    case Kind:
        return map.kind;
    case Folder:
        return map.folder;
    case Size:
        if (map.size < 0)
            return sorting ? QVariant(qint64(-1)) : QVariant();
        return sorting ? QVariant(map.size) : QVariant(QLocale().formattedDataSize(map.size));
    case Date:
        if (map.modifiedNs == 0)
            return sorting ? QVariant(qint64(0)) : QVariant();
        return sorting ? QVariant(map.modifiedNs)
                       : QVariant(QLocale().toString(QDateTime::fromMSecsSinceEpoch(map.modifiedNs / 1000000),
                                                     QLocale::ShortFormat));
    case Status:
        return sorting ? QVariant(int(map.status()) * 100000 + int(map.missing.size()))
                       : QVariant(map.statusText());
    case ColumnCount:
        break;
    }
    return {};
}

void MapLibrary::reload()
{
    m_game = m_model.activeGame();
    const GameInstall install = m_model.activeInstall();
    GameFolders folders = GameFolders::read(install, QDir::homePath(), m_game);
    const QString root = folders.root();
    std::vector<LibraryMap> rows;
    std::vector<std::pair<QString, QString>> files;
    // The rows keep the maps; the folders need not keep a second list of them.
    const QList<GameMap> maps = folders.takeMaps();
    rows.reserve(size_t(maps.size()));
    files.reserve(size_t(maps.size()));
    QHash<QString, QString> shownFolders; // one shared string a folder
    for (const GameMap &map : maps) {
        LibraryMap row;
        row.map = map;
        row.kind = mapKind(m_game, map.name);
        if (map.downloaded) {
            row.folder = QStringLiteral("downloaded");
        } else {
            auto shown = shownFolders.find(map.folder);
            if (shown == shownFolders.end())
                shown = shownFolders.insert(
                    map.folder, root.isEmpty() ? map.folder : QDir(root).relativeFilePath(map.folder));
            row.folder = *shown;
        }
        row.searchText = foldForSearch(map.name);
        files.emplace_back(map.file, map.name);
        rows.push_back(std::move(row));
    }
    beginResetModel();
    m_needLists.clear();
    m_needNames.clear();
    m_folders = std::move(folders);
    m_rows = std::move(rows);
    m_unread = int(m_rows.size());
    ++m_generation;
    endResetModel();
    if (!m_reader)
        m_reader = std::make_unique<Reader>(*this, m_indexFile);
    m_reader->start(m_generation, std::move(files));
    if (m_rows.empty())
        Q_EMIT allRead();
}

void MapLibrary::prefer(const QList<int> &rows)
{
    if (m_reader)
        m_reader->prefer(rows);
}

void MapLibrary::apply(quint64 generation, const std::vector<Result> &results)
{
    if (generation != m_generation)
        return;
    int first = int(m_rows.size()), last = -1;
    for (const Result &result : results) {
        if (result.row < 0 || size_t(result.row) >= m_rows.size())
            continue;
        LibraryMap &row = m_rows[size_t(result.row)];
        if (!row.known)
            --m_unread;
        const IndexedMap &details = result.details;
        row.known = true;
        row.readable = details.readable;
        row.size = details.size;
        row.modifiedNs = details.modifiedNs;
        row.title = details.title;
        row.author = details.author;
        row.idealPlayers = details.idealPlayers;
        row.needs = sharedList(details.needs);
        row.missing = sharedList(m_folders.missing(details.needs));
        row.searchText = foldForSearch(row.map.name + QLatin1Char(' ') + row.title.value_or(QString()) +
                                       QLatin1Char(' ') + row.author.value_or(QString()));
        first = std::min(first, result.row);
        last = std::max(last, result.row);
    }
    if (last >= first)
        Q_EMIT dataChanged(index(first, 0), index(last, ColumnCount - 1));
}

} // namespace vx
