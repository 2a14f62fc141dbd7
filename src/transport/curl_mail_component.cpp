#include "transport/curl_mail_component.h"

#include "foundation/clock.h"
#include "foundation/text_helpers.h"
#include "transport/mail_error.h"
#include "transport/message_assembly.h"
#include "transport/send_run.h"

#include <QElapsedTimer>
#include <QFile>

#include <curl/curl.h>

#include <cctype>
#include <mutex>

namespace ostrivane::transport {

using namespace foundation;
using namespace events;

namespace {

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A sent mail's figures on the way: only from this size on, at most one per interval.
constexpr qsizetype ProgressOnTheWayBytes = 64 * 1024;
constexpr qint64 ProgressIntervalMs = 40;

size_t appendToBuffer(char *data, size_t size, size_t count, void *target)
{
    static_cast<QByteArray *>(target)->append(data, qsizetype(size * count));
    return size * count;
}

size_t discard(char *, size_t size, size_t count, void *)
{
    return size * count;
}

struct UploadSource
{
    const QByteArray *bytes = nullptr;
    qsizetype offset = 0;
};

size_t readFromBuffer(char *out, size_t size, size_t count, void *source)
{
    auto *upload = static_cast<UploadSource *>(source);
    const qsizetype n = std::min<qsizetype>(qsizetype(size * count), upload->bytes->size() - upload->offset);
    if (n > 0) {
        memcpy(out, upload->bytes->constData() + upload->offset, size_t(n));
        upload->offset += n;
    }
    return size_t(std::max<qsizetype>(n, 0));
}

// The EHLO name: the one set, else the machine's, looked up once per server and program.
QByteArray ClientNameOf(const MailServer &server)
{
    return server.clientName.isEmpty() ? RememberedSmtpClientName(server.host, server.port) : server.clientName;
}

} // namespace

// One easy handle and what a transfer on it needs. Used on the component's thread only.
class CurlSession
{
public:
    using Progress = std::function<bool(qint64 done, qint64 total)>; // false: abort

    ~CurlSession() { close(); }

    void configure(const MailServer &server, CurlMailComponent::Protocol protocol)
    {
        m_server = server;
        m_protocol = protocol;
    }

    bool isOpen() const { return m_curl != nullptr; }

