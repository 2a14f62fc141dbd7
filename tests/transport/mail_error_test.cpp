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
