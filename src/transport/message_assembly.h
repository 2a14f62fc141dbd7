#pragma once

#include "events/merge.h"
#include "transport/mail_component.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// Turns the component's message fields into the MIME message and the SMTP envelope. Values that
// came from mail never add a header or a recipient: an address must be exactly one mailbox.

namespace ostrivane::transport {


/// The addresses of a list separated by commas or semicolons, each optionally between angle
/// brackets ("<a@b.c>,<d@e.f>" or "a@b.c; d@e.f"); nothing when any piece is not a safe address.
[[nodiscard]] std::optional<QList<QByteArray>> SafeAddressList(const QByteArray &text);

/// A header line "Name: value" fit to be written: a printable name without colon or space and a
/// value without CR, LF or NUL.
[[nodiscard]] bool IsSafeHeaderLine(const QByteArray &line);

struct AssembledMail
{
    QByteArray data;            // the message, CR LF line ends
    QByteArray envelopeFrom;    // MAIL FROM
    QList<QByteArray> recipients; // RCPT TO: To, CC and BCC addresses
    int error = 0;              // why the mail cannot be sent (data empty)
    QString errorText;
    QStringList leftOut;        // what was left out of a sendable mail (a bad CC, a bad Reply-To)
};

/// Compose the message. No attachments: a single text/plain part whose body is the text. The
/// BCC addresses go only to the envelope. A bad CC or Reply-To is left out and named in leftOut;
/// a bad sender or recipient leaves the mail unsendable (data empty, error set).
[[nodiscard]] AssembledMail AssembleMail(const MailMessage &message, const QDateTime &date);
/// The same mail written by GMime from a tree of its own, never from the mail before: what
/// AssembleMail's quicker ways must give byte for byte.
[[nodiscard]] AssembledMail AssembleMailAfresh(const MailMessage &message, const QDateTime &date);

/// The marker ending every message identifier.
inline const QByteArray MessageIdentifierMarker = QByteArrayLiteral("_BrumelOSTVN");
/// Year, month and day (yyyyMMdd), the whole seconds since midnight in five digits, then the
/// marker. Padded, so two dates never give the same digits.
[[nodiscard]] QByteArray MessageIdentifier(const QDateTime &at);

} // namespace ostrivane::transport
