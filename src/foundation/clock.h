#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QLocale>

namespace ostrivane::foundation {

/// A date as the locale's short date, unless that holds a space ("16 Dec 2026"): then yyyy-MM-dd.
/// Dates the program writes are read back as words (history lines, log keys).
[[nodiscard]] QByteArray SpaceFreeDateText(const QLocale &locale, const QDate &date);
/// A time as the locale's short time, unless that holds a space ("9:05 AM"): then HH:mm.
[[nodiscard]] QByteArray SpaceFreeTimeText(const QLocale &locale, const QTime &time);

/// Where the program reads the time. Tests fix it; nothing else calls QDateTime::currentDateTime.
class Clock
{
public:
    virtual ~Clock() = default;
    /// The local date and time now.
    virtual QDateTime now() const = 0;
    /// Today's date as the locale's short date text (what logs store as DateReceived).
    virtual QByteArray shortDateText() const;
    /// The time now as the locale's short time text.
    virtual QByteArray timeText() const;
    /// A date as the short date text this clock uses.
    virtual QByteArray shortDateText(const QDate &date) const;
};

/// The real clock, in the system locale.
class SystemClock : public Clock
{
public:
    QDateTime now() const override;
};

/// A clock standing at a chosen minute; the texts use the C locale unless set.
class FixedClock : public Clock
{
public:
    explicit FixedClock(QDateTime at) : m_now(std::move(at)) {}
    QDateTime now() const override { return m_now; }
    QByteArray shortDateText(const QDate &date) const override;
    QByteArray timeText() const override;
    using Clock::shortDateText;
    void setNow(QDateTime at) { m_now = std::move(at); }
    /// Date format for shortDateText (default "d/M/yyyy").
    void setDateFormat(QString format) { m_dateFormat = std::move(format); }

private:
    QDateTime m_now;
    QString m_dateFormat = QStringLiteral("d/M/yyyy");
};

/// The process-wide real clock.
Clock &systemClock();

/// Called once at start-up, before any thread runs: with TZ unset, glibc looks at
/// /etc/localtime again on every local-time conversion (a stat per call, a tenth of a send
/// run). Naming that same file in TZ gives the same local times without the look. A TZ the user
/// set is kept; so is an unset one on a system without the file (local time is UTC there).
void PinLocalTimeZone();

} // namespace ostrivane::foundation
