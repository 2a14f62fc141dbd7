// Which failures get the advice about the connection: only a server that could not be reached
// (no route, no name), not one that refused or never answered.

#include "transport/mail_error.h"

#include <QRegularExpression>

#include <curl/curl.h>

#include <gtest/gtest.h>

#include <cerrno>

using namespace ostrivane;
using namespace ostrivane::transport;

TEST(MailFailureText, OnlyNoRouteOrNoNameIsUnreachable)
{
    // Each case sets only the curl code, the OS errno and whether a connection was made; host and
    // port stay fixed, so these three fields alone must choose both the failure class and the
    // start of the text.
    struct Case { const char *name; int code; int osErrno; bool connected; MailFailure failure; const char *says; };
    // Within one curl code the errno decides: CURLE_COULDNT_CONNECT with ENETUNREACH is
    // Unreachable, with ECONNREFUSED it is Other. Connected splits the two timeouts, which share
    // CURLE_OPERATION_TIMEDOUT and errno 0 but get different advice.
    const Case cases[] = {
        {"name not resolved", CURLE_COULDNT_RESOLVE_HOST, 0, false, MailFailure::Unreachable,
         "The server name mail.example.com cannot be resolved (check Pop3Host and the network connection)"},
        {"no route", CURLE_COULDNT_CONNECT, ENETUNREACH, false, MailFailure::Unreachable,
         "No route to mail.example.com:110 (check the network connection)"},
        {"refused", CURLE_COULDNT_CONNECT, ECONNREFUSED, false, MailFailure::Other,
         "Nothing listens on mail.example.com:110 (check Pop3Host and Pop3Port)"},
        {"no connection in time", CURLE_OPERATION_TIMEDOUT, 0, false, MailFailure::Other,
         "No connection to mail.example.com:110 within 60 s"},
        {"silent server", CURLE_OPERATION_TIMEDOUT, 0, true, MailFailure::Other,
         "No answer within 60 s from mail.example.com:110 (is this a POP3 port? check Pop3Port)"},
        {"login", CURLE_LOGIN_DENIED, 0, true, MailFailure::NeedsSettings,
         "Login denied by the POP3 server (check Pop3Account and Pop3Password)"},
    };
    // A fresh MailFailureFacts per case keeps fields from the previous case from leaking in;
    // protocol is left unset, and the expected texts name Pop3Host and a POP3 port for that state.
    for (const Case &c : cases) {
        MailFailureFacts facts;
        facts.code = c.code;
        facts.host = "mail.example.com";
        facts.port = 110;
        facts.osErrno = c.osErrno;
        facts.connected = c.connected;
        const DescribedFailure described = DescribeMailFailure(facts);
        EXPECT_EQ(described.failure, c.failure) << c.name;
        // Only the opening words are fixed, so the text may go on after them; the full text is
        // streamed so a mismatch shows what was actually produced.
        EXPECT_TRUE(described.text.startsWith(QLatin1String(c.says))) << c.name << ": " << described.text.toStdString();
    }
}

// Unlike the prefix checks above, this text is compared whole, including the advice for both ways
// out.
TEST(MailFailureText, AServerWithoutStartTlsNamesTheSettingAndWhatPlainMeans)
{
    MailFailureFacts facts;
    facts.code = CURLE_USE_SSL_FAILED;
    facts.protocol = MailProtocol::Smtp;
    facts.host = "smtp.example.com";
    facts.port = 25;
    facts.securityName = "starttls";
    // With securityByDefault set, the text explains that SmtpSecurity was not given and why
    // starttls applied, and it echoes securityName as given.
    facts.securityByDefault = true;
    EXPECT_EQ(DescribeMailFailure(facts).text,
              QStringLiteral("The SMTP server at smtp.example.com:25 offers no STARTTLS (SmtpSecurity is not set, and "
                             "starttls is the default for a server that is not on this machine). Set SmtpSecurity=tls "
                             "if the server takes TLS on a port of its own, or SmtpSecurity=plain to let the password "
                             "and the mail cross the network unencrypted"));
}

