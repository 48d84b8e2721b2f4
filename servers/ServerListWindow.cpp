/*
 * Shows the server list in its own window, with a filter row above a table and, beside it, the
 * details of the current server. ServerList keeps the rows and does the asking, and ServerFilter
 * sits between it and the table, so a row taken from the table is mapped back to a source row
 * before the list is touched. User actions go into the filter or the list, and the list's signals
 * come back to redraw the details and the progress line. A flag, m_askOnShow, put up by closing or
 * by a game change while hidden, makes the next showing ask the servers again.
 */
#include "ServerListWindow.h"

#include "Application.h"
#include "Events.h"
#include "JoinHistory.h"
#include "Model.h"
#include "ServerJoin.h"
#include "ServerStatus.h"
#include "Services.h"
#include "WindowLayout.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDataStream>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vx {

namespace {

// Given to both saveLayout and restoreLayout, which must go on using the same value to understand
// each other.
constexpr quint32 kLayoutMagic = 0x56585331; // "VXS1"
constexpr int kDetailsWidth = 300;

// Builds a read-only looking list for the details pane. Uniform row heights hold only while every
// row is one line tall, which is why word wrap is off.
QTreeWidget *detailsTable(const QStringList &headings, const QString &name, QWidget *parent)
{
    auto *table = new QTreeWidget(parent);
    table->setObjectName(name);
    table->setHeaderLabels(headings);
    table->setRootIsDecorated(false);
    table->setUniformRowHeights(true);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setWordWrap(false);
    return table;
}

} // namespace

ServerListWindow::ServerListWindow(Model &model, Services &services, std::function<QStringList()> masters,
                                   QWidget *parent)
    : ServerListWindow(model, services, std::move(masters), ServerPoll::Limits{}, MasterQuery::Limits{}, parent)
{
}

// The order of the steps matters: the filter has its source before build() hands it to the table,
// and connectModel() needs the widgets and the table's selection model that build() creates.
// Giving the filter its source first also means it hears the list's signals before this window
// does.
ServerListWindow::ServerListWindow(Model &model, Services &services, std::function<QStringList()> masters,
                                   ServerPoll::Limits limits, MasterQuery::Limits masterLimits, QWidget *parent)
    : QWidget(parent, Qt::Window), m_model(model), m_services(services),
      m_list(model, std::move(masters), limits, masterLimits)
{
    setObjectName(QStringLiteral("serverList"));
    // Closing merely hides the window, so its rows, filter and selection model live on for the
    // next opening; closeEvent and showEvent depend on this.
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_filter.setSourceModel(&m_list);
    build();
    connectModel();
    updateTitle();
    resize(980, 560);
}

ServerListWindow::~ServerListWindow() = default;

