#pragma once

#include "InstallPlan.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// Writing what a download's plan decided: each file into the game's folders without ever
// replacing one that is there, a record of what was added kept beside the user's data so that an
// install cut short (a kill, a full disk) is undone and a finished one can be taken out again.
// No widgets and no QObject: it may run on a worker thread, one install at a time.
namespace vx {

/// Takes one piece of an entry's bytes; false stops the source (a failed write, a cancel).
using InstallSink = std::function<bool(QByteArrayView)>;
/// Streams one entry's bytes into the sink, piece by piece; false with `error` when the download
/// cannot be read (or the sink said stop, then `error` may stay empty).
using InstallByteSource = std::function<bool(const InstallSink &sink, QString *error)>;

/// One decision of the plan and, for an Install, where its bytes come from.
struct InstallItem {
    InstallDecision decision;
    InstallByteSource bytes;
};

/// What happened to one file.
struct InstallLine {
    enum class Kind {
        Added,   ///< written at `path`
        Same,    ///< an identical file was at `path` already
        Kept,    ///< a file was at `path` and stays as it was; `reason` says why it was not touched
        Refused, ///< the plan refused the entry `path` (its name in the download) for `reason`
        Undone,  ///< a file this install had added at `path` was removed again
        Removed, ///< uninstalled: the file at `path` was removed
        Gone,    ///< uninstalled: nothing was at `path` any more
    };
    Kind kind = Kind::Added;
    QString path; ///< the file's absolute path; for Refused the entry's name
    QString reason;

    friend bool operator==(const InstallLine &, const InstallLine &) = default;
};

/// "added PATH", "same PATH", "kept PATH (REASON)", "refused NAME (REASON)", "undone PATH",
/// "removed PATH", "gone PATH".
QString installLineText(const InstallLine &line);

/// What an install, an undo or an uninstall did.
struct InstallResult {
    bool ok = true;
    /// Why it stopped ("the disk is full", "cancelled", ...); empty when it did not fail.
    QString failure;
    /// The record of the install; empty when none could be written.
    QString recordPath;
    QList<InstallLine> lines;
};

/// Each line as installLineText gives it, then "failed: REASON" when it failed.
QStringList installResultText(const InstallResult &result);

struct InstallOptions {
    /// The game's root: the only place where missing folders (Help/<download>/) are made.
    QString gameRoot;
    /// Set from any thread to stop; checked between pieces. A cancelled install is undone.
    const std::atomic<bool> *cancel = nullptr;
    /// Where the record goes; empty for installRecordFolder().
    QString recordFolder;
};

/// The records' folder: $XDG_DATA_HOME/VantorixPro/installs (~/.local/share without it).
QString installRecordFolder();

/// Installs the items of the download `downloadName`, in order, one line each (Ignore gives none).
/// Each file is written to a new hidden file (".vxinstall-XXXXXX", mode 0644) in its destination
/// folder, synced, then given its name only while the name is free, and the folder synced; a file
/// already at the name is never replaced ("same" when identical, else "kept"). The record (one
/// JSON file in the records' folder) is written "running" before the first file, lists each file
/// with the SHA-256 of its bytes before it takes its name, and is marked "complete" at the end. On
/// any failure (a write, the download, a cancel) the half-written file goes, every file added so
/// far is removed again while unchanged ("undone" lines), the folders made are removed while
/// empty, the record is marked "undone", and the lines stop there.
InstallResult installDownload(const QString &downloadName, const QList<InstallItem> &items,
                              const InstallOptions &options = {});

/// At a start, before any install: undoes every install whose record still says "running" and
/// whose program no longer runs (it was killed during it), leaving alone one that another program
/// is writing now. The undone install's files are removed while unchanged ("undone", else "kept
/// PATH (changed since)"), the hidden half-written files in its folders go, and the record is
/// marked "undone". `recordFolder` empty for installRecordFolder().
QList<InstallLine> undoIncompleteInstalls(const QString &recordFolder = {});

/// Takes out what the install of `recordPath` added: each file still as written is removed
/// ("removed"), a file changed since stays ("kept PATH (changed since)", and ok is false), a file
/// no longer there is "gone". The folders the install made go while empty. The record then lists
/// only the files kept, so that uninstalling again retries them; with none left it is marked
/// "uninstalled".
InstallResult uninstall(const QString &recordPath);

} // namespace vx
