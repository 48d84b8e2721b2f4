#pragma once

#include <QByteArray>
#include <QList>

class QImage;
class QWidget;

// The few X11 calls Qt has no words for. Each does nothing and returns false off X11.
namespace vx::x11 {

bool available();

/// Paints the root window with the picture scaled to the screen and publishes the pixmap
/// in _XROOTPMAP_ID and ESETROOT_PMAP_ID, kept after the program ends.
bool setRootBackground(const QImage &picture);

/// Adds EWMH states to a top-level window, before or after it is mapped.
bool addNetWmStates(QWidget &window, const QList<QByteArray> &states);

} // namespace vx::x11

namespace vx::x11 {
/// True when an X server answers on $DISPLAY; asked before Qt, which would abort without one.
bool canConnect();
} // namespace vx::x11