    /// Start a transfer on the reused handle: address, login, security, time-outs.
    CURL *begin(const QByteArray &path, Progress progress)
    {
        initCurlOnce();
        if (!m_curl)
            m_curl = curl_easy_init();
        CURL *c = m_curl;
        m_progress = std::move(progress);
        m_errorBuffer[0] = 0;
        m_security = ResolvedSecurity(m_server.security, m_server.host);
        const bool implicit = m_security == ConnectionSettings::Security::ImplicitTls;
        const bool pop3 = m_protocol == CurlMailComponent::Protocol::Pop3;
        const QByteArray scheme = pop3 ? (implicit ? "pop3s" : "pop3") : (implicit ? "smtps" : "smtp");
        QByteArray host = m_server.host;
        if (host.contains(':') && !host.startsWith('['))
            host = '[' + host + ']';
        m_url = scheme + "://" + host + ':' + QByteArray::number(m_server.port) + '/' + path;
        curl_easy_setopt(c, CURLOPT_URL, m_url.constData());
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, m_errorBuffer);
        const long timeout = m_server.timeoutSeconds > 0 ? m_server.timeoutSeconds : 60;
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, timeout);
        curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, timeout);
        curl_easy_setopt(c, CURLOPT_USE_SSL,
                         m_security == ConnectionSettings::Security::StartTls ? long(CURLUSESSL_ALL)
                                                                                      : long(CURLUSESSL_NONE));
        curl_easy_setopt(c, CURLOPT_CAINFO, m_server.caFile.isEmpty() ? nullptr : m_server.caFile.constData());
        curl_easy_setopt(c, CURLOPT_USERNAME, m_server.account.isEmpty() ? nullptr : m_server.account.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, m_server.account.isEmpty() ? nullptr : m_server.password.constData());
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &CurlSession::onProgress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
        curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(c, CURLOPT_MAIL_RCPT, nullptr);
        curl_easy_setopt(c, CURLOPT_MAIL_FROM, nullptr);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &discard);
        // The server's replies are read from the protocol trace: curl's own error texts drop the
        // words ("RCPT failed: 550"), and a user needs them to mend an address or a setting.
        curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &CurlSession::onTrace);
        curl_easy_setopt(c, CURLOPT_DEBUGDATA, this);
        curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(c, CURLOPT_MAIL_RCPT_ALLLOWFAILS, 0L);
        return c;
    }

    /// Perform and turn the result into an error number and a text without the password. When
    /// the server refused something, the text is its own answer (code and words).
    int perform(QString &text, MailFailure *failure = nullptr, MailFailureFacts *factsOut = nullptr)
    {
        m_serverRefusal.clear();
        m_refusedCommand.clear();
        m_refused.clear();
        m_lastCommand.clear();
        m_foreignLine.clear();
        m_spoke = false;
        const CURLcode code = curl_easy_perform(m_curl);
        if (code == CURLE_OK)
            return MailOk;
        if (code == CURLE_ABORTED_BY_CALLBACK && m_foreignLine.isEmpty()) {
            text = MailErrorText(MailAborted);
            return MailAborted;
        }
        MailFailureFacts facts;
        facts.code = code == CURLE_ABORTED_BY_CALLBACK ? int(CURLE_WEIRD_SERVER_REPLY) : int(code);
        facts.protocol = m_protocol == CurlMailComponent::Protocol::Pop3 ? MailProtocol::Pop3 : MailProtocol::Smtp;
        facts.host = m_server.host;
        facts.port = m_server.port;
        facts.timeoutSeconds = m_server.timeoutSeconds > 0 ? m_server.timeoutSeconds : 60;
        facts.securityName = SecurityName(m_security);
        facts.securityByDefault = m_server.security == ConnectionSettings::Security::Auto;
        facts.libraryDetail = QString::fromUtf8(m_errorBuffer);
        facts.serverAnswer = !m_serverRefusal.isEmpty() ? m_serverRefusal
                           : !m_refused.isEmpty() ? m_refused.last().reply : QString();
        facts.answeredCommand = m_serverRefusal.isEmpty() ? QByteArray() : m_refusedCommand;
        facts.foreignLine = m_foreignLine;
        long osErrno = 0;
        curl_easy_getinfo(m_curl, CURLINFO_OS_ERRNO, &osErrno);
        facts.osErrno = int(osErrno);
        curl_off_t connectTime = 0;
        curl_easy_getinfo(m_curl, CURLINFO_CONNECT_TIME_T, &connectTime);
        facts.connected = m_spoke || connectTime > 0;
        const DescribedFailure described = DescribeMailFailure(facts);
        text = WithoutSecret(described.text, m_server.password);
        if (failure)
            *failure = described.failure;
        if (factsOut)
            *factsOut = facts;
        return facts.code;
    }

    /// Recipients the server refused in the last transfer, with its answers.
    const QList<RefusedRecipient> &refusedRecipients() const { return m_refused; }

    /// Close the connection (QUIT, which also makes POP3 deletions take effect).
    void close()
    {
        if (!m_curl)
            return;
        curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 1L);
        curl_easy_cleanup(m_curl);
        m_curl = nullptr;
    }

