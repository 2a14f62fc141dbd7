#pragma once

#include <QByteArray>
#include <QString>

// Error numbers of the mail component. Transfer failures keep libcurl's own numbers (1-99),
// which libcurl never renumbers; the numbers from 1000 up are the component's own.

namespace ostrivane {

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
};

/// A readable text for an error number (libcurl's for its own numbers).
[[nodiscard]] QString MailErrorText(int number);

/// The text with every occurrence of the secret replaced by "***": error texts never carry a
/// password, whatever a server or library echoes back.
[[nodiscard]] QString WithoutSecret(QString text, const QByteArray &secret);

} // namespace ostrivane
