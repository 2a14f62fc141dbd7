/*
 * Turns the clock's moment into date and time texts that hold no space, using the system locale
 * for the real clock and fixed formats for the test clock, and pins the local time zone at
 * start-up. The base Clock text methods reach now() through a virtual call, so a FixedClock's
 * moment flows through them unchanged.
 */
#include "foundation/clock.h"

#include <QLocale>

#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace ostrivane::foundation {

QByteArray Clock::shortDateText() const
{
    return shortDateText(now().date());
}

QByteArray SpaceFreeDateText(const QLocale &locale, const QDate &date)
{
    const QString text = locale.toString(date, QLocale::ShortFormat);
    // The ISO fallback holds no space, so a date written this way reads back as one word whatever
    // the locale produces.
    return (text.contains(QLatin1Char(' ')) ? date.toString(QStringLiteral("yyyy-MM-dd")) : text).toUtf8();
}

QByteArray SpaceFreeTimeText(const QLocale &locale, const QTime &time)
{
    const QString text = locale.toString(time, QLocale::ShortFormat);
    return (text.contains(QLatin1Char(' ')) ? time.toString(QStringLiteral("HH:mm")) : text).toUtf8();
}

QByteArray Clock::shortDateText(const QDate &date) const
{
    return SpaceFreeDateText(QLocale::system(), date);
}

QByteArray Clock::timeText() const
{
    return SpaceFreeTimeText(QLocale::system(), now().time());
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

void PinLocalTimeZone()
{
    static const char zoneFile[] = "/etc/localtime";
    // Returns early when the user already set TZ or the zone file cannot be read, leaving glibc's
    // own lookup in place; setenv's last argument 0 also keeps any TZ set meanwhile.
    if (std::getenv("TZ") != nullptr || access(zoneFile, R_OK) != 0)
        return;
    // The leading colon names a zone file; Qt and GLib read it as glibc does.
    setenv("TZ", ":/etc/localtime", 0);
    tzset();
}

} // namespace ostrivane::foundation
