#include "MapLibrary.h"

#include "Files.h"
#include "MapIndex.h"
#include "MapPackage.h"
#include "Model.h"
#include "Modes.h"
#include "PositionedFile.h"
#include "Threads.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>

namespace vx {

namespace {

// How long the reader gathers results before it hands them to the window: short enough that the
// rows fill in steadily, long enough that the window is not woken (and its views not sorted and
// painted again) for every few files. A batch starts with room for this many, about what a reader
// reads in that time, so that it seldom grows.
constexpr qint64 kBatchNs = 40'000'000;
constexpr size_t kBatchRows = 4096;
// How many entries a reader gathers before it keeps them in the index.
constexpr size_t kIndexBatch = 64;
// How many rows a reader takes at a time: the two readers meet at the lock and at what it guards
// once a few files, not once a file, and a row asked for waits behind a few files at most.
constexpr size_t kRowsTaken = 16;
const QEvent::Type kStartReaderEvent = QEvent::Type(QEvent::registerEventType());

} // namespace

namespace {

QStringView withoutExtension(QStringView fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.first(dot) : fileName;
}

} // namespace

QString mapKind(Game game, QStringView fileName)
{
    // Made once: every row of a library shares its kind's text. The rows hold it as raw data, so
    // that rows made on two threads at once do not count references to one string.
    struct Kind {
        Wildcards pattern;
        QString caption;
        QString shared;
    };
    static const auto kindsOf = [](Game of) {
        std::vector<Kind> kinds;
        for (const Mode &mode : modesOf(of))
            kinds.push_back({Wildcards(mode.patternText()), mode.captionText(), {}});
        for (Kind &kind : kinds)
            kind.shared = QString::fromRawData(kind.caption.constData(), kind.caption.size());
        return kinds;
    };
    static const std::vector<Kind> unreal = kindsOf(Game::Unreal), tournament = kindsOf(Game::Tournament);
    static const QString other = QStringLiteral("Other");
    for (const Kind &kind : game == Game::Unreal ? unreal : tournament) {
        if (kind.pattern.matches(fileName))
            return kind.shared;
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

/// What a reload hands the reader.
struct MapLibrary::Start {
    std::vector<std::pair<QString, QString>> files;
    std::vector<std::optional<FileStamp>> known;
    std::vector<LibraryMap> replaced;
    std::vector<int> wanted; ///< the rows asked for first meanwhile
};

/// What the reader found in one file, made ready to be shown.
struct MapLibrary::Result {
    int row = 0;
    IndexedMap details;
    QStringList missing;
    QString searchText;
};

// Made away from the window's thread, so that the window only moves them into its rows: the
// packages a map lacks, and the text the filter compares. Thousands of maps need the same few
// packages, often in the same order: each list, and each name in the lists, is kept once.
class MapLibrary::Completer {
public:
    explicit Completer(std::shared_ptr<const GameFolders> folders = {}) : m_folders(std::move(folders)) {}

    /// `needs` shared with the rows before it, and what the game lacks of them; the text the filter
    /// compares.
    void complete(IndexedMap &details, QStringList &missing, QString &searchText, const QString &fileName)
    {
        if (!details.needs.isEmpty() && details.needs.isDetached()) {
            // A list of its own, as a file gives it.
            details.needs = sharedList(details.needs);
            missing = missingOf(details.needs);
        } else if (!details.needs.isEmpty()) {
            // The index hands every map that needs the same packages the same list: known by
            // where its names lie, it costs no comparison.
            auto known = m_byList.constFind(details.needs.constData());
            if (known == m_byList.constEnd()) {
                const QStringList needs = sharedList(details.needs);
                // The list given is kept too, so that no other list can take its place.
                known = m_byList.insert(details.needs.constData(), {details.needs, needs, missingOf(needs)});
            }
            details.needs = known->needs;
            missing = known->missing;
        }
        m_joined.resize(0); // keeps its room for the next map
        m_joined.append(fileName).append(QLatin1Char(' '));
        if (details.title)
            m_joined.append(*details.title);
        m_joined.append(QLatin1Char(' '));
        if (details.author)
            m_joined.append(*details.author);
        searchText = foldForSearch(m_joined);
    }

private:
    // What the game lacks of a shared list.
    QStringList missingOf(const QStringList &needs)
    {
        auto lacking = m_missingOf.constFind(needs.constData());
        if (lacking == m_missingOf.constEnd())
            lacking = m_missingOf.insert(needs.constData(),
                                         sharedList(m_folders ? m_folders->missing(needs) : QStringList()));
        return *lacking;
    }

    QStringList sharedList(const QStringList &list)
    {
        if (list.isEmpty())
            return {};
        const auto found = m_lists.constFind(list);
        if (found != m_lists.constEnd())
            return *found;
        QStringList copy = list;
        for (QString &name : copy) {
            const auto known = m_names.constFind(name);
            if (known != m_names.constEnd())
                name = *known;
            else
                m_names.insert(name);
        }
        m_lists.insert(copy);
        return copy;
    }

    struct Needs {
        QStringList given; ///< as the index or the file gave it
        QStringList needs; ///< the shared copy
        QStringList missing;
    };
    std::shared_ptr<const GameFolders> m_folders;
    QHash<const QString *, Needs> m_byList;          ///< by where a given list's names lie
    QHash<const QString *, QStringList> m_missingOf; ///< by where a shared list's names lie
    QSet<QStringList> m_lists;
    QSet<QString> m_names;
    QString m_joined;
};

namespace {

void setDetails(LibraryMap &row, IndexedMap &details, QStringList &missing, QString &searchText)
{
    row.known = true;
    row.readable = details.readable;
    row.size = details.size;
    row.modifiedNs = details.modifiedNs;
    row.title = std::move(details.title);
    row.author = std::move(details.author);
    row.idealPlayers = std::move(details.idealPlayers);
    row.needs = std::move(details.needs);
    row.missing = std::move(missing);
    row.searchText = std::move(searchText);
}

} // namespace

/// Two threads that look at each file and read the details of those the index does not know as
/// they are, the rows asked for first, and keep the index. The first also reads the index file
/// while the window lists the folders.
struct MapLibrary::Reader {
    explicit Reader(MapLibrary &owner, QString indexFile)
        : owner(&owner), indexFile(std::move(indexFile)), first([this] { work(true); }),
          second([this] { work(false); })
    {
    }

    ~Reader()
    {
        {
            const std::lock_guard lock(mutex);
            stop = true;
            latest.store(0, std::memory_order_relaxed);
        }
        wake.notify_all();
        second.join();
        first.join();
        // Closed before the end: what was read is kept all the same.
        finish(std::nullopt);
    }

    /// The index file is read while the window lists the folders.
    void preload()
    {
        {
            const std::lock_guard lock(mutex);
            wantIndex = true;
        }
        wake.notify_all();
    }

    /// The index as loaded, for the rows to take their details from; nothing when it is empty.
    std::shared_ptr<const MapIndex> loadedIndex()
    {
        const std::lock_guard indexLock(indexMutex);
        if (!index && !indexFile.isEmpty())
            index = MapIndex::load(indexFile);
        if (!index || index->count() == 0)
            return nullptr;
        return std::make_shared<const MapIndex>(*index);
    }

    /// A new set of files; whatever was asked before is dropped. `known`: the rows whose details
    /// the index gave, each file to be looked at and read only when it changed.
    void start(quint64 newGeneration, std::vector<std::pair<QString, QString>> newFiles,
               std::vector<std::optional<FileStamp>> known, std::shared_ptr<const GameFolders> newFolders,
               std::vector<int> wanted)
    {
        {
            const std::lock_guard lock(mutex);
            generation = newGeneration;
            latest.store(newGeneration, std::memory_order_relaxed);
            files = std::make_shared<const std::vector<std::pair<QString, QString>>>(std::move(newFiles));
            const size_t indexed = size_t(std::count_if(known.begin(), known.end(),
                                                        [](const auto &stamp) { return stamp.has_value(); }));
            toRead.store(files->size() - std::min(indexed, files->size()), std::memory_order_relaxed);
            shown = std::move(known);
            folders = std::move(newFolders);
            taken.assign(files->size(), 0);
            cursor = 0;
            preferred = std::move(wanted);
            left = files->size();
            inFlight = 0;
        }
        wake.notify_all();
    }

    void prefer(const QList<int> &rows)
    {
        const std::lock_guard lock(mutex);
        preferred.assign(rows.begin(), rows.end());
    }

    /// Rows a reload replaced, freed here rather than on the window's thread, once the files are
    /// taken: their blocks are the window's, and freeing them takes its allocator's lock, which the
    /// window wants while it paints the new rows.
    void dispose(std::vector<LibraryMap> rows)
    {
        if (rows.empty())
            return;
        {
            const std::lock_guard lock(mutex);
            replaced.push_back(std::move(rows));
        }
        wake.notify_all();
    }

    // Both threads take the rows one at a time, the ones asked for first; whichever finishes the
    // generation's last file writes the index and says so.
    void work(bool main)
    {
        // Woken with files to read, a reader leaves the window's thread where it is.
        setBackgroundThread();
        std::vector<Result> batch;
        quint64 batchGeneration = 0;
        std::shared_ptr<const GameFolders> gameFolders;
        Completer completer;
        std::vector<size_t> rows; ///< taken, to be read
        std::vector<std::optional<FileStamp>> wereShown;
        std::vector<MapIndex::Prepared> toIndex;
        HeldFolders held;
        QElapsedTimer sinceSent;
        sinceSent.start();
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] {
                return stop || (main && (wantIndex || !replaced.empty())) || left > 0;
            });
            if (stop)
                break;
            if (main && !replaced.empty() && left == 0) {
                freeReplaced(lock);
                continue;
            }
            if (main && wantIndex) {
                wantIndex = false;
                lock.unlock();
                {
                    const std::lock_guard indexLock(indexMutex);
                    if (!index && !indexFile.isEmpty())
                        index = MapIndex::load(indexFile);
                }
                lock.lock();
                continue;
            }
            const quint64 current = generation;
            if (current != batchGeneration) {
                batch.clear(); // a reload overtook what was gathered
                batchGeneration = current;
                gameFolders = folders;
                completer = Completer(gameFolders);
                held.clear();
            }
            // The rows asked for first, then the next ones in order.
            rows.clear();
            for (size_t i = 0; rows.size() < kRowsTaken && i < preferred.size(); ++i) {
                const int wanted = preferred[i];
                if (wanted >= 0 && size_t(wanted) < taken.size() && !taken[size_t(wanted)]) {
                    taken[size_t(wanted)] = 1;
                    rows.push_back(size_t(wanted));
                }
            }
            for (; rows.size() < kRowsTaken && cursor < taken.size(); ++cursor) {
                if (!taken[cursor]) {
                    taken[cursor] = 1;
                    rows.push_back(cursor);
                }
            }
            if (rows.empty()) {
                left = 0;
                continue;
            }
            left -= rows.size();
            inFlight += rows.size();
            // The generation's files stay whole while its rows are read, whatever a reload does.
            const std::shared_ptr<const std::vector<std::pair<QString, QString>>> generationFiles = files;
            wereShown.resize(rows.size());
            for (size_t i = 0; i < rows.size(); ++i)
                wereShown[i] = rows[i] < shown.size() ? shown[rows[i]] : std::nullopt;
            lock.unlock();

            for (size_t i = 0; i < rows.size(); ++i) {
                // A reload or the end drops the rest of what was taken.
                if (latest.load(std::memory_order_relaxed) != current)
                    break;
                const auto &[file, ownName] = (*generationFiles)[rows[i]];
                Result result{int(rows[i]), {}, {}, {}};
                const Reading reading =
                    read(file, withoutExtension(ownName), wereShown[i], result.details, held);
                if (reading != Reading::Unchanged) {
                    // Completed first: the needs the index keeps are then the list the rows share.
                    completer.complete(result.details, result.missing, result.searchText, ownName);
                    if (reading == Reading::Read)
                        toIndex.push_back(MapIndex::prepare(file, result.details));
                    // The rows keep no GUID: freed here, by the thread that made it, rather than
                    // by the window's, which would take this thread's allocator from it.
                    result.details.guid = QString();
                    if (batch.capacity() == 0)
                        batch.reserve(kBatchRows);
                    batch.push_back(std::move(result));
                }
                if (sinceSent.nsecsElapsed() > kBatchNs) {
                    send(batchGeneration, batch);
                    sinceSent.restart();
                }
                if (toIndex.size() >= kIndexBatch)
                    keep(toIndex);
            }

            lock.lock();
            if (generation != current)
                continue;
            if (left == 0 && !toIndex.empty()) {
                // The index is whole before the last file of the generation is done.
                lock.unlock();
                keep(toIndex);
                lock.lock();
                if (generation != current)
                    continue;
            }
            inFlight -= rows.size();
            if (left > 0)
                continue;
            // Nothing is left to take: what this thread gathered goes now, and the rows keep
            // what it shared. No folder stays held while the readers wait, so that a drive the
            // maps lie on can be unmounted.
            send(batchGeneration, batch);
            sinceSent.restart();
            completer = Completer();
            held.clear();
            if (inFlight > 0)
                continue;
            lock.unlock();
            std::optional<MapIndex> done = finish(current);
            lock.lock();
            std::shared_ptr<const std::vector<std::pair<QString, QString>>> doneFiles;
            if (generation == current) {
                doneFiles = std::move(files);
                taken = {};
                shown = {};
            }
            announceAllRead(batchGeneration);
            // What the generation held is freed once the window was told.
            lock.unlock();
            done.reset();
            doneFiles.reset();
            lock.lock();
            freeReplaced(lock);
        }
        lock.unlock();
        keep(toIndex);
    }