// ClassifyRecipientRefusal reads one raw SMTP reply line. The table shows that the enhanced code
// outweighs the words and the status: 5.1.1 and 5.2.2 write one address off even when "relay"
// appears, while 5.1.8 (sender), 5.4.1 and 5.7.x relay or login replies are Server.
TEST(RecipientRefusalKind, OnlyAnAddressCodeWritesOneRecipientOff)
{
    struct Case { const char *reply; RecipientRefusal kind; };
    // A 550 with no enhanced code is Unclear, even with a bracketed mailbox named sender; any 4xx
    // reply is Later.
    const Case cases[] = {
        {"550 5.1.1 <ann@example.org>: Recipient address rejected: User unknown", RecipientRefusal::Address},
        {"550 5.1.1 <a@b>: User unknown in relay recipient table", RecipientRefusal::Address}, // relay names a table
        {"552 5.2.2 Mailbox full", RecipientRefusal::Address},
        {"554 5.7.1 <ann@example.org>: Relay access denied", RecipientRefusal::Server},
        {"554 Relay access denied", RecipientRefusal::Server},
        {"550 5.4.1 Relay access denied", RecipientRefusal::Server},
        {"530 5.7.0 Authentication required", RecipientRefusal::Server},
        {"530 Authentication required", RecipientRefusal::Server},
        {"553 5.1.8 Sender address rejected: Domain not found", RecipientRefusal::Server},
        {"503 5.5.1 Error: need MAIL command", RecipientRefusal::Server},
        {"550 No such user here", RecipientRefusal::Unclear},
        {"550 <sender@example.org> No such user", RecipientRefusal::Unclear}, // a mailbox called sender
        {"450 4.2.0 Greylisted, try again", RecipientRefusal::Later},
        {"421 4.7.0 Try again later", RecipientRefusal::Later},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ClassifyRecipientRefusal(QString::fromLatin1(c.reply)), c.kind) << c.reply;
}

// A reply that counts as Server for a recipient becomes NeedsSettings when it answers MAIL. A 4xx
// answer to MAIL and a refusal of DATA do not, because nothing in the settings would change them.
TEST(RecipientRefusalKind, ARefusedSenderOrLoginIsASettingToMend)
{
    struct Case { const char *command; const char *answer; bool settings; };
    const Case cases[] = {
        {"MAIL", "553 5.7.1 <shop@example.com>: Sender address rejected: not owned by user", true},
        {"MAIL", "530 5.7.0 Authentication required", true},
        {"MAIL", "451 4.3.0 Try again", false},
        {"DATA", "554 5.7.1 Message refused: listed as spam trap", false},
    };
    for (const Case &c : cases) {
        MailFailureFacts facts;
        facts.code = CURLE_SEND_ERROR;
        facts.protocol = MailProtocol::Smtp;
        facts.host = "smtp.example.com";
        facts.port = 25;
        facts.serverAnswer = QString::fromLatin1(c.answer);
        // answeredCommand names the SMTP command that serverAnswer replied to; the same answer is
        // classed differently by command.
        facts.answeredCommand = c.command;
        const DescribedFailure described = DescribeMailFailure(facts);
        EXPECT_EQ(described.failure == MailFailure::NeedsSettings, c.settings) << c.answer;
        // Whatever the class, the server's answer must appear verbatim in the text.
        EXPECT_TRUE(described.text.contains(QLatin1String(c.answer))) << described.text.toStdString();
    }
}

