// ostrivane-cli settings show | settings set NAME VALUE...

#include "app/cli_command.h"

#include "foundation/connection_settings.h"
#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"

#include <QTextStream>

#include <cstdio>

namespace ostrivane::cli {

namespace {

const char *const kUsage = "settings show | settings set NAME VALUE | settings set AdditionalHeaders "
                           "[\"Name: Value\" ...]   (VALUE - reads a password from standard input)";

// One value on one line: control characters are written as escapes so that a signature of
// several lines cannot pass for further settings.
QString shownText(const QByteArray &bytes)
{
    QString out;
    for (QChar c : decodeStoredText(bytes)) {
        if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString secretText(const QByteArray &value)
{
    return value.isEmpty() ? QString() : QStringLiteral("***");
}

bool isFolderMember(const char *name)
{
    for (const char *folder : {"DatabasesFolder", "MailTempFolder", "EventsFolder", "FormPostsFolder"})
        if (qstrcmp(name, folder) == 0)
            return true;
    return false;
}

int showSettings(Context &context, const ConnectionSettings &connection)
{
    QTextStream &out = *context.out;
    const Settings &s = context.settings;
    for (const SettingsMember &member : SettingsMembers()) {
        const QString name = QLatin1String(member.name);
        if (member.kind == SettingsMember::Kind::Headers) {
            for (int i = 0; i < s.additionalHeaderCount(); ++i) {
                const HeaderRow &row = s.AdditionalHeaders[size_t(i)];
                out << name << '[' << i << "]=" << shownText(row.name) << ": " << shownText(row.value) << '\n';
            }
            continue;
        }
        const QByteArray value = SettingsMemberText(s, member);
        out << name << '=' << (member.secret ? secretText(value) : shownText(value)) << '\n';
    }
    for (const QByteArray &key : ConnectionSettingsKeys())
        out << QLatin1String(key) << '=' << shownText(ConnectionSettingText(connection, key)) << '\n';
    out.flush();
    return ExitOk;
}

// "-" as a password's value: read it from standard input, so that it never shows in the process
// list or the shell's history.
QByteArray valueArgument(const QString &argument, bool secret)
{
    if (!secret || argument != QLatin1String("-"))
        return argument.toUtf8();
    QTextStream in(stdin);
    return in.readLine().toUtf8();
}

int setHeaders(Context &context, const QStringList &texts)
{
    QList<HeaderRow> rows;
    for (const QString &text : texts) {
        const QByteArray bytes = text.toUtf8();
        const qsizetype colon = bytes.indexOf(':');
        if (colon < 0)
            return context.fail(QStringLiteral("AdditionalHeaders: \"%1\" is not \"Name: Value\".").arg(text));
        const QByteArray name = bytes.left(colon).trimmed();
        for (char c : name)
            if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F)
                return context.fail(
                    QStringLiteral("AdditionalHeaders: the header name in \"%1\" holds a space or a control "
                                   "character.")
                        .arg(text));
        rows.append({name, bytes.mid(colon + 1).trimmed()});
    }
    const Status set = SetAdditionalHeaders(context.settings, rows);
    if (!set)
        return context.fail(set.message());
    return context.saveSettings() ? ExitOk : ExitError;
}

int setSetting(Context &context, const QStringList &args)
{
    const QString name = args.value(0);
    const QStringList values = args.mid(1);

    for (const SettingsMember &member : SettingsMembers()) {
        if (name.compare(QLatin1String(member.name), Qt::CaseInsensitive) != 0)
            continue;
        if (member.kind == SettingsMember::Kind::Headers)
            return setHeaders(context, values);
        if (values.size() != 1)
            return context.fail(QStringLiteral("settings set %1 takes one value.").arg(QLatin1String(member.name)));
        QByteArray value = valueArgument(values.first(), member.secret);
        // A file path is formed by appending a bare name to the folder, so a folder ends in '/'.
        if (isFolderMember(member.name) && !value.isEmpty() && !value.endsWith('/') && !value.endsWith('\\'))
            value += '/';
        const Status set = SetSettingsMember(context.settings, member, value);
        if (!set)
            return context.fail(set.message());
        return context.saveSettings() ? ExitOk : ExitError;
    }

    for (const QByteArray &key : ConnectionSettingsKeys()) {
        if (name.compare(QLatin1String(key), Qt::CaseInsensitive) != 0)
            continue;
        if (values.size() != 1)
            return context.fail(QStringLiteral("settings set %1 takes one value.").arg(QLatin1String(key)));
        ConnectionSettings connection = context.loadConnection();
        const Status set = SetConnectionSetting(connection, key,
                                                valueArgument(values.first(), key == "SmtpPassword"));
        if (!set)
            return context.fail(set.message());
        const Status saved = SaveConnectionSettings(connection, context.programFolder);
        if (!saved)
            return context.fail(saved.message());
        return ExitOk;
    }
    return context.fail(QStringLiteral("Unknown setting: %1").arg(name));
}

int runSettings(Context &context, const QStringList &args)
{
    const QString action = args.value(0);
    if (action == QLatin1String("show") && args.size() == 1)
        return showSettings(context, context.loadConnection());
    if (action == QLatin1String("set") && args.size() >= 2)
        return setSetting(context, args.mid(1));
    return context.fail(QStringLiteral("usage: ostrivane-cli [--data-dir DIR] %1").arg(QLatin1String(kUsage)));
}

} // namespace

OSTRIVANE_CLI_COMMAND("settings", kUsage, runSettings);

} // namespace ostrivane::cli