    void freeReplaced(std::unique_lock<std::mutex> &lock)
    {
        std::vector<std::vector<LibraryMap>> freed = std::exchange(replaced, {});
        lock.unlock();
        freed.clear();
        lock.lock();
    }

    // The entries a thread read, kept in the index a batch at a time: the other thread waits
    // for the index once a batch, not once a file.
    void keep(std::vector<MapIndex::Prepared> &entries)
    {
        if (entries.empty())
            return;
        const std::lock_guard indexLock(indexMutex);
        if (index) {
            // Room for what the generation may add, made once rather than grown step by step.
            if (const size_t more = toRead.exchange(0, std::memory_order_relaxed))
                index->reserve(qsizetype(more));
            for (MapIndex::Prepared &entry : entries)
                index->insert(std::move(entry));
            indexChanged = true;
        }
        entries.clear();
    }

    // The index written when it changed; until the next reload, the details live in the rows
    // alone. A reload that came meanwhile keeps it.
    /// Returns the index let go, for the caller to free once the window knows: thousands of
    /// entries take a while.
    std::optional<MapIndex> finish(std::optional<quint64> ofGeneration)
    {
        const std::lock_guard indexLock(indexMutex);
        if (index && indexChanged)
            index->save(indexFile);
        indexChanged = false;
        if (ofGeneration) {
            const std::lock_guard lock(mutex);
            if (generation != *ofGeneration)
                return std::nullopt;
        }
        return std::exchange(index, std::nullopt);
    }

