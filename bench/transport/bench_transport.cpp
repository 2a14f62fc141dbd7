// Helpers for the transport benchmark (see run.sh):
//   bench_transport prepare-send DIR COUNT SMTP_PORT   a data folder with the database "Orders"
//       of COUNT records and an active send-now event for everyone (Multiple-Recipient)
//   bench_transport prepare-receive DIR POP3_PORT      a data folder whose check reads that port
//   bench_transport prepare-autoreply DIR N POP3_PORT SMTP_PORT   N records, and an auto-reply
//       to everyone on them whose sent-to list already holds all N
//   bench_transport mail I                              the I-th mail as the peers send it
//   bench_transport curl-loop SMTP_PORT COUNT          the floor: COUNT pre-built mails sent by
//       a bare libcurl loop over one connection; prints the seconds it took

#include "events/event_file.h"
#include "foundation/settings.h"
#include "foundation/text_helpers.h"
#include "store/definition_file.h"
#include "store/record_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <curl/curl.h>

#include <cstdio>
#include <cstring>

using namespace ostrivane::foundation;
using namespace ostrivane::store;
using namespace ostrivane::events;

namespace {

QByteArray peerMail(int i)
{
    const QByteArray n = QByteArray::number(i);
    // The headers, their order and their lengths as the program writes them.
    return "From: Shop <shop@example.com>\r\nTo: p" + n + "@example.org\r\nSubject: Thank you Person" + n
         + "\r\nX-Mailer: Brumel Ostrivane Mailer\r\nX-Priority: 3\r\nMIME-Version: 1.0\r\n"
           "Date: Wed, 16 Dec 2026 10:00:00 +0000\r\nMessage-Id: <2026121610000_BrumelOSTVN.4242.1bench1." + n
         + "@example.com>\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
           "Dear Person" + n + ",\r\nthank you for your order from Town" + n + ".\r\n";
}

Settings baseSettings(const QString &dir)
{
    QDir().mkpath(dir);
    Settings settings;
    SetDefaultSettings(settings, dir);
    CreateDataFolders(settings);
    settings.SenderName = "Shop";
    settings.SenderAddress = "shop@example.com";
    settings.SmtpHost = "127.0.0.1";
    settings.Pop3Host = "127.0.0.1";
    settings.Pop3Account = "test";
    settings.Pop3Password = "secret";
    return settings;
}

int prepareSend(const QString &dir, int count, quint16 port)
{
    Settings settings = baseSettings(dir);
    settings.SmtpPort = port;
    if (!SaveSettings(settings, dir).ok())
        return 1;
    const Result<QString> definition =
        SaveStructure(settings.databasesFolder(), "Orders", {{"Name", 0}, {"Email", 1}, {"City", 0}});
    if (!definition.ok())
        return 1;
    AppendCache cache;
    for (int i = 1; i <= count; ++i) {
        const QByteArray n = QByteArray::number(i);
        if (!AppendRecord(RecordFilePath(definition.value()), 3, {"Person" + n, "p" + n + "@example.org", "Town" + n}, cache).ok())
            return 1;
    }
    const std::array<QByteArray, EventValueCount> values = {
        AllDatabaseRecipients, "", "Thank you %Name%", "", "Dear %Name%,\r\nthank you for your order from %City%.\r\n",
        definition.value().toUtf8(), "Base64", "3", MultipleRecipientMode, "", CheckOnDemand, StatusActive, ""};
    QFile event(JoinPath(settings.eventsFolder(), QStringLiteral("00000000.evt")));
    if (!event.open(QIODevice::WriteOnly))
        return 1;
    event.write(EventFileText(SendNowKind + "\r\n", values));
    return 0;
}

// A data folder whose check reads POP3_PORT and whose auto-reply (everyone on Orders, sent at
// once and then to every new record) has already reached all of its RECORDS records.
int prepareAutoReply(const QString &dir, int count, quint16 pop3Port, quint16 smtpPort)
{
    Settings settings = baseSettings(dir);
    settings.Pop3Port = pop3Port;
    settings.SmtpPort = smtpPort;
    if (!SaveSettings(settings, dir).ok())
        return 1;
    const Result<QString> definition =
        SaveStructure(settings.databasesFolder(), "Orders", {{"Name", 0}, {"Email", 1}, {"City", 0}});
    if (!definition.ok())
        return 1;
    AppendCache cache;
    cache.setMode(AppendCache::Mode::Buffered);
    QByteArray sent;
    sent.reserve(qsizetype(count) * 8);
    for (int i = 1; i <= count; ++i) {
        const QByteArray n = QByteArray::number(i);
        if (!AppendRecord(RecordFilePath(definition.value()), 3, {"Person" + n, "p" + n + "@example.org", "Town" + n}, cache).ok())
            return 1;
        sent += n + ',';
    }
    if (!cache.flush().ok())
        return 1;
    const std::array<QByteArray, EventValueCount> values = {
        AllDatabaseRecipients, "", "Thank you %Name%", "", "Dear %Name%,\r\nthank you for your order from %City%.\r\n",
        definition.value().toUtf8(), "Base64", "3", MultipleRecipientMode, sent, CheckOnDemand, StatusActive, ""};
    QFile event(JoinPath(settings.eventsFolder(), QStringLiteral("00000000.evt")));
    if (!event.open(QIODevice::WriteOnly))
        return 1;
    event.write(EventFileText(SendNowKind + "\r\n", values));
    return 0;
}

int prepareReceive(const QString &dir, quint16 port)
{
    Settings settings = baseSettings(dir);
    settings.Pop3Port = port;
    return SaveSettings(settings, dir).ok() ? 0 : 1;
}

struct Upload
{
    const QByteArray *bytes;
    qsizetype offset;
};

size_t readUpload(char *out, size_t size, size_t count, void *data)
{
    auto *u = static_cast<Upload *>(data);
    const qsizetype n = std::min<qsizetype>(qsizetype(size * count), u->bytes->size() - u->offset);
    memcpy(out, u->bytes->constData() + u->offset, size_t(n));
    u->offset += n;
    return size_t(n);
}

int curlLoop(quint16 port, int count)
{
    QList<QByteArray> mails;
    for (int i = 1; i <= count; ++i)
        mails << peerMail(i);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL *c = curl_easy_init();
    // As the program does: without it libcurl guards every transfer with signal calls.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    const QByteArray url = "smtp://127.0.0.1:" + QByteArray::number(port) + "/bench";
    QElapsedTimer timer;
    timer.start();
    for (int i = 1; i <= count; ++i) {
        const QByteArray rcpt = "p" + QByteArray::number(i) + "@example.org";
        curl_slist *list = curl_slist_append(nullptr, rcpt.constData());
        Upload upload{&mails[i - 1], 0};
        curl_easy_setopt(c, CURLOPT_URL, url.constData());
        curl_easy_setopt(c, CURLOPT_MAIL_FROM, "shop@example.com");
        curl_easy_setopt(c, CURLOPT_MAIL_RCPT, list);
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(c, CURLOPT_READFUNCTION, &readUpload);
        curl_easy_setopt(c, CURLOPT_READDATA, &upload);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(mails[i - 1].size()));
        const CURLcode code = curl_easy_perform(c);
        curl_slist_free_all(list);
        if (code != CURLE_OK) {
            fprintf(stderr, "curl: %s\n", curl_easy_strerror(code));
            return 1;
        }
    }
    curl_easy_cleanup(c);
    printf("%.3f\n", double(timer.nsecsElapsed()) / 1e9);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == QLatin1String("prepare-send"))
        return prepareSend(args[2], args[3].toInt(), quint16(args[4].toUInt()));
    if (args.size() == 6 && args[1] == QLatin1String("prepare-autoreply"))
        return prepareAutoReply(args[2], args[3].toInt(), quint16(args[4].toUInt()), quint16(args[5].toUInt()));
    if (args.size() == 4 && args[1] == QLatin1String("prepare-receive"))
        return prepareReceive(args[2], quint16(args[3].toUInt()));
    if (args.size() == 3 && args[1] == QLatin1String("mail")) {
        const QByteArray mail = peerMail(args[2].toInt());
        fwrite(mail.constData(), 1, size_t(mail.size()), stdout);
        return 0;
    }
    if (args.size() == 4 && args[1] == QLatin1String("curl-loop"))
        return curlLoop(quint16(args[2].toUInt()), args[3].toInt());
    fprintf(stderr, "usage: see the comment at the top of bench_transport.cpp\n");
    return 2;
}
