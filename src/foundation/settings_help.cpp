/*
 * Keeps one table of setting names with their meanings and optional value codes, built on first
 * use and shared by every caller. Names are looked up in any letter case. A coded value can be
 * shown with what it stands for, and a misspelt name can be matched to its nearest known setting.
 */
#include "foundation/settings_help.h"

#include <algorithm>
#include <vector>

namespace ostrivane::foundation {

const QList<SettingHelp> &SettingsHelp()
{
    // A function-local static is built once, on the first call, and lives until the program ends,
    // so the reference returned here and the pointers FindSettingHelp hands out into it stay
    // valid. The record members come first, in record order, then the keys of the connection file;
    // a new setting needs a row here to be found, explained or suggested.
    static const QList<SettingHelp> help = {
        {"DatabasesFolder", "folder of the database definitions (.ddb) and record files (.dbe)"},
        {"MailTempFolder", "folder for mail being received"},
        {"EventsFolder", "folder of the message events (.evt)"},
        {"FormPostsFolder", "folder of the form-post logs (.msg)"},
        {"Pop3Host", "POP3 server that receives the form posts, e.g. mail.example.com"},
        {"Pop3Account", "POP3 user name"},
        {"Pop3Password", "POP3 password (ostrivane-cli settings set Pop3Password - reads it from standard input)"},
        {"Pop3Timeout", "seconds to wait for the POP3 server"},
        {"Pop3Port", "POP3 port: 110, or 995 with Pop3Security=tls"},
        {"SmtpHost", "SMTP server that sends the replies, e.g. smtp.example.com"},
        {"SmtpTimeout", "seconds to wait for the SMTP server"},
        {"SmtpPort", "SMTP port: 25 or 587, or 465 with SmtpSecurity=tls"},
        {"SenderName", "your name in the From line of replies"},
        {"SenderAddress", "your address in the From line of replies"},
        {"ReplyAddress", "the address replies to your mails go to (Reply-To)"},
        {"MaxConnectionRetries", "SMTP connection attempts before a send run gives up"},
        {"MaxBccPerSeries", "recipients per mail when an event sends in BCC series"},
        {"TestEventsOnStartup", "test the active events when the program starts"},
        {"TestEventsOnSend", "test the active events when an event is saved with Send"},
        {"RefreshEventsAfterSend", "list the events again after a send run"},
        {"RemoveDeletedEventsOnExit", "erase deleted events when the program ends"},
        {"RemoveDeletedFormsOnExit", "erase deleted form posts when the program ends"},
        {"CheckPeriodically", "check the mailbox every CheckIntervalMinutes"},
        {"CheckIntervalMinutes", "minutes between mailbox checks"},
        {"CheckOnStartup", "check the mailbox when the program starts"},
        {"LaunchProgramOnMail", "start LaunchProgramPath when mail that is no form post arrives"},
        {"LaunchProgramPath", "the program started for mail that is no form post"},
        {"ValueSeparator", "what stands between a form field's name and its value in FormMail posts"},
        {"SignatureMode", "what ends every mail", "0=none,1=text,2=file"},
        {"SignatureText", "the signature text (SignatureMode 1)"},
        {"SignatureFile", "the file attached as signature (SignatureMode 2)"},
        {"AdditionalHeaders", "extra header lines of every mail, \"Name: Value\""},
        {"ToolbarVisible", "which toolbars the desktop program shows"},
        {"EventTimerState", "the desktop program's event timer", "0=active,1=inactive"},
        {"CurrentView", "the desktop program's first view", "0=Forms/Events,1=Databases"},
        {"ShowWelcome", "show the welcome window when the program starts"},
        {"ParserMethod", "how form posts are recognised",
         "0=Auto,1=mailto form,2=FormMail,3=FormMail variant,4=Geocities"},
        {"Pop3Security", "how the POP3 connection is protected: plain, starttls, tls, or auto (the default: starttls, "
                         "plain for a server on this machine)"},
        {"SmtpSecurity", "how the SMTP connection is protected: plain, starttls, tls, or auto (the default: starttls, "
                         "plain for a server on this machine)"},
        {"CaFile", "an extra CA certificate file the servers' certificates are checked against"},
        {"SmtpUser", "SMTP AUTH user name (empty: no AUTH)"},
        {"SmtpPassword", "SMTP AUTH password (ostrivane-cli settings set SmtpPassword - reads it from standard input)"},
        {"DesktopNotifications", "yes: the desktop program shows a notice when a check files form posts (yes or no)"},
    };
    return help;
}

const SettingHelp *FindSettingHelp(const QString &name)
{
    // Linear scan: the first row whose name matches in any case wins, so two rows that differ only
    // in case would hide the second.
    for (const SettingHelp &help : SettingsHelp())
        if (name.compare(QLatin1String(help.name), Qt::CaseInsensitive) == 0)
            return &help;
    return nullptr;
}

QString ExplainedValue(const QString &name, const QByteArray &value)
{
    const QString text = QString::fromUtf8(value);
    const SettingHelp *help = FindSettingHelp(name);
    // An unknown name or a row without codes leaves the value as it stands.
    if (!help || !*help->codes)
        return text;
    // Each code is "value=meaning". For example, name "signaturemode" and value "1" give the codes
    // "0=none", "1=text" and "2=file", and "1=text" yields "1 (text)".
    for (const QString &code : QString::fromLatin1(help->codes).split(QLatin1Char(','))) {
        const qsizetype equals = code.indexOf(QLatin1Char('='));
        // The value must equal the code's left side exactly: " 1" or "01" does not match and comes
        // back unexplained.
        if (code.left(equals) == text)
            return text + QStringLiteral(" (") + code.mid(equals + 1) + QLatin1Char(')');
    }
    return text;
}

namespace {

// Levenshtein distance comparing letters case-insensitively, keeping a single row of the table
// instead of the whole matrix.
int editDistance(const QString &a, const QString &b)
{
    // The row starts as the distances from an empty prefix of a: j insertions for the first j
    // letters of b.
    std::vector<int> row(size_t(b.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        // diagonal carries the previous row's value at j - 1 (the substitution cell), which row[j
        // - 1] has already overwritten.
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[size_t(j)];
            const int cost = a.at(i - 1).toLower() == b.at(j - 1).toLower() ? 0 : 1;
            // Delete, insert or substitute. A swap of two letters costs 2: "Pop3Prot" against
            // "Pop3Port" gives 2.
            row[size_t(j)] = std::min({above + 1, row[size_t(j - 1)] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    return row.back();
}

} // namespace

QString NearestSettingName(const QString &name)
{
    QString best;
    int bestDistance = 0;
    for (const SettingHelp &help : SettingsHelp()) {
        const QString candidate = QLatin1String(help.name);
        const int distance = editDistance(name, candidate);
        // The strict "<" keeps the first of equally close names, so ties go to the one listed
        // earlier; best starts empty so the first candidate is always taken.
        if (best.isEmpty() || distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    // More than a third of the name changed is a different word, not a slip.
    return bestDistance <= std::max(2, int(name.size()) / 3) ? best : QString();
}

} // namespace ostrivane::foundation
