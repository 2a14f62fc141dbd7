// A send run through libcurl to the keeping aiosmtpd server: what reaches the server is what a
// person typed into the composer, a CC separated by semicolons and a subject with variables.

#include "common/test_servers.h"
#include "common/data_folder.h"

#include <gmime/gmime.h>

#include "events/scheduler.h"
#include "foundation/clock.h"
#include "foundation/connection_settings.h"
#include "transport/curl_mail_component.h"
#include "transport/gmime_init.h"
#include "transport/send_run.h"

#include <QEventLoop>
#include <QTimer>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::events;
using namespace ostrivane::transport;
using namespace ostrivane::testing;

namespace {

// A header of a received mail, its folded lines joined; empty when the mail has none.
QByteArray header(const QByteArray &mail, const QByteArray &name)
{
    const qsizetype at = mail.indexOf("\r\n" + name + ": ");
    if (at < 0 || at > mail.indexOf("\r\n\r\n"))
        return {};
    const qsizetype start = at + name.size() + 4;
    qsizetype end = mail.indexOf("\r\n", start);
    while (end >= 0 && end + 2 < mail.size() && (mail.at(end + 2) == ' ' || mail.at(end + 2) == '\t'))
        end = mail.indexOf("\r\n", end + 2);
    return mail.mid(start, end - start).replace("\r\n", "");
}

QByteArray decodedHeader(const QByteArray &value)
{
    EnsureGMime();
    char *text = g_mime_utils_header_decode_text(nullptr, value.constData());
    const QByteArray out(text);
    g_free(text);
    return out;
}

TEST(SendRunToAServer, ACcWithSemicolonsReachesEveryAddressAndTheSubjectIsMerged)
{
    g_smtpPlain->clear();
    DataFolder data;
    data.makeOrders();
    UseSmtpServer(data.settings, *g_smtpPlain, 10);
    data.addRecord({"J\xc3\xbcrgen", "juergen@example.org", "K\xc3\xb6ln"});
    data.addRecord({"Ann", "ann@example.org", "Paris"});
    auto values = data.sendNowEvent();
    values[int(EventKey::CC)] = "team@example.com; Shop Office <office@example.net>";
    values[int(EventKey::Subject)] = "Gr\xc3\xbc\xc3\x9f" "e, %Name%";
    data.writeEvent(QStringLiteral("00000000.evt"), values);

    FixedClock clock(QDateTime(QDate(2026, 12, 16), QTime(18, 45)));
    RecordingSink sink;
    Scheduler scheduler(data.settings, clock, sink);
    ConnectionSettings connection;
    CurlMailComponent component(CurlMailComponent::Protocol::Smtp, clock);
    SendRun run(component, data.settings, connection, scheduler, clock, sink);
    QStringList problems;
    QObject::connect(&run, &SendRun::ErrorReported, &run, [&problems](const QString &text) { problems << text; });
    scheduler.TestAllEvents();
    QEventLoop loop;
    QObject::connect(&run, &SendRun::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    run.Activate();
    if (run.isRunning())
        loop.exec();

    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('|')).toStdString();
    const QList<ReceivedMail> got = g_smtpPlain->received();
    ASSERT_EQ(got.size(), 2);
    const QByteArray names[] = {"J\xc3\xbcrgen", "Ann"};
    const QByteArray addresses[] = {"juergen@example.org", "ann@example.org"};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(got[i].recipients, (QList<QByteArray>{addresses[i], "team@example.com", "office@example.net"})) << i;
        EXPECT_EQ(header(got[i].data, "Cc"), QByteArray("team@example.com, Shop Office <office@example.net>")) << got[i].data.constData();
        const QByteArray subject = header(got[i].data, "Subject");
        EXPECT_EQ(decodedHeader(subject), "Gr\xc3\xbc\xc3\x9f" "e, " + names[i]) << subject.constData();
        // Beyond ASCII the subject travels as RFC 2047 encoded words, never as raw 8-bit bytes.
        EXPECT_TRUE(subject.startsWith("=?UTF-8?") || subject.startsWith("=?utf-8?")) << subject.constData();
        for (const char c : subject)
            EXPECT_LT(quint8(c), 0x80) << subject.constData();
    }
    EXPECT_EQ(data.readEvent(QStringLiteral("00000000.evt")).value(EventKey::EMailList), QByteArray("1,2,"));
}

// Sent from a worker thread, each record's mail is made ready while the one before travels.
// Whatever the server answers, every person gets the text merged with their own record, and a
// mail made ready for someone the run does not reach (the entry ends at a failed mail) stays
// unsent.
TEST(SendRunToAServer, EachRecordGetsItsOwnMailAndNoneAfterAFailedOne)
{
    g_smtpPlain->clear();
    DataFolder data;
    data.makeOrders();
    UseSmtpServer(data.settings, *g_smtpPlain, 10);
    const QList<QList<QByteArray>> records = {
        {"Ann", "ann@example.org", "Paris"},
        {"Refused", "refused@example.org", "Lyon"}, // refused at RCPT for good
        {"Bob", "bob@example.org", "Rome"},
        {"Nobody", "no address", "Oslo"},           // passed over
        {"Cid", "cid@example.org", "Bern"},
        {"Spam", "spam@example.org", "Nice"},      // the whole mail refused at DATA: the entry ends
        {"Dan", "dan@example.org", "Kiel"},
    };
    for (const QList<QByteArray> &record : records)
        data.addRecord(record);
    auto values = data.sendNowEvent();
    values[int(EventKey::MessageText)] = "Dear %Name% of %City%,\r\nthank you.";
    data.writeEvent(QStringLiteral("00000000.evt"), values);

    FixedClock clock(QDateTime(QDate(2026, 12, 16), QTime(18, 45)));
    RecordingSink sink;
    Scheduler scheduler(data.settings, clock, sink);
    ConnectionSettings connection;
    CurlMailComponent component(CurlMailComponent::Protocol::Smtp, clock);
    ASSERT_TRUE(component.preparesAhead());
    SendRun run(component, data.settings, connection, scheduler, clock, sink);
    scheduler.TestAllEvents();
    QEventLoop loop;
    QObject::connect(&run, &SendRun::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    run.Activate();
    if (run.isRunning())
        loop.exec();

    const QList<ReceivedMail> got = g_smtpPlain->received();
    const QByteArray reached[][3] = {{"ann@example.org", "Ann", "Paris"}, {"bob@example.org", "Bob", "Rome"}, {"cid@example.org", "Cid", "Bern"}};
    ASSERT_EQ(got.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].recipients, QList<QByteArray>{reached[i][0]}) << i;
        EXPECT_EQ(header(got[i].data, "To"), reached[i][0]) << got[i].data.constData();
        EXPECT_EQ(header(got[i].data, "Subject"), "Thank you " + reached[i][1]) << got[i].data.constData();
        EXPECT_TRUE(got[i].data.contains("\r\n\r\nDear " + reached[i][1] + " of " + reached[i][2] + ",\r\nthank you.\r\n"))
            << got[i].data.constData();
    }
    EXPECT_EQ(run.mailsSent(), 3);
    EXPECT_EQ(data.readEvent(QStringLiteral("00000000.evt")).value(EventKey::EMailList), QByteArray("1,2,3,5,"));
}

} // namespace