// Creates the widgets and lays them out; signals that involve the list or the filter are left to
// connectModel().
void ServerListWindow::build()
{
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("filter"));
    m_text->setPlaceholderText(QStringLiteral("Filter by name or map"));
    m_text->setClearButtonEnabled(true);
    m_text->installEventFilter(this);
    auto *findAction = new QAction(this);
    findAction->setShortcut(QKeySequence::Find);
    connect(findAction, &QAction::triggered, m_text, [this] {
        m_text->setFocus(Qt::ShortcutFocusReason);
        m_text->selectAll();
    });
    auto *refreshAction = new QAction(this);
    refreshAction->setObjectName(QStringLiteral("refresh"));
    refreshAction->setShortcut(QKeySequence::Refresh);
    connect(refreshAction, &QAction::triggered, this, &ServerListWindow::refresh);
    auto *closeAction = new QAction(this);
    closeAction->setShortcut(QKeySequence::Close);
    connect(closeAction, &QAction::triggered, this, &QWidget::close);
    // The actions appear in no menu, so adding them to the window is what makes their shortcuts
    // work.
    addActions({findAction, refreshAction, closeAction});

    // The four boxes start unchecked, which agrees with the false the filter's flags start with.
    // Nothing copies their state over at the start, so a box checked by default would need its
    // filter set too.
    m_hideEmpty = new QCheckBox(QStringLiteral("Hide &empty"), this);
    m_hideEmpty->setObjectName(QStringLiteral("hideEmpty"));
    m_hideFull = new QCheckBox(QStringLiteral("Hide f&ull"), this);
    m_hideFull->setObjectName(QStringLiteral("hideFull"));
    m_hidePassworded = new QCheckBox(QStringLiteral("Hide &passworded"), this);
    m_hidePassworded->setObjectName(QStringLiteral("hidePassworded"));
    m_onlyMapsIHave = new QCheckBox(QStringLiteral("Only maps I &have"), this);
    m_onlyMapsIHave->setObjectName(QStringLiteral("onlyMapsIHave"));
    auto *refresh = new QPushButton(QStringLiteral("&Refresh"), this);
    refresh->setObjectName(QStringLiteral("refreshButton"));
    refresh->setToolTip(QStringLiteral("Ask the masters and every server again (F5)"));
    connect(refresh, &QPushButton::clicked, this, &ServerListWindow::refresh);
    m_join = new QPushButton(QStringLiteral("&Join"), this);
    m_join->setObjectName(QStringLiteral("join"));
    // Stays off until showDetails() finds a current row.
    m_join->setEnabled(false);
    connect(m_join, &QPushButton::clicked, this, &ServerListWindow::joinCurrent);

    auto *choices = new QHBoxLayout;
    choices->addWidget(m_text, 1);
    choices->addWidget(m_hideEmpty);
    choices->addWidget(m_hideFull);
    choices->addWidget(m_hidePassworded);
    choices->addWidget(m_onlyMapsIHave);
    choices->addWidget(refresh);
    choices->addWidget(m_join);

    m_table = newRowsTable(QStringLiteral("servers"), m_filter, this);
    m_table->sortByColumn(ServerList::Ping, Qt::AscendingOrder);
    m_table->header()->resizeSection(ServerList::Favourite, 28);
    m_table->header()->resizeSection(ServerList::Name, 260);
    m_table->header()->resizeSection(ServerList::Map, 150);
    m_table->header()->resizeSection(ServerList::Players, 64);
    m_table->header()->resizeSection(ServerList::Ping, 52);

    auto *details = new QWidget(this);
    details->setObjectName(QStringLiteral("details"));
    m_heading = new QLabel(details);
    m_heading->setObjectName(QStringLiteral("heading"));
    m_heading->setTextFormat(Qt::PlainText); // server texts must never be read as markup
    m_heading->setWordWrap(true);
    QFont bold = m_heading->font();
    bold.setBold(true);
    m_heading->setFont(bold);
    m_players = detailsTable({QStringLiteral("Player"), QStringLiteral("Frags"), QStringLiteral("Ping"),
                              QStringLiteral("Team")},
                             QStringLiteral("players"), details);
    m_rules = detailsTable({QStringLiteral("Rule"), QStringLiteral("Value")}, QStringLiteral("rules"), details);
    auto *detailsLayout = new QVBoxLayout(details);
    detailsLayout->setContentsMargins(0, 0, 0, 0);
    detailsLayout->addWidget(m_heading);
    detailsLayout->addWidget(m_players, 1);
    detailsLayout->addWidget(m_rules, 1);

    m_splitter = new QSplitter(this);
    m_splitter->addWidget(m_table);
    m_splitter->addWidget(details);
    // The table takes the extra width when the window grows, and the details pane keeps roughly
    // its own.
    m_splitter->setStretchFactor(0, 1);
    // 680 and 300 add up to the 980 the constructor gives the window.
    m_splitter->setSizes({680, kDetailsWidth});

    m_progress = new QLabel(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setTextFormat(Qt::PlainText);
    auto *statusBar = new QStatusBar(this);
    statusBar->addWidget(m_progress, 1);
    statusBar->setSizeGripEnabled(true);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(choices);
    layout->addWidget(m_splitter, 1);
    layout->addWidget(statusBar);
}

