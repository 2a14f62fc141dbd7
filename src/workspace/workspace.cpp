#include "workspace/workspace.h"

#include "events/event_file.h"
#include "events/first_run.h"
#include "events/merge.h"
#include "events/sent_journal.h"
#include "foundation/settings_help.h"
#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"
#include "intake/form_post_log.h"
#include "transport/message_assembly.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ostrivane::workspace {

using namespace foundation;
using namespace store;
using namespace intake;
using namespace events;
using namespace transport;

Workspace::Workspace(Clock &clock, QObject *parent)
    : QObject(parent), m_clock(clock), m_scheduler(m_settings, m_clock, *this)
{
    m_scheduler.setOpenSendWindowHook([this] { Q_EMIT sendQueueFilled(); });
}

Workspace::~Workspace() = default;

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
    m_open = true;
}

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
    if (m_settings.RemoveDeletedEventsOnExit) {
        const QString folder = m_settings.eventsFolder();
        for (const QString &name : EventFileNames(folder)) {
            const QString path = JoinPath(folder, name);
            if (EventHasValue(path, EventKey::EventStatus, StatusDeleted) && QFile::remove(path))
                RemoveSentJournal(path);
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
    QString notice;
    Status saved = SaveSettings(m_settings, m_programFolder, &notice);
    // Saving over a corrupt file keeps it first: the user is told where.
    if (!notice.isEmpty())
        m_notices.append(notice);
    if (saved)
        Q_EMIT settingsChanged();
    return saved;
}

Status Workspace::saveConnection(const ConnectionSettings &connection)
{
    Status saved = SaveConnectionSettings(connection, m_programFolder);
    if (saved) {
        m_connection = connection;
        m_connectionProblems.clear();
        Q_EMIT settingsChanged();
    }
    return saved;
}

Result<ConnectionSettings> Workspace::connectionForServers() const
{
    if (m_connectionProblems.isEmpty())
        return m_connection;
    return Status::failure(m_connectionProblems.join(QLatin1Char('\n')) + QLatin1Char('\n')
                           + QStringLiteral("No mail server is contacted until %1 is mended (ostrivane-cli settings set ...).")
                                 .arg(ConnectionSettingsFilePath(m_programFolder)));
}

namespace {

bool isFolderMember(const char *name)
{
    for (const char *folder : {"DatabasesFolder", "MailTempFolder", "EventsFolder", "FormPostsFolder"})
        if (qstrcmp(name, folder) == 0)
            return true;
    return false;
}

} // namespace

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
    for (char c : name)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F)
            return false;
    return true;
}

// A file path is formed by appending a bare name to the folder, so a folder ends in '/'.
QByteArray withFolderSeparator(const QByteArray &folder)
{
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

Status Workspace::setSetting(const QString &name, const QByteArray &text)
{
    if (Status valid = checkSettingValue(name, text); !valid)
        return valid;
    for (const SettingsMember &member : SettingsMembers()) {
        if (name.compare(QLatin1String(member.name), Qt::CaseInsensitive) != 0)
            continue;
        if (member.kind == SettingsMember::Kind::Headers)
            return Status::failure(QStringLiteral("AdditionalHeaders takes \"Name: Value\" lines."));
        const QByteArray value = isFolderMember(member.name) ? withFolderSeparator(text) : text;
        Settings changed = m_settings;
        if (Status set = SetSettingsMember(changed, member, value); !set)
            return set;
        return commitSettings(std::move(changed));
    }
    for (const QByteArray &key : ConnectionSettingsKeys()) {
        if (name.compare(QLatin1String(key), Qt::CaseInsensitive) != 0)
            continue;
        ConnectionSettings connection = m_connection;
        if (Status set = SetConnectionSetting(connection, key, text); !set)
            return set;
        return saveConnection(connection);
    }
    const QString nearest = NearestSettingName(name);
    return Status::failure(nearest.isEmpty() ? QStringLiteral("Unknown setting: %1").arg(name)
                                             : QStringLiteral("Unknown setting: %1 (did you mean %2?)").arg(name, nearest));
}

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
    Settings changed = m_settings;
    if (Status set = SetAdditionalHeaders(changed, rows); !set)
        return set;
    return commitSettings(std::move(changed));
}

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

Status Workspace::applySettings(const Settings &edited, const ConnectionSettings &connection,
                                QString *offendingSetting)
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

    const QString settingsPath = SettingsFilePath(m_programFolder);
    const bool hadSettingsFile = QFile::exists(settingsPath);
    QString notice;
    if (Status saved = SaveSettings(changed, m_programFolder, &notice); !saved)
        return saved;
    if (Status saved = SaveConnectionSettings(connection, m_programFolder); !saved) {
        // Both or neither: the record goes back to what it was; if even that fails, say so.
        const bool putBack = hadSettingsFile ? SaveSettings(m_settings, m_programFolder).ok() : QFile::remove(settingsPath);
        if (!putBack)
            return Status::failure(saved.message()
                                   + QStringLiteral(" The settings file could not be put back either: it holds the new "
                                                    "settings, the connection file the old ones."));
        return saved;
    }
    if (!notice.isEmpty())
        m_notices.append(notice);
    m_settings = std::move(changed);
    m_connection = connection;
    m_connectionProblems.clear();
    Q_EMIT settingsChanged();
    return Status::success();
}

Status Workspace::commitSettings(Settings changed)
{
    // Taken over only when saved: a refused save leaves the settings as they were.
    Settings kept = std::exchange(m_settings, std::move(changed));
    Status saved = saveSettings();
    if (!saved)
        m_settings = std::move(kept);
    return saved;
}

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

void Workspace::SetStatusText(const QString &text)
{
    Q_EMIT statusTextChanged(text);
}

void Workspace::SetProgressText(const QString &text)
{
    Q_EMIT progressTextChanged(text);
}

} // namespace ostrivane::workspace
