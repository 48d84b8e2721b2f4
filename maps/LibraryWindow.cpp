#include "LibraryWindow.h"

#include "Events.h"
#include "FileLookup.h"
#include "FileNames.h"
#include "FileDrops.h"
#include "Files.h"
#include "KeepDownloads.h"
#include "MapBrowser.h"
#include "MapSummaryLoader.h"
#include "Model.h"
#include "Modes.h"
#include "Services.h"
#include "Shell.h"
#include "WindowLayout.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDataStream>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIODevice>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStringDecoder>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

namespace vx {

namespace {

constexpr int kPreviewWidth = 280;
// A notes file is a few lines of text; anything longer is cut.
constexpr qint64 kMaxNotesBytes = 256 * 1024;
constexpr quint32 kLayoutMagic = 0x56584C31; // "VXL1"

QString notesText(const QString &localPath)
{
    QByteArray bytes;
    const SmallFile found = readSmallFile(localPath, kMaxNotesBytes, &bytes);
    if (found == SmallFile::Odd) {
        // A long file: its beginning.
        if (const std::optional<QByteArray> head = readFileHead(localPath, kMaxNotesBytes))
            bytes = *head;
    } else if (found != SmallFile::Read) {
        return {};
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    text.remove(QChar::Null);
    return text;
}

} // namespace

LibraryFilter::LibraryFilter(QObject *parent) : QSortFilterProxyModel(parent)
{
    setSortRole(MapLibrary::kSortRole);
    setSortCaseSensitivity(Qt::CaseInsensitive);
    setSortLocaleAware(true);
    setDynamicSortFilter(true);
}

void LibraryFilter::setText(const QString &text)
{
    const QString folded = foldForSearch(text.trimmed());
    if (folded == m_text)
        return;
    m_text = folded;
    invalidateRowsFilter();
}

void LibraryFilter::setKind(const QString &kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    invalidateRowsFilter();
}

void LibraryFilter::setOnlyPlayable(bool only)
{
    if (only == m_onlyPlayable)
        return;
    m_onlyPlayable = only;
    invalidateRowsFilter();
}

void LibraryFilter::sort(int column, Qt::SortOrder order)
{
    // The library keeps its rows in the order of their names: the source's order is that sort,
    // without comparing thousands of rows again on every reload.
    if (column == MapLibrary::File && order == Qt::AscendingOrder)
        column = -1;
    QSortFilterProxyModel::sort(column, order);
}

const MapLibrary *LibraryFilter::library() const
{
    return qobject_cast<const MapLibrary *>(sourceModel());
}

// The rows are read straight from the library: thousands of them pass through here on every key.
bool LibraryFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const MapLibrary *maps = library();
    if (!maps || sourceParent.isValid() || sourceRow < 0 || sourceRow >= maps->rowCount())
        return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
    if (!m_kind.isEmpty() && maps->listed(sourceRow).kind != m_kind)
        return false;
    if (!m_onlyPlayable && m_text.isEmpty())
        return true; // no row's details are needed
    const LibraryMap &row = maps->at(sourceRow);
    if (m_onlyPlayable && row.status() != LibraryMap::Status::Playable)
        return false;
    return m_text.isEmpty() || row.searchText.contains(m_text);
}

bool LibraryFilter::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const MapLibrary *maps = library();
    if (!maps)
        return QSortFilterProxyModel::lessThan(left, right);
    const LibraryMap &a = maps->at(left.row());
    const LibraryMap &b = maps->at(right.row());
    const auto texts = [&](const QString &x, const QString &y) {
        const int order = x.compare(y, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : left.row() < right.row();
    };
    const auto numbers = [&](qint64 x, qint64 y) { return x != y ? x < y : left.row() < right.row(); };
    switch (MapLibrary::Column(left.column())) {
    case MapLibrary::Title:
        return texts(a.title.value_or(QString()), b.title.value_or(QString()));
    case MapLibrary::Author:
        return texts(a.author.value_or(QString()), b.author.value_or(QString()));
    case MapLibrary::Players:
        return texts(a.idealPlayers.value_or(QString()), b.idealPlayers.value_or(QString()));
    case MapLibrary::Kind:
        return texts(a.kind, b.kind);
    case MapLibrary::Folder:
        return texts(a.folder, b.folder);
    case MapLibrary::Size:
        return numbers(a.size, b.size);
    case MapLibrary::Date:
        return numbers(a.modifiedNs, b.modifiedNs);
    case MapLibrary::Status:
        return numbers(qint64(a.status()) * 100000 + a.missing.size(),
                       qint64(b.status()) * 100000 + b.missing.size());
    case MapLibrary::File:
    case MapLibrary::ColumnCount:
        break;
    }
    // The library keeps its rows in the order of their names.
    return left.row() < right.row();
}

LibraryWindow::LibraryWindow(Model &model, Services &services, const QString &indexFile, QWidget *parent)
    : QWidget(parent, Qt::Window), m_model(model), m_services(services), m_library(model, indexFile)
{
    setObjectName(QStringLiteral("mapLibrary"));
    setWindowTitle(QStringLiteral("Map Library - Vantorix Pro"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_filter.setSourceModel(&m_library);
    setAcceptDrops(true);
    build();
    connectModel();
    resize(960, 560);
}

LibraryWindow::~LibraryWindow() = default;

void LibraryWindow::build()
{
    auto *menuBar = new QMenuBar(this);
    QMenu *menu = menuBar->addMenu(QStringLiteral("&Library"));
    QAction *installMaps = menu->addAction(QStringLiteral("&Install Maps..."));
    installMaps->setObjectName(QStringLiteral("installMaps"));
    connect(installMaps, &QAction::triggered, this, &LibraryWindow::installMapsRequested);
    QAction *keepAll = menu->addAction(QStringLiteral("&Keep All Downloaded Maps"));
    keepAll->setObjectName(QStringLiteral("keepAllDownloads"));
    connect(keepAll, &QAction::triggered, this, [this] {
        QList<int> rows;
        for (int row = 0; row < m_library.rowCount(); ++row) {
            if (m_library.listed(row).map.downloaded)
                rows.append(row);
        }
        keep(rows);
    });
    QAction *reloadAction = menu->addAction(QStringLiteral("&Reload"));
    reloadAction->setObjectName(QStringLiteral("reload"));
    reloadAction->setShortcut(QKeySequence::Refresh);
    connect(reloadAction, &QAction::triggered, this, &LibraryWindow::reload);
    menu->addSeparator();
    QAction *closeAction = menu->addAction(QStringLiteral("&Close"));
    closeAction->setShortcut(QKeySequence::Close);
    connect(closeAction, &QAction::triggered, this, &QWidget::close);
    addActions({reloadAction, closeAction});

    m_game = new QComboBox(this);
    m_game->setObjectName(QStringLiteral("game"));
    m_game->addItem(gameName(Game::Unreal), int(Game::Unreal));
    m_game->addItem(gameName(Game::Tournament), int(Game::Tournament));
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("filter"));
    m_text->setPlaceholderText(QStringLiteral("Filter by name, title or author"));
    m_text->setClearButtonEnabled(true);
    m_text->setAcceptDrops(false); // a file dropped there is to be installed, like anywhere on the window
    auto *findAction = new QAction(this);
    findAction->setShortcut(QKeySequence::Find);
    connect(findAction, &QAction::triggered, m_text, [this] {
        m_text->setFocus(Qt::ShortcutFocusReason);
        m_text->selectAll();
    });
    addAction(findAction);
    m_text->installEventFilter(this);
    m_kind = new QComboBox(this);
    m_kind->setObjectName(QStringLiteral("kind"));
    m_onlyPlayable = new QCheckBox(QStringLiteral("Only &playable"), this);
    m_onlyPlayable->setObjectName(QStringLiteral("onlyPlayable"));

    auto *choices = new QHBoxLayout;
    auto *gameLabel = new QLabel(QStringLiteral("&Game:"), this);
    gameLabel->setBuddy(m_game);
    auto *kindLabel = new QLabel(QStringLiteral("&Kind:"), this);
    kindLabel->setBuddy(m_kind);
    choices->addWidget(gameLabel);
    choices->addWidget(m_game);
    choices->addWidget(m_text, 1);
    choices->addWidget(kindLabel);
    choices->addWidget(m_kind);
    choices->addWidget(m_onlyPlayable);

    m_table = newRowsTable(QStringLiteral("maps"), m_filter, this);
    m_table->sortByColumn(MapLibrary::File, Qt::AscendingOrder);
    m_table->header()->setContextMenuPolicy(Qt::CustomContextMenu);

    auto *preview = new QWidget(this);
    preview->setObjectName(QStringLiteral("preview"));
    m_picture = new QLabel(preview);
    m_picture->setObjectName(QStringLiteral("picture"));
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setMinimumHeight(kPreviewWidth * 3 / 4);
    m_heading = new QLabel(preview);
    m_heading->setObjectName(QStringLiteral("heading"));
    m_heading->setTextFormat(Qt::PlainText);
    m_heading->setWordWrap(true);
    QFont bold = m_heading->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    m_heading->setFont(bold);
    m_details = new QLabel(preview);
    m_details->setObjectName(QStringLiteral("details"));
    m_details->setTextFormat(Qt::PlainText);
    m_details->setWordWrap(true);
    m_needs = new QLabel(preview);
    m_needs->setObjectName(QStringLiteral("needs"));
    m_needs->setTextFormat(Qt::PlainText);
    m_needs->setWordWrap(true);
    m_notes = new QPlainTextEdit(preview);
    m_notes->setObjectName(QStringLiteral("notes"));
    m_notes->setReadOnly(true);
    m_notes->setPlaceholderText(QStringLiteral("No notes file"));
    auto *previewLayout = new QVBoxLayout(preview);
    previewLayout->addWidget(m_picture);
    previewLayout->addWidget(m_heading);
    previewLayout->addWidget(m_details);
    previewLayout->addWidget(m_needs);
    previewLayout->addWidget(m_notes, 1);

    m_splitter = new QSplitter(this);
    m_splitter->addWidget(m_table);
    m_splitter->addWidget(preview);
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setSizes({680, kPreviewWidth});

    m_counts = new QLabel(this);
    m_counts->setObjectName(QStringLiteral("counts"));
    auto *statusBar = new QStatusBar(this);
    statusBar->addWidget(m_counts, 1);
    statusBar->setSizeGripEnabled(true);

    auto *layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar);
    layout->addLayout(choices);
    layout->addWidget(m_splitter, 1);
    layout->addWidget(statusBar);

    m_pictures = new MapSummaryLoader(this);
}

void LibraryWindow::connectModel()
{
    // The game choice is the model's, and the classic window shows it as its own choice does.
    connect(m_game, &QComboBox::activated, this, [this](int index) {
        const auto game = Game(m_game->itemData(index).toInt());
        runEvent(m_services.dialogs, [&] { OnGameLabelClick(m_model, gameChoice(game)); });
    });
    connect(&m_model, &Model::activeGameChanged, this, [this] {
        if (isVisible())
            reload();
        else
            m_readOnShow = true;
    });
    connect(&m_model, &Model::executableChanged, this, [this](Game game) {
        if (game != m_model.activeGame())
            return;
        if (isVisible())
            reload();
        else
            m_readOnShow = true;
    });
    connect(m_text, &QLineEdit::textChanged, &m_filter, &LibraryFilter::setText);
    connect(m_kind, &QComboBox::currentIndexChanged, this,
            [this] { m_filter.setKind(m_kind->currentData().toString()); });
    connect(m_onlyPlayable, &QCheckBox::toggled, &m_filter, &LibraryFilter::setOnlyPlayable);
    connect(m_table, &QTreeView::activated, this, [this] { startCurrent(); });
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &LibraryWindow::showPreview);
    connect(m_table, &QWidget::customContextMenuRequested, this, &LibraryWindow::showContextMenu);
    connect(m_table->header(), &QWidget::customContextMenuRequested, this, [this](QPoint at) {
        // The columns to show.
        QMenu columns(this);
        for (int column = 0; column < MapLibrary::ColumnCount; ++column) {
            QAction *action =
                columns.addAction(m_library.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
            action->setCheckable(true);
            action->setChecked(!m_table->isColumnHidden(column));
            action->setEnabled(column != MapLibrary::File);
            connect(action, &QAction::toggled, this,
                    [this, column](bool shown) { m_table->setColumnHidden(column, !shown); });
        }
        columns.exec(m_table->header()->mapToGlobal(at));
    });
    connect(&m_library, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &first, const QModelIndex &last) {
                updateCounts();
                const int current = currentRow();
                if (current >= first.row() && current <= last.row())
                    showPreview();
            });
    connect(&m_library, &QAbstractItemModel::modelReset, this, [this] {
        updateCounts();
        showPreview();
        preferVisibleRows();
    });
    const auto filtered = [this] {
        updateCounts();
        preferVisibleRows();
    };
    connect(&m_filter, &QAbstractItemModel::layoutChanged, this, filtered);
    connect(&m_filter, &QAbstractItemModel::rowsRemoved, this, filtered);
    connect(&m_filter, &QAbstractItemModel::rowsInserted, this, filtered);
    connect(m_table->verticalScrollBar(), &QScrollBar::valueChanged, this, &LibraryWindow::preferVisibleRows);
    connect(m_pictures, &MapSummaryLoader::ready, this, &LibraryWindow::showPicture);
}

