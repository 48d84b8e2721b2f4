#pragma once

#include "PictureTip.h"

namespace vx {

class Mainwin;
struct MapSummary;

/// What a map's tip shows: its screenshot, its title as the heading, "by AUTHOR" and
/// "Ideal players: N", each only when the map has it; empty when the map has none of them.
TipContent mapTipContent(const MapSummary &summary);

/// Shows a map's tip beside the map name the pointer rests on, or the one chosen from the
/// keyboard after a moment. The map file is read away from the window's thread, one at a time,
/// and a file read before costs nothing while it keeps its size and time.
void connectMapTips(Mainwin &form);

} // namespace vx