private:
    static int onTrace(CURL *, curl_infotype type, char *data, size_t size, void *self)
    {
        if (type != CURLINFO_HEADER_OUT && type != CURLINFO_HEADER_IN)
            return 0; // the mail itself and curl's own notes are not looked at
        auto *session = static_cast<CurlSession *>(self);
        const QByteArray text(data, qsizetype(size));
        if (type == CURLINFO_HEADER_OUT) {
            // Only the command word and an RCPT address are kept: AUTH lines carry the password.
            if (text.startsWith("RCPT TO:"))
                session->m_lastCommand = text.trimmed();
            else
                session->m_lastCommand = text.left(4);
            return 0;
        }
        const bool pop3 = session->m_protocol == CurlMailComponent::Protocol::Pop3;
        for (const QByteArray &raw : text.split('\n')) {
            const QByteArray line = raw.trimmed();
            if (line.isEmpty())
                continue;
            const bool smtpReply = line.size() >= 3 && std::isdigit(uchar(line.at(0))) && std::isdigit(uchar(line.at(1)))
                                && std::isdigit(uchar(line.at(2)));
            const bool pop3Reply = line.startsWith('+') || line.startsWith("-ERR");
            if (!session->m_spoke && (pop3 ? !pop3Reply : !smtpReply)) {
                // The first words of a server of another kind (an SMTP port given as POP3): the
                // transfer is given up at once instead of waiting for the time-out.
                session->m_foreignLine = QString::fromUtf8(line.left(200));
                continue;
            }
            session->m_spoke = true;
            if (pop3) {
                // POP3 answers only with -ERR and its words: the last one says why a step failed.
                if (line.startsWith("-ERR"))
                    session->m_serverRefusal = QString::fromUtf8(line.left(512));
                else if (line.startsWith("+OK"))
                    session->m_serverRefusal.clear();
                continue;
            }
            if (line.size() < 3 || line.at(0) < '4' || line.at(0) > '5' || !std::isdigit(uchar(line.at(1)))
                || !std::isdigit(uchar(line.at(2))))
                continue;
            const QString reply = QString::fromUtf8(line.left(512));
            if (session->m_lastCommand.startsWith("RCPT TO:")) {
                QByteArray address = session->m_lastCommand.mid(8).trimmed();
                if (address.startsWith('<') && address.endsWith('>'))
                    address = address.mid(1, address.size() - 2);
                session->m_refused.append({address, reply});
            } else {
                session->m_serverRefusal = reply;
                session->m_refusedCommand = session->m_lastCommand.left(4);
            }
        }
        return 0;
    }

    static int onProgress(void *self, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow)
    {
        auto *session = static_cast<CurlSession *>(self);
        if (!session->m_foreignLine.isEmpty())
            return 1;
        if (!session->m_progress)
            return 0;
        const bool upload = upTotal > 0;
        return session->m_progress(upload ? upNow : downNow, upload ? upTotal : downTotal) ? 0 : 1;
    }

    CURL *m_curl = nullptr;
    MailServer m_server;
    CurlMailComponent::Protocol m_protocol = CurlMailComponent::Protocol::Pop3;
    QByteArray m_url;
    Progress m_progress;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
    QByteArray m_lastCommand;
    QString m_serverRefusal;    // the last 4xx/5xx (SMTP) or -ERR (POP3) answer to anything but RCPT
    QByteArray m_refusedCommand; // the SMTP command m_serverRefusal answered
    QString m_foreignLine;      // a first line that is not this protocol's
    bool m_spoke = false;       // the server answered in its protocol
    ConnectionSettings::Security m_security = ConnectionSettings::Security::Plain; // in force
    QList<RefusedRecipient> m_refused; // RCPT addresses the server refused, with its answers
};

