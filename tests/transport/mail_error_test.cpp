// Which failures get the advice about the connection: only a server that could not be reached
// (no route, no name), not one that refused or never answered.

#include "transport/mail_error.h"

#include <curl/curl.h>

#include <gtest/gtest.h>

#include <cerrno>

using namespace ostrivane;
using namespace ostrivane::transport;

TEST(MailFailureText, OnlyNoRouteOrNoNameIsUnreachable)
{
    struct Case { const char *name; int code; int osErrno; bool connected; MailFailure failure; const char *says; };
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
    for (const Case &c : cases) {
        MailFailureFacts facts;
        facts.code = c.code;
        facts.host = "mail.example.com";
        facts.port = 110;
        facts.osErrno = c.osErrno;
        facts.connected = c.connected;
        const DescribedFailure described = DescribeMailFailure(facts);
        EXPECT_EQ(described.failure, c.failure) << c.name;
        EXPECT_TRUE(described.text.startsWith(QLatin1String(c.says))) << c.name << ": " << described.text.toStdString();
    }
}

TEST(MailFailureText, AServerWithoutStartTlsNamesTheSettingAndWhatPlainMeans)
{
    MailFailureFacts facts;
    facts.code = CURLE_USE_SSL_FAILED;
    facts.protocol = MailProtocol::Smtp;
    facts.host = "smtp.example.com";
    facts.port = 25;
    facts.securityName = "starttls";
    facts.securityByDefault = true;
    EXPECT_EQ(DescribeMailFailure(facts).text,
              QStringLiteral("The SMTP server at smtp.example.com:25 offers no STARTTLS (SmtpSecurity is not set, and "
                             "starttls is the default for a server that is not on this machine). Set SmtpSecurity=tls "
                             "if the server takes TLS on a port of its own, or SmtpSecurity=plain to let the password "
                             "and the mail cross the network unencrypted"));
}

TEST(RecipientRefusalKind, OnlyAnAddressCodeWritesOneRecipientOff)
{
    struct Case { const char *reply; RecipientRefusal kind; };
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
        facts.answeredCommand = c.command;
        const DescribedFailure described = DescribeMailFailure(facts);
        EXPECT_EQ(described.failure == MailFailure::NeedsSettings, c.settings) << c.answer;
        EXPECT_TRUE(described.text.contains(QLatin1String(c.answer))) << described.text.toStdString();
    }
}
