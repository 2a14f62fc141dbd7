/*
 * Holds the shared SMTP attachment step and the recording of errors. Every text and fact kept here
 * has the server password masked first, so later readers never see it.
 */
#include "transport/mail_component.h"

#include "transport/attachment_encoding.h"
#include "transport/mail_error.h"

namespace ostrivane::transport {

using namespace foundation;

int MailComponent::MailEncodeAttachment()
{
    const Result<QByteArray> block = EncodeAttachmentFile(m_attachmentFile, m_attachmentEncoding);
    // On failure the message text is emptied, so no block from an earlier attachment can go out.
    // The same code is both recorded and returned.
    if (!block) {
        setLastError(block.status().code(), block.message());
        m_message.text.clear();
        return block.status().code();
    }
    m_message.text = block.value();
    return MailOk;
}

void MailComponent::setLastError(int number, const QString &text)
{
    setLastError(number, text, MailFailureOf(number));
}

void MailComponent::setLastError(int number, const QString &text, MailFailure failure)
{
    m_lastFailure = failure;
    m_lastErrorText = WithoutSecret(text.isEmpty() ? MailErrorText(number) : text, m_server.password);
    // The facts are reset before they are filled, so an answer or errno from an earlier failure
    // never lingers. setLastFailureFacts may then replace them whole.
    m_lastFacts = MailFailureFacts();
    m_lastFacts.code = number;
    m_lastFacts.host = m_server.host;
    m_lastFacts.port = m_server.port;
    m_lastFacts.libraryDetail = m_lastErrorText;
}

void MailComponent::setLastFailureFacts(MailFailureFacts facts)
{
    for (QString *text : {&facts.libraryDetail, &facts.serverAnswer, &facts.foreignLine})
        *text = WithoutSecret(*text, m_server.password);
    m_lastFacts = std::move(facts);
}

} // namespace ostrivane::transport
