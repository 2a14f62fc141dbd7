/*
 * Builds the send progress window and connects it to whichever send run is current. The
 * constructor lays out five value labels, a status line, the two bars and Stop once. attach copies
 * the run's present values straight into the labels, then routes every later report through a
 * ShownValues buffer that is flushed on finished and on Hidden. OpenSendWindow reuses a SendWindow
 * that is a direct child of the main window, so runs share one window that is hidden rather than
 * deleted between them. Stop and closing both go to reject, which leaves the decision to the run.
 */
#include "ui/mail/send_window.h"

#include "transport/send_run.h"
#include "ui/mail/mail_window_parts.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace ostrivane::ui {

using transport::SendRun;

SendWindow::SendWindow(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("sendWindow"));
    setWindowTitle(QStringLiteral("Executing Message Event"));
    setModal(false);
    setMinimumWidth(460); // room for the longer status lines

    auto *column = new QVBoxLayout(this);
    auto *values = new QGridLayout;
    values->setColumnStretch(1, 1);
    m_database = addValueRow(values, QStringLiteral("Database:"), QStringLiteral("database"));
    m_message = addValueRow(values, QStringLiteral("Message:"), QStringLiteral("messageText"));
    m_to = addValueRow(values, QStringLiteral("To:"), QStringLiteral("to"));
    m_subject = addValueRow(values, QStringLiteral("Subject:"), QStringLiteral("subject"));
    m_attached = addValueRow(values, QStringLiteral("Attached:"), QStringLiteral("attached"));
    column->addLayout(values);

    m_status = makeValueLabel(QStringLiteral("statusLine"), QStringLiteral("Initializing. . ."));
    column->addWidget(m_status);

    const ProgressBars bars = addProgressBars(column);
    m_messageBar = bars.message;
    m_overallBar = bars.overall;

    m_stop = addStopButton(column, this);
    m_shown = new ShownValues(this);
}

SendWindow::~SendWindow() = default;

SendRun *SendWindow::run() const
{
    return m_run.data();
}

void SendWindow::attach(SendRun &run)
{
    // Drops the connections from the previous run whose receiver is this window, so its late
    // reports do not reach the labels that now show the new run.
    if (m_run)
        disconnect(m_run, nullptr, this, nullptr);
    m_run = &run;
    // These values are set directly, not through m_shown, so the window shows the run's present
    // state at once, before its first report.
    m_database->setText(shownText(run.databaseLabel()));
    m_message->setText(run.messageLabel());
    m_to->setText(shownText(run.toLabel()));
    m_subject->setText(shownText(run.subjectLabel()));
    m_attached->setText(run.attachedLabel());
    m_status->setText(run.statusLine());
    m_messageBar->setValue(run.messageBar());
    m_overallBar->setValue(run.overallBar());

    // Every connection has this window as its context, so the next attach can drop them all.
    // What the run reports waits in m_shown for the next flush; its end shows the last state.
    m_shown->discard();
    connect(&run, &SendRun::DatabaseChanged, this, [this](const QByteArray &text) { m_shown->setText(m_database, shownText(text)); });
    connect(&run, &SendRun::MessageChanged, this, [this](const QString &text) { m_shown->setText(m_message, text); });
    connect(&run, &SendRun::ToChanged, this, [this](const QByteArray &text) { m_shown->setText(m_to, shownText(text)); });
    connect(&run, &SendRun::SubjectChanged, this, [this](const QByteArray &text) { m_shown->setText(m_subject, shownText(text)); });
    connect(&run, &SendRun::AttachedChanged, this, [this](const QString &text) { m_shown->setText(m_attached, text); });
    connect(&run, &SendRun::StatusLineChanged, this, [this](const QString &text) { m_shown->setText(m_status, text); });
    connect(&run, &SendRun::MessageProgress, this, [this](int percent) { m_shown->setValue(m_messageBar, percent); });
    connect(&run, &SendRun::OverallProgress, this, [this](int percent) { m_shown->setValue(m_overallBar, percent); });
    connect(&run, &SendRun::finished, m_shown, &ShownValues::flush);
    // The window is only hidden, never deleted here, so a later attach can show it again with
    // fresh values.
    connect(&run, &SendRun::Hidden, this, [this] {
        m_shown->flush();
        hide();
    });

    // A window that is already visible keeps its place on screen; only a new or hidden one is
    // centred before it is shown.
    if (!isVisible()) {
        centreOnScreen(*this);
        show();
    }
}

void SendWindow::reject()
{
    // m_run is a QPointer and becomes null once the run is destroyed, so a window left without a
    // run simply hides.
    if (m_run)
        m_run->Stop();
    else
        hide(); // no run: nothing to stop
}

void SendWindow::closeEvent(QCloseEvent *event)
{
    // Closing the window is a Stop; the run decides whether the window hides now or at its end.
    event->ignore();
    reject();
}

SendWindow *OpenSendWindow(SendRun &run, QWidget *mainWindow)
{
    // Only a SendWindow parented directly to mainWindow is reused; with no mainWindow, each call
    // makes a new window without a parent.
    SendWindow *window = mainWindow ? mainWindow->findChild<SendWindow *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!window)
        window = new SendWindow(mainWindow);
    window->attach(run);
    return window;
}

} // namespace ostrivane::ui