// A window says a failure with the settings dialog's labels and tabs, points at the page to
// open, and quotes the server; the command line's texts keep the members' names.
TEST(MailFailureForWindow, EachFailureNamesTheDialogsLabelsAndPage)
{
    // command is a QByteArray so {} yields an empty one for failures that answer no command;
    // detail goes to libraryDetail, and words is what serverWords must hold.
    struct Case
    {
        const char *name;
        MailProtocol protocol;
        int code;
        int osErrno;
        const char *serverAnswer;
        QByteArray command;
        const char *detail;
        SettingsPlace place;
        const char *sentence;
        const char *words;
    };
    // serverWords quotes the server answer when there is one, else the library detail, and stays
    // empty when both are. MailNoHost is the exception: its detail "Pop3Host is not set" is
    // dropped because it names a member. A login refusal points to Mail Settings for POP3 but to
    // Security for SMTP.
    const Case cases[] = {
        {"wrong password", MailProtocol::Pop3, CURLE_LOGIN_DENIED, 0, "-ERR [AUTH] Authentication failed.", {}, "", SettingsPlace::MailSettings,
         "The POP3 server at mail.example.com:110 refused the login. Check Account and Password on the Mail Settings page.",
         "-ERR [AUTH] Authentication failed."},
        {"smtp login", MailProtocol::Smtp, CURLE_LOGIN_DENIED, 0, "535 5.7.8 Authentication credentials invalid", {}, "",
         SettingsPlace::Security,
         "The SMTP server at mail.example.com:110 refused the login. Check Authentication user and Authentication password "
         "under SMTP (Outgoing) on the Security page.",
         "535 5.7.8 Authentication credentials invalid"},
        {"host not found", MailProtocol::Pop3, CURLE_COULDNT_RESOLVE_HOST, 0, "", {}, "Could not resolve host: mail.example.com",
         SettingsPlace::MailSettings,
         "The server name mail.example.com was not found. Check the name in POP3 (Incoming) on the Mail Settings page, and "
         "the network connection.",
         "Could not resolve host: mail.example.com"},
        {"closed port", MailProtocol::Smtp, CURLE_COULDNT_CONNECT, ECONNREFUSED, "", {}, "Couldn't connect to server",
         SettingsPlace::MailSettings,
         "Nothing answers at mail.example.com:110. Check the server name and the Port of SMTP (Outgoing) on the Mail Settings "
         "page.",
         "Couldn't connect to server"},
        {"timeout", MailProtocol::Pop3, CURLE_OPERATION_TIMEDOUT, 0, "", {}, "", SettingsPlace::MailSettings,
         "mail.example.com:110 did not answer within 60 seconds. Check the server name, the Port and the Timeout of POP3 "
         "(Incoming) on the Mail Settings page, and any firewall.",
         ""},
        {"untrusted certificate", MailProtocol::Pop3, CURLE_PEER_FAILED_VERIFICATION, 0, "", {},
         "SSL certificate problem: self-signed certificate", SettingsPlace::Security,
         "The certificate of the POP3 server at mail.example.com:110 is not trusted (it may be self-signed). If you trust it, "
         "set CA certificate file on the Security page to the file of its CA certificate.",
         "SSL certificate problem: self-signed certificate"},
        {"no starttls", MailProtocol::Smtp, CURLE_USE_SSL_FAILED, 0, "", {}, "", SettingsPlace::Security,
         "The SMTP server at mail.example.com:110 offers no STARTTLS. Under SMTP (Outgoing) on the Security page, choose TLS "
         "for Connection security if the server takes TLS on a port of its own, or Plain to let the password and the mail "
         "cross the network unencrypted.",
         ""},
        {"handshake", MailProtocol::Pop3, CURLE_SSL_CONNECT_ERROR, 0, "", {}, "wrong version number", SettingsPlace::Security,
         "No secure connection (TLS) could be made with mail.example.com:110. Check Connection security under POP3 "
         "(Incoming) on the Security page, and the Port on the Mail Settings page.",
         "wrong version number"},
        {"sender refused", MailProtocol::Smtp, CURLE_SEND_ERROR, 0, "553 5.7.1 <shop@example.com>: Sender address rejected",
         "MAIL", "", SettingsPlace::MailSettings,
         "The SMTP server refused the sender address. Check Email Address on the Mail Settings page, and Authentication user "
         "and Authentication password under SMTP (Outgoing) on the Security page if the server wants a login.",
         "553 5.7.1 <shop@example.com>: Sender address rejected"},
        {"login wanted", MailProtocol::Smtp, CURLE_SEND_ERROR, 0, "530 5.7.0 Authentication required", "MAIL", "",
         SettingsPlace::Security,
         "The SMTP server wants a login before it takes mail. Set Authentication user and Authentication password under SMTP "
         "(Outgoing) on the Security page.",
         "530 5.7.0 Authentication required"},
        {"mail refused", MailProtocol::Smtp, CURLE_SEND_ERROR, 0, "554 5.7.1 Message refused: listed as spam trap", "DATA", "",
         SettingsPlace::None, "The SMTP server at mail.example.com:110 refused the mail.",
         "554 5.7.1 Message refused: listed as spam trap"},
        {"no host", MailProtocol::Pop3, MailNoHost, 0, "", {}, "Pop3Host is not set", SettingsPlace::MailSettings,
         "No POP3 server is set. Enter its name in POP3 (Incoming) on the Mail Settings page.", ""},
    };
    // Catches member spellings such as Pop3Host, SmtpSecurity, CaFile or SenderAddress. The match
    // is case-sensitive, so the labels "POP3 (Incoming)" and "SMTP server" pass, and Pop3 or Smtp
    // only match when followed by a capital.
    static const QRegularExpression memberName(QStringLiteral("\\b(Pop3|Smtp)[A-Z]|CaFile|SenderAddress"));
    for (const Case &c : cases) {
        MailFailureFacts facts;
        facts.code = c.code;
        facts.protocol = c.protocol;
        facts.host = "mail.example.com";
        // Port 110 is used for SMTP too; the sentences only echo host and port, so no case depends
        // on the port fitting the protocol.
        facts.port = 110;
        facts.osErrno = c.osErrno;
        facts.serverAnswer = QString::fromLatin1(c.serverAnswer);
        facts.answeredCommand = c.command;
        facts.libraryDetail = QString::fromLatin1(c.detail);
        // The same facts as DescribeMailFailure, but the notice carries a sentence, the server's
        // words, a page to open and a title.
        const MailFailureNotice notice = DescribeFailureForWindow(facts);
        EXPECT_EQ(notice.sentence, QString::fromLatin1(c.sentence)) << c.name;
        EXPECT_EQ(notice.serverWords, QString::fromLatin1(c.words)) << c.name;
        EXPECT_EQ(notice.place, c.place) << c.name;
        // The title depends on the protocol alone, not on the kind of failure.
        EXPECT_EQ(notice.title, c.protocol == MailProtocol::Pop3 ? QStringLiteral("Checking for Mail Failed")
                                                                 : QStringLiteral("Sending Mail Failed"))
            << c.name;
        // The window sentence must never use a member name, while the command-line texts tested
        // above do.
        EXPECT_FALSE(memberName.match(notice.sentence).hasMatch()) << c.name;
    }
}

