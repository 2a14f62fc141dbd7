#pragma once

#include <QObject>
#include <QTimer>

namespace ostrivane::ui {

/// A one-minute timer that tests can tick by hand: in manual mode nothing fires by itself and
/// tick() stands for a minute passing.
class MinuteTimer : public QObject
{
    Q_OBJECT
public:
    explicit MinuteTimer(QObject *parent = nullptr);

    void start();
    void stop();
    bool isActive() const { return m_active; }
    /// No real timer runs from now on; tick() drives it.
    void setManual(bool manual);
    /// A minute passed: timeout when active.
    void tick();

Q_SIGNALS:
    void timeout();

private:
    QTimer m_timer;
    bool m_active = false;
    bool m_manual = false;
};

} // namespace ostrivane::ui
