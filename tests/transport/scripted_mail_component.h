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

class ScriptedMailComponent : public transport::MailComponent
{
public:
    QList<QByteArray> mailbox;     // POP3 messages, number = index + 1
    QList<QByteArray> uids;        // their UIDLs; empty: a server without UIDL
    int connectError = 0;          // reported for every MailConnect when not 0
    QString connectErrorText = QStringLiteral("Couldn't connect to server");
    int failConnectsLeft = 0;      // or for this many MailConnect calls first
    int failSendNumber = 0;        // the n-th MailSend (from 1) fails...
    int sendError = 0;             // ...with this number
    int failSavesLeft = 0;         // this many MailSaveToFile calls fail first (a full disk)
    QStringList calls;             // "connect", "retrieve 2", "delete 2", "disconnect", "abort", "send"
    QList<int> deleted;
    QList<transport::MailMessage> sent;       // messages as handed to MailSend
    QList<transport::AssembledMail> assembled;
    std::function<void()> onSend;  // runs inside MailSend (e.g. to press Stop)
    std::function<void()> onConnect; // runs inside MailConnect (a Stop pressed while it is under way)
    std::function<void()> onDelete;  // runs inside MailDelete
    std::function<void()> onDisconnect; // runs inside MailDisconnect, as the goodbye goes out

    int messageCount() const override { return m_connected ? int(mailbox.size()) : 0; }

    void MailConnect() override
    {
        calls << QStringLiteral("connect");
        if (onConnect)
            onConnect();
        if (failConnectsLeft > 0) {
            --failConnectsLeft;
            failLater(connectError ? connectError : 7, QStringLiteral("Couldn't connect to server"));
            return;
        }
        if (connectError != 0) {
            failLater(connectError, connectErrorText);
            return;
        }
        m_connected = true;
        m_messageUids = uids;
        later();
    }
    void MailDisconnect() override
    {
        calls << QStringLiteral("disconnect");
        if (onDisconnect)
            onDisconnect();
        if (undoDeletionsAtDisconnect()) { // RSET before QUIT: the server keeps every message
            calls << QStringLiteral("reset");
            deleted.clear();
        }
        m_connected = false;
        later();
    }
    void MailAbort() override
    {
        calls << QStringLiteral("abort");
        ++m_generation;
    }
    void MailRetrieve() override
    {
        calls << QStringLiteral("retrieve %1").arg(m_messageIdentifier);
        later();
    }
    int MailSaveToFile() override
    {
        if (failSavesLeft > 0) {
            --failSavesLeft;
            setLastError(transport::MailFileWriteFailed, QStringLiteral("No space left on device: ") + m_messageFile);
            return transport::MailFileWriteFailed;
        }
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
        if (onDelete)
            onDelete();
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
        m_messageIdentifier = 0;
    }
    void MailSend() override
    {
        calls << QStringLiteral("send");
        sent << m_message;
        assembled << transport::AssembleMail(m_message, QDateTime(QDate(2024, 3, 9), QTime(14, 5, 7)));
        m_leftOut = assembled.last().leftOut;
        if (onSend)
            onSend();
        if (failSendNumber == sent.size()) {
            failLater(sendError, QStringLiteral("Failed sending data to the peer"));
            return;
        }
        if (assembled.last().data.isEmpty()) {
            failLater(assembled.last().error, assembled.last().errorText);
            return;
        }
        later();
    }

    bool isPop3 = true;

private:
    // Notifications come later, queued, as a real component's do; none for what was aborted.
    void later()
    {
        QMetaObject::invokeMethod(this, [this, generation = m_generation] {
            if (generation == m_generation)
                Q_EMIT MailDone();
        }, Qt::QueuedConnection);
    }
    void failLater(int number, const QString &text)
    {
        QMetaObject::invokeMethod(this, [this, number, text, generation = m_generation] {
            if (generation != m_generation)
                return;
            setLastError(number, text);
            Q_EMIT MailError(number, lastErrorText());
        }, Qt::QueuedConnection);
    }
    bool m_connected = false;
    int m_generation = 0;
};

} // namespace ostrivane::testing