void ServerListWindow::connectModel()
{
    connect(m_text, &QLineEdit::textChanged, &m_filter, &ServerFilter::setText);
    connect(m_hideEmpty, &QCheckBox::toggled, &m_filter, &ServerFilter::setHideEmpty);
    connect(m_hideFull, &QCheckBox::toggled, &m_filter, &ServerFilter::setHideFull);
    connect(m_hidePassworded, &QCheckBox::toggled, &m_filter, &ServerFilter::setHidePassworded);
    connect(m_onlyMapsIHave, &QCheckBox::toggled, &m_filter, &ServerFilter::setOnlyMapsIHave);
    connect(m_table, &QTreeView::activated, this, &ServerListWindow::joinCurrent);
    // A click in the star column flips the favourite. The table may show source row 7 at its row
    // 0, and setFavourite() counts source rows, hence the mapping.
    connect(m_table, &QTreeView::clicked, this, [this](const QModelIndex &index) {
        if (index.column() != ServerList::Favourite)
            return;
        const int row = m_filter.mapToSource(index).row();
        m_list.setFavourite(row, !m_list.at(row).favourite);
    });
    connect(m_table, &QWidget::customContextMenuRequested, this, &ServerListWindow::showContextMenu);
    // This selection model belongs to the model the table has now; setting another model on the
    // table would replace it and leave this connection behind.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &ServerListWindow::showDetails);
    // Answers stream in for many rows, so the details are rebuilt only if the changed range covers
    // the current one. With no current row, -1 is below any range and nothing happens.
    connect(&m_list, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to) {
                const int row = currentRow();
                if (row >= from.row() && row <= to.row())
                    showDetails();
            });
    // A reset drops the current index without sending currentRowChanged, so the details have to be
    // brought up to date here.
    connect(&m_list, &QAbstractItemModel::modelReset, this, &ServerListWindow::showDetails);
    connect(&m_list, &ServerList::progressChanged, this, &ServerListWindow::showProgress);
    connect(&m_list, &ServerList::finished, this, &ServerListWindow::showProgress);
    // Another game has other servers: asked at once in view, else at the next opening.
    const auto gameChanged = [this] {
        updateTitle();
        if (isVisible())
            refresh();
        else
            m_askOnShow = true;
    };
    connect(&m_model, &Model::activeGameChanged, this, gameChanged);
}

void ServerListWindow::updateTitle()
{
    setWindowTitle(QStringLiteral("Servers - ") + gameName(m_model.activeGame()) +
                   QStringLiteral(" - Vantorix Pro"));
}

void ServerListWindow::refresh()
{
    // Cleared so that a later show event, such as when the window comes back from being minimised,
    // does not ask everything a second time.
    m_askOnShow = false;
    m_list.refresh();
}

// The current row as ServerList counts it, or -1 when there is none. It stays right under sorting
// and filtering because it is mapped afresh at each call.
int ServerListWindow::currentRow() const
{
    const QModelIndex current = m_table->currentIndex();
    return current.isValid() ? m_filter.mapToSource(current).row() : -1;
}

// Shared by the button, activation in the table and the context menu, so it works from the current
// row and not from an index handed in.
void ServerListWindow::joinCurrent()
{
    const int row = currentRow();
    if (row < 0)
        return;
    // A copy, since at() returns a reference into the list's rows and answers may change those
    // while the password dialog is open.
    const ServerList::Row server = m_list.at(row);
    QString password;
    if (server.password) {
        const std::optional<QString> typed = m_services.dialogs.password(
            QStringLiteral("%1 asks for a password:").arg(server.name.isEmpty() ? server.gameAddress() : server.name),
            QStringLiteral("Joining Internet Server"));
        // No value means the dialog was given up, and nothing is joined or remembered. An empty
        // text still counts as an answer and goes on.
        if (!typed)
            return;
        password = *typed;
    }
    runEvent(m_services.dialogs, [&] {
        // The history gets the address without the password, and gets it before the join is tried.
        m_model.setJoinHistory(withJoined(m_model.joinHistory(), server.gameAddress()));
        joinServer(m_model, m_services, joinArgument(server.host, server.gamePort(), password));
    });
}

