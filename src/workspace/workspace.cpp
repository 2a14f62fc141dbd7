/*
 * Keeps the open program folder's settings and connection settings, each with a base copy of what
 * was last read from or written to its file. Edits made here can then be merged with edits made to
 * the files elsewhere. open loads both, reloadSettingsFiles takes in file changes that the folder
 * watcher reports, and every write goes through mergeIntoFiles, which holds the settings folder
 * lock. The other methods carry out record, database, event and form post work through the store,
 * events and intake functions. Each then tells the watcher and emits the matching signal, so that
 * open views reload.
 */
#include "workspace/workspace.h"

#include "events/event_file.h"
#include "events/event_pane.h"
#include "events/first_run.h"
#include "events/merge.h"
#include "events/record_renumbering.h"
#include "events/sent_journal.h"
#include "foundation/folder_lock.h"
#include "foundation/settings_help.h"
#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"
#include "htmlforms/database_design.h"
#include "htmlforms/form_compiler.h"
#include "intake/form_post_log.h"
#include "intake/form_post_parser.h"
#include "transport/message_assembly.h"
#include "workspace/record_table_model.h"
#include "workspace/folder_watcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ostrivane::workspace {

using namespace foundation;
using namespace store;
using namespace intake;
using namespace events;
using namespace transport;

// The scheduler is given references to the settings in use, the clock and this workspace, and its
// hook turns a filled send queue into sendQueueFilled.
Workspace::Workspace(Clock &clock, QObject *parent)
    : QObject(parent), m_clock(clock), m_scheduler(m_settings, m_clock, *this)
{
    m_scheduler.setOpenSendWindowHook([this] { Q_EMIT sendQueueFilled(); });
}

Workspace::~Workspace() = default;

namespace {

// The records are compared as they would be stored. If either one fails to encode, the two count
// as different, so a reload takes the file.
bool sameSettings(const Settings &a, const Settings &b)
{
    const Result<QByteArray> x = EncodeSettingsRecord(a);
    const Result<QByteArray> y = EncodeSettingsRecord(b);
    return x && y && x.value() == y.value();
}

// Two connection settings are the same when these six fields match.
bool sameConnection(const ConnectionSettings &a, const ConnectionSettings &b)
{
    return a.Pop3Security == b.Pop3Security && a.SmtpSecurity == b.SmtpSecurity && a.CaFile == b.CaFile
        && a.SmtpUser == b.SmtpUser && a.SmtpPassword == b.SmtpPassword
        && a.DesktopNotifications == b.DesktopNotifications;
}

} // namespace

// The defaults are set from the program folder first, so the data folders can be created and the
// file loaded over them. Connection problems go to m_connectionProblems rather than the open
// messages; connectionForServers refuses servers while there are any. The bases are copied only
// after every load and the renumbering recovery.
void Workspace::open(const QString &programFolder)
{
    m_programFolder = programFolder;
    m_openMessages.clear();
    SetDefaultSettings(m_settings, m_programFolder);
    // The program folder may lie several levels below an existing one (~/.local/share).
    if (const Status made = EnsureFolderPath(m_programFolder); !made)
        m_openMessages.append(made.message());
    m_openMessages += CreateDataFolders(m_settings);
    const SettingsLoad loaded = LoadSettings(m_settings, m_programFolder);
    m_firstRun = loaded.outcome == SettingsLoad::Outcome::FirstRun;
    if (!loaded.message.isEmpty())
        m_openMessages.append(loaded.message);
    m_connection = ConnectionSettings();
    const ConnectionSettingsLoad connection = LoadConnectionSettings(m_connection, m_programFolder);
    m_connectionProblems = connection.messages;
    // A renumbering of record lists that a kill cut short is finished (or dropped) before anything
    // reads an event.
    if (Status recovered = RecoverRenumbering(m_programFolder, m_settings.databasesFolder()); !recovered)
        m_openMessages.append(recovered.message());
    m_settingsBase = m_settings;
    m_connectionBase = m_connection;
    m_open = true;
    // When watching started before this open, the watcher now follows this folder's data folders.
    if (m_watcher)
        watchFolders();
}

