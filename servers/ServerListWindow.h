#pragma once

#include "ServerList.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTreeView;
class QTreeWidget;

namespace vx {

class Model;
struct Services;

/// The server list: every server the masters list for the active game, with the favourites and
/// the servers joined, in a table in the desktop's own style, and the chosen server's rules and
/// players beside it. A double click, Enter or Join starts the game on the server. It asks only
/// when it opens and on Refresh, and stops asking when it closes.
class ServerListWindow final : public QWidget {
    Q_OBJECT
public:
    ServerListWindow(Model &model, Services &services, std::function<QStringList()> masters,
                     QWidget *parent = nullptr);
    /// With the limits of the questions, for tests.
    ServerListWindow(Model &model, Services &services, std::function<QStringList()> masters,
                     ServerPoll::Limits limits, MasterQuery::Limits masterLimits, QWidget *parent = nullptr);
    ~ServerListWindow() override;

    /// Asks everything again, as on opening and F5.
    void refresh();
    QByteArray saveLayout() const;
    void restoreLayout(const QByteArray &layout);

    ServerList &list() { return m_list; }
    ServerFilter &filter() { return m_filter; }
    /// The source row of the server the user chose; -1 when none.
    int currentRow() const;
    /// Joins the chosen server: asks its password first when it wants one.
    void joinCurrent();

Q_SIGNALS:
    /// The window was closed; its layout is worth keeping.
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void connectModel();
    void showDetails();
    void showProgress();
    void showContextMenu(QPoint at);
    void updateTitle();

    Model &m_model;
    Services &m_services;
    ServerList m_list;
    ServerFilter m_filter;
    QLineEdit *m_text = nullptr;
    QCheckBox *m_hideEmpty = nullptr;
    QCheckBox *m_hideFull = nullptr;
    QCheckBox *m_hidePassworded = nullptr;
    QCheckBox *m_onlyMapsIHave = nullptr;
    QPushButton *m_join = nullptr;
    QSplitter *m_splitter = nullptr;
    QTreeView *m_table = nullptr;
    QLabel *m_heading = nullptr;
    QTreeWidget *m_rules = nullptr;
    QTreeWidget *m_players = nullptr;
    QLabel *m_progress = nullptr;
    bool m_askOnShow = true;
};

} // namespace vx
