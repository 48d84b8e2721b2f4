#pragma once

#include "MapLibrary.h"

#include <QSortFilterProxyModel>
#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSplitter;
class QTreeView;

namespace vx {

class MapSummaryLoader;
struct MapSummary;
struct Services;

/// The library's rows as the window shows them: filtered by a text (file name, title and author,
/// without regard to case or accents), a kind and "only playable"; sorted by any column.
class LibraryFilter final : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit LibraryFilter(QObject *parent = nullptr);
    void setText(const QString &text);
    /// An empty kind shows every kind.
    void setKind(const QString &kind);
    void setOnlyPlayable(bool only);
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    const MapLibrary *library() const;

    QString m_text; ///< folded
    QString m_kind;
    bool m_onlyPlayable = false;
};

/// The map library: every map of the active game in a table, in the desktop's own style, with a
/// preview of the chosen one. The game choice is the model's: choosing one here shows it in the
/// classic window as its own game choice does. A double click or Enter starts a map as a double
/// click in the classic list does.
class LibraryWindow final : public QWidget {
    Q_OBJECT
public:
    /// `indexFile`: where the library keeps the details it read (MapIndex::defaultPath()).
    LibraryWindow(Model &model, Services &services, const QString &indexFile, QWidget *parent = nullptr);
    ~LibraryWindow() override;

    /// Reads the game's folders again, as on opening and F5.
    void reload();
    /// The window's size, place, splitter and columns, to keep between runs; restoreLayout takes
    /// them back (anything it cannot read leaves the window as it is).
    QByteArray saveLayout() const;
    void restoreLayout(const QByteArray &layout);

    MapLibrary &library() { return m_library; }
    /// The source row of the map the user chose; -1 when none.
    int currentRow() const;

Q_SIGNALS:
    /// The window was closed; its layout is worth keeping.
    void closed();
    /// "Install Maps..." was chosen.
    void installMapsRequested();
    /// Files were dropped onto the window (local paths, in the order given).
    void filesDropped(const QStringList &files);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void build();
    void connectModel();
    void startCurrent();
    void showPreview();
    void showPicture(const QString &localPath, const MapSummary &summary);
    void preferVisibleRows();
    void showContextMenu(QPoint at);
    void keep(const QList<int> &rows);
    void updateCounts();
    void openNotes();
    void openFolder();
    QString notesFile(int row) const;

    Model &m_model;
    Services &m_services;
    MapLibrary m_library;
    LibraryFilter m_filter;
    QComboBox *m_game = nullptr;
    QLineEdit *m_text = nullptr;
    QComboBox *m_kind = nullptr;
    QCheckBox *m_onlyPlayable = nullptr;
    QSplitter *m_splitter = nullptr;
    QTreeView *m_table = nullptr;
    QLabel *m_picture = nullptr;
    QLabel *m_heading = nullptr;
    QLabel *m_details = nullptr;
    QLabel *m_needs = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    QLabel *m_counts = nullptr;
    MapSummaryLoader *m_pictures = nullptr;
    QString m_pictureFile;
    bool m_preferPending = false;
    bool m_readOnShow = true;
    bool m_previewShown = false;   ///< the preview shows a map
    std::optional<Game> m_kindsOf; ///< the game whose kinds the kind choice lists
};

} // namespace vx
