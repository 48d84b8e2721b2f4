#pragma once

#include "GameFolders.h"

#include <QList>
#include <QString>

// Keeping a downloaded map: the download cache holds packages under their GUIDs, where only the
// cache finds them; a kept map and the cached packages it needs are copied into the game's own
// folders under their real names, so that they stay when the cache is cleared.
namespace vx {

/// What happened to one file.
struct KeepLine {
    enum class Outcome { Kept, Same, Skipped };
    Outcome outcome = Outcome::Skipped;
    QString name;   ///< the real file name
    QString path;   ///< where it was kept, or the identical file already there; empty when skipped
    QString reason; ///< why it was skipped

    friend bool operator==(const KeepLine &, const KeepLine &) = default;
};

/// The line as the command prints it: "kept NAME -> PATH", "same NAME", "skipped NAME (REASON)".
QString keepLineText(const KeepLine &line);

/// Keeps downloaded maps, each file once: the map, then each package it needs that no package
/// folder holds and the cache does (their needs too), and the .int file of a kept .u. A package is
/// kept only when its GUID is its cache key (a .int, which is no package, is copied as it is).
/// Each goes to the game's folder for its kind (GameFolders::keepFolder, else the root's Maps,
/// Textures, Sounds, Music or System, made when missing) under its real name; a file of that name
/// already there is never replaced: an identical one is "same", another is skipped. Every copy is
/// written to a new file in that folder, synced, then given its name only if the name is still
/// free. Nothing is written outside the game's root and per-user folder. Maps that are not
/// downloaded are passed over.
QList<KeepLine> keepDownloadedMaps(const GameFolders &folders, const QList<GameMap> &maps);

/// The same for one map.
QList<KeepLine> keepDownloadedMap(const GameFolders &folders, const GameMap &map);

} // namespace vx