// A second call does nothing. A change to the settings files goes through reloadSettingsFiles
// instead of being passed on, so the records in use are merged before settingsChanged goes out.
void Workspace::startWatching()
{
    if (m_watcher)
        return;
    m_watcher = std::make_unique<FolderWatcher>();
    connect(m_watcher.get(), &FolderWatcher::databasesChanged, this, &Workspace::databasesChanged);
    connect(m_watcher.get(), &FolderWatcher::recordsChanged, this, &Workspace::recordsChanged);
    connect(m_watcher.get(), &FolderWatcher::eventsChanged, this, &Workspace::eventsChanged);
    connect(m_watcher.get(), &FolderWatcher::formPostsChanged, this, &Workspace::formPostsChanged);
    connect(m_watcher.get(), &FolderWatcher::settingsFilesChanged, this, &Workspace::reloadSettingsFiles);
    if (m_open)
        watchFolders();
}

// The watcher is given the folders again only when one of the four has changed, for example after
// a setting moved the events folder.
void Workspace::watchFolders()
{
    if (!m_watcher)
        return;
    const FolderWatcher::Folders folders{m_settings.databasesFolder(), m_settings.eventsFolder(),
                                         m_settings.formPostsFolder(), m_programFolder};
    const FolderWatcher::Folders &now = m_watcher->folders();
    if (folders.databases != now.databases || folders.events != now.events || folders.formPosts != now.formPosts
        || folders.program != now.program)
        m_watcher->watch(folders);
}

// merged starts from the file, and TakeChangedSettings is given the base and the record in use, so
// that what this program changed since the base goes over the file. The settings are taken only
// when the file loaded and differs from the base. The connection is also taken when only its
// problem messages differ, so mending the file clears them. Nothing is signalled when the records
// in use end up as they were.
void Workspace::reloadSettingsFiles()
{
    if (!m_open)
        return;
    bool changed = false;
    Settings onDisk;
    SetDefaultSettings(onDisk, m_programFolder);
    // A missing or unreadable file is no change of anybody's: the record in use stands.
    if (LoadSettings(onDisk, m_programFolder).outcome == SettingsLoad::Outcome::Loaded
        && !sameSettings(onDisk, m_settingsBase)) {
        Settings merged = onDisk;
        TakeChangedSettings(merged, m_settingsBase, m_settings);
        changed = !sameSettings(merged, m_settings);
        m_settings = std::move(merged);
        m_settingsBase = std::move(onDisk);
    }
    ConnectionSettings connection;
    const ConnectionSettingsLoad loaded = LoadConnectionSettings(connection, m_programFolder);
    if (loaded.fileFound && (!sameConnection(connection, m_connectionBase) || loaded.messages != m_connectionProblems)) {
        ConnectionSettings merged = connection;
        TakeChangedConnectionSettings(merged, m_connectionBase, m_connection);
        changed = changed || !sameConnection(merged, m_connection) || loaded.messages != m_connectionProblems;
        m_connection = merged;
        m_connectionBase = connection;
        m_connectionProblems = loaded.messages;
    }
    if (!changed)
        return;
    watchFolders();
    Q_EMIT settingsChanged();
}

