#include "JoinHistory.h"

#include <QUrl>

namespace vx {

namespace {
const QByteArray kKeptAsTyped(":[]");

QString encodeAddresses(const QStringList &addresses)
{
    QStringList encoded;
    for (const QString &address : addresses)
        encoded.append(QString::fromLatin1(QUrl::toPercentEncoding(address, kKeptAsTyped)));
    return encoded.join(QLatin1Char(' '));
}

QStringList decodeAddresses(const QString &stored, qsizetype limit)
{
    QStringList history;
    for (const QString &item : stored.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString address = QUrl::fromPercentEncoding(item.toUtf8());
        if (!address.isEmpty() && !history.contains(address))
            history.append(address);
        if (history.size() == limit)
            break;
    }
    return history;
}

} // namespace

QString encodeJoinHistory(const QStringList &addresses)
{
    return encodeAddresses(addresses);
}

QStringList decodeJoinHistory(const QString &stored)
{
    return decodeAddresses(stored, kJoinHistoryLength);
}

QString encodeFavourites(const QStringList &addresses)
{
    return encodeAddresses(addresses);
}

QStringList decodeFavourites(const QString &stored)
{
    return decodeAddresses(stored, kFavouritesLength);
}

QStringList withJoined(QStringList history, const QString &address)
{
    history.removeAll(address);
    history.prepend(address);
    while (history.size() > kJoinHistoryLength)
        history.removeLast();
    return history;
}

} // namespace vx
