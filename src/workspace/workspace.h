#pragma once

#include "events/scheduler.h"
#include "foundation/clock.h"
#include "foundation/connection_settings.h"
#include "foundation/result.h"
#include "foundation/settings.h"
#include "foundation/status_sink.h"
#include "store/record_file.h"
#include "transport/mail_component.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

namespace ostrivane::events {
struct EventDraft;
enum class EventAction;
}
namespace ostrivane::htmlforms {
struct FieldList;
}

// One open data folder and everything it owns: the settings record, the connection settings,
// the clock, the append cache, the scheduler with its send queue. The desktop program and
// ostrivane-cli are thin clients of it, so the rules of opening, closing and changing settings
// live here once.

namespace ostrivane::workspace {

class RecordTableModel;
class FolderWatcher;
class MailRuns;

class Workspace : public QObject, public foundation::StatusSink
{
    Q_OBJECT
public:
    /// clock must outlive the workspace.
    explicit Workspace(foundation::Clock &clock = foundation::systemClock(), QObject *parent = nullptr);
    ~Workspace() override;

    /// Open the data folder: defaults, the default data folders, the settings file, the
    /// connection file. Nothing stops the opening: what it met (a folder that cannot be created, a
    /// corrupt settings file) is in openMessages(), a bad connection line in connectionProblems().
    /// Writes nothing but the end of a record renumbering that a kill cut short.
    void open(const QString &programFolder);
    /// What opening met (a folder that cannot be created, a corrupt settings file), one message
    /// each, to be shown to the user once.
    const QStringList &openMessages() const { return m_openMessages; }
    /// The connection file's bad lines (no server is contacted while there are any).
    const QStringList &connectionProblems() const { return m_connectionProblems; }
    /// True when the folder had no settings file when it was opened.
    bool isFirstRun() const { return m_firstRun; }
    /// The repairs of a first run (sample events into the databases folder, the first form posts
    /// dated today), then the settings file is written so they never run again. A file a repair
    /// could not rewrite is named in the notices.
    [[nodiscard]] foundation::Status runFirstRunRepairs();
    /// The shutdown steps that are not windows: deleted events and deleted form-post logs
    /// removed when the settings say so, then the settings saved.
    [[nodiscard]] foundation::Status close();

    const QString &programFolder() const { return m_programFolder; }
    foundation::Settings &settings() { return m_settings; }
    const foundation::Settings &settings() const { return m_settings; }
    const foundation::ConnectionSettings &connection() const { return m_connection; }
    foundation::Clock &clock() { return m_clock; }
    store::AppendCache &appendCache() { return m_appendCache; }
    events::Scheduler &scheduler() { return m_scheduler; }

    /// From now on, what other processes write into the data folders and the settings files is
    /// announced by the same signals, well within a second (the desktop program; a command that
    /// runs once needs none of it). Settings changed elsewhere are taken into settings().
    void startWatching();
    bool isWatching() const { return m_watcher != nullptr; }

    /// Save the members of the settings record changed in this program since it was read, merged
    /// into the file as it is now (under the settings lock), so a change made meanwhile by
    /// another process stays; settings() then holds the merged record. settingsChanged on success.
    [[nodiscard]] foundation::Status saveSettings();
    /// Notices that came up while saving (a corrupt settings file kept aside), taken once.
    QStringList takeNotices() { return std::exchange(m_notices, {}); }
    /// Save the connection settings; like saveSettings, only the keys changed from what this
    /// program read are written over the file as it is now. settingsChanged on success.
    [[nodiscard]] foundation::Status saveConnection(const foundation::ConnectionSettings &connection);

    /// The connection settings for talking to a server, or the reason none is contacted: a
    /// connection file with a bad line (a misspelt security mode would fall back to plain text
    /// and send the passwords unencrypted).
    [[nodiscard]] foundation::Result<foundation::ConnectionSettings> connectionForServers() const;

    /// Set one setting by name (a settings member or a connection key, any letter case) from
    /// text, and save. Folder members gain their trailing separator. Unknown names, bad values
    /// and values that do not fit are refused with a message naming the member.
    [[nodiscard]] foundation::Status setSetting(const QString &name, const QByteArray &value);
    /// Replace the additional headers by "Name: Value" lines, and save. A name with a space or a
    /// control character, or a line without a colon, is refused.
    [[nodiscard]] foundation::Status setAdditionalHeaders(const QStringList &lines);
    /// The settings dialog's OK and Apply: take an edited copy of the settings record and of the
    /// connection settings, both or neither. Refused, writing nothing and keeping the settings as
    /// they were: a number out of its member's range, texts that overflow the record, a header
    /// name with a space or control character, an address or file that the command line would
    /// refuse too (checked only when changed), a connection value that does not fit its file.
    /// Folder members gain their trailing '/'. settingsChanged once on success. offendingSetting,
    /// when given, receives the member or connection key at fault (empty when none is).
    /// The members written are those in which the copies differ from shownSettings and
    /// shownConnection, the values the dialog was filled from (settings() and connection() when
    /// not given): a value the user left alone never puts back one changed elsewhere meanwhile.
    [[nodiscard]] foundation::Status applySettings(const foundation::Settings &edited,
                                                   const foundation::ConnectionSettings &connection,
                                                   QString *offendingSetting = nullptr,
                                                   const foundation::Settings *shownSettings = nullptr,
                                                   const foundation::ConnectionSettings *shownConnection = nullptr);
    /// Set a numeric member of an edited copy from a number box's text; refused with the command
    /// line's words when it is not a whole number within the member's range.
    [[nodiscard]] static foundation::Status setNumberFromText(foundation::Settings &edited, const QString &member, const QString &text);
    /// Fill an edited copy's headers table from a list's rows (every row emptied first); refuses
    /// more rows than the table holds and names that cannot be sent, changing nothing then.
    [[nodiscard]] static foundation::Status setHeaderRows(foundation::Settings &edited,
                                                          const QList<foundation::HeaderRow> &rows);
    /// True for the settings whose values are never shown (passwords).
    [[nodiscard]] static bool isSecretSetting(const QString &name);