// Both files are read and written while the settings lock is held, waiting for it if need be. mine
// and connection each choose whether a file is touched; null leaves it alone. setAlso and
// setConnectionAlso run after the merge, so their values are written even when they equal what was
// read. The members in use change only after every write has succeeded.
Status Workspace::mergeIntoFiles(const Settings *mine, const ConnectionSettings *connection,
                                 const std::function<Status(Settings &)> &setAlso,
                                 const std::function<Status(ConnectionSettings &)> &setConnectionAlso)
{
    Result<FolderLock> lock = FolderLock::acquire(m_programFolder, SettingsLockName(), LockWait::Yes);
    if (!lock)
        return lock.status();
    Settings onDisk;
    SetDefaultSettings(onDisk, m_programFolder);
    SettingsLoad load;
    Settings merged = m_settings;
    QString notice;
    // With mine null, merged stays the record in use and nothing about the settings file changes.
    if (mine) {
        load = LoadSettings(onDisk, m_programFolder);
        // With no file to merge into (none yet, or one that does not read) the whole record is written.
        if (load.outcome == SettingsLoad::Outcome::Loaded)
            merged = onDisk;
        else
            merged = *mine;
        TakeChangedSettings(merged, m_settingsBase, *mine);
        // A value set by name is written even when it is the one this program read.
        if (setAlso)
            if (Status set = setAlso(merged); !set)
                return set;
        if (Status saved = SaveSettings(merged, m_programFolder, &notice); !saved)
            return saved;
    }
    ConnectionSettings mergedConnection = m_connection;
    if (connection) {
        ConnectionSettings connectionOnDisk;
        // Without a connection file, the merge starts from the connection settings in use.
        if (LoadConnectionSettings(connectionOnDisk, m_programFolder).fileFound)
            mergedConnection = connectionOnDisk;
        TakeChangedConnectionSettings(mergedConnection, m_connectionBase, *connection);
        if (setConnectionAlso)
            if (Status set = setConnectionAlso(mergedConnection); !set)
                return set;
        if (Status saved = SaveConnectionSettings(mergedConnection, m_programFolder); !saved) {
            if (!mine)
                return saved;
            // Both or neither: the record goes back to what it was; if even that fails, say so.
            const bool putBack = load.outcome == SettingsLoad::Outcome::FirstRun
                ? QFile::remove(SettingsFilePath(m_programFolder))
                : SaveSettings(load.outcome == SettingsLoad::Outcome::Loaded ? onDisk : m_settings, m_programFolder).ok();
            if (!putBack)
                return Status::failure(saved.message()
                                       + QStringLiteral(" The settings file could not be put back either: it holds the "
                                                        "new settings, the connection file the old ones."));
            return saved;
        }
    }
    // The lock is released before the members change and the signals go out, so their slots can
    // save again.
    lock.value().release();
    // Saving over a corrupt file keeps it first: the user is told where.
    if (!notice.isEmpty())
        m_notices.append(notice);
    if (mine) {
        m_settings = merged;
        m_settingsBase = std::move(merged);
    }
    if (connection) {
        m_connection = mergedConnection;
        m_connectionBase = std::move(mergedConnection);
        // The connection file was just written from these settings, so the problems read from it
        // earlier no longer hold.
        m_connectionProblems.clear();
    }
    watchFolders();
    // The watcher is told of this write of the settings files before settingsChanged goes out.
    if (m_watcher)
        m_watcher->announced(FolderWatcher::Kind::Settings);
    Q_EMIT settingsChanged();
    return Status::success();
}

// m_firstRun stays set when the save fails, so the repairs can run again. Failed repairs only add
// notices.
Status Workspace::runFirstRunRepairs()
{
    // A repair that failed does not stop the first run; the user is told which file kept its old value.
    m_notices += FirstRunFixEvents(m_settings);
    m_notices += FirstRunFixFormPosts(m_settings, m_clock);
    Status saved = saveSettings();
    if (saved)
        m_firstRun = false;
    return saved;
}

Status Workspace::close()
{
    if (!m_open)
        return Status::success();
    // An event is erased only while its lock is held and its status still reads deleted. Failures
    // to erase are ignored, so closing goes on.
    if (m_settings.RemoveDeletedEventsOnExit) {
        const QString folder = m_settings.eventsFolder();
        for (const QString &name : EventFileNames(folder)) {
            const QString path = JoinPath(folder, name);
            // The status is tested and the file erased in one step: a change made meanwhile by
            // another program (reactivated from the command line) is not erased.
            const Result<NestedLock> lock = LockEvents(path);
            if (lock && EventHasValue(path, EventKey::EventStatus, StatusDeleted))
                (void)EraseEventFile(path);
        }
    }
    RemoveDeletedFormPostsOnExit(m_settings);
    // Still open when the settings could not be saved: the user may mend it and close again.
    Status saved = saveSettings();
    if (saved)
        m_open = false;
    return saved;
}

Status Workspace::saveSettings()
{
    return mergeIntoFiles(&m_settings, nullptr);
}

Status Workspace::saveConnection(const ConnectionSettings &connection)
{
    return mergeIntoFiles(nullptr, &connection);
}

// Any problem message blocks every server. The text lists all the problems and then names the file
// to mend.
Result<ConnectionSettings> Workspace::connectionForServers() const
{
    if (m_connectionProblems.isEmpty())
        return m_connection;
    return Status::failure(m_connectionProblems.join(QLatin1Char('\n')) + QLatin1Char('\n')
                           + QStringLiteral("No mail server is contacted until %1 is mended (ostrivane-cli settings set ...).")
                                 .arg(ConnectionSettingsFilePath(m_programFolder)));
}

