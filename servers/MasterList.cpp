#include "MasterList.h"

#include "Files.h"
#include "GameFolders.h"

#include <QRegularExpression>
#include <QSet>

#include <optional>

namespace vx {

namespace {

// The most masters any one source names: a list is typed or kept by a person, and each master is
// a connection of its own.
constexpr qsizetype kMostMasters = 64;

QString addressText(const MasterAddress &address)
{
    const QString host = address.host.contains(QLatin1Char(':'))
                             ? QLatin1Char('[') + address.host + QLatin1Char(']')
                             : address.host;
    return host + QLatin1Char(':') + QString::number(address.port);
}

// Gathers masters in order, each once: host names compare without regard to case, as DNS does.
class MasterSet {
public:
    void add(const QString &typed)
    {
        if (m_list.size() >= kMostMasters)
            return;
        const std::optional<MasterAddress> address = parseMasterAddress(typed);
        if (!address)
            return;
        const QString text = addressText(*address);
        const QString key = text.toLower();
        if (m_seen.contains(key))
            return;
        m_seen.insert(key);
        m_list.append(text);
    }
    QStringList list() const { return m_list; }

private:
    QStringList m_list;
    QSet<QString> m_seen;
};

bool isFactoryKey(const QString &key)
{
    static const QRegularExpression pattern(QStringLiteral("^ListFactories\\[[0-9]+\\]$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(key).hasMatch();
}

// One ListFactories value: the class, then "Key=Value" fields separated by commas.
std::optional<QString> gspyMaster(const QString &value, MasterGame game)
{
    const QStringList fields = value.split(QLatin1Char(','));
    if (!fields.constFirst().trimmed().endsWith(QLatin1String("UBrowserGSpyFact"), Qt::CaseInsensitive))
        return std::nullopt;
    QString host;
    QString port;
    QString gameName;
    for (qsizetype i = 1; i < fields.size(); ++i) {
        const qsizetype equals = fields[i].indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = fields[i].left(equals).trimmed();
        const QString fieldValue = fields[i].mid(equals + 1).trimmed();
        if (key.compare(QLatin1String("MasterServerAddress"), Qt::CaseInsensitive) == 0)
            host = fieldValue;
        else if (key.compare(QLatin1String("MasterServerTCPPort"), Qt::CaseInsensitive) == 0)
            port = fieldValue;
        else if (key.compare(QLatin1String("GameName"), Qt::CaseInsensitive) == 0)
            gameName = fieldValue;
    }
    if (host.isEmpty())
        return std::nullopt;
    if (!gameName.isEmpty() &&
        gameName.compare(QString::fromLatin1(masterGameName(game)), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    // An IPv6 address takes its port only inside brackets.
    const QString shownHost = host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('['))
                                  ? QLatin1Char('[') + host + QLatin1Char(']')
                                  : host;
    return shownHost + QLatin1Char(':') + (port.isEmpty() ? QString::number(kDefaultMasterPort) : port);
}

QString serversCount(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 server") : QString::number(count) + QStringLiteral(" servers");
}

} // namespace

QStringList builtInMasters()
{
    return {QStringLiteral("master.333networks.com:28900"), QStringLiteral("master.openspy.net:28900"),
            QStringLiteral("master.errorist.eu:28900"), QStringLiteral("master.newbiesplayground.net:28900")};
}

QStringList mastersFromIni(const QList<gameini::Entry> &entries, MasterGame game)
{
    MasterSet masters;
    for (const gameini::Entry &entry : entries) {
        if (entry.section.compare(QLatin1String("UBrowserAll"), Qt::CaseInsensitive) != 0 ||
            !isFactoryKey(entry.key))
            continue;
        if (const std::optional<QString> master = gspyMaster(entry.value, game))
            masters.add(*master);
    }
    return masters.list();
}

QStringList mastersFromSetting(const QString &value)
{
    MasterSet masters;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString &word : value.split(blanks, Qt::SkipEmptyParts))
        masters.add(word);
    return masters.list();
}

QStringList configuredMasters(const QString &setting, const QString &iniFile, MasterGame game)
{
    const QStringList own = mastersFromSetting(setting);
    if (!own.isEmpty())
        return own;
    QByteArray bytes;
    if (!iniFile.isEmpty() && readSmallFile(iniFile, kMaxGameIniBytes, &bytes) == SmallFile::Read) {
        const QStringList listed = mastersFromIni(gameini::parse(bytes), game);
        if (!listed.isEmpty())
            return listed;
    }
    return builtInMasters();
}

QString masterReport(const MasterAnswer &answer)
{
    const qsizetype count = answer.servers.size();
    QString words;
    switch (answer.outcome) {
    case MasterOutcome::Listed:
        return serversCount(count);
    case MasterOutcome::BadAddress:
        words = QStringLiteral("not a master's address");
        break;
    case MasterOutcome::HostNotFound:
        words = QStringLiteral("host not found");
        break;
    case MasterOutcome::Refused:
        words = QStringLiteral("connection refused");
        break;
    case MasterOutcome::Unreachable:
        words = QStringLiteral("could not connect");
        break;
    case MasterOutcome::TimedOut:
        words = count > 0 ? QStringLiteral("no answer in time (") + serversCount(count) + QLatin1Char(')')
                          : QStringLiteral("no answer in time");
        break;
    case MasterOutcome::NoChallenge:
        words = QStringLiteral("sent no challenge");
        break;
    case MasterOutcome::Garbage:
        words = QStringLiteral("sent what masters never send");
        break;
    case MasterOutcome::ClosedEarly:
        words = QStringLiteral("closed the connection early (") + serversCount(count) + QLatin1Char(')');
        break;
    case MasterOutcome::TooLarge:
        words = QStringLiteral("listed too much (cut at ") + serversCount(count) + QLatin1Char(')');
        break;
    case MasterOutcome::Failed:
        words = QStringLiteral("could not be asked");
        break;
    }
    // "Connection refused" from the system says no more than the words do.
    if (!answer.error.isEmpty() && answer.error.compare(words, Qt::CaseInsensitive) != 0)
        words += QStringLiteral(": ") + answer.error;
    return words;
}

} // namespace vx
