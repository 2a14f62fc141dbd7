#pragma once

#include "foundation/result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <vector>

namespace ostrivane::foundation {

/// Rows of the additional-headers table.
inline constexpr int AdditionalHeaderRows = 301;
/// Length of the settings record in bytes.
inline constexpr int SettingsRecordLength = 2522;

struct HeaderRow
{
    QByteArray name;
    QByteArray value;
};

/// The user's preferences: the one settings record. Texts are the stored bytes; folder paths end
/// with '/'.
struct Settings
{
    QByteArray DatabasesFolder;
    QByteArray MailTempFolder;
    QByteArray EventsFolder;
    QByteArray FormPostsFolder;
    QByteArray Pop3Host;
    QByteArray Pop3Account;
    QByteArray Pop3Password;
    qint16 Pop3Timeout = 60;
    quint16 Pop3Port = 110; // stored in 16 bits; read unsigned so ports up to 65535 fit
    QByteArray SmtpHost;
    qint16 SmtpTimeout = 60;
    quint16 SmtpPort = 25;
    QByteArray SenderName;
    QByteArray SenderAddress;
    QByteArray ReplyAddress;
    qint16 MaxConnectionRetries = 6;
    qint32 MaxBccPerSeries = 99;
    bool TestEventsOnStartup = true;
    bool TestEventsOnSend = true;
    bool RefreshEventsAfterSend = true;
    bool RemoveDeletedEventsOnExit = false;
    bool RemoveDeletedFormsOnExit = false;
    bool CheckPeriodically = false;
    qint32 CheckIntervalMinutes = 10;
    bool CheckOnStartup = false;
    bool LaunchProgramOnMail = false;
    QByteArray LaunchProgramPath;
    QByteArray ValueSeparator = QByteArrayLiteral(":");
    qint16 SignatureMode = 0;
    QByteArray SignatureText;
    QByteArray SignatureFile;
    std::array<HeaderRow, AdditionalHeaderRows> AdditionalHeaders;
    std::array<bool, 5> ToolbarVisible = {true, true, true, false, true};
    qint16 EventTimerState = 0;
    qint16 CurrentView = 0;
    bool ShowWelcome = true;
    qint16 ParserMethod = 0;

    /// The headers in use: rows from 0 up to the first with an empty name.
    int additionalHeaderCount() const;

    /// Folder members as local paths (ending with '/').
    QString databasesFolder() const;
    QString mailTempFolder() const;
    QString eventsFolder() const;
    QString formPostsFolder() const;
};

/// Every member to its default; the four folders below programFolder.
void SetDefaultSettings(Settings &settings, const QString &programFolder);

/// The settings file's path in the program folder.
QString SettingsFilePath(const QString &programFolder);

/// The four folder members, in record order.
inline constexpr std::array<QByteArray Settings::*, 4> FolderMembers = {
    &Settings::DatabasesFolder, &Settings::MailTempFolder, &Settings::EventsFolder, &Settings::FormPostsFolder};

/// The record's bytes (exactly SettingsRecordLength), or an error when the texts do not fit.
Result<QByteArray> EncodeSettingsRecord(const Settings &settings);
/// The record as the settings file stores it: folders inside the program folder kept relative.
Result<QByteArray> EncodeStoredSettingsRecord(const Settings &settings, const QString &programFolder);
/// A record read back; an error when it ends before its last member does.
Result<Settings> DecodeSettingsRecord(const QByteArray &bytes);

struct SettingsLoad
{
    enum class Outcome { Loaded, FirstRun, Corrupt };
    Outcome outcome = Outcome::FirstRun;
    /// For Corrupt: "There was a problem loading settings. Defaults will be used." For Loaded:
    /// empty, or which numbers were out of range and took their defaults.
    QString message;
};

/// Read the settings file into settings (which holds the defaults). A missing file is a first
/// run: the hook, when given, does the first-run repairs; nothing is written. A corrupt file
/// leaves every member at its default. A number out of its member's range takes its default,
/// and the message names it.
SettingsLoad LoadSettings(Settings &settings, const QString &programFolder,
                          const std::function<void(const Settings &)> &firstRunHook = {});
/// Every number out of its member's range back to its default; "Name old (now default)" for each.
QStringList ResetOutOfRangeMembers(Settings &settings);

/// Where a settings file that does not read is kept before the first save replaces it.
QString CorruptSettingsFilePath(const QString &programFolder);
/// Write the settings file through a temporary file (owner-only). Refuses numbers out of their
/// member's range and texts longer than the record allows, writing nothing. A settings file
/// that does not read is first copied to CorruptSettingsFilePath (owner-only), and notice, when
/// given, says so; when it cannot be kept nothing is written.
Status SaveSettings(const Settings &settings, const QString &programFolder, QString *notice = nullptr);

/// A folder as the settings file stores it: relative to the program folder when it lies inside it,
/// so a data folder copied or moved elsewhere keeps using its own files.
[[nodiscard]] QByteArray FolderToStored(const QByteArray &folder, const QString &programFolder);
/// A stored folder as the program uses it: a relative one below the program folder; an absolute
/// one (also a Windows path from an older file) as it is.
[[nodiscard]] QByteArray FolderFromStored(const QByteArray &stored, const QString &programFolder);

/// Check every number against its member's range; the message names the member.
Status ValidateSettings(const Settings &settings);

/// One member of the record as the settings commands see it, in record order.
struct SettingsMember
{
    enum class Kind { Text, Int16, Port, Int32, Flag, Headers, Toolbars };
    const char *name;
    Kind kind;
    qint64 minimum = 0; // numbers only
    qint64 maximum = 0;
    bool secret = false; // shown as "***" when set, never as it stands
};
/// The 37 members in record order.
const std::vector<SettingsMember> &SettingsMembers();
/// A member's value as text: flags "true"/"false", ToolbarVisible five of them joined by ",",
/// AdditionalHeaders the number of rows in use.
QByteArray SettingsMemberText(const Settings &settings, const SettingsMember &member);
/// Set a member other than AdditionalHeaders from text; refuses a number that is not whole or out
/// of range, naming the member. ToolbarVisible takes five flags joined by "," (or five 0/1 digits).
Status SetSettingsMember(Settings &settings, const SettingsMember &member, const QByteArray &text);

/// For every member in which `changed` differs from `base`, `into` takes the value of `changed`
/// (the headers table and the toolbar flags count as one member each). A program that keeps the
/// record it read merges its own changes into the file as it is now, or another program's changes
/// into its own, member by member.
void TakeChangedSettings(Settings &into, const Settings &base, const Settings &changed);

/// Replace the whole headers table (every row emptied first) by the rows given. Refuses, naming
/// the row, more rows than the table holds, an empty name, and a name or value holding CR, LF or
/// NUL (which would add headers of their own to a mail); nothing changes then.
Status SetAdditionalHeaders(Settings &settings, const QList<HeaderRow> &rows);

/// The program folder: dataDir when given, else $XDG_DATA_HOME/ostrivane.
QString ProgramFolder(const QString &dataDir = {});

/// Create the folder when missing (only its last level), 0700 whatever the umask; an existing
/// folder keeps its mode. The error names path and reason.
Status EnsureFolder(const QString &folder);
/// EnsureFolder on every missing level of the path, from the top (the program folder may lie
/// below a ~/.local/share that does not exist yet).
Status EnsureFolderPath(const QString &folder);
/// EnsureFolder on the four data folders in order; returns the failures (the caller goes on).
QStringList CreateDataFolders(const Settings &settings);

} // namespace ostrivane::foundation