void LibraryWindow::reload()
{
    m_readOnShow = false;
    const Game game = m_model.activeGame();
    m_game->setCurrentIndex(m_game->findData(int(game)));
    if (m_kindsOf != game) {
        // The kinds are the game's modes; an F5 keeps them as they are.
        m_kindsOf = game;
        const QString kind = m_kind->currentData().toString();
        m_kind->blockSignals(true);
        m_kind->clear();
        m_kind->addItem(QStringLiteral("All kinds"), QString());
        for (const Mode &mode : modesOf(game))
            m_kind->addItem(mode.captionText(), mode.captionText());
        m_kind->addItem(QStringLiteral("Other"), QStringLiteral("Other"));
        m_kind->setCurrentIndex(std::max(0, m_kind->findData(kind)));
        m_kind->blockSignals(false);
        m_filter.setKind(m_kind->currentData().toString());
    }
    // A file read again may hold another screenshot: the chosen map's is read again too.
    m_pictureFile.clear();
    runEvent(m_services.dialogs, [&] { m_library.reload(); });
    // The rows in view are read first, whether the reload replaced the rows or kept them.
    preferVisibleRows();
}

int LibraryWindow::currentRow() const
{
    const QModelIndex current = m_table->selectionModel()->currentIndex();
    return current.isValid() ? m_filter.mapToSource(current).row() : -1;
}

