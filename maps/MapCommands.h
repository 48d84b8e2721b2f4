#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>

namespace vx {

struct MapSummary;

/// The lines `--map-info` prints for one readable map: "File: NAME", then "Title: ",
/// "Author: ", "Ideal players: " and "Screenshot: WIDTHxHEIGHT", each only when the map has it.
QString mapInfoText(const QString &name, const MapSummary &summary);

/// `--map-info FILE...`: each readable map's lines on `out`; for a file that is not a readable
/// map package, "File: NAME" and "Error: REASON" on `err`. Within each stream a blank line stands
/// between files. Returns the exit status: 1 when any file failed, else 0.
int runMapInfo(const QStringList &files, std::FILE *out, std::FILE *err);

/// `--map-picture FILE OUT.png`: writes the map's screenshot at its own size as a PNG. Returns 0,
/// or 1 with a message on `err` when the file is not a readable map package, the map has no
/// screenshot or the picture cannot be written.
int runMapPicture(const QString &file, const QString &png, std::FILE *err);

} // namespace vx
