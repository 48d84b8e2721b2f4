#include "ServerList.h"

#include "GameFolders.h"
#include "MasterList.h"
#include "Model.h"
#include "ServerJoin.h"
#include "ServerStatus.h"
#include "Strings.h"

#include <QApplication>
#include <QStyle>

#include <algorithm>
#include <climits>

namespace vx {

namespace {

MasterGame masterGameOf(Game game)
{
    return game == Game::Unreal ? MasterGame::Unreal : MasterGame::Tournament;
}

// "HOST:QUERYPORT" of a favourite, read as an address is typed.
std::optional<PollTarget> favouriteTarget(const QString &text)
{
    const ParsedAddress parsed = parseServerAddress(text);
    if (!parsed.address)
        return std::nullopt;
    return PollTarget{parsed.address->host, parsed.address->gamePort};
}

// A server joined, as the join box keeps it: "HOST[:GAMEPORT]".
std::optional<PollTarget> joinedTarget(const QString &text)
{
    const ParsedAddress parsed = parseServerAddress(typedServer(text));
    if (!parsed.address)
        return std::nullopt;
    return PollTarget{parsed.address->host, parsed.address->queryPort()};
}

QString keyOf(const QString &host, quint16 queryPort)
{
    return ServerAddress{host, quint16(queryPort - 1)}.queryText();
}

// The rows' own key: the host as listed and the query port, compared without building text.
QString rowKeyOf(const QString &host, quint16 queryPort)
{
    QString key = host;
    key.append(QChar(u'\0')).append(QChar(char16_t(queryPort)));
    return key;
}

ServerList::State stateOf(QueryOutcome outcome)
{
    switch (outcome) {
    case QueryOutcome::Answered:
        return ServerList::State::Answered;
    case QueryOutcome::HostNotFound:
    case QueryOutcome::Failed:
        return ServerList::State::Unreachable;
    default:
        return ServerList::State::NoAnswer;
    }
}

} // namespace

QString ServerList::Row::key() const
{
    return keyOf(host, queryPort);
}

quint16 ServerList::Row::gamePort() const
{
    if (hostPort > 0 && hostPort <= 65535)
        return quint16(hostPort);
    return quint16(queryPort - 1);
}

QString ServerList::Row::gameAddress() const
{
    return joinArgument(host, gamePort());
}

ServerList::ServerList(Model &model, std::function<QStringList()> masters, QObject *parent)
    : ServerList(model, std::move(masters), ServerPoll::Limits{}, MasterQuery::Limits{}, parent)
{
}

ServerList::ServerList(Model &model, std::function<QStringList()> masters, ServerPoll::Limits limits,
                       MasterQuery::Limits masterLimits, QObject *parent)
    : QAbstractTableModel(parent), m_model(model), m_masters(std::move(masters)), m_masterQuery(masterLimits),
      m_poll(limits)
{
    connect(&m_masterQuery, &MasterQuery::finished, this, &ServerList::mastersAnswered);
    connect(&m_masterQuery, &MasterQuery::allFinished, this, [this] {
        m_mastersDone = true;
        finishIfDone();
    });
    connect(&m_poll, &ServerPoll::answered, this, &ServerList::serversAnswered);
    connect(&m_poll, &ServerPoll::finished, this, [this] {
        showAnswers();
        finishIfDone();
    });
    m_showTimer.setSingleShot(true);
    connect(&m_showTimer, &QTimer::timeout, this, &ServerList::showAnswers);
    m_sinceShown.start();
    connect(&m_model, &Model::foldersChanged, this, [this] {
        for (Row &row : m_rows)
            readHaveMap(row);
        if (!m_rows.isEmpty())
            Q_EMIT dataChanged(index(0, Map), index(int(m_rows.size()) - 1, Map));
    });
}

ServerList::~ServerList()
{
    stop();
}

int ServerList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ServerList::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ServerList::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::ToolTipRole && section == Favourite)
        return QStringLiteral("Favourite: click to star or unstar");
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Favourite:
        return QStringLiteral("★");
    case Name:
        return QStringLiteral("Name");
    case Map:
        return QStringLiteral("Map");
    case GameType:
        return QStringLiteral("Game type");
    case Players:
        return QStringLiteral("Players");
    case Ping:
        return QStringLiteral("Ping");
    case Address:
        return QStringLiteral("Address");
    case Password:
        return QStringLiteral("Password");
    default:
        return {};
    }
}

