#pragma once

#include "InstallDownload.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

namespace vx {

class Model;
class ProgressBox;
struct Services;

/// Installs the files a player drops, chooses or hands over, into the active game, one batch at a
/// time on a worker thread: a progress box with Cancel when a batch takes more than a moment, then
/// the summary with Undo, and the lists read again so that the new maps show at once. Files that
/// come while a batch runs wait for the next one.
class DownloadInstaller final : public QObject {
    Q_OBJECT
public:
    /// `recordFolder`: where the installs' records go (empty for installRecordFolder()).
    DownloadInstaller(Model &model, Services &services, QString recordFolder = {}, QObject *parent = nullptr);
    /// Stops a batch under way, which is then undone.
    ~DownloadInstaller() override;

    /// Installs these local files after what is under way.
    void install(const QStringList &files);
    /// "Install Maps...": the chooser of files, then install() of what was chosen.
    void chooseAndInstall();
    /// A batch is running or waiting.
    bool busy() const { return m_worker.joinable() || m_inSummary || !m_queue.isEmpty(); }

    /// Undoes the installs a kill cut short (see undoIncompleteInstalls) and says so when there
    /// were any. Only for the one running program, before any install.
    void undoInterruptedInstalls();

    /// How long files keep coming into the same batch.
    static constexpr int kCollectMs = 100;
    /// How long a batch runs before its progress box comes up.
    static constexpr int kProgressDelayMs = 500;
    /// What the chooser offers.
    static const QString kChooserFilter;

Q_SIGNALS:
    /// Files were added or taken out again: the windows' lists were refreshed.
    void folderContentsChanged();
    /// A batch ended and its summary was closed (after any Undo).
    void batchFinished();

private:
    void startNext();
    void pollProgress();
    void finish(const QList<DownloadInstall> &installs);

    Model &m_model;
    Services &m_services;
    QString m_recordFolder;
    QStringList m_queue;
    std::thread m_worker;
    std::atomic<bool> m_cancel{false};
    std::atomic<qint64> m_done{0};
    std::atomic<qint64> m_total{0};
    std::unique_ptr<ProgressBox> m_progress;
    QTimer m_poll;
    QTimer m_collect;
    bool m_inSummary = false;
};

} // namespace vx