// DescribeRefusalsForWindow takes every recipient refusal of one send run and gives one notice,
// decided by the gravest kind. A relay denial outranks an unknown address that came before it, and
// the quoted words are those of the deciding reply.
TEST(MailFailureForWindow, TheGravestRefusalOfARunDecides)
{
    struct Case
    {
        const char *name;
        QStringList replies;
        SettingsPlace place;
        const char *sentence;
        const char *words;
    };
    // Reused replies: one Address refusal, one Server refusal and one Later refusal, as
    // ClassifyRecipientRefusal classes them.
    const QString unknown = QStringLiteral("550 5.1.1 <ann@x.org>: Recipient address rejected: User unknown");
    const QString relay = QStringLiteral("554 5.7.1 <bob@outside.org>: Relay access denied");
    const QString later = QStringLiteral("450 4.2.0 Greylisted, try again");
    // An empty list yields an empty sentence and words with place None. Counts go into the
    // sentence with singular and plural: 2 recipients, 1 recipient. With two equal refusals the
    // first one's words are quoted.
    const Case cases[] = {
        {"none", {}, SettingsPlace::None, "", ""},
        {"two unknown addresses", {unknown, unknown}, SettingsPlace::None,
         "The SMTP server refused the address of 2 recipients. They are counted as done and not tried again.",
         "550 5.1.1 <ann@x.org>: Recipient address rejected: User unknown"},
        {"relay denied after an unknown address", {unknown, relay}, SettingsPlace::Security,
         "The SMTP server refuses to take mail for the recipients (it may take mail only from its own users, after a login). "
         "Check the server name in SMTP (Outgoing) on the Mail Settings page, and Authentication user and Authentication "
         "password under SMTP (Outgoing) on the Security page.",
         "554 5.7.1 <bob@outside.org>: Relay access denied"},
        {"put off", {later}, SettingsPlace::None,
         "The SMTP server put off 1 recipient for now. They are tried again at the next run.", "450 4.2.0 Greylisted, try again"},
        {"no reason", {QStringLiteral("550 No such user here")}, SettingsPlace::None,
         "The SMTP server refused 1 recipient without giving a reason. Check the addresses in the database.",
         "550 No such user here"},
    };
    for (const Case &c : cases) {
        // Only the list of replies goes in; host and protocol are not given, so these sentences
        // name the SMTP server without an address.
        const MailFailureNotice notice = DescribeRefusalsForWindow(c.replies);
        EXPECT_EQ(notice.sentence, QString::fromLatin1(c.sentence)) << c.name;
        EXPECT_EQ(notice.serverWords, QString::fromLatin1(c.words)) << c.name;
        EXPECT_EQ(notice.place, c.place) << c.name;
    }
}