namespace {

// These four settings are folders; setSetting gives their values a trailing separator.
bool isFolderMember(const char *name)
{
    for (const char *folder : {"DatabasesFolder", "MailTempFolder", "EventsFolder", "FormPostsFolder"})
        if (qstrcmp(name, folder) == 0)
            return true;
    return false;
}

} // namespace

// Names are compared without regard to case. SmtpPassword is checked separately because it is a
// connection key, not a settings member.
bool Workspace::isSecretSetting(const QString &name)
{
    for (const SettingsMember &member : SettingsMembers())
        if (name.compare(QLatin1String(member.name), Qt::CaseInsensitive) == 0)
            return member.secret;
    return name.compare(QLatin1String("SmtpPassword"), Qt::CaseInsensitive) == 0;
}

namespace {

// Values a setting must hold to be of use, checked when it is set rather than when a mail fails.
Status checkSettingValue(const QString &name, const QByteArray &value)
{
    if (value.isEmpty())
        return Status::success(); // clearing a setting is always allowed
    auto is = [&name](const char *member) { return name.compare(QLatin1String(member), Qt::CaseInsensitive) == 0; };
    // Only these names are checked: the two addresses must each be a single valid address, and the
    // three file settings must name existing files. Every other name passes.
    if ((is("SenderAddress") || is("ReplyAddress")) && !IsValidAddress(value))
        return Status::failure(QStringLiteral("%1: \"%2\" is not a single mail address (name@example.com).")
                                   .arg(is("SenderAddress") ? QStringLiteral("SenderAddress") : QStringLiteral("ReplyAddress"),
                                        decodeStoredText(value)));
    for (const char *file : {"CaFile", "SignatureFile", "LaunchProgramPath"}) {
        if (is(file) && !QFileInfo(storedPathToLocal(value)).isFile())
            return Status::failure(QStringLiteral("%1: there is no file %2.").arg(QLatin1String(file), decodeStoredText(value)));
    }
    return Status::success();
}

// A header name is one token (RFC 5322 2.2): a space or a control character would end it early or
// start a header of its own.
bool headerNameCanBeSent(const QByteArray &name)
{
    // The cast keeps bytes of 0x80 and above from counting as negative, so they pass; only bytes
    // up to space and DEL are refused.
    for (char c : name)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F)
            return false;
    return true;
}

// A file path is formed by appending a bare name to the folder, so a folder ends in '/'.
QByteArray withFolderSeparator(const QByteArray &folder)
{
    // An empty folder stays empty, and a backslash counts as a separator: "C:/data" becomes
    // "C:/data/", while "C:\data\" is left as it is.
    if (folder.isEmpty() || folder.endsWith('/') || folder.endsWith('\\'))
        return folder;
    return folder + '/';
}

bool isNumberMember(const SettingsMember &member)
{
    using Kind = SettingsMember::Kind;
    return member.kind == Kind::Int16 || member.kind == Kind::Port || member.kind == Kind::Int32;
}

} // namespace

// A value is checked first, then matched without regard to case against the settings members, then
// against the connection keys. A name that matches neither gets the nearest known name as a hint.
// Each change is tried on a copy before anything is written, so a refused value leaves both files
// untouched.
Status Workspace::setSetting(const QString &name, const QByteArray &text)
{
    if (Status valid = checkSettingValue(name, text); !valid)
        return valid;
    for (const SettingsMember &member : SettingsMembers()) {
        if (name.compare(QLatin1String(member.name), Qt::CaseInsensitive) != 0)
            continue;
        // Header lines need their own parsing, which is in setAdditionalHeaders.
        if (member.kind == SettingsMember::Kind::Headers)
            return Status::failure(QStringLiteral("AdditionalHeaders takes \"Name: Value\" lines."));
        const QByteArray value = isFolderMember(member.name) ? withFolderSeparator(text) : text;
        return commitSettings([&member, &value](Settings &settings) { return SetSettingsMember(settings, member, value); });
    }
    for (const QByteArray &key : ConnectionSettingsKeys()) {
        if (name.compare(QLatin1String(key), Qt::CaseInsensitive) != 0)
            continue;
        ConnectionSettings probe = m_connection;
        if (Status set = SetConnectionSetting(probe, key, text); !set)
            return set;
        // The key is set again after the merge, so it is written even when the file already holds
        // that value.
        return mergeIntoFiles(nullptr, &m_connection, {},
                              [&key, &text](ConnectionSettings &connection) { return SetConnectionSetting(connection, key, text); });
    }
    const QString nearest = NearestSettingName(name);
    return Status::failure(nearest.isEmpty() ? QStringLiteral("Unknown setting: %1").arg(name)
                                             : QStringLiteral("Unknown setting: %1 (did you mean %2?)").arg(name, nearest));
}

