#include "MapSummaryCache.h"

#include "PositionedFile.h"

#include <QMutexLocker>

#include <algorithm>

namespace vx {

namespace {

constexpr qint64 kEntryOverhead = 1024;

qsizetype costOf(const MapSummary &summary)
{
    return qsizetype(kEntryOverhead + std::max<qint64>(0, summary.screenshot.sizeInBytes()));
}

} // namespace

MapSummaryCache::MapSummaryCache(qint64 maxBytes) : m_entries(qsizetype(maxBytes)) {}

std::optional<MapSummary> MapSummaryCache::find(const QString &localPath, const Stamp &stamp)
{
    const QMutexLocker lock(&m_mutex);
    const Entry *entry = m_entries.object(localPath);
    if (!entry || !(entry->stamp == stamp))
        return std::nullopt;
    return entry->summary;
}

void MapSummaryCache::insert(const QString &localPath, const Stamp &stamp, const MapSummary &summary)
{
    const QMutexLocker lock(&m_mutex);
    m_entries.insert(localPath, new Entry{stamp, summary}, costOf(summary));
}

void MapSummaryCache::clear()
{
    const QMutexLocker lock(&m_mutex);
    m_entries.clear();
}

int MapSummaryCache::count() const
{
    const QMutexLocker lock(&m_mutex);
    return int(m_entries.count());
}

MapSummary cachedMapSummary(const QString &localPath, MapSummaryCache &cache)
{
    PositionedFile file;
    if (!file.open(localPath))
        return {};
    // The stamp comes from the open file itself, so the bytes read are the bytes it stamps.
    const MapSummaryCache::Stamp stamp{file.size(), file.modifiedNs()};
    if (std::optional<MapSummary> known = cache.find(localPath, stamp))
        return *known;
    // What the map needs comes with its texts, for the tips' "Missing:" line: it costs the imports.
    MapReadParts parts;
    parts.needs = true;
    const QString fileName = localPath.mid(localPath.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const std::optional<MapSummary> summary = readMapSummary(
        file, nullptr, parts, dot > 0 ? QStringView(fileName).left(dot) : QStringView(fileName));
    if (!summary && file.error() == PositionedFile::Error::System)
        return {}; // a failed read may go better next time
    cache.insert(localPath, stamp, summary.value_or(MapSummary()));
    return summary.value_or(MapSummary());
}

} // namespace vx
