/*
 * Forwards the timeouts of a QTimer set to 60000 ms as timeout(), but only while started; manual
 * mode keeps the QTimer stopped, so that tick() alone drives it.
 */
#include "ui/shell/minute_timer.h"

namespace ostrivane::ui {

MinuteTimer::MinuteTimer(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(60000);
    connect(&m_timer, &QTimer::timeout, this, &MinuteTimer::tick);
}

void MinuteTimer::start()
{
    m_active = true;
    if (!m_manual)
        m_timer.start();
}

void MinuteTimer::stop()
{
    m_active = false;
    m_timer.stop();
}

void MinuteTimer::setManual(bool manual)
{
    m_manual = manual;
    // Leaving manual mode restarts the QTimer only when start() was called and stop() has not been
    // called since.
    if (manual)
        m_timer.stop();
    else if (m_active)
        m_timer.start();
}

void MinuteTimer::tick()
{
    if (m_active)
        Q_EMIT timeout();
}

} // namespace ostrivane::ui
