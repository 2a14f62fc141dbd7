#include "foundation/clock.h"

#include <gtest/gtest.h>

#include <ctime>
#include <unistd.h>

using namespace ostrivane;
using namespace ostrivane::foundation;

// Dates and times the program writes are read back split at spaces ("Last Sent" takes the
// history line's first two words), so neither may hold one in any locale.
TEST(Clock, DatesAndTimesHoldNoSpaceInAnyLocale)
{
    const QDate date(2026, 12, 16);
    const QTime time(9, 5, 7);
    const struct
    {
        const char *locale;
        QByteArray date;
        QByteArray time;
    } cases[] = {
        {"C", "2026-12-16", "09:05:07"},   // "16 Dec 2026" has spaces
        {"en_US", "12/16/26", "09:05"},    // "9:05 AM" has one
        {"de_DE", "16.12.26", "09:05"},
        {"en_GB", "16/12/2026", "09:05"},
    };
    for (const auto &c : cases) {
        const QLocale locale(QString::fromLatin1(c.locale));
        EXPECT_EQ(SpaceFreeDateText(locale, date), c.date) << c.locale;
        EXPECT_EQ(SpaceFreeTimeText(locale, time), c.time) << c.locale;
    }
}

namespace {

// Local time as Qt and the C library each give it, for instants around the year's clock changes.
QStringList localTimeTexts()
{
    QStringList texts;
    for (const qint64 seconds : {qint64(0), qint64(1774746000), qint64(1774749600), qint64(1792886400),
                                 qint64(1792890000), qint64(1797465600), qint64(1813363200)}) {
        const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds);
        const time_t when = time_t(seconds);
        tm parts{};
        localtime_r(&when, &parts);
        char text[64];
        strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z %Z", &parts);
        texts << local.toString(Qt::ISODate) + QLatin1Char(' ') + QString::number(local.offsetFromUtc())
                     + QLatin1Char(' ') + QString::fromLatin1(text);
    }
    return texts;
}

// Restores TZ as the test found it.
struct KeptZone
{
    QByteArray value = qgetenv("TZ");
    bool set = qEnvironmentVariableIsSet("TZ");
    ~KeptZone()
    {
        if (set)
            qputenv("TZ", value);
        else
            qunsetenv("TZ");
        tzset();
    }
};

} // namespace

TEST(Clock, PinnedLocalZoneGivesTheSameLocalTimes)
{
    const KeptZone kept;
    qunsetenv("TZ");
    tzset();
    const QStringList unset = localTimeTexts();
    PinLocalTimeZone();
    if (access("/etc/localtime", R_OK) == 0)
        EXPECT_EQ(qgetenv("TZ"), QByteArray(":/etc/localtime"));
    else
        EXPECT_FALSE(qEnvironmentVariableIsSet("TZ"));
    EXPECT_EQ(localTimeTexts(), unset);
}

TEST(Clock, PinningKeepsTheZoneTheUserSet)
{
    const KeptZone kept;
    for (const char *zone : {"UTC0", "EST5EDT,M3.2.0,M11.1.0", ""}) {
        qputenv("TZ", zone);
        PinLocalTimeZone();
        EXPECT_EQ(qgetenv("TZ"), QByteArray(zone)) << zone;
    }
}