// Each line is split at its first colon, so a value may hold colons: "X-Tag: a:b" gives the name
// X-Tag and the value "a:b". Nothing is written when any line is refused.
Status Workspace::setAdditionalHeaders(const QStringList &lines)
{
    QList<HeaderRow> rows;
    for (const QString &text : lines) {
        const QByteArray bytes = text.toUtf8();
        const qsizetype colon = bytes.indexOf(':');
        if (colon < 0)
            return Status::failure(QStringLiteral("AdditionalHeaders: \"%1\" is not \"Name: Value\".").arg(text));
        const QByteArray name = bytes.left(colon).trimmed();
        if (!headerNameCanBeSent(name))
            return Status::failure(QStringLiteral("AdditionalHeaders: the header name in \"%1\" holds a space or a "
                                                  "control character.")
                                       .arg(text));
        rows.append({name, bytes.mid(colon + 1).trimmed()});
    }
    return commitSettings([&rows](Settings &settings) { return SetAdditionalHeaders(settings, rows); });
}

// Only number settings are accepted. The edited record is changed in memory, and nothing is
// written.
Status Workspace::setNumberFromText(Settings &edited, const QString &name, const QString &text)
{
    for (const SettingsMember &member : SettingsMembers())
        if (isNumberMember(member) && name.compare(QLatin1String(member.name), Qt::CaseInsensitive) == 0)
            return SetSettingsMember(edited, member, text.toUtf8());
    return Status::failure(QStringLiteral("Unknown setting: %1").arg(name));
}

Status Workspace::setHeaderRows(Settings &edited, const QList<HeaderRow> &rows)
{
    for (const HeaderRow &row : rows)
        if (!headerNameCanBeSent(row.name))
            return Status::failure(QStringLiteral("AdditionalHeaders: the header name \"%1\" holds a space or a "
                                                  "control character.")
                                       .arg(decodeStoredText(row.name)));
    return SetAdditionalHeaders(edited, rows);
}