// Rebuilds the whole pane from the current row, whether the selection moved or the row's data
// changed.
void ServerListWindow::showDetails()
{
    const int row = currentRow();
    m_join->setEnabled(row >= 0);
    // Emptied before the early return, so that no players or rules of the previous server remain
    // when no row is current.
    m_rules->clear();
    m_players->clear();
    if (row < 0) {
        m_heading->clear();
        return;
    }
    const ServerList::Row &server = m_list.at(row);
    // One line for each fact. A server "Alpha" on map "dm1" titled "First Arena" that wants a
    // password gives "Alpha", "First Arena (dm1)" and "Password required"; before a name is known,
    // the address stands in.
    QStringList heading{server.name.isEmpty() ? server.gameAddress() : server.name};
    if (!server.map.isEmpty())
        heading.append(server.mapTitle.isEmpty() ? server.map
                                                 : server.mapTitle + QStringLiteral(" (") + server.map + u')');
    // Compared with false on purpose: haveMap without a value means unknown, which is not equal to
    // false and adds no line, whereas a plain negation would take it for a missing map.
    if (server.haveMap == false)
        heading.append(QStringLiteral("You do not have this map"));
    if (server.password)
        heading.append(QStringLiteral("Password required"));
    m_heading->setText(heading.join(u'\n'));
    const ServerDetails details = serverDetails(server.reply);
    // A negative ping or team means not known and is left blank, while frags can truly be negative
    // and are printed as they are. The table takes ownership of the items when they are added.
    QList<QTreeWidgetItem *> players;
    for (const PolledPlayer &player : details.players)
        players.append(new QTreeWidgetItem(
            {player.name, QString::number(player.frags), player.ping < 0 ? QString() : QString::number(player.ping),
             player.team < 0 ? QString() : QString::number(player.team)}));
    m_players->addTopLevelItems(players);
    QList<QTreeWidgetItem *> rules;
    for (const auto &[key, value] : details.rules)
        rules.append(new QTreeWidgetItem({key, value}));
    m_rules->addTopLevelItems(rules);
}

void ServerListWindow::showProgress()
{
    m_progress->setText(m_list.progress());
    m_progress->setToolTip(m_list.masterLines().join(u'\n'));
}

void ServerListWindow::showContextMenu(QPoint at)
{
    const QModelIndex index = m_table->indexAt(at);
    if (!index.isValid())
        return;
    // Made current first because joinCurrent() acts on the current row; it also brings the details
    // over to the server the menu is about.
    m_table->setCurrentIndex(index);
    const int row = m_filter.mapToSource(index).row();
    QMenu menu(this);
    QAction *join = menu.addAction(QStringLiteral("&Join"), this, &ServerListWindow::joinCurrent);
    menu.setDefaultAction(join);
    QAction *favourite = menu.addAction(QStringLiteral("&Favourite"));
    favourite->setCheckable(true);
    // Set before toggled is connected, so that showing the present state does not itself change
    // the favourite.
    favourite->setChecked(m_list.at(row).favourite);
    connect(favourite, &QAction::toggled, this, [this, row](bool on) { m_list.setFavourite(row, on); });
    menu.addAction(QStringLiteral("&Copy Address"), this, [this, row] {
        m_services.clipboard.setText(m_list.at(row).gameAddress());
    });
    // The position is relative to the viewport, as indexAt() also takes it. exec() returns once
    // the menu is closed, so the menu can live on the stack.
    menu.exec(m_table->viewport()->mapToGlobal(at));
}

QByteArray ServerListWindow::saveLayout() const
{
    return saveTableWindowLayout(kLayoutMagic, *this, *m_splitter, *m_table->header());
}

void ServerListWindow::restoreLayout(const QByteArray &layout)
{
    restoreTableWindowLayout(kLayoutMagic, layout, *this, *m_splitter, *m_table->header());
}

void ServerListWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Asks only if a close or a game change left the flag up; other showings keep the rows as they
    // are.
    if (m_askOnShow)
        refresh();
}

void ServerListWindow::closeEvent(QCloseEvent *event)
{
    // Nothing is sent while the window is closed.
    m_list.stop();
    // stop() leaves the rows in place, so the next opening shows the old ones until the new
    // answers arrive.
    m_askOnShow = true;
    QWidget::closeEvent(event);
    // Sent while the window still exists and is not yet hidden, as Qt hides it after this handler
    // returns.
    Q_EMIT closed();
}

// Watches the filter field so that some keys typed there can act on the table; returning true
// keeps such a key from the field.
bool ServerListWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_text && filterKeyGoesToTable(*event, *m_table))
        return true;
    return QWidget::eventFilter(watched, event);
}

} // namespace vx