void LibraryWindow::startCurrent()
{
    const int row = currentRow();
    if (row < 0)
        return;
    const QString name = m_library.at(row).map.name;
    runEvent(m_services.dialogs, [&] { launchMap(m_model, m_services, name); });
}

void LibraryWindow::showPreview()
{
    const int row = currentRow();
    if (row < 0) {
        if (!m_previewShown)
            return; // nothing to clear, nothing to repaint
        m_previewShown = false;
        m_pictureFile.clear();
        m_pictures->cancel();
        m_picture->clear();
        m_heading->clear();
        m_details->clear();
        m_needs->clear();
        m_notes->clear();
        return;
    }
    const LibraryMap &map = m_library.at(row);
    m_previewShown = true;
    m_heading->setText(map.title.value_or(displayFileName(map.map.name)));
    QStringList lines;
    lines.append(displayFileName(map.map.name));
    if (map.author)
        lines.append(QStringLiteral("by ") + *map.author);
    if (map.idealPlayers)
        lines.append(QStringLiteral("Ideal players: ") + *map.idealPlayers);
    if (!map.statusText().isEmpty())
        lines.append(map.statusText().left(1).toUpper() + map.statusText().mid(1));
    m_details->setText(lines.join(QLatin1Char('\n')));
    if (!map.known) {
        m_needs->setText(QStringLiteral("Reading..."));
    } else if (map.needs.isEmpty()) {
        m_needs->setText(map.readable ? QStringLiteral("Needs no other package")
                                      : QStringLiteral("Not a map package"));
    } else {
        QStringList sorted = map.needs;
        sortPackageNames(sorted);
        QStringList needs;
        for (const QString &need : std::as_const(sorted))
            needs.append(map.missing.contains(need, Qt::CaseInsensitive) ? need + QStringLiteral(" (missing)")
                                                                         : need);
        m_needs->setText(QStringLiteral("Needs: ") + needs.join(QStringLiteral(", ")));
    }
    const QString notes = notesFile(row);
    m_notes->setPlainText(notes.isEmpty() ? QString() : notesText(notes));
    // The screenshot is read when asked for and let go with the next one.
    if (m_pictureFile != map.map.file) {
        m_pictureFile = map.map.file;
        m_picture->clear();
        m_pictures->cache().clear();
        m_pictures->request(map.map.file);
    }
}