CurlMailComponent::CurlMailComponent(Protocol protocol, const Clock &clock, QObject *parent)
    : MailComponent(parent), m_protocol(protocol), m_clock(clock), m_session(std::make_unique<CurlSession>())
{
    m_server.port = protocol == Protocol::Pop3 ? 110 : 25;
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

CurlMailComponent::~CurlMailComponent()
{
    // Close on the worker thread (a QUIT still commits POP3 deletions), then stop it.
    CurlSession *session = m_session.get();
    if (m_threading == Threading::Inline)
        session->close();
    else
        QMetaObject::invokeMethod(m_worker, [session] { session->close(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void CurlMailComponent::runThen(Job job, std::function<void(const Outcome &)> done)
{
    CurlSession *session = m_session.get();
    if (m_threading == Threading::Inline) {
        session->configure(m_server, m_protocol);
        Outcome outcome = job(*session);
        if (m_protocol == Protocol::Pop3) {
            // A retrieve's progress figures are queued calls: its answer keeps its place after them.
            QMetaObject::invokeMethod(this, [done = std::move(done), outcome] { done(outcome); }, Qt::QueuedConnection);
            return;
        }
        // Notifications stay asynchronous, as callers expect: the answer is held until the
        // call has returned. A send run asks for its next mail from within an answer, so
        // that mail's answer is handed on by the loop already running instead of a queued
        // call per mail.
        m_inlineAnswers.push_back({std::move(done), std::move(outcome)});
        if (!m_deliveringInline && m_inlineAnswers.size() == 1)
            QMetaObject::invokeMethod(this, [this] { deliverInlineAnswers(); }, Qt::QueuedConnection);
        return;
    }
    // The destructor joins the worker, so the component outlives every job; a result queued
    // for a component deleted meanwhile is dropped by Qt.
    QMetaObject::invokeMethod(m_worker, [this, session, server = m_server, protocol = m_protocol,
                                         job = std::move(job), done = std::move(done)] {
        session->configure(server, protocol);
        Outcome outcome = job(*session);
        QMetaObject::invokeMethod(this, [done, outcome] { done(outcome); }, Qt::QueuedConnection);
    });
}

void CurlMailComponent::deliverInlineAnswers()
{
    // The owner's other events (Ctrl-C, a stop) get their turn every few answers.
    constexpr int answersPerTurn = 32;
    m_deliveringInline = true;
    for (int n = 0; n < answersPerTurn && !m_inlineAnswers.empty(); ++n) {
        InlineAnswer answer = std::move(m_inlineAnswers.front());
        m_inlineAnswers.pop_front();
        answer.done(answer.outcome);
    }
    m_deliveringInline = false;
    if (!m_inlineAnswers.empty())
        QMetaObject::invokeMethod(this, [this] { deliverInlineAnswers(); }, Qt::QueuedConnection);
}

void CurlMailComponent::reportAsync(const Outcome &outcome)
{
    if (outcome.error == MailAborted)
        return; // a cancelled operation reports nothing
    if (outcome.error != MailOk) {
        setLastError(outcome.error, outcome.text, outcome.failure);
        // A window words the failure itself, from what is known of it.
        MailFailureFacts facts = outcome.facts;
        if (facts.code == 0) {
            facts.code = outcome.error;
            facts.protocol = m_protocol == Protocol::Pop3 ? MailProtocol::Pop3 : MailProtocol::Smtp;
            facts.host = m_server.host;
            facts.port = m_server.port;
            facts.timeoutSeconds = m_server.timeoutSeconds > 0 ? m_server.timeoutSeconds : 60;
            facts.libraryDetail = outcome.text;
        }
        setLastFailureFacts(facts);
        Q_EMIT MailError(outcome.error, lastErrorText());
        return;
    }
    Q_EMIT MailDone();
}

void CurlMailComponent::MailConnect()
{
    clearPrefetch();
    const quint64 generation = m_generation.load();
    CurlSession::Progress progress = [this, generation](qint64, qint64) { return m_generation.load() == generation; };
    auto finish = [this, generation](const Outcome &outcome) {
        if (m_generation.load() != generation)
            return; // aborted meanwhile
        if (m_protocol == Protocol::Pop3)
            takeListing(outcome);
        reportAsync(outcome);
    };
    if (m_server.host.trimmed().isEmpty()) {
        // Without a name libcurl would only say the address is malformed.
        Outcome none;
        none.error = MailNoHost;
        none.text = NoHostText(m_protocol == Protocol::Pop3 ? MailProtocol::Pop3 : MailProtocol::Smtp);
        none.failure = MailFailure::NeedsSettings;
        QMetaObject::invokeMethod(this, [finish, none] { finish(none); }, Qt::QueuedConnection);
        return;
    }
    if (m_protocol == Protocol::Pop3) {
        // LIST logs in and gives the count and each message's size (curl's POP3 download total
        // is always 0, so the sizes drive the progress figures).
        // UIDL then names each message for the receive journal; a server without it (the
        // command is optional) leaves the ids empty.
        runThen([progress](CurlSession &s) {
            Outcome o;
            CURL *c = s.begin(QByteArray(), progress);
            curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &appendToBuffer);
            curl_easy_setopt(c, CURLOPT_WRITEDATA, &o.data);
            o.error = s.perform(o.text, &o.failure, &o.facts);
            if (o.error != MailOk)
                return o;
            c = s.begin(QByteArray(), progress);
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "UIDL");
            curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &appendToBuffer);
            curl_easy_setopt(c, CURLOPT_WRITEDATA, &o.extra);
            QString ignored;
            if (s.perform(ignored) != MailOk)
                o.extra.clear();
            return o;
        }, finish);
        return;
    }
    // Servers that check EHLO refuse "localhost": a fully-qualified name or an address literal.
    // Found on the component's thread: the look-up may wait on DNS.
    runThen([progress, server = m_server](CurlSession &s) {
        Outcome o;
        CURL *c = s.begin(ClientNameOf(server).toPercentEncoding(), progress);
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "NOOP");
        o.error = s.perform(o.text, &o.failure, &o.facts);
        return o;
    }, finish);
}

void CurlMailComponent::takeListing(const Outcome &outcome)
{
    m_sizes.clear();
    m_messageUids.clear();
    if (outcome.error == MailOk) {
        for (const QByteArray &line : outcome.data.split('\n')) {
            const QList<QByteArray> parts = line.trimmed().split(' ');
            if (parts.size() >= 2)
                m_sizes.append(parts.at(1).toLongLong());
        }
        QList<QByteArray> uids(m_sizes.size());
        bool complete = true;
        for (const QByteArray &line : outcome.extra.split('\n')) {
            const QList<QByteArray> parts = line.trimmed().split(' ');
            if (parts.size() < 2)
                continue;
            const int number = parts.at(0).toInt();
            if (number < 1 || number > uids.size() || parts.at(1).isEmpty()) {
                complete = false;
                continue;
            }
            uids[number - 1] = parts.at(1);
        }
        for (const QByteArray &uid : uids)
            complete = complete && !uid.isEmpty();
        if (complete && !uids.isEmpty())
            m_messageUids = uids;
    }
    m_messageCount = int(m_sizes.size());
}

void CurlMailComponent::MailDisconnect()
{
    clearPrefetch();
    const quint64 generation = m_generation.load();
    runThen([undo = undoDeletionsAtDisconnect() && m_protocol == Protocol::Pop3](CurlSession &s) {
        if (undo && s.isOpen()) {
            // The server forgets the session's DELEs and keeps those messages (RFC 1939).
            QString ignored;
            CURL *c = s.begin(QByteArray(), {});
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "RSET");
            curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
            (void)s.perform(ignored);
        }
        s.close();
        return Outcome();
    }, [this, generation](const Outcome &) {
        if (m_generation.load() == generation)
            Q_EMIT MailDone();
    });
}