    enum class Reading {
        Unchanged, ///< the index's entry for the file stands (its size and time are the file's) and was shown
        Read,      ///< the details are the file's, for the index too
        Failed,    ///< the file could not be opened or read: shown so, not kept
    };
    /// The folders a reader opens files in, held open: a library's maps lie in a few.
    class HeldFolders {
    public:
        const HeldFolder &of(QStringView folder)
        {
            for (const HeldFolder &known : m_folders) {
                if (known.path() == folder)
                    return known;
            }
            if (m_folders.size() == kMost)
                m_folders.erase(m_folders.begin());
            return m_folders.emplace_back(folder.toString());
        }
        void clear() { m_folders.clear(); }

    private:
        static constexpr size_t kMost = 16;
        std::vector<HeldFolder> m_folders;
    };

    // `wasShown`: the size and time of the file as the row's details have them, when the index
    // gave them.
    Reading read(const QString &file, QStringView packageName, const std::optional<FileStamp> &wasShown,
                 IndexedMap &details, HeldFolders &held)
    {
        const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
        const HeldFolder *folder = slash > 0 ? &held.of(QStringView(file).first(slash)) : nullptr;
        const QStringView name = QStringView(file).sliced(slash + 1);
        if (wasShown) {
            // One look at the file, without opening it, for the file that did not change.
            const std::optional<FileStamp> stamp = folder ? folder->stampOf(name) : regularFileStamp(file);
            if (stamp && stamp->size == wasShown->size && stamp->modifiedNs == wasShown->modifiedNs)
                return Reading::Unchanged;
        }
        PositionedFile opened;
        if (!(folder ? opened.open(*folder, name) : opened.open(file)))
            return Reading::Failed;
        details.size = opened.size();
        details.modifiedNs = opened.modifiedNs();
        MapReadParts parts;
        parts.screenshot = false;
        parts.needs = true;
        parts.guid = true;
        QString error;
        if (std::optional<MapSummary> summary = readMapSummary(opened, &error, parts, packageName)) {
            details.readable = true;
            details.title = std::move(summary->title);
            details.author = std::move(summary->author);
            details.idealPlayers = std::move(summary->idealPlayers);
            details.needs = std::move(summary->needs);
            details.guid = summary->guid.value_or(QString());
        }
        return opened.error() == PositionedFile::Error::System ? Reading::Failed : Reading::Read;
    }

