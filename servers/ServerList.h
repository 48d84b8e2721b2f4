#pragma once

#include "MasterQuery.h"
#include "ServerPoll.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace vx {

class Model;

/// The server list's rows: the favourites and the servers joined first, then what the masters
/// list, each server once, its reply filled in as it comes.
class ServerList final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Favourite, Name, Map, GameType, Players, Ping, Address, Password, ColumnCount };
    enum Role {
        SortRole = Qt::UserRole + 1, ///< what the column sorts by: numbers for players and ping
        HaveMapRole,                 ///< bool, or nothing when the server named no map
        StateRole,                   ///< int of State
    };
    enum class State { Asking, Answered, NoAnswer, Unreachable };
    /// Answers are shown at most this often while they stream in: each showing re-sorts and
    /// repaints the table, which costs more than the answers themselves.
    static constexpr std::chrono::milliseconds kShowEvery{100};

    struct Row {
        QString host;
        quint16 queryPort = 0;
        bool favourite = false;
        State state = State::Asking;
        QString name;
        QString map;
        QString mapTitle;
        QString gameType; ///< as the server sends it
        int players = -1;
        int maxPlayers = -1;
        int pingMs = -1;
        int hostPort = -1;
        bool password = false;
        std::optional<bool> haveMap;
        QByteArray reply; ///< for the details

        /// "HOST:QUERYPORT", as the favourites keep it.
        QString key() const;
        /// The port a join uses: the reply's hostport, else the query port's neighbour below.
        quint16 gamePort() const;
        /// "HOST:GAMEPORT", as a join uses it (an IPv6 host in brackets).
        QString gameAddress() const;
    };

    /// `masters`: the masters to ask for the active game, looked up at each refresh.
    ServerList(Model &model, std::function<QStringList()> masters, QObject *parent = nullptr);
    ServerList(Model &model, std::function<QStringList()> masters, ServerPoll::Limits limits,
               MasterQuery::Limits masterLimits, QObject *parent = nullptr);
    ~ServerList() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const Row &at(int row) const { return m_rows[row]; }
    /// Asks everything again: the favourites, the servers joined, every master of the active game.
    void refresh();
    /// Stops every question at once; the rows stay.
    void stop();
    bool busy() const;
    /// Stars or unstars a server; the model's favourites follow.
    void setFavourite(int row, bool favourite);

    /// What the status line says: the masters' answers so far and the servers answered.
    QString progress() const;
    /// Each master asked and its answer so far ("HOST:PORT: 120 servers"), in the order asked.
    QStringList masterLines() const;

Q_SIGNALS:
    void progressChanged();
    /// Every master and every server has answered or ended.
    void finished();

private:
    void mastersAnswered(const MasterAnswer &answer);
    void serversAnswered(const QList<PolledServer> &batch);
    void showAnswers();
    void scheduleShowing();
    void addTargets(const QList<PollTarget> &targets, bool favourite);
    void readHaveMap(Row &row) const;
    void finishIfDone();

    Model &m_model;
    std::function<QStringList()> m_masters;
    MasterQuery m_masterQuery;
    ServerPoll m_poll;
    QList<Row> m_rows;
    QHash<QString, int> m_byKey;
    QList<int> m_rowOfTarget; ///< the poll's target index to its row
    QStringList m_askedMasters;
    QHash<QString, QString> m_masterLines;
    QList<PolledServer> m_pending; ///< answers not yet in the rows
    QList<Row> m_pendingRows;      ///< servers asked, not yet in the table
    QTimer m_showTimer;
    QElapsedTimer m_sinceShown;
    int m_answered = 0;
    bool m_mastersDone = true;
    bool m_finishSaid = true; ///< finished() was sent for this refresh
};

/// The rows as the window shows them: the favourites first in either order, filtered by a text
/// (name and map, without regard to case or accents) and by the toggles.
class ServerFilter final : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit ServerFilter(QObject *parent = nullptr);
    void setText(const QString &text);
    void setHideEmpty(bool hide);
    void setHideFull(bool hide);
    void setHidePassworded(bool hide);
    void setOnlyMapsIHave(bool only);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    const ServerList *list() const;
    void changed();

    QString m_text; ///< folded
    bool m_hideEmpty = false;
    bool m_hideFull = false;
    bool m_hidePassworded = false;
    bool m_onlyMapsIHave = false;
};

} // namespace vx
