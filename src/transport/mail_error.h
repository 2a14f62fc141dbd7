#pragma once

#include <QByteArray>
#include <QStringList>
#include <QString>

// Error numbers of the mail component. Transfer failures keep libcurl's own numbers (1-99),
// which libcurl never renumbers; the numbers from 1000 up are the component's own.

namespace ostrivane::transport {

enum MailErrorNumber : int {
    MailOk = 0,
    MailNotConnected = 1001,       // an operation that needs a connection found none
    MailBadAddress = 1002,         // an address holds a control character or is not one mailbox
    MailNoRecipient = 1003,        // a mail with nobody to send it to
    MailAttachmentUnreadable = 1004,
    MailUnknownEncoding = 1005,    // the attachment encoding is none of the four
    MailFileWriteFailed = 1006,    // the message file could not be written
    MailNoMessage = 1007,          // nothing fetched to save, or no such message number
    MailAssemblyFailed = 1008,     // the MIME message could not be built
    MailAborted = 1009,            // stopped by MailAbort
    MailNoHost = 1010,             // no server name is set
};

/// What kind of failure an error was, where the owner's wording or retrying depends on it.
enum class MailFailure {
    Other,
    Unreachable,   // no route to the server, or its name cannot be resolved
    NeedsSettings, // another attempt cannot help until a setting changes (login, certificate, ...)
};

/// The kind of failure an error number stands for when nothing more is known of it.
[[nodiscard]] MailFailure MailFailureOf(int number);

enum class MailProtocol { Pop3, Smtp };

/// What is known of a failed transfer, for the text the user reads.
struct MailFailureFacts
{
    int code = 0;               // libcurl's number
    MailProtocol protocol = MailProtocol::Pop3;
    QByteArray host;
    quint16 port = 0;
    int timeoutSeconds = 60;
    QByteArray securityName;    // the security in force ("starttls")
    bool securityByDefault = false; // not chosen in the settings: taken from the host
    QString libraryDetail;      // libcurl's error buffer
    QString serverAnswer;       // the server's refusal ("-ERR ...", "535 ..."), if any
    QByteArray answeredCommand; // the SMTP command that refusal answered ("MAIL", "DATA")
    QString foreignLine;        // a first line that is not this protocol's, if any
    int osErrno = 0;            // the system's error of a failed connect
    bool connected = false;     // a connection to the server was made
};

struct DescribedFailure
{
    QString text;
    MailFailure failure = MailFailure::Other;
};

/// The sentence for a failed transfer: what happened, the setting to look at, and the server's or
/// the library's own words.
[[nodiscard]] DescribedFailure DescribeMailFailure(const MailFailureFacts &facts);

/// What an SMTP server's refusal of one recipient (its RCPT answer) says about the recipient.
enum class RecipientRefusal {
    Later,   // a 4xx answer: the address may pass on a later try
    Address, // this address alone is refused for good (5.1.x, 5.2.x: no such mailbox, bad address)
    Server,  // the server takes no mail from this sender for anyone: relay, login, sender, policy
    Unclear, // a final refusal that names no reason
};

/// The kind of a recipient refusal, from the server's reply line ("550 5.1.1 <a@b>: ...").
[[nodiscard]] RecipientRefusal ClassifyRecipientRefusal(const QString &reply);

/// Whether a refusal of the mail as a whole (not of one recipient) leaves nothing to try until a
/// setting changes: a refused sender (the answer to MAIL), a login the server wants (530).
[[nodiscard]] bool RefusalNeedsSettings(const QByteArray &command, const QString &reply);

/// The text for a connect without a server name.
[[nodiscard]] QString NoHostText(MailProtocol protocol);

/// A readable text for an error number (libcurl's for its own numbers).
[[nodiscard]] QString MailErrorText(int number);

/// The page of the settings dialog where a failure's settings are.
enum class SettingsPlace { None, MailSettings, Security };

/// A failed check or send run as a window says it: the words of the settings dialog, never the
/// names of the settings record's members (those stay in the command line's texts).
struct MailFailureNotice
{
    QString title;       // of the message box: what failed
    QString sentence;    // what happened and which settings to look at, by the dialog's labels
    QString serverWords; // the server's own answer, else the network library's words; may be empty
    bool fromServer = false; // the words are the server's
    SettingsPlace place = SettingsPlace::None; // where those settings are; None: no setting is at fault
    bool isNull() const { return sentence.isEmpty(); }
};

/// A failed transfer (connect, login, TLS, a refused command) in a window's words.
[[nodiscard]] MailFailureNotice DescribeFailureForWindow(const MailFailureFacts &facts);

/// The SMTP server's answers to the recipients it refused in a send run ("550 5.1.1 ..."), in a
/// window's words: the gravest kind of refusal among them decides (the server refusing everyone
/// before one address refused).
[[nodiscard]] MailFailureNotice DescribeRefusalsForWindow(const QStringList &replies);

/// The text with every occurrence of the secret replaced by "***": error texts never carry a
/// password, whatever a server or library echoes back.
[[nodiscard]] QString WithoutSecret(QString text, const QByteArray &secret);

} // namespace ostrivane::transport
