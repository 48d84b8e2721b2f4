#pragma once

#include "ArchiveReader.h"
#include "Game.h"
#include "Installer.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

// One downloaded file installed from start to end, as every way in (a drop, the menu, the command
// line) does it: opened and listed, the game chosen, planned, checked against the disk, written,
// and what the added maps still need read back for the summary. No widgets: it runs on a worker
// thread for the windows and on the main thread for the command line.
namespace vx {

class GameFolders;

/// A download opened and listed, before the game it goes into is known.
struct OpenedDownload {
    QString file;        ///< as given
    QString name;        ///< its file name, which names its Help folder
    QString refusal;     ///< why the whole file is refused (unreadable, damaged, too large); then nothing else is set
    qint64 fileSize = 0;
    std::optional<DownloadReader> reader;
    QList<InstallEntry> entries; ///< as the plan takes them; each map's imports read when asked for

    bool refused() const { return !refusal.isEmpty(); }
};

/// Opens `file` and lists it. With `readImports`, every map in it is read once for the packages
/// it imports, which the plan needs to keep a map of Tournament out of Unreal and to tell the
/// game when nobody said (see gameForEntries); without, a map's imports stay empty.
OpenedDownload openDownload(const QString &file, bool readImports, const DownloadLimits &limits = {});

/// A map the install added, as the summary shows it.
struct AddedMap {
    QString path;
    QString title;       ///< empty when the map has none
    QStringList missing; ///< the packages it needs that the game still lacks after the install

    friend bool operator==(const AddedMap &, const AddedMap &) = default;
};

/// What installing one download did.
struct DownloadInstall {
    QString file;   ///< as given
    std::optional<Game> game; ///< the game it went into; none when it was refused before one was known
    /// The lines; a download refused whole is one Refused line naming the file.
    InstallResult result;
    QList<AddedMap> maps;

    /// Every line "added" or "same", so that the command line exits 0.
    bool allAddedOrSame() const;
};

/// What an install may be told while it runs.
struct InstallControl {
    const std::atomic<bool> *cancel = nullptr; ///< set from any thread to stop and undo
    std::atomic<qint64> *bytesDone = nullptr;  ///< counts the bytes written, for a progress bar
    QString recordFolder;                      ///< empty for installRecordFolder()
};

/// The bytes the install of `download` will write, when known (an entry of unknown size counts
/// its download's size); for a progress bar's end.
qint64 bytesToInstall(const OpenedDownload &download);

/// Installs `download` into the game whose folders are `folders`: the plan first (a refusal of the
/// whole is one line), then every destination folder checked writable (else nothing is written and
/// one line says which cannot be), then the files, then each added map read for its title and for
/// what it still lacks, against the folders as they are after the install.
DownloadInstall installOpenedDownload(OpenedDownload &download, const GameFolders &folders,
                                      const InstallControl &control = {});

/// The summary box's text for one or more installs, in the player's words: the maps added with
/// their titles, the packages added, what was already there, what was kept or refused and why,
/// whether every added map has all it needs, and how a failed install ended.
QString installSummary(const QList<DownloadInstall> &installs);

/// The summary's text when an Undo took an install out again.
QString uninstallSummary(const InstallResult &result);

} // namespace vx