    /// The mail that checks the SMTP settings, ready for MailSend.
    [[nodiscard]] transport::MailMessage testMail(const QByteArray &address) const;

    // StatusSink: the core's status texts become signals.
    void SetStatusText(const QString &text) override;
    void SetProgressText(const QString &text) override;

    /// The database view's save: the model's edits merged into its record file as it is now and,
    /// when records are removed or reordered, the record lists of that database's events
    /// renumbered in the same step (their waiting send jobs dropped). Announces recordsChanged,
    /// and eventsChanged when events were renumbered. Refused with a store::RecordFileFault code
    /// or events::SendRunInProgress, the model keeping its edits.
    [[nodiscard]] foundation::Status saveRecordEdits(RecordTableModel &model);

    // Writers that announce what they changed: windows call these, never the signals.
    /// Save a database's structure (definition, record file set aside, compiled form); returns
    /// the definition's path. databasesChanged and recordsChanged of it on success.
    [[nodiscard]] foundation::Result<QString> saveDatabaseDesign(const QByteArray &title,
                                                                 const htmlforms::FieldList &list);
    /// Write an event file from the composer's draft; returns its path. eventsChanged on success.
    [[nodiscard]] foundation::Result<QString> writeEvent(const events::EventDraft &draft);
    /// An events-pane action on each file; a line for each file that could not be changed.
    [[nodiscard]] QStringList applyEventAction(const QStringList &paths, events::EventAction action);
    /// Empty the events' sent-to lists; a line for each file that could not be changed.
    [[nodiscard]] QStringList clearSentLists(const QStringList &paths);
    /// Set the state of each form-post log; a name for each log that could not be changed.
    [[nodiscard]] QStringList markFormPosts(const QStringList &logPaths, const QByteArray &state);
    /// Remove the form-post logs; a name for each that could not be removed.
    [[nodiscard]] QStringList eraseFormPosts(const QStringList &logPaths);
    /// File the form posts again; returns how many were filed.
    int reprocessFormPosts(const QStringList &logPaths);
    /// A mailbox import has ended, filing this many posts: the append cache's positions are
    /// stale, and the databases grew.
    void importEnded(int formsFiled);
    /// A database's records were rewritten by a writer outside the workspace.
    void notifyRecordsChanged(const QString &definitionPath);

Q_SIGNALS:
    void settingsChanged();
    void databasesChanged();
    /// Records of a database changed (an empty path: of any database, after a check).
    void recordsChanged(const QString &definitionPath);
    void formPostsChanged();
    void eventsChanged();
    /// A scheduler pass left work in the send queue.
    void sendQueueFilled();
    void statusTextChanged(const QString &text);
    void progressTextChanged(const QString &text);

private:
    friend class MailRuns; // its check and send run announce what they wrote

    void notifyDatabasesChanged();
    void notifyFormPostsChanged();
    void notifyEventsChanged();
    foundation::Status commitSettings(const std::function<foundation::Status(foundation::Settings &)> &change);
    // Under the settings lock: the files as they are now, with what this program changed (the
    // members in which `mine` differs from the record or connection last read) put over them.
    // A null record or connection leaves its file alone. setAlso and setConnectionAlso set
    // members by name over the merged record (written even when they equal what was read).
    foundation::Status mergeIntoFiles(const foundation::Settings *mine, const foundation::ConnectionSettings *connection,
                                      const std::function<foundation::Status(foundation::Settings &)> &setAlso = {},
                                      const std::function<foundation::Status(foundation::ConnectionSettings &)>
                                          &setConnectionAlso = {});
    // The settings files changed on disk: take what this program did not change itself.
    void reloadSettingsFiles();
    void watchFolders();

    foundation::Clock &m_clock;
    QString m_programFolder;
    foundation::Settings m_settings;
    foundation::Settings m_settingsBase; // as last read from or written to the file
    foundation::ConnectionSettings m_connection;
    foundation::ConnectionSettings m_connectionBase;
    std::unique_ptr<FolderWatcher> m_watcher;
    QStringList m_connectionProblems;
    store::AppendCache m_appendCache;
    events::Scheduler m_scheduler;
    QStringList m_openMessages;
    QStringList m_notices;
    bool m_firstRun = false;
    bool m_open = false;
};

} // namespace ostrivane::workspace
