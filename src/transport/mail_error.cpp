#include "transport/mail_error.h"

#include <curl/curl.h>

namespace ostrivane {

QString MailErrorText(int number)
{
    switch (number) {
    case MailOk:
        return QStringLiteral("No error");
    case MailNotConnected:
        return QStringLiteral("Not connected to the mail server");
    case MailBadAddress:
        return QStringLiteral("An address is not a single valid mailbox");
    case MailNoRecipient:
        return QStringLiteral("The mail has no recipient");
    case MailAttachmentUnreadable:
        return QStringLiteral("An attachment file cannot be read");
    case MailUnknownEncoding:
        return QStringLiteral("Unknown attachment encoding");
    case MailFileWriteFailed:
        return QStringLiteral("The message file cannot be written");
    case MailNoMessage:
        return QStringLiteral("No such message");
    case MailAssemblyFailed:
        return QStringLiteral("The message could not be composed");
    case MailAborted:
        return QStringLiteral("Stopped");
    default:
        break;
    }
    if (number > 0 && number < CURL_LAST)
        return QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(number)));
    return QStringLiteral("Unknown mail error %1").arg(number);
}

QString WithoutSecret(QString text, const QByteArray &secret)
{
    if (!secret.isEmpty())
        text.replace(QString::fromUtf8(secret), QStringLiteral("***"));
    return text;
}

} // namespace ostrivane
