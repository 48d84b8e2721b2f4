#pragma once

#include <QByteArray>

class QAbstractItemView;
class QEvent;
class QHeaderView;
class QAbstractItemModel;
class QSplitter;
class QTreeView;
class QWidget;

namespace vx {

/// A table window's size, place, divider and columns as one value to keep between runs; `magic`
/// tells one window's value from another's.
QByteArray saveTableWindowLayout(quint32 magic, const QWidget &window, const QSplitter &splitter,
                                 const QHeaderView &header);
/// Takes such a value back; anything it cannot read leaves the window as it is.
void restoreTableWindowLayout(quint32 magic, const QByteArray &layout, QWidget &window, QSplitter &splitter,
                              QHeaderView &header);

/// A table of rows as the table windows show them: a tree view of one level rather than a table,
/// whose rows of one height lay out by the thousand without measuring each and need no row header;
/// sortable, one row chosen at a time, read only, with movable columns and a context menu.
QTreeView *newRowsTable(const QString &name, QAbstractItemModel &rows, QWidget *parent);

/// For a filter field's key presses: Down or Page Down goes on to the rows the filter leaves, as in
/// a search box, the first one chosen when none is. True when the key was taken.
bool filterKeyGoesToTable(const QEvent &event, QAbstractItemView &table);

} // namespace vx