    void send(quint64 batchGeneration, std::vector<Result> &batch)
    {
        if (batch.empty())
            return;
        QMetaObject::invokeMethod(
            owner,
            [owner = owner, batchGeneration, results = std::move(batch)]() mutable {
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
    // Under `mutex`:
    bool stop = false;
    bool wantIndex = false;
    quint64 generation = 0;
    /// The generation, also outside the lock: 0 once the readers are to stop.
    std::atomic<quint64> latest = 0;
    /// The files of the generation the index knew nothing of, until the index made room for them.
    std::atomic<size_t> toRead = 0;
    /// Each row's file and file name.
    std::shared_ptr<const std::vector<std::pair<QString, QString>>> files;
    std::shared_ptr<const GameFolders> folders;     ///< the generation's
    std::vector<char> taken;
    size_t cursor = 0;
    size_t left = 0;
    size_t inFlight = 0; ///< rows of the generation taken and not yet done
    std::vector<int> preferred;
    /// The size and time of each file as the details its row shows have them, for the rows whose
    /// details the index gave.
    std::vector<std::optional<FileStamp>> shown;
    std::vector<std::vector<LibraryMap>> replaced;
    // Under `indexMutex`:
    std::mutex indexMutex;
    std::optional<MapIndex> index; ///< read when a reload asks for it, dropped at the end
    bool indexChanged = false;
    std::thread first;
    std::thread second;
};

MapLibrary::MapLibrary(const Model &model, QString indexFile, QObject *parent)
    : QAbstractTableModel(parent), m_model(model), m_indexFile(std::move(indexFile)),
      m_folders(std::make_shared<const GameFolders>())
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
    const Column column = Column(index.column());
    const bool details = role == kSearchRole || role == kPlayableRole ||
                         ((role == Qt::DisplayRole || role == kSortRole) && column != File && column != Kind &&
                          column != Folder);
    const LibraryMap &map = details ? at(index.row()) : m_rows[size_t(index.row())];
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
    switch (column) {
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
    if (!m_reader)
        m_reader = std::make_unique<Reader>(*this, m_indexFile);
    m_reader->preload();
    const Game shownGame = m_game;
    m_game = m_model.activeGame();
    const GameInstall install = m_model.activeInstall();
    auto folders = std::make_shared<GameFolders>(GameFolders::read(install, QDir::homePath(), m_game));
    const QString root = folders->root();
    // The rows keep the maps; the folders need not keep a second list of them.
    QList<GameMap> maps = folders->takeMaps();
    std::shared_ptr<const GameFolders> gameFolders = std::move(folders);
    auto completer = std::make_unique<Completer>(gameFolders);
    // What the index knew of each file shows at once: the rows point at its records.
    std::shared_ptr<const MapIndex> index = m_reader->loadedIndex();
    std::vector<LibraryMap> rows(size_t(maps.size()));
    std::vector<std::pair<QString, QString>> files(size_t(maps.size()));
    std::vector<std::optional<FileStamp>> known(rows.size());
    // Whether the rows shown stand for the same files in the same order.
    std::atomic<bool> sameFiles = m_game == shownGame && rows.size() == m_rows.size();
    const auto makeRows = [&](size_t from, size_t to) {
        // One shared string a folder; the maps of a folder share its path, known by where it lies.
        QHash<const QChar *, QString> shownFolders;
        std::optional<MapIndex::StoredFinder> finder;
        if (index)
            finder.emplace(*index);
        for (size_t i = from; i < to; ++i) {
            LibraryMap &row = rows[i];
            GameMap &listed = maps[qsizetype(i)];
            files[i] = {listed.file, listed.name};
            row.map = std::move(listed);
            const GameMap &map = row.map;
            if (sameFiles.load(std::memory_order_relaxed) &&
                (m_rows[i].map.file != map.file || m_rows[i].map.name != map.name))
                sameFiles.store(false, std::memory_order_relaxed);
            row.kind = mapKind(m_game, map.name);
            if (map.downloaded) {
                row.folder = QStringLiteral("downloaded");
            } else {
                auto shown = shownFolders.find(map.folder.constData());
                if (shown == shownFolders.end())
                    shown = shownFolders.insert(map.folder.constData(),
                                                root.isEmpty() ? map.folder : QDir(root).relativeFilePath(map.folder));
                row.folder = *shown;
            }
            if (finder) {
                if (const std::optional<quint32> record = finder->find(map.file)) {
                    row.indexRecord = *record;
                    row.known = true;
                    known[i] = index->storedStamp(*record);
                }
            }
        }
    };
    inTwoHalves(rows.size(), makeRows);
    qsizetype indexRows = 0, unread = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        LibraryMap &row = rows[i];
        if (!row.known && index && index->addedCount() > 0) {
            // Read since the file was loaded, by a reading this reload overtook.
            if (std::optional<IndexedMap> details = index->findAny(row.map.file)) {
                QStringList missing;
                QString searchText;
                completer->complete(*details, missing, searchText, row.map.name);
                known[i] = FileStamp{details->size, details->modifiedNs};
                setDetails(row, *details, missing, searchText);
            }
        }
        indexRows += row.indexRecord != LibraryMap::kNoRecord ? 1 : 0;
        unread += row.known ? 0 : 1;
    }

    // The same files as shown (an F5 where nothing was added or taken away): the rows take their
    // new details in place, and a view keeps its place, its chosen row and its layout.
    const bool inPlace = sameFiles && !m_rows.empty();
    if (!inPlace)
        beginResetModel();
    m_folders = std::move(gameFolders);
    m_completer = std::move(completer);
    m_index = indexRows > 0 ? std::move(index) : nullptr;
    m_indexRowsLeft = indexRows;
    std::vector<LibraryMap> replaced = std::exchange(m_rows, std::move(rows));
    m_unread = int(unread);
    ++m_generation;
    if (inPlace)
        Q_EMIT dataChanged(this->index(0, 0), this->index(rowCount() - 1, ColumnCount - 1));
    else
        endResetModel();
    // The reader starts once the views have painted the names: the first look at a library
    // then waits for no thread but the window's.
    if (m_start)
        m_reader->dispose(std::move(m_start->replaced)); // a reload overtook the last one
    else
        QCoreApplication::postEvent(this, new QEvent(kStartReaderEvent), Qt::LowEventPriority - 1);
    m_start = std::make_unique<Start>(Start{std::move(files), std::move(known), std::move(replaced), {}});
    if (m_rows.empty())
        Q_EMIT allRead();
}

bool MapLibrary::event(QEvent *event)
{
    if (event->type() != kStartReaderEvent)
        return QAbstractTableModel::event(event);
    startReader();
    return true;
}

void MapLibrary::startReader()
{
    if (!m_start)
        return;
    const std::unique_ptr<Start> start = std::move(m_start);
    m_reader->start(m_generation, std::move(start->files), std::move(start->known), m_folders,
                    std::move(start->wanted));
    m_reader->dispose(std::move(start->replaced));
}

const LibraryMap &MapLibrary::at(int row) const
{
    LibraryMap &map = m_rows[size_t(row)];
    complete(map);
    return map;
}

void MapLibrary::complete(LibraryMap &row) const
{
    if (row.indexRecord != LibraryMap::kNoRecord) {
        IndexedMap details = m_index->storedEntry(row.indexRecord);
        QStringList missing;
        QString searchText;
        m_completer->complete(details, missing, searchText, row.map.name);
        setDetails(row, details, missing, searchText);
        row.indexRecord = LibraryMap::kNoRecord;
        if (--m_indexRowsLeft == 0)
            m_index.reset();
    } else if (row.searchText.isEmpty()) {
        row.searchText = foldForSearch(row.map.name);
    }
}

void MapLibrary::prefer(const QList<int> &rows)
{
    if (m_start)
        m_start->wanted.assign(rows.begin(), rows.end());
    else if (m_reader)
        m_reader->prefer(rows);
}

void MapLibrary::apply(quint64 generation, std::vector<Result> &results)
{
    if (generation != m_generation)
        return;
    int first = int(m_rows.size()), last = -1;
    for (Result &result : results) {
        if (result.row < 0 || size_t(result.row) >= m_rows.size())
            continue;
        LibraryMap &row = m_rows[size_t(result.row)];
        if (!row.known)
            --m_unread;
        if (row.indexRecord != LibraryMap::kNoRecord) {
            // The file changed since the index was written.
            row.indexRecord = LibraryMap::kNoRecord;
            if (--m_indexRowsLeft == 0)
                m_index.reset();
        }
        setDetails(row, result.details, result.missing, result.searchText);
        first = std::min(first, result.row);
        last = std::max(last, result.row);
    }
    if (last >= first)
        Q_EMIT dataChanged(index(first, 0), index(last, ColumnCount - 1));
}

} // namespace vx
