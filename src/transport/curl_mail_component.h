#pragma once

#include "transport/mail_component.h"

#include <QDateTime>
#include <QThread>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

// The mail component over libcurl. One easy handle serves a whole check or send run, so curl
// keeps one connection and one login; every transfer runs on the component's own thread and
// the notifications arrive, queued, on the thread that owns the component.

namespace ostrivane::foundation {
class Clock;
} // namespace ostrivane::foundation

namespace ostrivane::transport {

class CurlSession;
struct AssembledMail;

class CurlMailComponent : public MailComponent
{
    Q_OBJECT
public:
    enum class Protocol { Pop3, Smtp };
    /// The clock dates outgoing mail.
    CurlMailComponent(Protocol protocol, const foundation::Clock &clock, QObject *parent = nullptr);
    ~CurlMailComponent() override;

    int messageCount() const override { return m_messageCount; }
    void MailConnect() override;
    void MailDisconnect() override;
    void MailAbort() override;
    void MailRetrieve() override;
    int MailSaveToFile() override;
    const QByteArray *fetchedMessage() const override { return &m_fetched; }
    void MailDelete() override;
    void MailSend() override;
    bool preparesAhead() const override { return m_protocol == Protocol::Smtp && m_threading == Threading::Worker; }
    void MailPrepare(const MailMessage &message) override;

    /// Where the network work runs: on the worker thread, the owner's events going on meanwhile
    /// (a window), or on the owner's thread itself (a command line, where nothing else waits and
    /// the hand-over between threads would cost more than a mail's round trips). Either way the
    /// notification comes queued, after the call has returned.
    enum class Threading { Worker, Inline };
    void setThreading(Threading threading) { m_threading = threading; }

    /// The last message handed to MailSend as it went out (for send-test and tests).
    const QByteArray &lastSentData() const { return m_lastSentData; }

private:
    struct Outcome
    {
        int error = 0;
        QString text;
        QByteArray data;
        QList<RefusedRecipient> refused;
        QByteArray extra; // a second listing (UIDL)
        MailFailure failure = MailFailure::Other;
        MailFailureFacts facts; // of a failed transfer
    };
    using Job = std::function<Outcome(CurlSession &)>;

    /// Run a job on the worker; done is called on the owner's thread with its outcome.
    void runThen(Job job, std::function<void(const Outcome &)> done);
    void reportAsync(const Outcome &outcome);
    /// Inline: hand the held answers to their callers, including those their calls add.
    void deliverInlineAnswers();
    /// POP3: the count, sizes and ids from the connect's LIST and UIDL.
    void takeListing(const Outcome &outcome);
    static Outcome retrieveJob(CurlSession &session, int number, const std::function<bool(qint64, qint64)> &progress);
    /// Fetch message n on the worker while the owner processes the one before (POP3).
    void startPrefetch(int number);
    /// The number the owner will retrieve after this one (0 for none).
    int nextInPlan(int number) const;
    void clearPrefetch();

    Protocol m_protocol;
    Threading m_threading = Threading::Worker;
    const foundation::Clock &m_clock;
    QThread m_thread;
    QObject *m_worker = nullptr; // lives on m_thread
    std::unique_ptr<CurlSession> m_session; // used on m_thread only
    std::shared_ptr<std::atomic<bool>> m_abort;
    std::atomic<quint64> m_generation{0}; // bumped by MailAbort: outcomes of older jobs are dropped
    int m_messageCount = 0;
    QList<qint64> m_sizes; // from LIST, index = message number - 1
    QByteArray m_fetched;
    // Read-ahead: the next message is fetched while the current one is processed, so the
    // owner's work and the server's round trip overlap. Owner thread only.
    int m_prefetching = 0;   // the number being read ahead, 0 for none
    int m_waitingFor = 0;    // a MailRetrieve waiting for that read-ahead
    int m_prefetchedNumber = 0;
    QByteArray m_prefetched;
    QByteArray m_lastSentData;
    // The mail MailPrepare made ready, and the message it was made from (owner thread only).
    MailMessage m_preparedMessage;
    std::shared_ptr<AssembledMail> m_preparedMail;
    struct InlineAnswer
    {
        std::function<void(const Outcome &)> done;
        Outcome outcome;
    };
    std::deque<InlineAnswer> m_inlineAnswers; // inline answers not yet handed on, oldest first
    bool m_deliveringInline = false;
};

} // namespace ostrivane::transport
