#pragma once

#include "intake/mailbox_import.h"

#include <QDialog>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class QLabel;
class QPushButton;
class QThread;
class QTimer;

namespace ostrivane::workspace {
class Workspace;
}

namespace ostrivane::ui {

/// "Importing Forms": one import of a mailbox file. The import runs on a thread of its own with
/// copies of what it needs (the settings by value, its own append cache) and reports back by
/// queued calls, so the window repaints and Stop answers at once however large the mailbox.
class ImportWindow : public QDialog
{
    Q_OBJECT
public:
    ImportWindow(workspace::Workspace &workspace, const QString &mailboxPath, QWidget *parent = nullptr);
    ~ImportWindow() override;

    /// Show the window and start the import.
    void start();
    bool isRunning() const { return m_running; }

    QLabel *statusLine() const { return m_status; }
    QLabel *lastDatabase() const { return m_lastDatabase; }
    QLabel *lastColumns() const { return m_lastColumns; }
    QLabel *lastRecordNo() const { return m_lastRecordNo; }
    QPushButton *stopButton() const { return m_stop; }
    /// The import waits between two messages (while the Stop question is open).
    bool importWaiting() const { return m_gate->waiting(); }
    /// Messages the import has parsed so far.
    int messagesSoFar() const;

Q_SIGNALS:
    /// The import is over and its closing message answered; the window closes next.
    void ended(int forms, int messages, bool stopped);

public Q_SLOTS:
    /// The Stop button and Escape: asks, and on Yes hides the window and stops the import.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    /// What the import's thread left since the last look.
    struct SharedProgress
    {
        std::mutex mutex;
        int forms = 0;
        int messages = 0;
        bool changed = false;
        QByteArray database;
        int columns = 0;
        qint64 recordNo = 0;
        bool filed = false;
        QString skippedText;
    };
    void showProgress();
    void importDone(const intake::ImportCounts &counts);
    void finish(const intake::ImportCounts &counts);

    workspace::Workspace &m_workspace;
    QString m_mailboxPath;
    QThread *m_thread = nullptr;
    QTimer *m_poll = nullptr;
    std::shared_ptr<SharedProgress> m_progress = std::make_shared<SharedProgress>();
    std::atomic<bool> m_stopFlag{false};
    // Holds the import while the Stop question is open; shared with the import's thread.
    std::shared_ptr<intake::ImportGate> m_gate = std::make_shared<intake::ImportGate>();
    bool m_running = false;
    bool m_stopChosen = false;
    bool m_asking = false;
    std::optional<intake::ImportCounts> m_doneWhileAsking;
    QLabel *m_status = nullptr;
    QLabel *m_lastDatabase = nullptr;
    QLabel *m_lastColumns = nullptr;
    QLabel *m_lastRecordNo = nullptr;
    QPushButton *m_stop = nullptr;
};

/// The open dialog of the import command for a menu index (0-2 one kind of mailbox,
/// intake::ChooseMailboxType any); the chosen file, or empty for Cancel.
QString ChooseMailboxFile(QWidget *parent, int menuIndex);

/// Qt's filter text ("Caption (*.x);;...") of a "caption|pattern|caption|pattern" filter.
QString FileDialogFilter(const QString &captionsAndPatterns);

} // namespace ostrivane::ui
