#pragma once

#include <functional>

namespace vx {

class Mainwin;
class Model;
class ServerQuery;
struct SearchRoots;
struct Services;

/// What the classic window's menu opens that the wiring does not own.
struct MainwinActions {
    std::function<void()> openLibrary;
    std::function<void()> openServers;
    std::function<void()> installMaps;
};

/// Connects every control of the classic window to its handler: the skin (slides, title band,
/// hover colours), the map browser and its tips, the links, the join box, the desktop shortcut,
/// the "..." buttons, the clock, and the window's menu ("Find Games Again" searches `roots`). The
/// window must already show `model` (showModel).
void connectMainwin(Mainwin &form, Model &model, Services &services, ServerQuery &query,
                    const SearchRoots &roots, const MainwinActions &actions = {});

} // namespace vx
