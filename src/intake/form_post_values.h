#pragma once

#include <QByteArray>
#include <QByteArrayView>

// How a form post's raw values are cut out of a mail text and cleaned. Positions count from 0.

namespace ostrivane::intake {

/// Decode %XX escapes byte by byte; a bad or missing hex digit reads as 0; "%25" stays "%".
QByteArray DecodePercentEscapes(QByteArray value);
/// The value of a browser "name=value&..." pair whose "=" stands at equalsAt.
QByteArray MailtoValue(QByteArrayView text, qsizetype equalsAt);
/// The value of a line pattern found at matchAt (its line feed or "(") for a name of nameLength bytes.
QByteArray LineValue(QByteArrayView text, qsizetype matchAt, qsizetype nameLength, QByteArrayView separator);
/// The text with every line feed that has no carriage return before it given one.
QByteArray MailTextWithCrLf(QByteArrayView text);

} // namespace ostrivane::intake
