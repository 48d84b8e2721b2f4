#pragma once

#include "MapPackage.h"
#include "MapSummaryCache.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <optional>

namespace vx {

/// Reads map summaries away from the thread it lives on, one at a time, and hands each back on
/// its own thread. Only the latest request counts: a request made while a read runs waits for it
/// and replaces any request already waiting, and the result of a read that was overtaken is kept
/// in the cache but not delivered.
class MapSummaryLoader : public QObject {
    Q_OBJECT

public:
    explicit MapSummaryLoader(QObject *parent = nullptr);
    /// Waits for the read that runs, if any (a read is bounded: it never blocks on a FIFO or a
    /// device and never reads more than a few megabytes).
    ~MapSummaryLoader() override;

    /// Asks for the summary of a local file; ready() follows, soon when the file has not changed
    /// since it was last read.
    void request(const QString &localPath);
    /// Drops the waiting request and the result of the running one.
    void cancel();
    /// True while a read runs.
    bool isBusy() const { return m_running.has_value(); }

    MapSummaryCache &cache() { return m_cache; }

Q_SIGNALS:
    /// The summary of the latest request; empty when the file is not a readable map package or
    /// has nothing to show.
    void ready(const QString &localPath, const vx::MapSummary &summary);

private:
    void start(const QString &localPath);
    void finish();

    MapSummaryCache m_cache;
    QThreadPool m_pool;
    QFutureWatcher<MapSummary> m_watcher;
    std::optional<QString> m_running;
    std::optional<QString> m_waiting;
    bool m_wanted = false;
};

} // namespace vx
