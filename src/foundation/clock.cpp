#include "foundation/clock.h"

#include <QLocale>

namespace ostrivane {

QByteArray Clock::shortDateText() const
{
    return shortDateText(now().date());
}

QByteArray Clock::shortDateText(const QDate &date) const
{
    return QLocale::system().toString(date, QLocale::ShortFormat).toUtf8();
}

QByteArray Clock::timeText() const
{
    return QLocale::system().toString(now().time(), QLocale::ShortFormat).toUtf8();
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

QByteArray FixedClock::shortDateText(const QDate &date) const
{
    return date.toString(m_dateFormat).toUtf8();
}

QByteArray FixedClock::timeText() const
{
    return m_now.time().toString(QStringLiteral("HH:mm:ss")).toUtf8();
}

Clock &systemClock()
{
    static SystemClock clock;
    return clock;
}

} // namespace ostrivane
