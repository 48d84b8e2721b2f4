#pragma once

namespace vx {

/// Makes the window's pictures, drawn at build time and carried in the program, available as
/// resources under ":/vantorix/skin/". Without them (a build that skips the drawing) the window
/// draws its pictures itself.
void initSkinResources();

} // namespace vx