QVariant ServerList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows[index.row()];
    const bool answered = row.state == State::Answered;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case Favourite:
            return row.favourite ? QStringLiteral("★") : QStringLiteral("☆");
        case Name:
            if (answered)
                return row.name;
            if (row.state == State::Asking)
                return QString();
            return row.state == State::NoAnswer ? QStringLiteral("No answer") : QStringLiteral("Not reachable");
        case Map:
            return row.map;
        case GameType:
            return answered ? gameTypeName(row.gameType) : QString();
        case Players:
            if (!answered || row.players < 0)
                return QString();
            return QString::number(row.players) + QLatin1Char('/') +
                   (row.maxPlayers < 0 ? QStringLiteral("?") : QString::number(row.maxPlayers));
        case Ping:
            if (row.state == State::Asking)
                return QStringLiteral("…");
            return answered && row.pingMs >= 0 ? QString::number(row.pingMs) : QStringLiteral("—");
        case Address:
            return row.gameAddress();
        case Password:
            return answered && row.password ? QStringLiteral("Yes") : QString();
        default:
            return {};
        }
    case SortRole:
        switch (index.column()) {
        case Favourite:
            return row.favourite ? 0 : 1;
        case Players:
            return answered ? row.players : -1;
        case Ping:
            return answered && row.pingMs >= 0 ? row.pingMs : INT_MAX;
        case Password:
            return answered && row.password ? 1 : 0;
        default:
            return data(index, Qt::DisplayRole);
        }
    case Qt::ToolTipRole:
        if (index.column() == Map && !row.map.isEmpty()) {
            QString tip = row.mapTitle.isEmpty() ? row.map : row.mapTitle + QStringLiteral(" (") + row.map + u')';
            if (row.haveMap == false)
                tip += QStringLiteral("\nYou do not have this map");
            return tip;
        }
        if (index.column() == Favourite)
            return row.favourite ? QStringLiteral("A favourite: click to unstar")
                                 : QStringLiteral("Click to star as a favourite");
        return {};
    case Qt::DecorationRole:
        if (index.column() == Map && row.haveMap == false)
            return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
        return {};
    case Qt::AccessibleDescriptionRole:
        if (index.column() == Map && row.haveMap == false)
            return QStringLiteral("You do not have this map");
        return {};
    case Qt::ForegroundRole:
        if (!answered && index.column() == Name)
            return QApplication::palette().color(QPalette::Disabled, QPalette::Text);
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == Players || index.column() == Ping)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        if (index.column() == Favourite)
            return Qt::AlignCenter;
        return {};
    case HaveMapRole:
        return row.haveMap ? QVariant(*row.haveMap) : QVariant();
    case StateRole:
        return int(row.state);
    default:
        return {};
    }
}

bool ServerList::busy() const
{
    return !m_mastersDone || m_poll.busy() || !m_pending.isEmpty() || !m_pendingRows.isEmpty();
}

void ServerList::stop()
{
    m_masterQuery.cancel();
    m_poll.cancel();
    m_finishSaid = true; // stopped, not finished
    showAnswers();       // what came before the stop is shown
    m_mastersDone = true;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].state == State::Asking)
            m_rows[i].state = State::NoAnswer;
    }
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(int(m_rows.size()) - 1, ColumnCount - 1));
}

