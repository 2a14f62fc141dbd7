/*
 * Turns mail error numbers and failure facts into texts and kinds. MailErrorText names the
 * component's own codes and falls back to libcurl's wording. MailFailureOf sorts a bare number.
 * DescribeMailFailure writes the command line's sentence and DescribeFailureForWindow the dialog's
 * notice, both from the same facts and in the same order of checks: a foreign protocol line, then
 * the code, then the server's answer. The recipient refusal classifiers feed both, and
 * WithoutSecret masks the password in any text.
 */
#include "transport/mail_error.h"

#include <QRegularExpression>

#include <curl/curl.h>

#include <cerrno>

namespace ostrivane::transport {

// A number named in the switch takes its text here even if it also lies in curl's range, so the
// component's codes win over curl's.
QString MailErrorText(int number)
{
    switch (number) {
    case MailOk:
        return QStringLiteral("No error");
    case MailNotConnected:
        return QStringLiteral("Not connected to the mail server");
    case MailBadAddress:
        return QStringLiteral("An address is not a single valid mailbox");
    case MailNoRecipient:
        return QStringLiteral("The mail has no recipient");
    case MailAttachmentUnreadable:
        return QStringLiteral("An attachment file cannot be read");
    case MailUnknownEncoding:
        return QStringLiteral("Unknown attachment encoding");
    case MailFileWriteFailed:
        return QStringLiteral("The message file cannot be written");
    case MailNoMessage:
        return QStringLiteral("No such message");
    case MailAssemblyFailed:
        return QStringLiteral("The message could not be composed");
    case MailAborted:
        return QStringLiteral("Stopped");
    case MailNoHost:
        return QStringLiteral("No mail server is set");
    default:
        break;
    }
    // Only numbers inside curl's enum range get curl's message. Anything at or past CURL_LAST, or
    // not positive, that the switch did not name ends in the generic "Unknown mail error" text
    // with the number.
    if (number > 0 && number < CURL_LAST)
        return QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(number)));
    return QStringLiteral("Unknown mail error %1").arg(number);
}

// A bare number says little. Only a failed name lookup or connection counts as unreachable, and
// only a missing host as a setting to mend; everything else is Other. DescribeMailFailure refines
// this from the full facts.
MailFailure MailFailureOf(int number)
{
    switch (number) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        return MailFailure::Unreachable;
    case MailNoHost:
        return MailFailure::NeedsSettings;
    default:
        return MailFailure::Other;
    }
}

QString NoHostText(MailProtocol protocol)
{
    return protocol == MailProtocol::Pop3
               ? QStringLiteral("Pop3Host is not set (the name of the POP3 server, such as mail.example.com)")
               : QStringLiteral("SmtpHost is not set (the name of the SMTP server, such as mail.example.com)");
}

