#pragma once

#include "Game.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>

namespace vx {

struct MapSummary;

/// The bytes `--map-info` prints for one readable map: "File: NAME" (the name's own bytes), then
/// "Title: ", "Author: ", "Ideal players: ", "Screenshot: WIDTHxHEIGHT", "Needs: A, B" (the
/// summary's needs) and "Missing: X, Y" (`missing`), each only when there is something to say,
/// the packages sorted without regard to case; every field through printableText.
QByteArray mapInfoText(const QString &name, const MapSummary &summary, const QStringList &missing = {});

/// `--map-info FILE...`: each readable map's lines on `out`; for a file that is not a readable
/// map package, "File: NAME" and "Error: REASON" on `err`. Within each stream a blank line stands
/// between files. A map lying in a game's folder tree (see gameTreeOf) gets the packages that
/// game does not find as its "Missing:" line, each game's folders read once. Returns the exit
/// status: 1 when any file failed, else 0.
int runMapInfo(const QStringList &files, std::FILE *out, std::FILE *err);

/// `--list-maps EXECUTABLE`: one line per map the game of that executable loads (see
/// GameFolders::maps), "NAME<TAB>FOLDER<TAB>MISSING": the file name, its folder ("cache" for a
/// downloaded map) and the packages it needs that the game does not find, joined by ", "; every
/// field through printableText. What could not be read of the game's ini files goes to `err`, a
/// line each. Returns 0; 1 with a message when the game has no package folder that can be read.
int runListMaps(const QString &executable, std::FILE *out, std::FILE *err);

/// `--keep-downloads EXECUTABLE`: keeps every downloaded map of that game (see
/// keepDownloadedMaps) and prints a line per file: "kept NAME -> PATH", "same NAME" or
/// "skipped NAME (REASON)". Returns 1 when anything was skipped, else 0.
int runKeepDownloads(const QString &executable, std::FILE *out, std::FILE *err);

/// `--install FILE... [--into EXECUTABLE]`: installs each download into the game of `into`; without
/// it, into Tournament when a map in it needs Botpack, else Unreal, whose executable
/// `executableFor` tells. Prints a line per file (see installLineText), a download refused whole as
/// one "refused FILE (REASON)"; why an install failed goes to `err`. First undoes the installs a
/// kill cut short, saying so on `err`. Returns 0 when every line is "added" or "same", 1 otherwise,
/// 2 with a message when `into` names no game.
int runInstall(const QStringList &files, const QString &into, const std::function<QString(Game)> &executableFor,
               std::FILE *out, std::FILE *err);

/// `--uninstall RECORD`: takes out what that install added (see uninstall), a line per file.
/// Returns 1 when a file changed since was kept or the record cannot be read, else 0.
int runUninstall(const QString &record, std::FILE *out, std::FILE *err);

/// The picture format (as QImageWriter names it) that an output's extension names, without regard
/// to case; "png" for a name without an extension ("-", /dev/stdout, "shot"); empty when the
/// extension names no format the program can write.
QByteArray pictureFormatFor(const QString &output);

/// `--map-picture FILE OUT`: writes the map's screenshot at its own size, in the format OUT's
/// extension names, to OUT as writeOutputFile writes ("-" is standard output, a device or FIFO is
/// written through, a file is replaced). Returns 0; 2 with a message on `err`, before anything is
/// read or written, when the extension names no format; 1 with a message when the file is not a
/// readable map package, the map has no screenshot or the picture cannot be written.
int runMapPicture(const QString &file, const QString &output, std::FILE *err);

} // namespace vx
