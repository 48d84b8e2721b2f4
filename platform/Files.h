#pragma once

#include "Paths.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace vx {

/// True when `name` matches one of the Windows wildcard patterns ("*", "?") in `patterns`,
/// separated by ";", without regard to case.
bool matchesWildcards(const QString &name, const QString &patterns);

/// The names of the ordinary, visible files of a folder that match the patterns, sorted
/// without regard to case. Raises 76 when the folder does not exist, 75 when it cannot be read.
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

/// Replaces a file's contents at once: the bytes go to a temporary file that is then renamed
/// over it. Raises 76 when the folder does not exist and 75 when the file cannot be written.
void writeFileAtomically(const QString &localPath, const QByteArray &bytes);

} // namespace vx
