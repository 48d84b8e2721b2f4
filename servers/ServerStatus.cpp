/*
 * Shows the state of a typed server address as a line or a few lines of status text. Each edit
 * drops the open question, clears the status and restarts a short pause; when the pause runs out,
 * settle() either reports what is wrong with the address or asks the server. The reply comes back
 * through answered(), which checks for the map on disk and words the result. m_asked holds the
 * address while a question is open and is empty otherwise, which ties these steps together.
 */
#include "ServerStatus.h"

#include "FileLookup.h"
#include "Game.h"

#include <QHash>

namespace vx {

namespace {

const QString kSeparator = QStringLiteral(" - ");

// The game types of both games' own rules, by the class name servers report.
const QHash<QString, QString> &gameTypeNames()
{
    // Keys have to be in lower case, because gameTypeName() lowers the class name before looking
    // it up.
    static const QHash<QString, QString> names = {
        {QStringLiteral("deathmatchplus"), QStringLiteral("Deathmatch")},
        {QStringLiteral("teamgameplus"), QStringLiteral("Team Deathmatch")},
        {QStringLiteral("ctfgame"), QStringLiteral("Capture the Flag")},
        {QStringLiteral("domination"), QStringLiteral("Domination")},
        {QStringLiteral("assault"), QStringLiteral("Assault")},
        {QStringLiteral("lastmanstanding"), QStringLiteral("Last Man Standing")},
        {QStringLiteral("deathmatchgame"), QStringLiteral("Deathmatch")},
        {QStringLiteral("teamgame"), QStringLiteral("Team Game")},
        {QStringLiteral("darkmatch"), QStringLiteral("Dark Match")},
        {QStringLiteral("kingofthehill"), QStringLiteral("King of the Hill")},
        {QStringLiteral("coopgame"), QStringLiteral("Cooperative")},
    };
    return names;
}

// Joins the parts the server gave and leaves out the rest, for example "Deck (DM-Deck) -
// Deathmatch - 4/16 players - 40 ms". With nothing known the result is empty, and answerStatus()
// then adds no line for it.
QString summary(const ServerInfo &info, int roundTripMs)
{
    QStringList parts;
    // With both names the file name goes in brackets; with one, joining the two strings gives
    // whichever is not empty.
    if (!info.mapTitle.isEmpty() && !info.mapName.isEmpty())
        parts.append(info.mapTitle + QStringLiteral(" (") + info.mapName + QLatin1Char(')'));
    else if (!info.mapTitle.isEmpty() || !info.mapName.isEmpty())
        parts.append(info.mapTitle + info.mapName);
    if (!info.gameType.isEmpty())
        parts.append(gameTypeName(info.gameType));
    // A number and its unit never stand on two lines.
    const QString unitSpace(QChar::Nbsp);
    // A limit of 0 or one not said falls through to the plain count, so "4/0 players, no room"
    // cannot appear.
    if (info.players >= 0 && info.maxPlayers > 0) {
        QString players = QString::number(info.players) + QLatin1Char('/') +
                          QString::number(info.maxPlayers) + unitSpace + QStringLiteral("players");
        // Not a test for equality, as a server may report more players than its limit.
        if (info.players >= info.maxPlayers)
            players += QStringLiteral(", no room");
        parts.append(players);
    } else if (info.players >= 0) {
        parts.append(QString::number(info.players) + unitSpace + QStringLiteral("players"));
    }
    if (roundTripMs >= 0)
        parts.append(QString::number(roundTripMs) + unitSpace + QStringLiteral("ms"));
    return parts.join(kSeparator);
}

} // namespace

// The switch has no default, which lets a compiler warn when a new problem is added; the return
// after it serves values outside the list.
QString problemStatus(AddressProblem problem)
{
    switch (problem) {
    case AddressProblem::None:
        return {};
    case AddressProblem::Empty:
        return QStringLiteral("Type the address of a server");
    case AddressProblem::Spaces:
        return QStringLiteral("A server address has no spaces");
    case AddressProblem::BadHost:
        return QStringLiteral("Not a server address");
    case AddressProblem::BadPort:
        return QStringLiteral("The port must be a number from 1 to 65534");
    }
    return {};
}

QString askingStatus(const ServerAddress &address)
{
    return QStringLiteral("Asking ") + address.queryText() + QStringLiteral("...");
}

// Outcomes other than Answered return a single line at once. An answered question gives up to
// four: server name, summary, password and missing map. haveMap is used just for the last, and
// empty means it could not be told.
QString answerStatus(const ServerAnswer &answer, std::optional<bool> haveMap)
{
    switch (answer.outcome) {
    case QueryOutcome::NoAnswer:
        return QStringLiteral("No answer from ") + answer.address.queryText();
    case QueryOutcome::HostNotFound:
        return QStringLiteral("Cannot find ") + answer.address.host;
    case QueryOutcome::Unreadable:
        return answer.address.queryText() + QStringLiteral(" answered, but not as a game server");
    case QueryOutcome::Failed:
        return QStringLiteral("Cannot ask ") + answer.address.queryText() +
               (answer.error.isEmpty() ? QString() : QStringLiteral(": ") + answer.error);
    case QueryOutcome::Answered:
        break;
    }
    QStringList lines;
    if (!answer.info.hostName.isEmpty())
        lines.append(answer.info.hostName);
    const QString line = summary(answer.info, answer.roundTripMs);
    if (!line.isEmpty())
        lines.append(line);
    if (answer.info.password)
        lines.append(QStringLiteral("Password required"));
    // An empty optional does not equal false, so an unknown map adds no line. Writing !haveMap
    // would test for a missing value instead and reverse the meaning.
    if (haveMap == false)
        lines.append(QStringLiteral("You do not have this map"));
    return lines.join(QLatin1Char('\n'));
}

// A class not in the table, such as a mod's own, is shown as the server wrote it.
QString gameTypeName(const QString &gameClass)
{
    return gameTypeNames().value(gameClass.toLower(), gameClass);
}

// The name comes from the server's reply and becomes part of a path, so an empty one, one starting
// with a dot or one holding a slash of either kind gives no verdict instead of a file check.
// "DM-Deck" is looked for as "DM-Deck.unr".
std::optional<bool> haveMapFile(const QString &gameRoot, const QString &mapName)
{
    if (mapName.isEmpty() || mapName.startsWith(QLatin1Char('.')) || mapName.contains(QLatin1Char('/')) ||
        mapName.contains(QLatin1Char('\\')))
        return std::nullopt;
    return FileExists(mapFilePath(gameRoot, mapName + QStringLiteral(".unr")));
}

// The query is held by reference, not owned, and has to outlive this object, whose destructor may
// still call it.
ServerStatus::ServerStatus(ServerQuery &query, QString gameRoot, QObject *parent)
    : InputStatus(parent), m_query(query), m_gameRoot(std::move(gameRoot))
{
    m_pause.setSingleShot(true);
    m_pause.setInterval(kPause);
    connect(&m_pause, &QTimer::timeout, this, &ServerStatus::settle);
    connect(&m_query, &ServerQuery::answered, this, &ServerStatus::answered);
}

// Cancels just a question asked from here, leaving the query alone when this object has none open.
ServerStatus::~ServerStatus()
{
    if (m_asked)
        m_query.cancel();
}

// Cancelling before the pause keeps an answer about the former text from appearing under the new
// one. Starting a running timer restarts it, so quick typing leads to one question after the last
// change.
void ServerStatus::textChanged(const QString &text)
{
    m_text = typedServer(text);
    if (m_asked) {
        m_query.cancel();
        m_asked.reset();
    }
    Q_EMIT statusChanged(QString());
    m_pause.start();
}

void ServerStatus::settle()
{
    const ParsedAddress parsed = parseServerAddress(m_text);
    if (!parsed.address) {
        Q_EMIT statusChanged(problemStatus(parsed.problem));
        return;
    }
    // Set before ask(), so that answered() can recognise the reply and a receiver of the status
    // signal below already finds the question marked as open.
    m_asked = parsed.address;
    Q_EMIT statusChanged(askingStatus(*m_asked));
    m_query.ask(*m_asked);
}

void ServerStatus::answered(const ServerAnswer &answer)
{
    // Skips answers when nothing is asked here, and those for an address other than the current
    // one.
    if (!m_asked || answer.address != *m_asked)
        return;
    // Cleared before the status goes out, so a receiver that changes the text in response does not
    // cancel a question that has already ended.
    m_asked.reset();
    const std::optional<bool> haveMap = answer.outcome == QueryOutcome::Answered
                                            ? haveMapFile(m_gameRoot, answer.info.mapName)
                                            : std::nullopt;
    Q_EMIT statusChanged(answerStatus(answer, haveMap));
}

} // namespace vx
