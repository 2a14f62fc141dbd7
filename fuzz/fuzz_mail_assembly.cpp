// Feeds arbitrary values to the merge, the address rules and the mail assembly: the reused and
// the full assembly agree byte for byte; no value adds a header line or a recipient.

#include "fuzz_support.h"

#include "events/address_list.h"
#include "events/merge.h"
#include "transport/message_assembly.h"

#include <QDateTime>

#include <set>

using namespace ostrivane::events;
using namespace ostrivane::transport;
using namespace ostrivane::fuzz;

namespace {

QByteArray WithoutMessageId(QByteArray data)
{
    const qsizetype at = data.indexOf("Message-Id: ");
    if (at >= 0)
        data.remove(at, data.indexOf("\r\n", at) + 2 - at);
    return data;
}

// Every header line of the mail is one the assembly writes, once; values go on folded lines only.
void CheckHeaderLines(const AssembledMail &mail)
{
    static const std::set<QByteArray> written = {"from", "to", "cc", "reply-to", "subject", "date", "message-id",
                                                 "mime-version", "content-type", "content-transfer-encoding",
                                                 "x-mailer", "x-priority"};
    const qsizetype end = mail.data.indexOf("\r\n\r\n");
    FUZZ_CHECK(end >= 0);
    const QByteArray header = mail.data.left(end);
    // Lines end in CR LF only: no bare CR or LF a reader could take for a line end.
    FUZZ_CHECK(header.count('\r') == header.count("\r\n") && header.count('\n') == header.count("\r\n"));
    std::set<QByteArray> seen;
    for (QByteArray line : header.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith(' ') || line.startsWith('\t'))
            continue;
        const QByteArray name = line.left(line.indexOf(':')).toLower();
        FUZZ_CHECK(line.contains(':') && written.count(name) == 1);
        FUZZ_CHECK(seen.insert(name).second);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Parts: the subject and the text as templates, a record's name and address values, To, CC,
    // BCC and Reply-To as typed, the sender's name.
    const Parts parts(data, size);
    const QList<QByteArray> fieldNames = {"Name", "Email"};
    const QList<QByteArray> values = {parts.at(2), parts.at(3)};

    MailMessage message;
    message.fromName = parts.at(8);
    message.fromAddress = "shop@example.com";
    message.subject = MergeRecord(parts.at(0), fieldNames, values);
    message.text = MergeRecord(parts.at(1), fieldNames, values);
    message.to = RecipientAddress(parts.at(4).isEmpty() ? parts.at(3) : parts.at(4));
    if (!message.to.isEmpty())
        FUZZ_CHECK(IsValidAddress(message.to));
    message.cc = parts.at(5);
    message.bcc = BccSeries(parts.at(6), 1 + parts.byte(6) % 4);
    message.replyTo = parts.at(7);
    message.headerLines = {"X-Mailer: Brumel Ostrivane Mailer", "X-Priority: 3"};
    (void)SplitAddressList(parts.at(6));
    (void)BareAddress(parts.at(5));

    const QDateTime date(QDate(2026, 12, 17), QTime(9, 30, 5), Qt::OffsetFromUTC, 3600);
    MailMessage first = message;
    first.to = message.to.isEmpty() ? QByteArray() : QByteArrayLiteral("first@example.org");
    first.text = "The first mail of the run\r\n";
    (void)AssembleMail(first, date);
    const AssembledMail reused = AssembleMail(message, date);
    const AssembledMail afresh = AssembleMailAfresh(message, date);
    FUZZ_CHECK(WithoutMessageId(reused.data) == WithoutMessageId(afresh.data));
    FUZZ_CHECK(reused.recipients == afresh.recipients);
    FUZZ_CHECK(reused.error == afresh.error);
    FUZZ_CHECK(reused.leftOut == afresh.leftOut);
    if (afresh.data.isEmpty())
        return 0;

    CheckHeaderLines(afresh);
    // The recipients: the To address, the usable CC addresses and the BCC list's, nothing else.
    QList<QByteArray> allowed;
    if (!message.to.isEmpty())
        allowed.append(message.to);
    allowed += SplitCc(message.cc).usable;
    if (const std::optional<QList<QByteArray>> bcc = SafeAddressList(message.bcc))
        allowed += *bcc;
    for (const QByteArray &recipient : afresh.recipients) {
        FUZZ_CHECK(IsSafeAddress(recipient));
        FUZZ_CHECK(allowed.contains(recipient));
    }
    return 0;
}
