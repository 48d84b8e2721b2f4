#pragma once

#include "Application.h"
#include "Clock.h"
#include "Desktop.h"
#include "Dialogs.h"
#include "Processes.h"
#include "Screen.h"
#include "SettingsStore.h"
#include "Shell.h"

namespace vx {

/// Every outside effect the handlers reach, each replaceable by a test double.
struct Services {
    Screen &screen;
    SettingsStore &settings;
    Dialogs &dialogs;
    Application &application;
    Wallpaper &wallpaper;
    WindowSystem &windows;
    Processes &processes;
    Clock &clock;
    Shell &shell;
    Clipboard &clipboard;
};

} // namespace vx
