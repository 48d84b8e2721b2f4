#include "WindowLayout.h"

#include <QAbstractItemView>
#include <QDataStream>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSplitter>
#include <QTreeView>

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

namespace {

class RowsTable final : public QTreeView {
public:
    using QTreeView::QTreeView;

protected:
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles) override
    {
        // Details arrive for thousands of rows at once, and the view would measure each changed
        // row to learn what to repaint: more rows than it shows repaint what it shows.
        if (topLeft.isValid() && bottomRight.isValid() && !topLeft.parent().isValid() &&
            bottomRight.row() - topLeft.row() > kManyRows) {
            viewport()->update();
            return;
        }
        QTreeView::dataChanged(topLeft, bottomRight, roles);
    }

private:
    static constexpr int kManyRows = 256;
};

} // namespace

QTreeView *newRowsTable(const QString &name, QAbstractItemModel &rows, QWidget *parent)
{
    auto *table = new RowsTable(parent);
    table->setObjectName(name);
    table->setRootIsDecorated(false);
    table->setItemsExpandable(false);
    table->setUniformRowHeights(true);
    table->setAllColumnsShowFocus(true);
    table->setModel(&rows);
    table->setSortingEnabled(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setWordWrap(false);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    table->header()->setSectionsMovable(true);
    table->header()->setStretchLastSection(true);
    return table;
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
