#pragma once

#include "foundation/connection_settings.h"
#include "foundation/folder_lock.h"
#include "foundation/text_helpers.h"
#include "intake/form_post_matcher.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

// One check of the POP3 mailbox: a state machine driven by the mail component's notifications.
// It downloads every message, files the form posts (their logs kept, the mails deleted from the
// server only once record and log are on disk), leaves other mail on the server and ends with a
// scheduler pass over every event. One check runs at a time per data folder (a lock file there),
// and the receive journal beside the settings keeps a cut check's posts from being filed twice
// and ordinary mail already read from being downloaded again.

namespace ostrivane::store {
class AppendCache;
} // namespace ostrivane::store

namespace ostrivane::foundation {
class Clock;
class StatusSink;
struct Settings;
} // namespace ostrivane::foundation

namespace ostrivane::events {
class Scheduler;
} // namespace ostrivane::events

namespace ostrivane::transport {

class MailComponent;
struct MailServer;
class ReceiveJournal;

/// Starts the program named in the settings when ordinary mail arrives; false and a message when
/// it cannot be started.
using ProgramLauncher = std::function<bool(const QString &program, QString *error)>;
/// Start the program directly (no shell, no arguments), detached.
[[nodiscard]] bool LaunchProgramDetached(const QString &program, QString *error);

/// The POP3 server of the settings: host, port, time-out, security, CA file and login.
void ConfigurePop3Server(MailServer &server, const foundation::Settings &settings, const foundation::ConnectionSettings &connection);

class ReceiveSession : public QObject
{
    Q_OBJECT
public:
    enum class ReceiveState : qint16 { Idle = 0, Ready = 2, Saved = 3, Fetching = 4, Stopped = 5 };

    /// programFolder: the data folder holding the settings, the check lock and the journal.
    ReceiveSession(MailComponent &component, const foundation::Settings &settings, const foundation::ConnectionSettings &connection,
                   const QString &programFolder, store::AppendCache &cache, events::Scheduler &scheduler, const foundation::Clock &clock,
                   foundation::StatusSink &status, QObject *parent = nullptr);
    ~ReceiveSession() override;

    /// The window's load: reset, connect and wait for the component.
    void Open();
    /// The Stop button.
    void Stop();

    ReceiveState state() const { return m_state; }
    /// Open found another check of this data folder under way and did nothing.
    bool refusedAsBusy() const { return m_busy; }
    QString statusLine() const { return m_statusLine; }
    /// "m of c" while downloading.
    QString messageText() const { return m_messageText; }
    /// The "Last Form" frame: database name, its number of fields, the record number.
    QByteArray lastDatabase() const { return m_lastDatabase; }
    QByteArray lastColumns() const { return m_lastColumns; }
    QByteArray lastRecordNo() const { return m_lastRecordNo; }
    int messageBar() const { return m_messageBar; }
    /// Form posts this check filed into a database.
    int postsFiled() const { return m_postsFiled; }
    /// Values of those posts cut to fit their slots (each named in its log).
    int valuesCut() const { return m_valuesCut; }
    /// Messages the check leaves on the server (other mail, and posts it could not file).
    int messagesLeft() const;
    /// Of the mails this check read and kept, the one nearest to a form post: its database and
    /// the fields it lacked (why it was not filed).
    const std::optional<intake::NearMiss> &nearestMiss() const { return m_nearestMiss; }
    /// Why the user's program could not be started for a kept mail, or empty.
    QString launchFailure() const { return m_launchFailure; }
    int overallBar() const { return m_overallBar; }
    /// The program starter (tests count the starts).
    void setProgramLauncher(ProgramLauncher launcher) { m_launch = std::move(launcher); }
    /// How long the end of a check waits before it unloads (a window's 60 ms; a command line,
    /// with no window to let go, need not wait).
    void setUnloadDelay(int milliseconds) { m_unloadTimer.setInterval(milliseconds); }

Q_SIGNALS:
    void StatusLineChanged(const QString &text);
    /// The labels and bars of the window, as they change.
    void MessageChanged(const QString &text); // "m of c"
    void LastFormChanged(const QByteArray &database, const QByteArray &columns, const QByteArray &recordNo);
    void MessageProgress(int percent);
    void OverallProgress(int percent);
    /// The check is over: completed (the scheduler pass ran) or not (stopped, an error, busy).
    void finished(bool completed);
    /// The form-posts pane should be listed again.
    void FormPostsChanged();
    /// The connection could not be opened: the error number and the text the status line gives.
    void ConnectFailed(int error, const QString &text);
    /// A failure, in words for the user: the reason itself even where the status line gives the
    /// advice about the connection instead.
    void ErrorReported(const QString &text);
    /// The unload timer fired: the check is over and the session can go.
    void Unloaded();

private:
    void onMailDone();
    void onMailError(int number, const QString &text);
    void onMailProgress(qint64 done, qint64 total);
    void connectFailed(int error);
    void readyStep();
    void fetchingStep();
    void savedStep();
    /// The Saved step for the text of the current message; messageFile is empty while the mail
    /// is only in memory (it is written once it proves to be a form post to file).
    void processMessage(const QByteArray &text, QString messageFile);
    /// Write the current message to a new mail file; empty when that failed.
    QString saveMessageFile();
    /// Lock, journal, databases and numbered names for the check; false (reported) when it
    /// cannot run.
    bool prepare();
    /// After the first listing: the journal kept to what the server holds, leftovers removed,
    /// the read-ahead told what will be read.
    void reconcileWithServer();
    QByteArray keyOf(int number) const;
    /// A filed post (or one found filed by an earlier check): delete it from the server.
    void deleteFiled(const QByteArray &key, const QString &logPath, const QString &definitionPath);
    void filePost(const QByteArray &key, const intake::FormPostMatch &match, const QString &messageFile);
    /// A post an earlier check began to file: true when it was handled (found filed).
    bool finishEarlierFiling(const QByteArray &key, const intake::FormPostMatch &match, const QString &messageFile);
    void ordinaryMail(const QByteArray &key, const QString &messageFile);
    void continueAfterMessage();
    /// Flush what the posts deleted so far were filed into (records, logs, then the journal's
    /// lines) to disk in one go; before every goodbye, as deletions take effect only then.
    void makeFilingsDurable();
    void endOfCheck();
    void disconnectAfterStop();
    void unloadAfterStop();
    void setStatusLine(const QString &text);
    void setMessageText(const QString &text);
    void setMessageBar(int percent);
    void setOverallBar(int percent);
    void startUnloadTimer();

