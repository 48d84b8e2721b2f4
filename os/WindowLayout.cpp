#include "WindowLayout.h"

#include <QAbstractItemView>
#include <QDataStream>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSplitter>

namespace vx {

QByteArray saveTableWindowLayout(quint32 magic, const QWidget &window, const QSplitter &splitter,
                                 const QHeaderView &header)
{
    QByteArray layout;
    QDataStream out(&layout, QIODevice::WriteOnly);
    out << magic << window.saveGeometry() << splitter.saveState() << header.saveState();
    return layout;
}

void restoreTableWindowLayout(quint32 magic, const QByteArray &layout, QWidget &window, QSplitter &splitter,
                              QHeaderView &header)
{
    QDataStream in(layout);
    quint32 stored = 0;
    QByteArray geometry, divider, columns;
    in >> stored >> geometry >> divider >> columns;
    if (in.status() != QDataStream::Ok || stored != magic)
        return;
    window.restoreGeometry(geometry);
    splitter.restoreState(divider);
    header.restoreState(columns);
}

bool filterKeyGoesToTable(const QEvent &event, QAbstractItemView &table)
{
    if (event.type() != QEvent::KeyPress)
        return false;
    const auto &key = static_cast<const QKeyEvent &>(event);
    QAbstractItemModel *rows = table.model();
    if ((key.key() != Qt::Key_Down && key.key() != Qt::Key_PageDown) || !rows || rows->rowCount() == 0)
        return false;
    table.setFocus(Qt::TabFocusReason);
    QModelIndex current = table.currentIndex();
    if (!current.isValid())
        current = rows->index(0, 0);
    table.selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return true;
}

} // namespace vx
