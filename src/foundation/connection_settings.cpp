/*
 * Maps connection settings to and from Key=value text: canonicalKey folds a name to its listed
 * spelling, storedValue renders a field as file text, and SetConnectionSetting parses text back
 * into a field. LoadConnectionSettings feeds each file line through SetConnectionSetting and, on a
 * refusal, puts the default back through storedValue and SetConnectionSetting again.
 * SaveConnectionSettings writes storedValue for each key in ConnectionSettingsKeys order, so load
 * and save share one text form. Auto security is only turned into a real choice per host, by
 * ResolvedSecurity.
 */
#include "foundation/connection_settings.h"

#include "foundation/file_limits.h"
#include "foundation/text_helpers.h"

#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace ostrivane::foundation {

namespace {

using Security = ConnectionSettings::Security;

// The spellings written to the file and returned by canonicalKey; every lookup compares against
// these exact values.
const QByteArray kPop3Security = QByteArrayLiteral("Pop3Security");
const QByteArray kSmtpSecurity = QByteArrayLiteral("SmtpSecurity");
const QByteArray kCaFile = QByteArrayLiteral("CaFile");
const QByteArray kSmtpUser = QByteArrayLiteral("SmtpUser");
const QByteArray kSmtpPassword = QByteArrayLiteral("SmtpPassword");
const QByteArray kDesktopNotifications = QByteArrayLiteral("DesktopNotifications");

// The file is line-based: a value holding a line break would become a key of its own.
bool fitsOnOneLine(const QByteArray &value)
{
    return !value.contains('\r') && !value.contains('\n') && !value.contains('\0');
}

// The canonical key for a name given in any case, or empty.
QByteArray canonicalKey(const QByteArray &key)
{
    // Searches the listed keys case-insensitively, so "smtpuser" gives "SmtpUser"; no match gives
    // empty, which callers treat as an unknown key.
    for (const QByteArray &k : ConnectionSettingsKeys())
        if (SameText(k, key))
            return k;
    return {};
}

// Expects a canonical key; any other, including empty, gives empty text. The yes/no form for
// DesktopNotifications is one SetConnectionSetting accepts back, which the load's default restore
// relies on.
QByteArray storedValue(const ConnectionSettings &s, const QByteArray &key)
{
    if (key == kPop3Security)
        return SecurityName(s.Pop3Security);
    if (key == kSmtpSecurity)
        return SecurityName(s.SmtpSecurity);
    if (key == kCaFile)
        return s.CaFile;
    if (key == kSmtpUser)
        return s.SmtpUser;
    if (key == kSmtpPassword)
        return s.SmtpPassword;
    if (key == kDesktopNotifications)
        return s.DesktopNotifications ? QByteArrayLiteral("yes") : QByteArrayLiteral("no");
    return {};
}

} // namespace

QString ConnectionSettingsFilePath(const QString &programFolder)
{
    return JoinPath(programFolder, QStringLiteral("Connection.conf"));
}

QByteArray SecurityName(Security security)
{
    switch (security) {
    case Security::Plain: return QByteArrayLiteral("plain");
    case Security::StartTls: return QByteArrayLiteral("starttls");
    case Security::ImplicitTls: return QByteArrayLiteral("tls");
    case Security::Auto: return QByteArrayLiteral("auto");
    }
    // Reached only for a value outside the four enumerators, such as one cast from an integer; it
    // reads as plain.
    return QByteArrayLiteral("plain");
}

std::optional<Security> SecurityFromName(const QByteArray &name)
{
    // Surrounding white space and case are ignored: " TLS " gives ImplicitTls.
    const QByteArray n = name.trimmed().toLower();
    if (n == "plain")
        return Security::Plain;
    if (n == "starttls")
        return Security::StartTls;
    if (n == "tls")
        return Security::ImplicitTls;
    if (n == "auto")
        return Security::Auto;
    return std::nullopt;
}