void ServerList::refresh()
{
    m_masterQuery.cancel();
    m_poll.cancel();
    m_showTimer.stop();
    m_pending.clear();
    m_pendingRows.clear();
    m_sinceShown.restart(); // the first rows come with the first answers
    m_finishSaid = false;
    beginResetModel();
    m_rows.clear();
    m_byKey.clear();
    m_rowOfTarget.clear();
    m_answered = 0;
    endResetModel();
    m_masterLines.clear();

    // The favourites and the servers joined are asked even when no master lists them.
    QList<PollTarget> favourites;
    for (const QString &text : m_model.favourites()) {
        if (const std::optional<PollTarget> target = favouriteTarget(text))
            favourites.append(*target);
    }
    QList<PollTarget> joined;
    for (const QString &text : m_model.joinHistory()) {
        if (const std::optional<PollTarget> target = joinedTarget(text))
            joined.append(*target);
    }
    m_askedMasters = m_masters ? m_masters() : QStringList();
    m_askedMasters.removeDuplicates();
    m_mastersDone = m_askedMasters.isEmpty();
    addTargets(favourites, true);
    addTargets(joined, false);
    if (!m_askedMasters.isEmpty())
        m_masterQuery.ask(masterGameOf(m_model.activeGame()), m_askedMasters);
    if (m_rows.isEmpty() && m_mastersDone)
        QMetaObject::invokeMethod(this, &ServerList::finishIfDone, Qt::QueuedConnection);
    Q_EMIT progressChanged();
}

void ServerList::addTargets(const QList<PollTarget> &targets, bool favourite)
{
    QList<PollTarget> fresh;
    for (const PollTarget &target : targets) {
        const QString key = rowKeyOf(target.host, target.queryPort);
        if (m_byKey.contains(key))
            continue;
        Row row;
        row.host = target.host;
        row.queryPort = target.queryPort;
        row.favourite = favourite;
        const int at = int(m_rows.size() + m_pendingRows.size());
        m_byKey.insert(key, at);
        m_rowOfTarget.append(at);
        m_pendingRows.append(std::move(row));
        fresh.append(target);
    }
    if (fresh.isEmpty())
        return;
    // Asked at once, shown with the next answers.
    m_poll.add(fresh);
    scheduleShowing();
}

void ServerList::scheduleShowing()
{
    if (!m_showTimer.isActive())
        m_showTimer.start(std::max<qint64>(0, kShowEvery.count() - m_sinceShown.elapsed()));
}

void ServerList::mastersAnswered(const MasterAnswer &answer)
{
    m_masterLines.insert(answer.master, masterReport(answer));
    QList<PollTarget> targets;
    targets.reserve(answer.servers.size());
    for (const ListedServer &server : answer.servers)
        targets.append({server.host(), server.queryPort});
    addTargets(targets, false);
    Q_EMIT progressChanged();
}

void ServerList::serversAnswered(const QList<PolledServer> &batch)
{
    m_pending.append(batch);
    scheduleShowing();
}

void ServerList::showAnswers()
{
    m_showTimer.stop();
    m_sinceShown.restart();
    if (!m_pendingRows.isEmpty()) {
        const int first = int(m_rows.size());
        beginInsertRows({}, first, first + int(m_pendingRows.size()) - 1);
        m_rows.append(std::exchange(m_pendingRows, {}));
        endInsertRows();
    }
    if (m_pending.isEmpty()) {
        finishIfDone();
        return;
    }
    const QList<PolledServer> answers = std::exchange(m_pending, {});
    int low = INT_MAX;
    int high = -1;
    for (const PolledServer &server : answers) {
        if (server.index < 0 || server.index >= m_rowOfTarget.size())
            continue;
        const int at = m_rowOfTarget[server.index];
        Row &row = m_rows[at];
        row.state = stateOf(server.outcome);
        if (row.state == State::Answered) {
            row.name = server.info.hostName;
            row.map = server.info.mapName;
            row.mapTitle = server.info.mapTitle;
            row.gameType = server.info.gameType;
            row.players = server.info.players;
            row.maxPlayers = server.info.maxPlayers;
            row.password = server.info.password;
            row.pingMs = server.roundTripMs;
            row.hostPort = server.hostPort;
            row.reply = server.reply;
            readHaveMap(row);
            ++m_answered;
        }
        low = std::min(low, at);
        high = std::max(high, at);
    }
    if (high >= 0)
        Q_EMIT dataChanged(index(low, 0), index(high, ColumnCount - 1));
    Q_EMIT progressChanged();
    finishIfDone();
}

void ServerList::readHaveMap(Row &row) const
{
    // A plain package name only: a server's text must not name a path.
    if (row.map.isEmpty() || !isPlainCacheName(row.map))
        row.haveMap.reset();
    else
        row.haveMap = m_model.folders().isPresent(row.map);
}