// Returns the sentence together with its failure kind. The first check that applies decides: a
// foreign protocol line without a server answer, then the libcurl code, then any server answer,
// and last the bare error text.
DescribedFailure DescribeMailFailure(const MailFailureFacts &f)
{
    const bool pop3 = f.protocol == MailProtocol::Pop3;
    const QString service = pop3 ? QStringLiteral("POP3") : QStringLiteral("SMTP");
    const QString article = pop3 ? QStringLiteral("a POP3") : QStringLiteral("an SMTP");
    // The setting key names are built from the protocol prefix. For example, Smtp gives SmtpHost,
    // SmtpPort and SmtpSecurity.
    const QString prefix = pop3 ? QStringLiteral("Pop3") : QStringLiteral("Smtp");
    const QString hostKey = prefix + QStringLiteral("Host");
    const QString portKey = prefix + QStringLiteral("Port");
    const QString securityKey = prefix + QStringLiteral("Security");
    QString host = QString::fromUtf8(f.host);
    // An IPv6 literal is bracketed so the port suffix stays readable: host ::1 with port 110
    // becomes [::1]:110. A host already starting with a bracket is left alone.
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    const QString where = host + QLatin1Char(':') + QString::number(f.port);
    // Both suffixes are empty when there is nothing to add, so the sentences below can append them
    // unconditionally.
    const QString answered = f.serverAnswer.isEmpty() ? QString()
                                                      : QStringLiteral(". The server answered: ") + f.serverAnswer;
    const QString detail = f.libraryDetail.isEmpty() ? QString() : QStringLiteral(": ") + f.libraryDetail;
    // A server that spoke another protocol (an SMTP port given as POP3) is named as such,
    // whatever libcurl made of it.
    if (!f.foreignLine.isEmpty() && f.serverAnswer.isEmpty())
        return {QStringLiteral("%1 does not answer as %2 server (is this %2 port? check %3). It said: %4")
                    .arg(where, article, portKey, f.foreignLine),
                MailFailure::NeedsSettings};
    // A login refusal always counts as a setting to mend, whatever the server said. Its answer, if
    // any, is appended.
    switch (f.code) {
    case CURLE_LOGIN_DENIED:
        return {(pop3 ? QStringLiteral("Login denied by the POP3 server (check Pop3Account and Pop3Password)")
                      : QStringLiteral("Login denied by the SMTP server (check SmtpUser and SmtpPassword)"))
                    + answered,
                MailFailure::NeedsSettings};
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return {QStringLiteral("The server name %1 cannot be resolved (check %2 and the network connection)%3")
                    .arg(QString::fromUtf8(f.host), hostKey, detail),
                MailFailure::Unreachable};
    case CURLE_COULDNT_CONNECT:
        // A refused connection means the host answered but nothing listens on that port, so it
        // stays Other. Only the no-route errno values count as unreachable.
        if (f.osErrno == ECONNREFUSED)
            return {QStringLiteral("Nothing listens on %1 (check %2 and %3)").arg(where, hostKey, portKey),
                    MailFailure::Other};
        if (f.osErrno == ENETUNREACH || f.osErrno == EHOSTUNREACH)
            return {QStringLiteral("No route to %1 (check the network connection)%2").arg(where, detail),
                    MailFailure::Unreachable};
        return {QStringLiteral("Cannot connect to %1 (check %2 and %3)%4").arg(where, hostKey, portKey, detail),
                MailFailure::Other};
    case CURLE_OPERATION_TIMEDOUT:
        // f.connected tells a silent host, pointing at the host, port or a firewall, from one that
        // accepted the connection but never answered the protocol, which points at the port.
        if (!f.connected)
            return {QStringLiteral("No connection to %1 within %2 s (check %3 and %4, or a firewall)")
                        .arg(where).arg(f.timeoutSeconds).arg(hostKey, portKey),
                    MailFailure::Other};
        return {QStringLiteral("No answer within %1 s from %2 (is this %3 port? check %4)")
                    .arg(f.timeoutSeconds).arg(where, article, portKey),
                MailFailure::Other};
    // The kind of certificate problem is read from libcurl's lowercased detail. A mention of
    // subject or host name means a name mismatch; any other wording falls to the untrusted-issuer
    // text below.
    case CURLE_PEER_FAILED_VERIFICATION: {
        const QString lower = f.libraryDetail.toLower();
        if (lower.contains(QLatin1String("subject name")) || lower.contains(QLatin1String("host name")))
            return {QStringLiteral("The server's certificate is not made out to %1 (check %2)%3")
                        .arg(QString::fromUtf8(f.host), hostKey, detail),
                    MailFailure::NeedsSettings};
        return {QStringLiteral("The server's certificate is not trusted (self-signed? Set CaFile to the file of "
                               "its CA certificate)%1").arg(detail),
                MailFailure::NeedsSettings};
    }
    case CURLE_SSL_CACERT_BADFILE:
        return {QStringLiteral("CaFile cannot be read as a CA certificate file (check CaFile)%1").arg(detail),
                MailFailure::NeedsSettings};
    case CURLE_SSL_CONNECT_ERROR:
        // The text quotes the security mode actually in use (securityName) beside its key, so the
        // user sees which mode met the failed handshake.
        return {QStringLiteral("The TLS handshake with %1 failed (%2 is %3: check %2 and %4)%5")
                    .arg(where, securityKey, QString::fromLatin1(f.securityName), portKey, detail),
                MailFailure::NeedsSettings};
    case CURLE_USE_SSL_FAILED: {
        // securityByDefault tells whether starttls came from the default rather than from the
        // user's setting, so the explanation names the right source.
        const QString why = f.securityByDefault
                                ? QStringLiteral("%1 is not set, and starttls is the default for a server that is "
                                                 "not on this machine").arg(securityKey)
                                : QStringLiteral("%1 is starttls").arg(securityKey);
        return {QStringLiteral("The %1 server at %2 offers no STARTTLS (%3). Set %4=tls if the server takes TLS on "
                               "a port of its own, or %4=plain to let the password and the mail cross the network "
                               "unencrypted")
                    .arg(service, where, why, securityKey),
                MailFailure::NeedsSettings};
    }
    default:
        break;
    }
    // A server answer outranks libcurl's detail here. A 530 earns a login hint, and a 5xx to MAIL
    // is called a sender refusal. Both are NeedsSettings, because RefusalNeedsSettings also
    // accepts 530.
    if (!f.serverAnswer.isEmpty()) {
        QString text = QStringLiteral("The server answered: ") + f.serverAnswer;
        // A server that wants a login before it takes mail.
        if (!pop3 && f.serverAnswer.startsWith(QLatin1String("530")))
            text += QStringLiteral(" (set SmtpUser and SmtpPassword)");
        else if (!pop3 && RefusalNeedsSettings(f.answeredCommand, f.serverAnswer))
            text = QStringLiteral("The SMTP server refused the sender address (check SenderAddress, and SmtpUser and "
                                  "SmtpPassword if the server wants a login). ")
                 + text;
        // Such a refusal meets every mail alike until a setting changes.
        return {text, !pop3 && RefusalNeedsSettings(f.answeredCommand, f.serverAnswer) ? MailFailure::NeedsSettings
                                                                                       : MailFailure::Other};
    }
    // Without a server answer, the error text is used, with libcurl's detail in parentheses unless
    // that would only repeat it.
    QString text = MailErrorText(f.code);
    if (!f.libraryDetail.isEmpty() && f.libraryDetail != text)
        text += QStringLiteral(" (") + f.libraryDetail + QLatin1Char(')');
    return {text, MailFailure::Other};
}

