#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;

namespace ostrivane::transport {
class SendRun;
}

namespace ostrivane::ui {

class ShownValues;

/// "Executing Message Event": the view of the send run under way. It is made once and only
/// hidden between runs; each run that starts is attached and shows it. Stop (or Escape) hands
/// the press to the run, which decides by its state (hide when idle, else end after the record
/// under way).
class SendWindow : public QDialog
{
    Q_OBJECT
public:
    explicit SendWindow(QWidget *parent = nullptr);
    ~SendWindow() override;

    /// Show the run's labels and bars from now on, and the window.
    void attach(transport::SendRun &run);
    transport::SendRun *run() const;

    QLabel *databaseLabel() const { return m_database; }
    QLabel *messageLabel() const { return m_message; }
    QLabel *toLabel() const { return m_to; }
    QLabel *subjectLabel() const { return m_subject; }
    QLabel *attachedLabel() const { return m_attached; }
    QLabel *statusLine() const { return m_status; }
    QProgressBar *messageBar() const { return m_messageBar; }
    QProgressBar *overallBar() const { return m_overallBar; }
    QPushButton *stopButton() const { return m_stop; }
    /// The run's labels and bars, shown a few times a second.
    ShownValues *shownValues() const { return m_shown; }

public Q_SLOTS:
    /// The Stop button and Escape.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QPointer<transport::SendRun> m_run;
    QLabel *m_database = nullptr;
    QLabel *m_message = nullptr;
    QLabel *m_to = nullptr;
    QLabel *m_subject = nullptr;
    QLabel *m_attached = nullptr;
    QLabel *m_status = nullptr;
    QProgressBar *m_messageBar = nullptr;
    QProgressBar *m_overallBar = nullptr;
    QPushButton *m_stop = nullptr;
    ShownValues *m_shown = nullptr;
};

/// The send window of mainWindow (made the first time), attached to a run that starts.
SendWindow *OpenSendWindow(transport::SendRun &run, QWidget *mainWindow);

} // namespace ostrivane::ui
