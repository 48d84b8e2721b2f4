#pragma once

#include "Game.h"

namespace vx {

class Mainwin;
struct Services;

/// "..." beside a path box: the focus goes to the focus sink, as before; then the desktop's file
/// chooser starts in the folder of the path in the box (mapped to Linux as the launch maps it),
/// else in the home folder. OK puts the chosen file's path in the box; Cancel changes nothing.
void OnChooseExecutableClick(Mainwin &form, Services &services, Game game);

/// Connects the two "..." buttons.
void connectSetup(Mainwin &form, Services &services);

} // namespace vx
