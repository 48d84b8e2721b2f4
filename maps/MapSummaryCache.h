#pragma once

#include "MapPackage.h"

#include <QCache>
#include <QMutex>
#include <QString>

#include <optional>

namespace vx {

/// Map summaries already read, one per file path, valid while the file keeps the size and the
/// modification time it had when it was read. Bounded by the memory its pictures take; safe to
/// use from several threads.
class MapSummaryCache {
public:
    /// The key of a file as it is now.
    struct Stamp {
        qint64 size = 0;
        qint64 modifiedNs = 0;
        bool operator==(const Stamp &other) const = default;
    };

    explicit MapSummaryCache(qint64 maxBytes = qint64(64) << 20);

    /// The summary read from the file when it had this stamp; nullopt when it must be read again.
    std::optional<MapSummary> find(const QString &localPath, const Stamp &stamp);
    void insert(const QString &localPath, const Stamp &stamp, const MapSummary &summary);
    void clear();
    /// How many files it holds.
    int count() const;

private:
    struct Entry {
        Stamp stamp;
        MapSummary summary;
    };

    mutable QMutex m_mutex;
    QCache<QString, Entry> m_entries;
};

/// A file's summary through the cache: a file unchanged since it was last read costs one open and
/// no read. Anything that is not a readable map package (gone, unreadable, a FIFO, damaged) gives
/// an empty summary.
MapSummary cachedMapSummary(const QString &localPath, MapSummaryCache &cache);

} // namespace vx