void LibraryWindow::showPicture(const QString &localPath, const MapSummary &summary)
{
    if (localPath != m_pictureFile)
        return;
    if (summary.screenshot.isNull()) {
        m_picture->setText(QStringLiteral("No screenshot"));
        return;
    }
    const QSize room(std::max(64, m_picture->width()), std::max(64, m_picture->minimumHeight()));
    const QImage shown =
        summary.screenshot.width() > room.width() || summary.screenshot.height() > room.height()
            ? summary.screenshot.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : summary.screenshot;
    m_picture->setPixmap(QPixmap::fromImage(shown));
}

QString LibraryWindow::notesFile(int row) const
{
    const LibraryMap &map = m_library.at(row);
    if (map.map.downloaded)
        return {};
    const qsizetype dot = map.map.file.lastIndexOf(QLatin1Char('.'));
    const QString path = (dot > 0 ? map.map.file.left(dot) : map.map.file) + QStringLiteral(".txt");
    const MappedPath mapped = mapPath(path); // the notes may be "X.TXT" beside "X.unr"
    return mapped.ok() && FileExists(mapped.path) ? mapped.path : QString();
}

void LibraryWindow::preferVisibleRows()
{
    if (m_preferPending)
        return;
    m_preferPending = true;
    QTimer::singleShot(0, this, [this] {
        m_preferPending = false;
        const int first = std::max(0, m_table->indexAt(QPoint(0, 0)).row());
        int last = m_table->indexAt(QPoint(0, m_table->viewport()->height() - 1)).row();
        if (last < 0)
            last = std::min(m_filter.rowCount() - 1, first + 200);
        QList<int> rows;
        for (int row = first; row <= last && row < m_filter.rowCount(); ++row)
            rows.append(m_filter.mapToSource(m_filter.index(row, 0)).row());
        m_library.prefer(rows);
    });
}