void CurlMailComponent::MailAbort()
{
    ++m_generation;
    clearPrefetch();
}

// RETR of one message into the outcome's data.
CurlMailComponent::Outcome CurlMailComponent::retrieveJob(CurlSession &s, int number,
                                                          const std::function<bool(qint64, qint64)> &progress)
{
    Outcome o;
    CURL *c = s.begin(QByteArray::number(number), progress);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &appendToBuffer);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &o.data);
    o.error = s.perform(o.text, &o.failure, &o.facts);
    return o;
}

void CurlMailComponent::MailRetrieve()
{
    const int number = m_messageIdentifier;
    const qint64 size = number >= 1 && number <= m_sizes.size() ? m_sizes.at(number - 1) : 0;
    m_fetched.clear();
    if (m_prefetchedNumber == number && number != 0) {
        m_fetched = std::exchange(m_prefetched, QByteArray());
        m_prefetchedNumber = 0;
        const quint64 generation = m_generation.load();
        QMetaObject::invokeMethod(this, [this, size, generation] {
            if (m_generation.load() != generation)
                return; // aborted meanwhile
            Q_EMIT MailProgress(size, size);
            Q_EMIT MailDone();
        }, Qt::QueuedConnection);
        startPrefetch(nextInPlan(number));
        return;
    }
    if (m_prefetching == number && number != 0) {
        m_waitingFor = number;
        return;
    }

    const quint64 generation = m_generation.load();
    // Progress goes to the owner at most once per whole percent.
    auto lastPercent = std::make_shared<int>(-1);
    CurlSession::Progress progress = [this, generation, size, lastPercent](qint64 done, qint64) {
        if (m_generation.load() != generation)
            return false;
        if (size > 0) {
            const int percent = int(std::min<qint64>(done, size) * 100 / size);
            if (percent != *lastPercent) {
                *lastPercent = percent;
                const qint64 d = std::min(done, size);
                QMetaObject::invokeMethod(this, [this, d, size] { Q_EMIT MailProgress(d, size); }, Qt::QueuedConnection);
            }
        }
        return true;
    };
    runThen([number, progress](CurlSession &s) { return retrieveJob(s, number, progress); },
            [this, generation](const Outcome &o) {
                if (m_generation.load() != generation)
                    return;
                if (o.error == MailOk)
                    m_fetched = o.data;
                reportAsync(o);
            });
    startPrefetch(nextInPlan(number));
}