namespace {

// The enhanced status code after the basic one (RFC 3463: class.subject.detail), or an empty
// text when the reply has none.
QString enhancedCode(const QString &reply)
{
    // The pattern wants the basic code, a space or dash, then the enhanced code, all at the start.
    // "550 5.1.1 User unknown" yields 5.1.1, while "550 User unknown" yields an empty text. The
    // word boundary rejects a detail of four digits outright.
    static const QRegularExpression code(QStringLiteral("^[245][0-9][0-9][ -]([245]\\.[0-9]{1,3}\\.[0-9]{1,3})\\b"));
    const QRegularExpressionMatch match = code.match(reply);
    return match.hasMatch() ? match.captured(1) : QString();
}

// Words by which servers without enhanced codes say that the refusal is about the sender, the
// relay or the login, not about the recipient ("554 Relay access denied"). Addresses in the
// reply are left out: a mailbox may be called "sender".
bool namesServerReason(const QString &reply)
{
    // Addresses, bracketed or bare, are cut out before searching, so the words only count when
    // they are outside an address. Matching is by substring, so "auth" also hits "authentication
    // required".
    static const QRegularExpression address(QStringLiteral("<[^>]*>|\\S+@\\S+"));
    const QString lower = QString(reply).remove(address).toLower();
    for (const char *word : {"relay", "auth", "login", "sender"})
        if (lower.contains(QLatin1String(word)))
            return true;
    return false;
}

} // namespace

// Sorts one RCPT reply. Any 4xx reply is Later whatever it says; then the enhanced code decides,
// then the reply's words, and otherwise it is Unclear. For example, "550 5.1.1 User unknown" gives
// Address, "554 5.7.1 Relay access denied" gives Server, and "550 No such user" gives Unclear.
RecipientRefusal ClassifyRecipientRefusal(const QString &reply)
{
    if (reply.startsWith(QLatin1Char('4')))
        return RecipientRefusal::Later;
    const QString code = enhancedCode(reply);
    // X.1.7 and X.1.8 are the sender's address; the rest of X.1 is the addressing of this
    // recipient and X.2 its mailbox ("5.1.1 User unknown in relay recipient table" too).
    const bool senderCode = code == QLatin1String("5.1.7") || code == QLatin1String("5.1.8");
    // senderCode is excluded first, so 5.1.7 and 5.1.8 are not taken for this recipient's address
    // and fall to Server instead.
    if (!senderCode && (code.startsWith(QLatin1String("5.1.")) || code.startsWith(QLatin1String("5.2."))))
        return RecipientRefusal::Address;
    // X.7 is security and policy (relay denied, login wanted), X.3 and X.5 the mail system and
    // the protocol: no other address would fare better.
    if (senderCode || reply.startsWith(QLatin1String("530")) || code.startsWith(QLatin1String("5.7."))
        || code.startsWith(QLatin1String("5.3.")) || code.startsWith(QLatin1String("5.5.")))
        return RecipientRefusal::Server;
    if (namesServerReason(reply))
        return RecipientRefusal::Server;
    return RecipientRefusal::Unclear;
}

