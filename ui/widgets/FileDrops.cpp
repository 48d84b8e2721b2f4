#include "FileDrops.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace vx {

QStringList droppedLocalFiles(const QMimeData *data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    }
    return files;
}

void acceptFileDrag(QDragMoveEvent *event)
{
    if (!droppedLocalFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

QStringList takeDroppedFiles(QDropEvent *event)
{
    const QStringList files = droppedLocalFiles(event->mimeData());
    if (!files.isEmpty())
        event->acceptProposedAction();
    return files;
}

} // namespace vx
