// The tests against real servers share one Dovecot and three SMTP servers for the whole run:
// starting Dovecot costs seconds, and every test empties the mailboxes it uses first.

#include "common/test_servers.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace ostrivane::testing {

Pop3Server *g_pop3 = nullptr;
SmtpServer *g_smtpPlain = nullptr;
SmtpServer *g_smtpStartTls = nullptr; // AUTH required: user "shop", password "pw-9d2"
SmtpServer *g_smtpTls = nullptr;      // AUTH required, implicit TLS

namespace {

class ServersEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        g_pop3 = new Pop3Server;
        g_smtpPlain = new SmtpServer(QStringLiteral("plain"));
        g_smtpStartTls = new SmtpServer(QStringLiteral("starttls"), QStringLiteral("shop"), QStringLiteral("pw-9d2"));
        g_smtpTls = new SmtpServer(QStringLiteral("tls"), QStringLiteral("shop"), QStringLiteral("pw-9d2"));
        ASSERT_TRUE(g_pop3->started());
        ASSERT_TRUE(g_smtpPlain->started());
        ASSERT_TRUE(g_smtpStartTls->started());
        ASSERT_TRUE(g_smtpTls->started());
    }
    void TearDown() override
    {
        delete g_smtpTls;
        delete g_smtpStartTls;
        delete g_smtpPlain;
        delete g_pop3;
    }
};

} // namespace
} // namespace ostrivane::testing

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ostrivane::testing::ServersEnvironment);
    return RUN_ALL_TESTS();
}