bool IsLoopbackHost(const QByteArray &host)
{
    // Brackets around an IPv6 literal and one trailing root dot are removed first, so "[::1]" and
    // "localhost." both count as loopback.
    QByteArray name = host.trimmed();
    if (name.startsWith('[') && name.endsWith(']'))
        name = name.mid(1, name.size() - 2);
    if (name.endsWith('.'))
        name.chop(1);
    const QByteArray lower = name.toLower();
    // RFC 6761 keeps "localhost" and the names below it for the loopback.
    if (lower == "localhost" || lower.endsWith(".localhost"))
        return true;
    in_addr v4 = {};
    if (::inet_pton(AF_INET, name.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6 = {};
    if (::inet_pton(AF_INET6, name.constData(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    return false;
}

Security ResolvedSecurity(Security chosen, const QByteArray &host)
{
    // An explicit choice is used as it stands, even plain for a remote host or tls for the
    // loopback.
    if (chosen != Security::Auto)
        return chosen;
    // A password must not cross the network in clear text unless the user chose so; on the
    // loopback it never leaves the machine.
    return IsLoopbackHost(host) ? Security::Plain : Security::StartTls;
}

QByteArray SecurityInForceText(Security chosen, const QByteArray &host)
{
    if (chosen != Security::Auto)
        return SecurityName(chosen);
    // Without a host the default cannot be resolved, so the rule itself is described.
    if (host.trimmed().isEmpty())
        return QByteArrayLiteral("auto (starttls; plain for a server on this machine)");
    return SecurityName(ResolvedSecurity(chosen, host)) + " (default for " + host.trimmed() + ')';
}

const QList<QByteArray> &ConnectionSettingsKeys()
{
    // This order is the order of the lines SaveConnectionSettings writes.
    static const QList<QByteArray> keys = {kPop3Security, kSmtpSecurity, kCaFile, kSmtpUser, kSmtpPassword,
                                                   kDesktopNotifications};
    return keys;
}

QByteArray ConnectionSettingText(const ConnectionSettings &settings, const QByteArray &key)
{
    const QByteArray k = canonicalKey(key);
    // Checked before storedValue so the password itself is never returned; an unknown key falls
    // through to storedValue, which gives empty.
    if (k == kSmtpPassword)
        return settings.SmtpPassword.isEmpty() ? QByteArray() : QByteArrayLiteral("***");
    return storedValue(settings, k);
}

Status SetConnectionSetting(ConnectionSettings &settings, const QByteArray &key, const QByteArray &value)
{
    const QByteArray k = canonicalKey(key);
    if (k.isEmpty())
        return Status::failure(QStringLiteral("Unknown connection setting: %1").arg(QString::fromUtf8(key)));
    // The security and yes/no keys accept only fixed words, so the line-break check below concerns
    // only the three free-text keys.
    if (k == kPop3Security || k == kSmtpSecurity) {
        const std::optional<Security> security = SecurityFromName(value);
        if (!security)
            return Status::failure(QStringLiteral("%1 must be auto, plain, starttls or tls.").arg(QLatin1String(k)));
        (k == kPop3Security ? settings.Pop3Security : settings.SmtpSecurity) = *security;
        return Status::success();
    }
    if (k == kDesktopNotifications) {
        // After trimming, yes/true and no/false match in any case; "1" or "on" are refused and the
        // field stays as it was.
        if (SameText(value.trimmed(), "yes") || SameText(value.trimmed(), "true"))
            settings.DesktopNotifications = true;
        else if (SameText(value.trimmed(), "no") || SameText(value.trimmed(), "false"))
            settings.DesktopNotifications = false;
        else
            return Status::failure(QStringLiteral("%1 must be yes or no.").arg(QLatin1String(k)));
        return Status::success();
    }
    if (!fitsOnOneLine(value))
        return Status::failure(QStringLiteral("%1 must not hold a line break or a NUL byte.").arg(QLatin1String(k)));
    if (k == kCaFile)
        settings.CaFile = value;
    else if (k == kSmtpUser)
        settings.SmtpUser = value;
    else
        settings.SmtpPassword = value;
    return Status::success();
}

ConnectionSettingsLoad LoadConnectionSettings(ConnectionSettings &settings, const QString &programFolder)
{
    ConnectionSettingsLoad result;
    const QString path = ConnectionSettingsFilePath(programFolder);
    QFile file(path);
    // No file is not an error: fileFound stays false, messages stay empty and the settings keep
    // what they held.
    if (!file.exists())
        return result;
    result.fileFound = true;
    // The size is checked before opening, so an oversized file is never read into memory.
    if (const Status size = CheckFileSize(path, MaxConnectionFileBytes, QStringLiteral("connection file")); !size) {
        result.messages << size.message() + QStringLiteral(" Default connection settings will be used.");
        return result;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        result.messages << QStringLiteral("Cannot read %1: %2. Default connection settings will be used.")
                               .arg(path, file.errorString());
        return result;
    }
    // Line by line from the bytes: a file of empty lines costs no list of them. A file of bad
    // lines gives a few messages, not one per line.
    const QByteArray text = file.readAll();
    constexpr qsizetype MaxLineMessages = 10;
    // Up to ten messages are kept, then one summary line, then nothing more, so a load gives at
    // most eleven lines of messages.
    const auto report = [&result, &path](const QString &message) {
        if (result.messages.size() < MaxLineMessages)
            result.messages << message;
        else if (result.messages.size() == MaxLineMessages)
            result.messages << QStringLiteral("%1 has more bad lines; they are ignored too.").arg(path);
    };
    qsizetype from = 0;
    // Looping while from is at most the size counts text after the last newline as a line; a file
    // ending in a newline yields one final empty line, which is skipped. i is the zero-based line
    // index, shown as i + 1.
    for (qsizetype i = 0; from <= text.size(); ++i) {
        qsizetype end = text.indexOf('\n', from);
        if (end < 0)
            end = text.size();
        QByteArray line = text.mid(from, end - from);
        from = end + 1;
        // Lines ending in CR LF read the same as lines ending in LF.
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray bare = line.trimmed();
        if (bare.isEmpty() || bare.startsWith('#'))
            continue;
        // The first '=' splits the line, so a value may itself hold '='; only the key part is
        // trimmed.
        const qsizetype eq = line.indexOf('=');
        if (eq < 0) {
            report(QStringLiteral("%1 line %2 is not Key=value; it is ignored.").arg(path).arg(i + 1));
            continue;
        }
        const QByteArray key = canonicalKey(line.left(eq).trimmed());
        if (key.isEmpty())
            continue; // a key of a later version, or a typo: ignored
        // Values are taken as they stand (a password may begin or end with a space).
        const Status set = SetConnectionSetting(settings, key, line.mid(eq + 1));
        if (!set) {
            // A refused value leaves the field as it was, which may be an earlier line's value for
            // the same key; writing the default's text back puts the key at its default. Among
            // accepted duplicates the later line wins.
            const ConnectionSettings defaults;
            Q_UNUSED(SetConnectionSetting(settings, key, storedValue(defaults, key)));
            report(QStringLiteral("%1 line %2: %3 The default is used.").arg(path).arg(i + 1).arg(set.message()));
        }
    }
    return result;
}

void TakeChangedConnectionSettings(ConnectionSettings &into, const ConnectionSettings &base,
                                   const ConnectionSettings &changed)
{
    // A generic lambda over a pointer to member, so one body serves fields of every type; a field
    // equal in both leaves into untouched.
    const auto take = [&](auto ConnectionSettings::*member) {
        if (changed.*member != base.*member)
            into.*member = changed.*member;
    };
    take(&ConnectionSettings::Pop3Security);
    take(&ConnectionSettings::SmtpSecurity);
    take(&ConnectionSettings::CaFile);
    take(&ConnectionSettings::SmtpUser);
    take(&ConnectionSettings::SmtpPassword);
    take(&ConnectionSettings::DesktopNotifications);
}

Status SaveConnectionSettings(const ConnectionSettings &settings, const QString &programFolder)
{
    QByteArray text = QByteArrayLiteral("# Ostrivane connection settings. Security: plain, starttls, tls, or auto (starttls; plain for a "
                                       "server on this machine)\n");
    for (const QByteArray &key : ConnectionSettingsKeys()) {
        const QByteArray value = storedValue(settings, key);
        // Only the free-text keys can fail here; on a refusal nothing is written and an existing
        // file stays as it was.
        if (!fitsOnOneLine(value))
            return Status::failure(
                QStringLiteral("%1 must not hold a line break or a NUL byte.").arg(QLatin1String(key)));
        text += key + '=' + value + '\n';
    }
    // Every key is written, so a saved file always lists all six, including the password in clear
    // text, hence owner-only access.
    return WriteFileAtomically(ConnectionSettingsFilePath(programFolder), text, FileAccess::OwnerOnly);
}

} // namespace ostrivane::foundation