    MailComponent &m_component;
    const foundation::Settings &m_settings;
    const foundation::ConnectionSettings &m_connection;
    store::AppendCache &m_cache;
    events::Scheduler &m_scheduler;
    const foundation::Clock &m_clock;
    foundation::StatusSink &m_status;
    QString m_programFolder;
    ProgramLauncher m_launch;
    QString m_launchFailure; // the last start of the user's program that failed, said at the end
    foundation::FolderLock m_lock;
    std::unique_ptr<ReceiveJournal> m_journal;
    std::optional<intake::FormPostMatcher> m_matcher; // the databases as the check found them
    QByteArray m_stamp;                       // ... and their stamp
    bool m_sameDatabases = false;             // the journal's Kept entries still hold
    std::optional<foundation::NumberedNames> m_tempNames;
    std::optional<foundation::NumberedNames> m_logNames;
    bool m_listed = false;
    QList<QByteArray> m_uids;                 // by number - 1; empty: the server gives none
    QSet<QByteArray> m_seenKeys;              // Message-IDs read, when there are no UIDLs
    bool m_busy = false;
    QTimer m_unloadTimer;
    bool m_unloaded = false;
    bool m_completed = false; // the check reached its end and the scheduler pass
    bool m_inFlight = false; // an operation was started and has not reported yet
    bool m_connecting = false; // the connect has not reported yet
    bool m_quitSent = false; // the disconnect after a Stop is under way
    bool m_inStep = false;   // a step is running (a Stop then waits for its end)

    ReceiveState m_state = ReceiveState::Idle;
    QString m_statusLine = QStringLiteral("Initializing. . .");
    QString m_messageText;
    QByteArray m_lastDatabase = QByteArrayLiteral("(none)");
    QByteArray m_lastColumns = QByteArrayLiteral("(none)");
    QByteArray m_lastRecordNo = QByteArrayLiteral("(none)");
    int m_messageBar = 0;
    int m_postsFiled = 0;
    int m_valuesCut = 0;
    std::optional<intake::NearMiss> m_nearestMiss;
    int m_deletions = 0; // DELE commands given (they take effect at QUIT)
    QSet<QString> m_unsyncedRecordFiles; // written for posts deleted since the last flush to disk
    QStringList m_unsyncedLogs;          // ... and their logs
    int m_unsyncedPosts = 0;             // posts deleted since then
    int m_overallBar = 0;
};

} // namespace ostrivane::transport