int CurlMailComponent::nextInPlan(int number) const
{
    if (m_retrievePlan.isEmpty())
        return number + 1;
    for (int n : m_retrievePlan)
        if (n > number)
            return n;
    return 0;
}

void CurlMailComponent::startPrefetch(int number)
{
    if (number < 1 || number > m_messageCount || m_prefetching != 0 || m_prefetchedNumber == number)
        return;
    m_prefetching = number;
    const quint64 generation = m_generation.load();
    CurlSession::Progress progress = [this, generation](qint64, qint64) { return m_generation.load() == generation; };
    runThen([number, progress](CurlSession &s) { return retrieveJob(s, number, progress); },
            [this, number, generation](const Outcome &o) {
                if (m_generation.load() != generation)
                    return;
                m_prefetching = 0;
                if (m_waitingFor == number) {
                    m_waitingFor = 0;
                    if (o.error == MailOk) {
                        m_fetched = o.data;
                        Q_EMIT MailProgress(o.data.size(), o.data.size());
                    }
                    reportAsync(o);
                    if (o.error == MailOk)
                        startPrefetch(nextInPlan(number));
                    return;
                }
                // A failed read-ahead is forgotten: the message is asked for again when wanted.
                if (o.error == MailOk) {
                    m_prefetchedNumber = number;
                    m_prefetched = o.data;
                }
            });
}

void CurlMailComponent::clearPrefetch()
{
    m_prefetching = 0;
    m_waitingFor = 0;
    m_prefetchedNumber = 0;
    m_prefetched.clear();
}

int CurlMailComponent::MailSaveToFile()
{
    // A working copy: it is synced to disk only if it becomes a form-post log.
    QFile file(m_messageFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(m_fetched) != m_fetched.size()) {
        file.close();
        QFile::remove(m_messageFile);
        setLastError(MailFileWriteFailed, MailErrorText(MailFileWriteFailed) + QStringLiteral(": ") + m_messageFile);
        return MailFileWriteFailed;
    }
    return MailOk;
}

void CurlMailComponent::MailDelete()
{
    const int number = m_messageIdentifier;
    const quint64 generation = m_generation.load();
    CurlSession::Progress progress = [this, generation](qint64, qint64) { return m_generation.load() == generation; };
    runThen([number, progress](CurlSession &s) {
        Outcome o;
        CURL *c = s.begin(QByteArray::number(number), progress);
        // DELE has a one-line answer: without NOBODY curl would wait for a body.
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "DELE");
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
        o.error = s.perform(o.text, &o.failure, &o.facts);
        return o;
    }, [this, generation](const Outcome &o) {
        if (m_generation.load() != generation)
            return;
        reportAsync(o);
    });
}

void CurlMailComponent::MailPrepare(const MailMessage &message)
{
    if (!preparesAhead())
        return;
    m_preparedMail = std::make_shared<AssembledMail>(AssembleMail(message, m_clock.now()));
    m_preparedMessage = message;
}

