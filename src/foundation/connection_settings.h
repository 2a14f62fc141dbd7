#pragma once

#include "foundation/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace ostrivane::foundation {

/// How the program talks to its mail servers: what the fixed settings record has no room for.
/// Kept in "Connection.conf" beside the settings file, as Key=value lines, owner-only.
struct ConnectionSettings
{
    /// Auto: not chosen; STARTTLS (required, certificate verified) for a server elsewhere, plain
    /// for one on this machine, decided by the host when connecting.
    enum class Security { Plain, StartTls, ImplicitTls, Auto };
    Security Pop3Security = Security::Auto;
    Security SmtpSecurity = Security::Auto;
    QByteArray CaFile;       // an extra CA certificate file (PEM) for self-signed servers; empty: none
    QByteArray SmtpUser;     // empty: no SMTP AUTH
    QByteArray SmtpPassword; // never printed
    bool DesktopNotifications = true; // the desktop program's notice when a check files posts
};

/// The connection file's path in the program folder.
QString ConnectionSettingsFilePath(const QString &programFolder);

struct ConnectionSettingsLoad
{
    /// False when there was no file (the defaults stand, nothing is written).
    bool fileFound = false;
    /// One line per key whose value was refused (that key keeps its default), or why the file
    /// could not be read.
    QStringList messages;
};

/// Read the connection file into settings (which holds the defaults). Unknown keys are ignored;
/// a bad value leaves that key at its default and adds a message.
ConnectionSettingsLoad LoadConnectionSettings(ConnectionSettings &settings, const QString &programFolder);

/// Write the connection file through a temporary file and a rename, mode 0600. Refuses a value
/// holding CR, LF or NUL, writing nothing.
Status SaveConnectionSettings(const ConnectionSettings &settings, const QString &programFolder);

/// For every key whose value in `changed` differs from `base`, `into` takes the value of `changed`.
void TakeChangedConnectionSettings(ConnectionSettings &into, const ConnectionSettings &base,
                                   const ConnectionSettings &changed);

/// Whether a host names this machine: localhost, 127.0.0.0/8 or ::1.
bool IsLoopbackHost(const QByteArray &host);
/// The security a connection to the host uses: the chosen one, or for Auto the host's default.
ConnectionSettings::Security ResolvedSecurity(ConnectionSettings::Security chosen, const QByteArray &host);
/// The security as it is in force for the host, for people: "starttls", "starttls (default for
/// mail.example.com)", or for Auto without a host "auto (...)".
QByteArray SecurityInForceText(ConnectionSettings::Security chosen, const QByteArray &host);

/// "auto", "plain", "starttls" or "tls".
QByteArray SecurityName(ConnectionSettings::Security security);
/// The security for one of those names (any case); nothing for another text.
std::optional<ConnectionSettings::Security> SecurityFromName(const QByteArray &name);

/// The keys of the file, in the order they are written and shown.
const QList<QByteArray> &ConnectionSettingsKeys();
/// One key's value as it is shown (passwords as "***" when set, empty otherwise); empty for an
/// unknown key.
QByteArray ConnectionSettingText(const ConnectionSettings &settings, const QByteArray &key);
/// Set one key from text; an unknown key or a bad value is refused with a message naming it.
Status SetConnectionSetting(ConnectionSettings &settings, const QByteArray &key, const QByteArray &value);

} // namespace ostrivane::foundation
