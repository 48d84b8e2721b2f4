/*
 * Runs one read at a time on a one-thread pool and takes its result back through a future watcher.
 * From start() to finish() m_running is set, and request() then only fills m_waiting or renews
 * m_wanted.
 */
#include "MapSummaryLoader.h"

#include <QtConcurrent/QtConcurrentRun>

namespace vx {

MapSummaryLoader::MapSummaryLoader(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<vx::MapSummary>();
    m_pool.setMaxThreadCount(1);
    connect(&m_watcher, &QFutureWatcher<MapSummary>::finished, this, &MapSummaryLoader::finish);
}

MapSummaryLoader::~MapSummaryLoader()
{
    m_watcher.disconnect(this);
    m_pool.waitForDone();
}

void MapSummaryLoader::request(const QString &localPath)
{
    if (!m_running) {
        start(localPath);
    } else if (*m_running == localPath) {
        // Example: A is being read, B is asked for, then A again. B is dropped and the running
        // read of A is delivered after all.
        m_waiting.reset();
        m_wanted = true;
    } else {
        m_waiting = localPath;
        m_wanted = false;
    }
}

void MapSummaryLoader::cancel()
{
    m_waiting.reset();
    m_wanted = false;
}

void MapSummaryLoader::start(const QString &localPath)
{
    m_running = localPath;
    m_wanted = true;
    MapSummaryCache *cache = &m_cache; // outlives the read: the destructor waits for the pool
    m_watcher.setFuture(
        QtConcurrent::run(&m_pool, [localPath, cache] { return cachedMapSummary(localPath, *cache); }));
}

void MapSummaryLoader::finish()
{
    // Copied first, because start() below overwrites m_running, m_wanted and the watcher's future.
    const QString path = m_running.value_or(QString());
    const MapSummary summary = m_watcher.future().result();
    const bool wanted = m_wanted;
    m_running.reset();
    if (m_waiting) {
        const QString next = *m_waiting;
        m_waiting.reset();
        start(next);
    }
    if (wanted)
        Q_EMIT ready(path, summary);
}

} // namespace vx
