#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;

namespace ostrivane::transport {
class ReceiveSession;
}

namespace ostrivane::ui {

class ShownValues;

/// "Checking for Forms/Messages": the view of one mailbox check. It shows what the session
/// reports, Stop (or Escape) stops the session, and the window goes when the session unloads.
class ReceiveWindow : public QDialog
{
    Q_OBJECT
public:
    ReceiveWindow(transport::ReceiveSession &session, QWidget *parent = nullptr);
    ~ReceiveWindow() override;

    QLabel *statusLine() const { return m_status; }
    QLabel *messageLabel() const { return m_message; }
    QLabel *lastDatabase() const { return m_lastDatabase; }
    QLabel *lastColumns() const { return m_lastColumns; }
    QLabel *lastRecordNo() const { return m_lastRecordNo; }
    QProgressBar *messageBar() const { return m_messageBar; }
    QProgressBar *overallBar() const { return m_overallBar; }
    QPushButton *stopButton() const { return m_stop; }
    /// The session's labels and bars, shown a few times a second.
    ShownValues *shownValues() const { return m_shown; }

public Q_SLOTS:
    /// The Stop button and Escape.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QPointer<transport::ReceiveSession> m_session;
    QLabel *m_status = nullptr;
    QLabel *m_message = nullptr;
    QLabel *m_lastDatabase = nullptr;
    QLabel *m_lastColumns = nullptr;
    QLabel *m_lastRecordNo = nullptr;
    QProgressBar *m_messageBar = nullptr;
    QProgressBar *m_overallBar = nullptr;
    QPushButton *m_stop = nullptr;
    ShownValues *m_shown = nullptr;
};

/// Opens the receive window of a check that starts, over mainWindow; it deletes itself when the
/// check has unloaded.
ReceiveWindow *OpenReceiveWindow(transport::ReceiveSession &session, QWidget *mainWindow);

} // namespace ostrivane::ui
