#include "DateTime.h"

#include "Clock.h"
#include "Mainwin.h"

namespace vx {

namespace {

const char *const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

} // namespace

QString DateTimeText(const Clock &clock)
{
    const QDateTime now = clock.now();
    const QDate date = now.date();
    const QTime time = now.time();
    const QString format = clock.longTimeFormat();
    const bool twelveHour = format.contains(QLatin1Char('a'), Qt::CaseInsensitive);
    const bool paddedHour = format.contains(QLatin1String("hh"), Qt::CaseInsensitive);

    QString text = QString::fromLatin1(kMonths[date.month() - 1]) + QLatin1Char(' ') +
                   QString::number(date.day()) + QStringLiteral(", ") + QString::number(date.year()) +
                   QStringLiteral("     :     ");
    int hour = time.hour();
    if (twelveHour)
        hour = hour % 12 == 0 ? 12 : hour % 12;
    text += QStringLiteral("%1:%2")
                .arg(hour, paddedHour ? 2 : 1, 10, QLatin1Char('0'))
                .arg(time.minute(), 2, 10, QLatin1Char('0'));
    if (twelveHour) {
        const QLocale locale = clock.locale();
        text += QLatin1Char(' ') + (time.hour() < 12 ? locale.amText() : locale.pmText());
    }
    return text;
}

void connectClock(Mainwin &form, const Clock &clock)
{
    QObject::connect(form.ui().clockTimer, &QTimer::timeout, &form,
                     [&form, &clock] { form.ui().clockLine->setCaption(DateTimeText(clock)); });
}

} // namespace vx