// True for a 530 answer to any command, or for any 5xx answer to a command starting with MAIL. A
// 5xx to RCPT concerns one recipient and gives false.
bool RefusalNeedsSettings(const QByteArray &command, const QString &reply)
{
    if (reply.startsWith(QLatin1String("530")))
        return true;
    return command.startsWith("MAIL") && reply.startsWith(QLatin1Char('5'));
}

// Replaces each exact, case-sensitive occurrence of the password, taken as UTF-8 text, with three
// stars. An empty secret leaves the text as it is.
QString WithoutSecret(QString text, const QByteArray &secret)
{
    if (!secret.isEmpty())
        text.replace(QString::fromUtf8(secret), QStringLiteral("***"));
    return text;
}

} // namespace ostrivane::transport

namespace ostrivane::transport {

namespace {

// The settings dialog's words: its tab names and the labels of its controls, without their
// mnemonics. The command line's texts name the settings record's members instead.
const QString MailSettingsPage = QStringLiteral("on the Mail Settings page");
const QString SecurityPage = QStringLiteral("on the Security page");
// Always named together with SecurityPage, since these controls sit on that page.
const QString SmtpLogin = QStringLiteral("Authentication user and Authentication password under SMTP (Outgoing)");

// The singular is used for exactly one: 1 gives "1 recipient", while 0 or 3 give "0 recipients"
// and "3 recipients".
QString recipientsText(qsizetype n)
{
    return n == 1 ? QStringLiteral("1 recipient") : QStringLiteral("%1 recipients").arg(n);
}

} // namespace

// Builds the window's notice: a title by protocol, the words quoted, a sentence and the settings
// page to open. It follows DescribeMailFailure's order of checks, but a missing host and the
// component's own codes get sentences of their own here.
MailFailureNotice DescribeFailureForWindow(const MailFailureFacts &f)
{
    const bool pop3 = f.protocol == MailProtocol::Pop3;
    const QString server = pop3 ? QStringLiteral("POP3 server") : QStringLiteral("SMTP server");
    const QString group = pop3 ? QStringLiteral("POP3 (Incoming)") : QStringLiteral("SMTP (Outgoing)");
    const QString host = QString::fromUtf8(f.host);
    QString where = host;
    if (where.contains(QLatin1Char(':')) && !where.startsWith(QLatin1Char('[')))
        where = QLatin1Char('[') + where + QLatin1Char(']');
    where += QLatin1Char(':') + QString::number(f.port);

    MailFailureNotice notice;
    notice.title = pop3 ? QStringLiteral("Checking for Mail Failed") : QStringLiteral("Sending Mail Failed");
    // The server's own answer says most; failing that, what the network library saw.
    notice.serverWords = !f.serverAnswer.isEmpty() ? f.serverAnswer : f.libraryDetail;
    // fromServer tells the window whether serverWords quote the server or the network library.
    notice.fromServer = !f.serverAnswer.isEmpty();
    notice.place = SettingsPlace::MailSettings;
    // say sets the sentence and the page, then returns a copy of the notice, so each branch ends
    // in one return. The page defaults to Mail Settings.
    auto say = [&notice](const QString &sentence, SettingsPlace place = SettingsPlace::MailSettings) {
        notice.sentence = sentence;
        notice.place = place;
        return notice;
    };

    // A foreign protocol line replaces the quoted words and counts as the server's own.
    if (!f.foreignLine.isEmpty() && f.serverAnswer.isEmpty()) {
        notice.serverWords = f.foreignLine;
        notice.fromServer = true;
        return say(QStringLiteral("%1 does not answer as a %2. Check the Port of %3 %4.").arg(where, server, group, MailSettingsPage));
    }
    switch (f.code) {
    case MailNoHost:
        // With no host nothing was said, so the words are cleared rather than showing a library
        // detail.
        notice.serverWords.clear();
        return say(QStringLiteral("No %1 is set. Enter its name in %2 %3.").arg(server, group, MailSettingsPage));
    case CURLE_LOGIN_DENIED:
        if (pop3)
            return say(QStringLiteral("The POP3 server at %1 refused the login. Check Account and Password %2.")
                           .arg(where, MailSettingsPage));
        return say(QStringLiteral("The SMTP server at %1 refused the login. Check %2 %3.").arg(where, SmtpLogin, SecurityPage),
                   SettingsPlace::Security);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return say(QStringLiteral("The server name %1 was not found. Check the name in %2 %3, and the network connection.")
                       .arg(host, group, MailSettingsPage));
    case CURLE_COULDNT_CONNECT:
        if (f.osErrno == ECONNREFUSED)
            return say(QStringLiteral("Nothing answers at %1. Check the server name and the Port of %2 %3.")
                           .arg(where, group, MailSettingsPage));
        if (f.osErrno == ENETUNREACH || f.osErrno == EHOSTUNREACH)
            return say(QStringLiteral("There is no route to %1. Check the network connection, and the server name in %2 %3.")
                           .arg(where, group, MailSettingsPage));
        return say(QStringLiteral("Could not connect to %1. Check the server name and the Port of %2 %3.")
                       .arg(where, group, MailSettingsPage));
    case CURLE_OPERATION_TIMEDOUT:
        if (!f.connected)
            return say(QStringLiteral("%1 did not answer within %2 seconds. Check the server name, the Port and the Timeout "
                                      "of %3 %4, and any firewall.")
                           .arg(where).arg(f.timeoutSeconds).arg(group, MailSettingsPage));
        return say(QStringLiteral("The server at %1 did not answer as a %2 within %3 seconds. Check the Port of %4 %5.")
                       .arg(where, server).arg(f.timeoutSeconds).arg(group, MailSettingsPage));
    case CURLE_PEER_FAILED_VERIFICATION: {
        const QString lower = f.libraryDetail.toLower();
        // This uses the same lowercased detail test as DescribeMailFailure, so both texts agree on
        // which certificate problem it is.
        if (lower.contains(QLatin1String("subject name")) || lower.contains(QLatin1String("host name")))
            return say(QStringLiteral("The certificate of the %1 is not made out to %2. Check the server name in %3 %4, and "
                                      "the certificates %5.")
                           .arg(server, host, group, MailSettingsPage, SecurityPage),
                       SettingsPlace::Security);
        return say(QStringLiteral("The certificate of the %1 at %2 is not trusted (it may be self-signed). If you trust it, "
                                  "set CA certificate file %3 to the file of its CA certificate.")
                       .arg(server, where, SecurityPage),
                   SettingsPlace::Security);
    }
    case CURLE_SSL_CACERT_BADFILE:
        return say(QStringLiteral("The CA certificate file set %1 cannot be read as a certificate file.").arg(SecurityPage),
                   SettingsPlace::Security);
    case CURLE_SSL_CONNECT_ERROR:
        return say(QStringLiteral("No secure connection (TLS) could be made with %1. Check Connection security under %2 %3, "
                                  "and the Port %4.")
                       .arg(where, group, SecurityPage, MailSettingsPage),
                   SettingsPlace::Security);
    case CURLE_USE_SSL_FAILED:
        return say(QStringLiteral("The %1 at %2 offers no STARTTLS. Under %3 %4, choose TLS for Connection security if the "
                                  "server takes TLS on a port of its own, or Plain to let the password and the mail cross "
                                  "the network unencrypted.")
                       .arg(server, where, group, SecurityPage),
                   SettingsPlace::Security);
    default:
        break;
    }
    // Server answers are sorted here. A 530 sends the user to the login on the Security page, and
    // a 5xx to MAIL sends them to the sender address on Mail Settings. Any other answer names no
    // page, since no known setting would help.
    if (!f.serverAnswer.isEmpty()) {
        if (!pop3 && f.serverAnswer.startsWith(QLatin1String("530")))
            return say(QStringLiteral("The SMTP server wants a login before it takes mail. Set %1 %2.").arg(SmtpLogin, SecurityPage),
                       SettingsPlace::Security);
        if (!pop3 && RefusalNeedsSettings(f.answeredCommand, f.serverAnswer))
            return say(QStringLiteral("The SMTP server refused the sender address. Check Email Address %1, and %2 %3 if the "
                                      "server wants a login.")
                           .arg(MailSettingsPage, SmtpLogin, SecurityPage));
        return say(pop3 ? QStringLiteral("The POP3 server at %1 refused a request.").arg(where)
                        : QStringLiteral("The SMTP server at %1 refused the mail.").arg(where),
                   SettingsPlace::None);
    }
    // This is checked only after server answers, so a code of 1000 or more that came with an
    // answer is handled above. The words keep what was set at the top.
    if (f.code >= 1000) // the component's own failures (an attachment, a message file) are no setting's
        return say(QStringLiteral("%1.").arg(MailErrorText(f.code)), SettingsPlace::None);
    // For any other code the words become the error text plus libcurl's detail, replacing what was
    // set at the top.
    notice.serverWords = MailErrorText(f.code);
    if (!f.libraryDetail.isEmpty() && f.libraryDetail != notice.serverWords)
        notice.serverWords += QStringLiteral(" (") + f.libraryDetail + QLatin1Char(')');
    return say(QStringLiteral("The connection to the %1 at %2 failed. Check %3 %4.").arg(server, where, group, MailSettingsPage));
}

// Builds one notice for a send's RCPT refusals. The gravest kind present decides the title,
// sentence, page and quoted words, and only replies of that kind are counted. An empty list gives
// a default notice. For example, two Address replies and one Later reply give "refused the address
// of 2 recipients", quoting the first Address reply.
MailFailureNotice DescribeRefusalsForWindow(const QStringList &replies)
{
    MailFailureNotice notice;
    if (replies.isEmpty())
        return notice;
    // Gravest first: a server that refuses everyone, a refusal without a reason, a refused
    // address, an address put off for now.
    constexpr RecipientRefusal order[] = {RecipientRefusal::Server, RecipientRefusal::Unclear, RecipientRefusal::Address,
                                          RecipientRefusal::Later};
    // Replies are classified again for each kind, so the list may be scanned up to four times. The
    // loop returns at the first kind that has any reply.
    for (RecipientRefusal kind : order) {
        QStringList ofKind;
        for (const QString &reply : replies)
            if (ClassifyRecipientRefusal(reply) == kind)
                ofKind.append(reply);
        if (ofKind.isEmpty())
            continue;
        notice.serverWords = ofKind.first();
        notice.fromServer = true;
        // Only a server-wide refusal means no mail went out. With the other kinds, mails to the
        // remaining recipients were sent.
        notice.title = kind == RecipientRefusal::Server ? QStringLiteral("Sending Mail Failed")
                                                        : QStringLiteral("Some Mails Were Not Sent");
        switch (kind) {
        case RecipientRefusal::Server:
            notice.sentence = QStringLiteral("The SMTP server refuses to take mail for the recipients (it may take mail only "
                                             "from its own users, after a login). Check the server name in SMTP (Outgoing) "
                                             "%1, and %2 %3.")
                                  .arg(MailSettingsPage, SmtpLogin, SecurityPage);
            notice.place = SettingsPlace::Security;
            break;
        case RecipientRefusal::Unclear:
            notice.sentence = QStringLiteral("The SMTP server refused %1 without giving a reason. Check the addresses in the "
                                             "database.")
                                  .arg(recipientsText(ofKind.size()));
            break;
        case RecipientRefusal::Address:
            notice.sentence = QStringLiteral("The SMTP server refused the address of %1. They are counted as done and not "
                                             "tried again.")
                                  .arg(recipientsText(ofKind.size()));
            break;
        case RecipientRefusal::Later:
            notice.sentence = QStringLiteral("The SMTP server put off %1 for now. They are tried again at the next run.")
                                  .arg(recipientsText(ofKind.size()));
            break;
        }
        return notice;
    }
    return notice;
}

} // namespace ostrivane::transport
