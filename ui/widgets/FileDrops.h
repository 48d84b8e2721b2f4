#pragma once

#include <QStringList>

class QDragMoveEvent;
class QDropEvent;
class QMimeData;

namespace vx {

/// The local files a drag carries (file: addresses), in its order; empty when it carries none.
QStringList droppedLocalFiles(const QMimeData *data);

/// For a window that takes files: accepts a drag (entering or moving) that carries local files.
void acceptFileDrag(QDragMoveEvent *event);
/// The local files of a drop, accepting it when there are any.
QStringList takeDroppedFiles(QDropEvent *event);

} // namespace vx
