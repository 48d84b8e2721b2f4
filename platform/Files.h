#pragma once

#include "FileNames.h"
#include "Paths.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace vx {

/// True when `name` matches one of the Windows wildcard patterns ("*", "?") in `patterns`,
/// separated by ";", without regard to case.
bool matchesWildcards(const QString &name, const QString &patterns);

/// The names of the ordinary, visible files of a folder (links to ordinary files too) that match
/// the patterns, sorted without regard to case, as the folder spells them (see FileNames.h). The
/// folder is read once. Raises 76 when the folder does not exist, 75 when it cannot be read.
FileNameList listMatchingNames(const QString &folder, const QString &patterns);
/// The same as text, each name lossless (see decodeFileName).
QStringList listMatchingFiles(const QString &folder, const QString &patterns);

/// The name of the first ordinary file the path names, empty when there is none.
/// Raises 76 for a drive that does not exist and 71 for one that is not ready.
QString firstMatch(const QString &path);

/// The length in bytes of an ordinary file. Raises 53 when there is no such file.
qint64 fileLength(const QString &path);

/// When an ordinary file was made, where the file system keeps that, else when it last
/// changed. Raises 53 when there is no such file.
QDateTime fileTimestamp(const QString &path);

/// The user's desktop folder (XDG_DESKTOP_DIR, else ~/Desktop), whether or not it exists.
QString desktopFolder();

/// What readSmallFile found.
enum class SmallFile { Read, Missing, Odd, Unreadable };

/// Reads a regular file of at most maxBytes without ever waiting on it. Anything else is Odd and,
/// where it can be told without opening it, not opened: a FIFO, a device, a folder, a loop of
/// links, a longer file. A missing file and a link to nothing are Missing.
SmallFile readSmallFile(const QString &localPath, qint64 maxBytes, QByteArray *bytes);

/// How a safe save ended.
enum class SaveStatus { Saved, NoFolder, Failed };

/// Replaces the file at a local path so that the name holds either the whole old file or the
/// whole new one: the bytes go to a new file in the same folder, every write checked, the file
/// synced, then renamed over the name itself (a symbolic link standing there is replaced, never
/// followed) and the folder synced. On any failure the old file is left as it was and `reason`
/// tells what failed.
SaveStatus saveFileSafely(const QString &localPath, const QByteArray &bytes, QString *reason = nullptr);

/// saveFileSafely for a handler: raises 76 when the folder does not exist and 75 with the
/// reason when the file cannot be written.
void writeFileAtomically(const QString &localPath, const QByteArray &bytes);

} // namespace vx
