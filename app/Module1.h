#pragma once

#include <QString>

class QWidget;

namespace vx {

class Application;
class Screen;
class Wallpaper;
class WindowSystem;

/// True when another instance runs (it has been asked to show itself); this one must end.
bool EndIfAlreadyRunning(Application &application);
/// Keeps the window above all ordinary windows for its lifetime.
void MakeTopmost(WindowSystem &windows, QWidget &form);
/// Puts the window in the middle of the screen, computed in twips as the layout is.
void CenterForm(const Screen &screen, QWidget &form);
/// Makes the picture at a Windows or local path the desktop wallpaper; true when that worked.
bool SetWallpaper(Wallpaper &wallpaper, const QString &path);

} // namespace vx
