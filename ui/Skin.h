#pragma once

namespace vx {

class Mainwin;
struct Services;

/// Connects the skin's handlers: the slides, the title band and its buttons, the hover colours.
void connectSkin(Mainwin &form, Services &services);

} // namespace vx
