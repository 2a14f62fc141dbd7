#pragma once

// What every state-machine test stands on: a data folder, a clock standing at one minute, a
// status sink that keeps its texts, the scheduler and a scripted mail component.

#include "scripted_mail_component.h"
#include "common/data_folder.h"

#include "events/scheduler.h"
#include "foundation/clock.h"
#include "foundation/connection_settings.h"
#include "transport/send_run.h"

#include <QEventLoop>
#include <QTimer>

namespace ostrivane::testing {

class ScriptedTest : public ::testing::Test
{
protected:
    explicit ScriptedTest(QDateTime at) : clock(std::move(at)), scheduler(data.settings, clock, sink) {}

    DataFolder data;
    foundation::FixedClock clock;
    RecordingSink sink;
    events::Scheduler scheduler;
    foundation::ConnectionSettings connection;
    ScriptedMailComponent component;
};

/// Activate the run and let the event loop drive it to its end.
inline void RunToEnd(transport::SendRun &run)
{
    QEventLoop loop;
    QObject::connect(&run, &transport::SendRun::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit); // a broken run must not hang the suite
    run.Activate();
    if (run.isRunning())
        loop.exec();
}

} // namespace ostrivane::testing