// Every value is checked before anything is written. offendingSetting, when given, receives the
// name of the first setting refused, so a dialog can point at it. Number settings are always
// checked; text settings only when they differ from the record in use. The user's changes are
// taken against shownSettings and shownConnection, the records the dialog was filled from, when
// they are given.
Status Workspace::applySettings(const Settings &edited, const ConnectionSettings &connection,
                                QString *offendingSetting, const Settings *shownSettings,
                                const ConnectionSettings *shownConnection)
{
    QString unused;
    QString &offending = offendingSetting ? *offendingSetting : unused;
    offending.clear();
    const auto refuse = [&offending](const QString &member, Status status) {
        offending = member;
        return status;
    };

    Settings changed = edited;
    for (QByteArray Settings::*folder : FolderMembers)
        changed.*folder = withFolderSeparator(changed.*folder);

    for (const SettingsMember &member : SettingsMembers()) {
        const QString name = QLatin1String(member.name);
        const QByteArray value = SettingsMemberText(changed, member);
        // Setting a scratch copy from the member's own text gives the command line's words.
        Settings scratch;
        if (isNumberMember(member)) {
            if (Status set = SetSettingsMember(scratch, member, value); !set)
                return refuse(name, set);
        } else if (member.kind == SettingsMember::Kind::Text && value != SettingsMemberText(m_settings, member)) {
            // Only what changed: a value that stood before is not the user's mistake of today.
            if (Status valid = checkSettingValue(name, value); !valid)
                return refuse(name, valid);
        }
    }

    QList<HeaderRow> headers;
    for (int i = 0; i < changed.additionalHeaderCount(); ++i)
        headers.append(changed.AdditionalHeaders[size_t(i)]);
    Settings scratch;
    if (Status set = setHeaderRows(scratch, headers); !set)
        return refuse(QStringLiteral("AdditionalHeaders"), set);

    // These three connection texts are each set on an empty scratch copy to test their form.
    // CaFile is also checked as a file, but only when it changed.
    const std::pair<const char *, const QByteArray *> connectionTexts[] = {
        {"CaFile", &connection.CaFile}, {"SmtpUser", &connection.SmtpUser}, {"SmtpPassword", &connection.SmtpPassword}};
    for (const auto &[key, value] : connectionTexts) {
        ConnectionSettings scratch;
        if (Status set = SetConnectionSetting(scratch, QByteArray(key), *value); !set)
            return refuse(QLatin1String(key), set);
    }
    if (connection.CaFile != m_connection.CaFile)
        if (Status valid = checkSettingValue(QStringLiteral("CaFile"), connection.CaFile); !valid)
            return refuse(QStringLiteral("CaFile"), valid);

    // Before anything is written: the record as it would be stored must fit.
    if (Result<QByteArray> record = EncodeStoredSettingsRecord(changed, m_programFolder); !record) {
        // Point at the text that grew most: the likeliest one to shorten.
        QString longest;
        // Only growth counts: when no text grew, longest stays empty and no setting is named.
        qsizetype growth = 0;
        for (const SettingsMember &member : SettingsMembers()) {
            if (member.kind != SettingsMember::Kind::Text)
                continue;
            const qsizetype grew = SettingsMemberText(changed, member).size() - SettingsMemberText(m_settings, member).size();
            if (grew > growth) {
                growth = grew;
                longest = QLatin1String(member.name);
            }
        }
        return refuse(longest, record.status());
    }

    // What the user changed goes over the record in use, which may have taken changes made
    // elsewhere since the dialog was filled.
    Settings mine = m_settings;
    TakeChangedSettings(mine, shownSettings ? *shownSettings : m_settings, changed);
    ConnectionSettings mineConnection = m_connection;
    TakeChangedConnectionSettings(mineConnection, shownConnection ? *shownConnection : m_connection, connection);
    return mergeIntoFiles(&mine, &mineConnection);
}

// The change is tried on a copy first, so a refused value reads and writes nothing. It is then
// given to mergeIntoFiles as setAlso, so it is applied again over the merged record.
Status Workspace::commitSettings(const std::function<Status(Settings &)> &change)
{
    // Refused before anything is read or written; taken over only when saved.
    Settings probe = m_settings;
    if (Status set = change(probe); !set)
        return set;
    return mergeIntoFiles(&m_settings, nullptr, change);
}

// The sender comes from the settings, and the message identifier from the clock's current time.
MailMessage Workspace::testMail(const QByteArray &address) const
{
    MailMessage message;
    message.fromName = m_settings.SenderName;
    message.fromAddress = m_settings.SenderAddress;
    message.to = address;
    message.subject = QByteArrayLiteral("Ostrivane test mail");
    message.text = QByteArrayLiteral("This test mail was sent by Ostrivane to check its SMTP settings.\r\n");
    message.headerLines = {QByteArrayLiteral("X-Mailer: Brumel Ostrivane Mailer")};
    message.messageIdentifier = MessageIdentifier(m_clock.now());
    return message;
}

// The save is given each row's origin and the file state the model knows, so it can merge into the
// file as it is now. Only after it succeeds does the model take the saved rows and numbers. Then
// stale queued jobs are dropped and the watchers and views are told.
Status Workspace::saveRecordEdits(RecordTableModel &model)
{
    const QString definition = model.definitionPath();
    if (definition.isEmpty())
        return Status::failure(QStringLiteral("No database is shown."));
    Result<RecordEditsSaved> saved = SaveRecordEdits(m_settings, m_programFolder, definition, model.table(),
                                                     model.origins(), model.fileState(), &m_appendCache);
    if (!saved)
        return saved.status();
    model.acceptSaved(saved->table, saved->state);
    // Queued jobs name records by their old numbers: the next pass finds the work again.
    if (!saved->staleJobEvents.isEmpty())
        m_scheduler.dropJobsOf(saved->staleJobEvents);
    notifyRecordsChanged(definition);
    if (!saved->renumberedEvents.isEmpty())
        notifyEventsChanged();
    return Status::success();
}

