#pragma once

#include "PictureTip.h"

#include <QStringList>

class QWidget;

namespace vx {

class FileListBox;
class Model;
struct MapSummary;

/// "Missing: A, B, C": the first three of the packages a map lacks, then ", and N more".
QString missingLine(const QStringList &missing);

/// What a map's tip shows: its screenshot, its title as the heading, "by AUTHOR",
/// "Ideal players: N" and the missing packages' line, each only when the map has it; empty when the
/// map has none of them, or only the title "Untitled" the engine gives a map nobody named.
TipContent mapTipContent(const MapSummary &summary, const QStringList &missing = {});

/// Shows a map's tip beside the map name the pointer rests on in `list`, or the one chosen from the
/// keyboard after a moment; the map is looked for in the active game's maps folder. The map file
/// is read away from the window's thread, one at a time, and a file read before costs nothing
/// while it keeps its size and time. The tips live as long as `window`.
void connectMapTips(QWidget &window, FileListBox &list, const Model &model);

} // namespace vx
