#include "DownloadInstaller.h"

#include "Dialogs.h"
#include "GameFolders.h"
#include "Model.h"
#include "Services.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <algorithm>

namespace vx {

namespace {

// What each install did, for a player who runs the program from a terminal: off unless
// QT_LOGGING_RULES turns it on.
Q_LOGGING_CATEGORY(lcInstall, "vantorix.install", QtWarningMsg)

// An install undone or cut short has nothing to take out; one with a record and a file added has.
bool canUndo(const DownloadInstall &install)
{
    if (!install.result.ok || install.result.recordPath.isEmpty())
        return false;
    return std::any_of(install.result.lines.begin(), install.result.lines.end(),
                       [](const InstallLine &line) { return line.kind == InstallLine::Kind::Added; });
}

} // namespace

const QString DownloadInstaller::kChooserFilter = QStringLiteral(
    "Maps and mods (*.zip *.7z *.rar *.tar *.tar.gz *.tgz *.tar.bz2 *.tar.xz *.umod *.uz *.unr *.utx *.uax "
    "*.umx *.u);;All files (*)");

DownloadInstaller::DownloadInstaller(Model &model, Services &services, QString recordFolder, QObject *parent)
    : QObject(parent), m_model(model), m_services(services), m_recordFolder(std::move(recordFolder))
{
    m_collect.setSingleShot(true);
    m_collect.setInterval(kCollectMs);
    connect(&m_collect, &QTimer::timeout, this, &DownloadInstaller::startNext);
    m_poll.setInterval(100);
    connect(&m_poll, &QTimer::timeout, this, &DownloadInstaller::pollProgress);
}

DownloadInstaller::~DownloadInstaller()
{
    m_cancel = true;
    if (m_worker.joinable())
        m_worker.join();
}

void DownloadInstaller::install(const QStringList &files)
{
    for (const QString &file : files) {
        if (!file.isEmpty())
            m_queue.append(QFileInfo(file).absoluteFilePath());
    }
    // Files handed over one by one in a moment make one batch, with one summary.
    if (!m_worker.joinable() && !m_inSummary && !m_collect.isActive())
        m_collect.start();
}

void DownloadInstaller::chooseAndInstall()
{
    // Where browsers put what players download.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!QFileInfo(folder).isDir())
        folder = QDir::homePath();
    const QStringList files = m_services.dialogs.chooseFiles(QStringLiteral("Install Maps"), folder, kChooserFilter);
    install(files);
}

void DownloadInstaller::undoInterruptedInstalls()
{
    const QList<InstallLine> lines = undoIncompleteInstalls(m_recordFolder);
    if (lines.isEmpty())
        return;
    InstallResult result;
    result.lines = lines;
    QStringList text{QStringLiteral("An install was cut short when the program last ended; what it had "
                                    "added has been taken out again.")};
    for (const InstallLine &line : lines)
        text.append(QStringLiteral("    ") + installLineText(line));
    m_model.readFolders();
    m_model.browser().list().refresh();
    // Said once the window is up.
    QTimer::singleShot(0, this, [this, text = text.join(QLatin1Char('\n'))] { m_services.dialogs.message(text); });
}

void DownloadInstaller::startNext()
{
    if (m_queue.isEmpty())
        return;
    const QStringList batch = std::exchange(m_queue, {});
    const GameInstall install = m_model.activeInstall();
    const Game game = m_model.activeGame();
    m_cancel = false;
    m_done = 0;
    m_total = 0;
    m_progress = m_services.dialogs.progress(
        QStringLiteral("Installing %1...").arg(QFileInfo(batch.constFirst()).fileName()),
        m_services.dialogs.appTitle(), kProgressDelayMs);
    m_poll.start();
    // A map of Tournament is kept out of Unreal by what it imports; into Tournament anything goes.
    const bool readImports = game == Game::Unreal;
    m_worker = std::thread([this, batch, install, game, readImports, records = m_recordFolder] {
        const GameFolders folders = GameFolders::read(install, QDir::homePath(), game);
        QList<DownloadInstall> installs;
        InstallControl control{&m_cancel, &m_done, records};
        for (const QString &file : batch) {
            if (m_cancel) {
                DownloadInstall skipped;
                skipped.file = file;
                skipped.result.ok = false;
                skipped.result.lines.append({InstallLine::Kind::Refused, file, QStringLiteral("cancelled")});
                installs.append(skipped);
                continue;
            }
            QMetaObject::invokeMethod(this, [this, name = QFileInfo(file).fileName()] {
                if (m_progress)
                    m_progress->setLabel(QStringLiteral("Installing %1...").arg(name));
            });
            OpenedDownload download = openDownload(file, readImports);
            m_total += bytesToInstall(download);
            installs.append(installOpenedDownload(download, folders, control));
        }
        QMetaObject::invokeMethod(this, [this, installs] { finish(installs); });
    });
}

void DownloadInstaller::pollProgress()
{
    if (!m_progress)
        return;
    if (m_progress->cancelled())
        m_cancel = true;
    m_progress->setProgress(m_done, m_total);
}

void DownloadInstaller::finish(const QList<DownloadInstall> &installs)
{
    m_worker.join();
    m_poll.stop();
    m_progress.reset();
    m_model.readFolders();
    m_model.browser().list().refresh();
    Q_EMIT folderContentsChanged();

    QList<DownloadInstall> undoable;
    for (const DownloadInstall &install : installs) {
        if (canUndo(install))
            undoable.append(install);
    }
    const QString summary = installSummary(installs);
    for (const DownloadInstall &install : installs) {
        for (const QString &line : installResultText(install.result))
            qCInfo(lcInstall, "%s", qPrintable(line));
    }
    // Files handed over while the box is up wait for it to close.
    m_inSummary = true;
    if (undoable.isEmpty()) {
        m_services.dialogs.message(summary);
    } else if (m_services.dialogs.messageWithChoice(summary, m_services.dialogs.appTitle(), QStringLiteral("&Undo"))) {
        QStringList text;
        for (const DownloadInstall &install : std::as_const(undoable))
            text.append(uninstallSummary(uninstall(install.result.recordPath)));
        m_model.readFolders();
        m_model.browser().list().refresh();
        Q_EMIT folderContentsChanged();
        m_services.dialogs.message(text.join(QStringLiteral("\n\n")));
    }
    m_inSummary = false;
    Q_EMIT batchFinished();
    startNext();
}

} // namespace vx