void LibraryWindow::showContextMenu(QPoint at)
{
    const QModelIndex index = m_table->indexAt(at);
    if (!index.isValid())
        return;
    m_table->setCurrentIndex(index);
    const int row = currentRow();
    const LibraryMap &map = m_library.at(row);
    QMenu menu(this);
    menu.addAction(QStringLiteral("&Start"), this, &LibraryWindow::startCurrent);
    QAction *notes = menu.addAction(QStringLiteral("Open &Notes"), this, &LibraryWindow::openNotes);
    notes->setEnabled(!notesFile(row).isEmpty());
    menu.addAction(QStringLiteral("Open Containing &Folder"), this, &LibraryWindow::openFolder);
    menu.addAction(QStringLiteral("&Copy Path"), this,
                   [this, path = map.map.file] { m_services.clipboard.setText(displayFileName(path)); });
    QAction *keepOne =
        menu.addAction(QStringLiteral("&Keep Downloaded Map"), this, [this, row] { keep({row}); });
    keepOne->setEnabled(map.map.downloaded);
    menu.exec(m_table->viewport()->mapToGlobal(at));
}

void LibraryWindow::openNotes()
{
    const int row = currentRow();
    const QString notes = row < 0 ? QString() : notesFile(row);
    if (notes.isEmpty())
        return;
    runEvent(m_services.dialogs, [&] { openLocalFile(m_services.shell, notes); });
}

void LibraryWindow::openFolder()
{
    const int row = currentRow();
    if (row < 0)
        return;
    const QString file = m_library.at(row).map.file;
    const QString folder = file.left(std::max<qsizetype>(0, file.lastIndexOf(QLatin1Char('/'))));
    runEvent(m_services.dialogs, [&] { openLocalFile(m_services.shell, folder); });
}

void LibraryWindow::keep(const QList<int> &rows)
{
    QStringList lines;
    for (const int row : rows) {
        for (const KeepLine &line : keepDownloadedMap(m_library.folders(), m_library.at(row).map))
            lines.append(keepLineText(line));
    }
    if (lines.isEmpty())
        lines.append(QStringLiteral("There is no downloaded map to keep."));
    m_services.dialogs.message(lines.join(QLatin1Char('\n')));
    reload();
}

void LibraryWindow::updateCounts()
{
    QString text = m_library.rowCount() == 1 ? QStringLiteral("1 map")
                                             : QStringLiteral("%1 maps").arg(m_library.rowCount());
    if (m_filter.rowCount() != m_library.rowCount())
        text += QStringLiteral(", %1 shown").arg(m_filter.rowCount());
    if (m_library.unread() > 0)
        text += QStringLiteral("; reading details, %1 to go").arg(m_library.unread());
    m_counts->setText(text);
}

QByteArray LibraryWindow::saveLayout() const
{
    return saveTableWindowLayout(kLayoutMagic, *this, *m_splitter, *m_table->header());
}

void LibraryWindow::restoreLayout(const QByteArray &layout)
{
    restoreTableWindowLayout(kLayoutMagic, layout, *this, *m_splitter, *m_table->header());
}

bool LibraryWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_text && filterKeyGoesToTable(*event, *m_table))
        return true;
    return QWidget::eventFilter(watched, event);
}

void LibraryWindow::closeEvent(QCloseEvent *event)
{
    m_pictures->cancel();
    Q_EMIT closed();
    QWidget::closeEvent(event);
}

void LibraryWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_readOnShow)
        reload();
}

void LibraryWindow::dragEnterEvent(QDragEnterEvent *event)
{
    acceptFileDrag(event);
}

void LibraryWindow::dragMoveEvent(QDragMoveEvent *event)
{
    acceptFileDrag(event);
}

void LibraryWindow::dropEvent(QDropEvent *event)
{
    if (const QStringList files = takeDroppedFiles(event); !files.isEmpty())
        Q_EMIT filesDropped(files);
}

} // namespace vx