void ServerList::finishIfDone()
{
    if (busy() || m_finishSaid)
        return;
    m_finishSaid = true;
    Q_EMIT finished();
}

void ServerList::setFavourite(int row, bool favourite)
{
    if (row < 0 || row >= m_rows.size() || m_rows[row].favourite == favourite)
        return;
    m_rows[row].favourite = favourite;
    QStringList favourites = m_model.favourites();
    const QString key = m_rows[row].key();
    favourites.removeAll(key);
    if (favourite)
        favourites.append(key);
    m_model.setFavourites(favourites);
    Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

QString ServerList::progress() const
{
    const int listed = int(m_rows.size() + m_pendingRows.size());
    QString text = QStringLiteral("%1 servers, %2 answered").arg(listed).arg(m_answered);
    if (!m_mastersDone)
        text += QStringLiteral("; asking the masters...");
    else if (m_poll.busy())
        text += QStringLiteral("; asking the servers...");
    return text;
}

QStringList ServerList::masterLines() const
{
    QStringList lines;
    for (const QString &master : m_askedMasters)
        lines.append(master + QStringLiteral(": ") +
                     m_masterLines.value(master, QStringLiteral("asking...")));
    return lines;
}

ServerFilter::ServerFilter(QObject *parent) : QSortFilterProxyModel(parent)
{
    setSortRole(ServerList::SortRole);
    setDynamicSortFilter(true);
}

const ServerList *ServerFilter::list() const
{
    return static_cast<const ServerList *>(sourceModel());
}

void ServerFilter::changed()
{
    invalidateRowsFilter();
}

void ServerFilter::setText(const QString &text)
{
    const QString folded = foldForSearch(text.trimmed());
    if (folded == m_text)
        return;
    m_text = folded;
    changed();
}

void ServerFilter::setHideEmpty(bool hide)
{
    m_hideEmpty = hide;
    changed();
}

void ServerFilter::setHideFull(bool hide)
{
    m_hideFull = hide;
    changed();
}

void ServerFilter::setHidePassworded(bool hide)
{
    m_hidePassworded = hide;
    changed();
}

void ServerFilter::setOnlyMapsIHave(bool only)
{
    m_onlyMapsIHave = only;
    changed();
}

bool ServerFilter::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    const ServerList::Row &row = list()->at(sourceRow);
    if (m_hideEmpty && row.players == 0)
        return false;
    if (m_hideFull && row.maxPlayers > 0 && row.players >= row.maxPlayers)
        return false;
    if (m_hidePassworded && row.password)
        return false;
    if (m_onlyMapsIHave && row.haveMap != true)
        return false;
    if (m_text.isEmpty())
        return true;
    return foldForSearch(row.name).contains(m_text) || foldForSearch(row.map).contains(m_text) ||
           foldForSearch(row.mapTitle).contains(m_text);
}

bool ServerFilter::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const ServerList::Row &a = list()->at(left.row());
    const ServerList::Row &b = list()->at(right.row());
    // The favourites stay on top whichever way the column is sorted.
    if (a.favourite != b.favourite)
        return sortOrder() == Qt::AscendingOrder ? a.favourite : b.favourite;
    // Numbers straight from the rows: sorting a thousand rows asks this some ten thousand times.
    const auto number = [column = left.column()](const ServerList::Row &row) -> std::optional<int> {
        const bool answered = row.state == ServerList::State::Answered;
        switch (column) {
        case ServerList::Players:
            return answered ? row.players : -1;
        case ServerList::Ping:
            return answered && row.pingMs >= 0 ? row.pingMs : INT_MAX;
        case ServerList::Password:
            return answered && row.password ? 1 : 0;
        case ServerList::Favourite:
            return 0;
        default:
            return std::nullopt;
        }
    };
    if (const std::optional<int> x = number(a)) {
        const int y = *number(b);
        if (*x != y)
            return *x < y;
    } else {
        const int order = QString::compare(left.data().toString(), right.data().toString(), Qt::CaseInsensitive);
        if (order != 0)
            return order < 0;
    }
    if (const int order = QString::compare(a.host, b.host); order != 0)
        return order < 0;
    return a.queryPort < b.queryPort;
}

} // namespace vx
