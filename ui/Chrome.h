#pragma once

#include <QPoint>
#include <Qt>

namespace vx {

class Mainwin;
class WindowSystem;

/// The title band: the top rows of the window and the title label drag it.
inline constexpr int kDragRows = 19;

/// Moves the window with the pointer until the button is released: through the window
/// manager where it can, else by following the pointer.
void startWindowDrag(Mainwin &form, WindowSystem &windows, QPoint pressedAtGlobal, Qt::MouseButton button);

void OnMinPress(Mainwin &form);
void OnMinRelease(Mainwin &form, WindowSystem &windows);
void OnClosePress(Mainwin &form);
void OnCloseRelease(Mainwin &form);

} // namespace vx
