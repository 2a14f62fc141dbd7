#include "foundation/clock.h"

#include <gtest/gtest.h>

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