// The design is written inside SaveStructureSettingRecordsAside. Queued jobs for records it made
// stale are dropped, and the databases, the records and, when needed, the events are announced as
// changed.
Result<QString> Workspace::saveDatabaseDesign(const QByteArray &title, const htmlforms::FieldList &list)
{
    const QString folder = m_settings.databasesFolder();
    Result<StructureSaved> saved = SaveStructureSettingRecordsAside(
        m_settings, m_programFolder, store::DefinitionPath(folder, title), [&] {
            return htmlforms::SaveDatabaseDesign(folder, title, list, htmlforms::FormTargetOf(m_settings), &m_appendCache);
        });
    if (!saved)
        return saved.status();
    // Queued jobs name records that are gone: the next pass finds the work again.
    if (!saved->staleJobEvents.isEmpty())
        m_scheduler.dropJobsOf(saved->staleJobEvents);
    notifyDatabasesChanged();
    notifyRecordsChanged(saved->definitionPath);
    if (!saved->clearedEvents.isEmpty())
        notifyEventsChanged();
    return saved->definitionPath;
}

Result<QString> Workspace::writeEvent(const EventDraft &draft)
{
    Result<QString> written = WriteEventFile(draft, m_settings.eventsFolder());
    if (written)
        notifyEventsChanged();
    return written;
}

// Only an empty list or the Nothing action leaves the events unannounced.
QStringList Workspace::applyEventAction(const QStringList &paths, EventAction action)
{
    QStringList failures = ApplyEventAction(paths, action);
    // Even a partial failure may have changed some of the files.
    if (!paths.isEmpty() && action != EventAction::Nothing)
        notifyEventsChanged();
    return failures;
}

QStringList Workspace::clearSentLists(const QStringList &paths)
{
    QStringList failures = ClearSentLists(paths);
    if (!paths.isEmpty())
        notifyEventsChanged();
    return failures;
}

QStringList Workspace::markFormPosts(const QStringList &logPaths, const QByteArray &state)
{
    QStringList failed = MarkFormPosts(logPaths, state);
    if (!logPaths.isEmpty())
        notifyFormPostsChanged();
    return failed;
}

QStringList Workspace::eraseFormPosts(const QStringList &logPaths)
{
    QStringList failed = EraseFormPosts(logPaths);
    if (!logPaths.isEmpty())
        notifyFormPostsChanged();
    return failed;
}

int Workspace::reprocessFormPosts(const QStringList &logPaths)
{
    // The records of more than one database may have changed, so they are announced with an empty
    // path.
    const int filed = ReprocessFormPosts(logPaths, m_settings, m_appendCache, m_clock);
    if (filed > 0) {
        notifyRecordsChanged(QString());
        notifyFormPostsChanged(); // the logs' headers name their database now
    }
    return filed;
}

// The cache is cleared even when nothing was filed, since the import may still have written to the
// record files.
void Workspace::importEnded(int formsFiled)
{
    // The records are on disk: the shared cache may hold positions from before the import.
    m_appendCache.clear();
    if (formsFiled > 0)
        notifyRecordsChanged(QString());
}

// Each notify method tells the watcher what this program changed, and only then emits the signal
// for the views.
void Workspace::notifyDatabasesChanged()
{
    if (m_watcher)
        m_watcher->announced(FolderWatcher::Kind::Databases);
    Q_EMIT databasesChanged();
}

void Workspace::notifyRecordsChanged(const QString &definitionPath)
{
    if (m_watcher)
        m_watcher->announced(FolderWatcher::Kind::Records, definitionPath);
    Q_EMIT recordsChanged(definitionPath);
}

void Workspace::notifyFormPostsChanged()
{
    if (m_watcher)
        m_watcher->announced(FolderWatcher::Kind::FormPosts);
    Q_EMIT formPostsChanged();
}

void Workspace::notifyEventsChanged()
{
    if (m_watcher)
        m_watcher->announced(FolderWatcher::Kind::Events);
    Q_EMIT eventsChanged();
}

// Status and progress text are only passed on as signals; the windows show them.
void Workspace::SetStatusText(const QString &text)
{
    Q_EMIT statusTextChanged(text);
}

void Workspace::SetProgressText(const QString &text)
{
    Q_EMIT progressTextChanged(text);
}

} // namespace ostrivane::workspace
