#pragma once

// A mail component that plays a script instead of talking to a server: a mailbox for POP3,
// failures to inject, and a record of every call and every mail "sent".

#include "transport/mail_component.h"
#include "transport/message_assembly.h"

#include <QDateTime>
#include <QFile>
#include <QMetaObject>
#include <QStringList>

#include <algorithm>
#include <functional>

namespace ostrivane::testing {

class ScriptedMailComponent : public MailComponent
{
public:
    QList<QByteArray> mailbox;     // POP3 messages, number = index + 1
    QList<QByteArray> uids;        // their UIDLs; empty: a server without UIDL
    int connectError = 0;          // returned by every MailConnect when not 0
    QString connectErrorText = QStringLiteral("Couldn't connect to server");
    int failConnectsLeft = 0;      // or by this many MailConnect calls first
    int failSendNumber = 0;        // the n-th MailSend (from 1) fails...
    int sendError = 0;             // ...with this number
    QStringList calls;             // "connect", "retrieve 2", "delete 2", "disconnect", "abort", "send"
    QList<int> deleted;
    QList<MailMessage> sent;       // messages as handed to MailSend
    QList<AssembledMail> assembled;
    std::function<void()> onSend;  // runs inside MailSend (e.g. to press Stop)
    std::function<void()> onConnect; // runs inside MailConnect, as events do while it waits

    int messageCount() const override { return m_connected ? int(mailbox.size()) : 0; }

    int MailConnect() override
    {
        calls << QStringLiteral("connect");
        if (onConnect)
            onConnect();
        if (failConnectsLeft > 0) {
            --failConnectsLeft;
            setLastError(connectError ? connectError : 7, QStringLiteral("Couldn't connect to server"));
            return connectError ? connectError : 7;
        }
        if (connectError != 0) {
            setLastError(connectError, connectErrorText);
            return connectError;
        }
        m_connected = true;
        m_messageUids = uids;
        if (isPop3)
            later();
        return 0;
    }
    void MailDisconnect() override
    {
        calls << QStringLiteral("disconnect");
        m_connected = false;
        later();
    }
    void MailAbort() override
    {
        calls << QStringLiteral("abort");
        m_aborted = true;
    }
    void MailRetrieve() override
    {
        calls << QStringLiteral("retrieve %1").arg(m_messageIdentifier);
        later();
    }
    int MailSaveToFile() override
    {
        QFile file(m_messageFile);
        if (!file.open(QIODevice::WriteOnly))
            return 1006;
        file.write(mailbox.value(m_messageIdentifier - 1));
        return 0;
    }
    void MailDelete() override
    {
        calls << QStringLiteral("delete %1").arg(m_messageIdentifier);
        deleted << m_messageIdentifier;
        later();
    }
    /// The deletions take effect, as at a QUIT the server saw.
    void commitDeletions()
    {
        std::sort(deleted.begin(), deleted.end(), std::greater<int>());
        for (int n : std::as_const(deleted)) {
            mailbox.removeAt(n - 1);
            if (n - 1 < uids.size())
                uids.removeAt(n - 1);
        }
        deleted.clear();
    }
    /// A fresh connection for the next check.
    void reset()
    {
        calls.clear();
        deleted.clear();
        m_connected = false;
        m_aborted = false;
        m_messageIdentifier = 0;
    }
    int MailSend() override
    {
        calls << QStringLiteral("send");
        sent << m_message;
        assembled << AssembleMail(m_message, QDateTime(QDate(2024, 3, 9), QTime(14, 5, 7)));
        m_leftOut = assembled.last().leftOut;
        if (onSend)
            onSend();
        if (failSendNumber == sent.size()) {
            setLastError(sendError, QStringLiteral("Failed sending data to the peer"));
            return sendError;
        }
        if (assembled.last().data.isEmpty()) {
            setLastError(assembled.last().error, assembled.last().errorText);
            return assembled.last().error;
        }
        return 0;
    }

    bool isPop3 = true;

private:
    // Notifications come later, queued, as a real component's do; none after an abort.
    void later()
    {
        QMetaObject::invokeMethod(this, [this] {
            if (!m_aborted)
                Q_EMIT MailDone();
        }, Qt::QueuedConnection);
    }
    bool m_connected = false;
    bool m_aborted = false;
};

} // namespace ostrivane::testing