void CurlMailComponent::MailSend()
{
    m_leftOut.clear();
    m_refused.clear();
    // The mail made ready while the one before travelled, when it is this very message.
    std::shared_ptr<AssembledMail> shared = std::exchange(m_preparedMail, nullptr);
    if (!shared || !(m_preparedMessage == m_message))
        shared = std::make_shared<AssembledMail>(AssembleMail(m_message, m_clock.now()));
    m_preparedMessage = MailMessage();
    const AssembledMail &mail = *shared;
    m_leftOut = mail.leftOut;
    const quint64 generation = m_generation.load();
    if (mail.data.isEmpty()) {
        // Nothing goes out, but the answer still comes later, like any other.
        Outcome refused;
        refused.error = mail.error;
        refused.text = mail.errorText;
        QMetaObject::invokeMethod(this, [this, refused, generation] {
            if (m_generation.load() == generation)
                reportAsync(refused);
        }, Qt::QueuedConnection);
        return;
    }
    m_lastSentData = mail.data;
    auto lastPercent = std::make_shared<int>(-1);
    // The last figure of a transfer comes with its answer. Figures on the way are worth a queued
    // call of their own only for a mail big enough to take a while, and then a few a second: a
    // call per figure would wake the window thread several times for every small mail.
    const bool figuresOnTheWay = m_threading == Threading::Worker && mail.data.size() >= ProgressOnTheWayBytes;
    auto lastFigures = std::make_shared<std::pair<qint64, qint64>>(-1, 0);
    auto lastCall = std::make_shared<QElapsedTimer>();
    CurlSession::Progress progress = [this, generation, lastPercent, figuresOnTheWay, lastFigures, lastCall](qint64 done, qint64 total) {
        if (m_generation.load() != generation)
            return false;
        if (total > 0) {
            const int percent = int(done * 100 / total);
            if (percent != *lastPercent) {
                *lastPercent = percent;
                *lastFigures = {done, total};
                if (figuresOnTheWay && (!lastCall->isValid() || lastCall->elapsed() >= ProgressIntervalMs)) {
                    lastCall->start();
                    QMetaObject::invokeMethod(this, [this, done, total] { Q_EMIT MailProgress(done, total); }, Qt::QueuedConnection);
                }
            }
        }
        return true;
    };
    runThen([shared, progress, server = m_server](CurlSession &s) {
        Outcome o;
        CURL *c = s.begin(ClientNameOf(server).toPercentEncoding(), progress);
        curl_slist *recipients = nullptr;
        for (const QByteArray &address : shared->recipients)
            recipients = curl_slist_append(recipients, address.constData());
        UploadSource source{&shared->data, 0};
        curl_easy_setopt(c, CURLOPT_MAIL_FROM, shared->envelopeFrom.constData());
        curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients);
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(c, CURLOPT_READFUNCTION, &readFromBuffer);
        curl_easy_setopt(c, CURLOPT_READDATA, &source);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(shared->data.size()));
        // A refused recipient does not stop the mail to the others (a BCC series, a CC); which
        // ones were refused is read from the server's answers.
        curl_easy_setopt(c, CURLOPT_MAIL_RCPT_ALLLOWFAILS, 1L);
        o.error = s.perform(o.text, &o.failure, &o.facts);
        curl_easy_setopt(c, CURLOPT_MAIL_RCPT, nullptr);
        curl_slist_free_all(recipients);
        o.refused = s.refusedRecipients();
        return o;
    }, [this, generation, lastFigures](const Outcome &outcome) {
        if (m_generation.load() != generation)
            return;
        if (lastFigures->first >= 0)
            Q_EMIT MailProgress(lastFigures->first, lastFigures->second);
        m_refused = outcome.refused;
        for (RefusedRecipient &one : m_refused)
            one.reply = WithoutSecret(one.reply, m_server.password);
        // Accepted: the mail is sent, whatever had to be left out of it.
        reportAsync(outcome);
    });
}

} // namespace ostrivane::transport
