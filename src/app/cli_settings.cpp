// ostrivane-cli settings show | settings set NAME VALUE...

#include "app/cli_command.h"

#include "foundation/connection_settings.h"
#include "foundation/settings_help.h"
#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"

#include <QTextStream>

#include <cstdio>

namespace ostrivane::cli {

using namespace foundation;
using namespace store;
using namespace events;
using namespace transport;
using namespace workspace;

namespace {

// Serves both as the registered usage and as the text of runSettings' usage error.
const char *const kUsage = "settings show | settings list | settings set NAME VALUE | settings set AdditionalHeaders "
                           "[\"Name: Value\" ...]   (VALUE - reads a password from standard input)";

// One value on one line: control characters are written as escapes so that a signature of
// several lines cannot pass for further settings.
QString shownText(const QByteArray &bytes)
{
    return VisibleText(decodeStoredText(bytes), OutputLines::Escape);
}

QString secretText(const QByteArray &value)
{
    // An empty secret prints as empty and any other as three stars, so "show" tells whether a
    // password is set without giving away its text or length.
    return value.isEmpty() ? QString() : QStringLiteral("***");
}

int showSettings(Context &context, const ConnectionSettings &connection)
{
    QTextStream &out = *context.out;
    const Settings &s = context.settings;
    for (const SettingsMember &member : SettingsMembers()) {
        const QString name = QLatin1String(member.name);
        // Headers print one line per row with its index, e.g. "AdditionalHeaders[0]=X-Tag: a";
        // continue skips the generic NAME=VALUE line.
        if (member.kind == SettingsMember::Kind::Headers) {
            for (int i = 0; i < s.additionalHeaderCount(); ++i) {
                const HeaderRow &row = s.AdditionalHeaders[size_t(i)];
                out << name << '[' << i << "]=" << shownText(row.name) << ": " << shownText(row.value) << '\n';
            }
            continue;
        }
        // A secret member is masked before its kind is looked at, so a secret text member is never
        // escaped and printed.
        const QByteArray value = SettingsMemberText(s, member);
        // Coded numbers say what they stand for: "SignatureMode=0 (none)".
        const QString shown = member.secret                              ? secretText(value)
                            : member.kind == SettingsMember::Kind::Text ? shownText(value)
                                                                        : ExplainedValue(name, value);
        out << name << '=' << shown << '\n';
    }
    // Connection keys follow the record's members. For the two security keys the stored value is
    // replaced by what SecurityInForceText makes of it with the matching host.
    for (const QByteArray &key : ConnectionSettingsKeys()) {
        // The security in force: a choice left open shows what the host makes of it.
        QByteArray value = ConnectionSettingText(connection, key);
        if (key == "Pop3Security")
            value = SecurityInForceText(connection.Pop3Security, s.Pop3Host);
        else if (key == "SmtpSecurity")
            value = SecurityInForceText(connection.SmtpSecurity, s.SmtpHost);
        out << QLatin1String(key) << '=' << shownText(value) << '\n';
    }
    out.flush();
    return ExitOk;
}

// "-" as a password's value: read it from standard input, so that it never shows in the process
// list or the shell's history.
QByteArray valueArgument(const QString &argument, bool secret)
{
    // Only a secret setting given exactly "-" reads standard input; for any other setting "-" is
    // stored as the literal text.
    if (!secret || argument != QLatin1String("-"))
        return argument.toUtf8();
    QTextStream in(stdin);
    // One line is read without its line end; empty input gives an empty value.
    return in.readLine().toUtf8();
}

int setSetting(Context &context, const QStringList &args)
{
    const QString name = args.value(0);
    const QStringList values = args.mid(1);
    // AdditionalHeaders is handled before the name lookup because it takes any number of values,
    // including none, which are passed on as they are.
    if (name.compare(QLatin1String("AdditionalHeaders"), Qt::CaseInsensitive) == 0) {
        const Status set = context.workspace.setAdditionalHeaders(values);
        for (const QString &notice : context.workspace.takeNotices())
            *context.err << notice << Qt::endl;
        return set ? ExitOk : context.fail(set.message());
    }
    // The name as the record spells it, for the messages.
    QString known;
    // The match ignores case and does not stop at the first hit, so a later connection key's
    // spelling overwrites an earlier member's.
    for (const SettingsMember &member : SettingsMembers())
        if (name.compare(QLatin1String(member.name), Qt::CaseInsensitive) == 0)
            known = QLatin1String(member.name);
    for (const QByteArray &key : ConnectionSettingsKeys())
        if (name.compare(QLatin1String(key), Qt::CaseInsensitive) == 0)
            known = QLatin1String(key);
    if (known.isEmpty()) {
        const QString nearest = NearestSettingName(name);
        return context.fail(nearest.isEmpty() ? QStringLiteral("Unknown setting: %1").arg(name)
                                              : QStringLiteral("Unknown setting: %1 (did you mean %2?)").arg(name, nearest));
    }
    // Everything but AdditionalHeaders takes exactly one value: "settings set SmtpHost a b" fails
    // here.
    if (values.size() != 1)
        return context.fail(QStringLiteral("settings set %1 takes one value.").arg(known));
    // Secrecy is judged from the name as typed, not from the spelling found above.
    const bool secret = Workspace::isSecretSetting(name);
    const Status set = context.workspace.setSetting(name, valueArgument(values.first(), secret));
    // Notices are printed even when setting failed, and before the failure message.
    for (const QString &notice : context.workspace.takeNotices())
        *context.err << notice << Qt::endl;
    if (!set)
        return context.fail(set.message());
    // It is set as asked, but the user should know where it has been seen.
    if (secret && !values.first().isEmpty() && values.first() != QLatin1String("-"))
        *context.err << QStringLiteral("Warning: a password given as an argument shows in the process list and stays in "
                                       "the shell's history. Give - instead and type it on standard input: settings set "
                                       "%1 -")
                            .arg(known)
                     << Qt::endl;
    return ExitOk;
}

// "settings list": every setting with what it means and the values it takes.
int listSettings(Context &context)
{
    QTextStream &out = *context.out;
    for (const SettingHelp &help : SettingsHelp()) {
        QString values;
        for (const SettingsMember &member : SettingsMembers()) {
            // Help entries are tied to members by exact name; an entry with no member keeps an
            // empty value description.
            if (qstrcmp(member.name, help.name) != 0)
                continue;
            switch (member.kind) {
            case SettingsMember::Kind::Flag: values = QStringLiteral("true or false"); break;
            case SettingsMember::Kind::Int16:
            case SettingsMember::Kind::Int32:
            case SettingsMember::Kind::Port:
                values = QStringLiteral("%1 to %2").arg(member.minimum).arg(member.maximum);
                break;
            case SettingsMember::Kind::Headers: values = QStringLiteral("\"Name: Value\" ..."); break;
            case SettingsMember::Kind::Toolbars: values = QStringLiteral("five flags, e.g. 1,1,1,0,1"); break;
            case SettingsMember::Kind::Text: values = QStringLiteral("text"); break;
            }
        }
        // A non-empty codes list wins over the kind's description, e.g. "0,1,2" is printed as "0,
        // 1, 2".
        if (*help.codes)
            values = QString::fromLatin1(help.codes).replace(QLatin1Char(','), QStringLiteral(", "));
        out << help.name << '\t' << help.meaning;
        // The bracketed part is left out when nothing is known about the values.
        if (!values.isEmpty())
            out << " [" << values << ']';
        out << '\n';
    }
    out.flush();
    return ExitOk;
}

int runSettings(Context &context, const QStringList &args)
{
    const QString action = args.value(0);
    // Each action checks its exact argument count, so "show extra" falls through to the usage
    // error.
    if (action == QLatin1String("list") && args.size() == 1)
        return listSettings(context);
    if (action == QLatin1String("show") && args.size() == 1)
        return showSettings(context, context.loadConnection());
    if (action == QLatin1String("set") && args.size() >= 2)
        return setSetting(context, args.mid(1));
    return context.fail(QStringLiteral("usage: ostrivane-cli [--data-dir DIR] %1").arg(QLatin1String(kUsage)));
}

} // namespace

OSTRIVANE_CLI_COMMAND("settings", kUsage, runSettings);

} // namespace ostrivane::cli
