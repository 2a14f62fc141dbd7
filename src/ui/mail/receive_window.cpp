#include "ui/mail/receive_window.h"

#include "transport/receive_session.h"
#include "ui/mail/mail_window_parts.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace ostrivane::ui {

using transport::ReceiveSession;

ReceiveWindow::ReceiveWindow(ReceiveSession &session, QWidget *parent) : QDialog(parent), m_session(&session)
{
    setObjectName(QStringLiteral("receiveWindow"));
    setWindowTitle(QStringLiteral("Checking for Forms/Messages"));
    setModal(false);
    setMinimumWidth(460); // room for the longer status lines

    auto *column = new QVBoxLayout(this);
    m_status = makeValueLabel(QStringLiteral("statusLine"), session.statusLine());
    column->addWidget(m_status);

    auto *messageRow = new QGridLayout;
    messageRow->setColumnStretch(1, 1);
    m_message = addValueRow(messageRow, QStringLiteral("Message:"), QStringLiteral("messageText"), session.messageText());
    column->addLayout(messageRow);

    const LastFormFrame frame = makeLastFormFrame(QStringLiteral("Record No:"));
    m_lastDatabase = frame.database;
    m_lastColumns = frame.columns;
    m_lastRecordNo = frame.recordNo;
    m_lastDatabase->setText(shownText(session.lastDatabase()));
    m_lastColumns->setText(shownText(session.lastColumns()));
    m_lastRecordNo->setText(shownText(session.lastRecordNo()));
    column->addWidget(frame.box);

    const ProgressBars bars = addProgressBars(column);
    m_messageBar = bars.message;
    m_overallBar = bars.overall;
    m_messageBar->setValue(session.messageBar());
    m_overallBar->setValue(session.overallBar());

    m_stop = addStopButton(column, this);

    // What the session reports waits in m_shown for the next flush; the end shows the last state.
    m_shown = new ShownValues(this);
    connect(&session, &ReceiveSession::StatusLineChanged, this, [this](const QString &text) { m_shown->setText(m_status, text); });
    connect(&session, &ReceiveSession::MessageChanged, this, [this](const QString &text) { m_shown->setText(m_message, text); });
    connect(&session, &ReceiveSession::LastFormChanged, this,
            [this](const QByteArray &database, const QByteArray &columns, const QByteArray &recordNo) {
                m_shown->setText(m_lastDatabase, shownText(database));
                m_shown->setText(m_lastColumns, shownText(columns));
                m_shown->setText(m_lastRecordNo, shownText(recordNo));
            });
    connect(&session, &ReceiveSession::MessageProgress, this, [this](int percent) { m_shown->setValue(m_messageBar, percent); });
    connect(&session, &ReceiveSession::OverallProgress, this, [this](int percent) { m_shown->setValue(m_overallBar, percent); });
    connect(&session, &ReceiveSession::finished, m_shown, &ShownValues::flush);
    // The check is over and its unload timer fired: the window goes with it.
    connect(&session, &ReceiveSession::Unloaded, this, [this] {
        m_shown->flush();
        hide();
        deleteLater();
    });
    connect(&session, &QObject::destroyed, this, &QObject::deleteLater);
}

ReceiveWindow::~ReceiveWindow() = default;

void ReceiveWindow::reject()
{
    // The window stays until the session has said goodbye to the server and unloaded.
    m_stop->setEnabled(false);
    if (m_session)
        m_session->Stop();
}

void ReceiveWindow::closeEvent(QCloseEvent *event)
{
    // Closing the window is a Stop; the window goes when the check has ended.
    event->ignore();
    reject();
}

ReceiveWindow *OpenReceiveWindow(ReceiveSession &session, QWidget *mainWindow)
{
    auto *window = new ReceiveWindow(session, mainWindow);
    centreOnScreen(*window);
    // A check of a minimised program stays out of the way.
    if (mainWindow && mainWindow->isMinimized())
        window->showMinimized();
    else
        window->show();
    return window;
}

} // namespace ostrivane::ui
