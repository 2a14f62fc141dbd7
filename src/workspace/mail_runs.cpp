#include "workspace/mail_runs.h"

#include "events/scheduler.h"
#include "transport/curl_mail_component.h"
#include "transport/receive_session.h"
#include "transport/send_run.h"
#include "workspace/workspace.h"

#include <QStringList>
#include <QTimer>

namespace ostrivane::workspace {

using namespace foundation;
using namespace events;
using namespace transport;

QString FiledPostsNotice(const FiledPosts &filed)
{
    int total = 0;
    QStringList names;
    for (const auto &[database, count] : filed) {
        total += count;
        names.append(QString::fromUtf8(database));
    }
    if (total == 0)
        return {};
    QString where = names.takeLast();
    if (!names.isEmpty())
        where = names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + where;
    return total == 1 ? QStringLiteral("1 form post filed into %1").arg(where)
                      : QStringLiteral("%1 form posts filed into %2").arg(total).arg(where);
}

namespace {

QString counted(int n, const char *one, const char *many)
{
    return n == 1 ? QStringLiteral("1 ") + QLatin1String(one) : QString::number(n) + QLatin1Char(' ') + QLatin1String(many);
}

// The Part's status texts that a failure of a check or a run begins with.
const QString PopServerError = QStringLiteral("There was an error with the POP Server. ");
const QString SmtpConnectError = QStringLiteral("Unable to Connect to SMTP Server. ");
const QString SendingError = QStringLiteral("There was an error sending mail. ");

} // namespace

QString RunSummaryText(const RunCounts &counts, SummaryStyle style)
{
    const bool window = style == SummaryStyle::Window;
    QStringList parts;
    if (counts.checked) {
        parts.append(QStringLiteral("filed ") + counted(counts.filed, "form post", "form posts"));
        // Each cut value is named in its post's log; the count tells the user to look.
        if (counts.cut > 0)
            parts.append(QStringLiteral("cut ") + counted(counts.cut, "value", "values") + QStringLiteral(" to fit"));
        QString left = QStringLiteral("left ") + counted(counts.left, "other mail", "other mails");
        if (window) {
            left += QStringLiteral(" on the server");
            if (counts.left > 0 && counts.nearest && !counts.nearest->missing.empty()) {
                QStringList fields;
                for (const QByteArray &name : counts.nearest->missing)
                    fields.append(QString::fromUtf8(name));
                const QString last = fields.takeLast();
                const QString lacked = fields.isEmpty() ? last : fields.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
                left += QStringLiteral(" (the nearest to a form post was not filed into %1: it lacks %2)")
                            .arg(QString::fromUtf8(counts.nearest->name), lacked);
            }
        }
        parts.append(left);
    }
    if (counts.sent)
        parts.append(QStringLiteral("sent ") + counted(*counts.sent, "mail", "mails"));
    QString text = parts.join(QStringLiteral(", "));
    if (window && !text.isEmpty())
        text[0] = text.at(0).toUpper();
    return text;
}

MailRuns::MailRuns(Workspace &workspace, Threading threading, QObject *parent)
    : QObject(parent), m_workspace(workspace), m_threading(threading)
{
    // The scheduler asks for the send window when a pass queued work; the run starts after the
    // pass has returned, never inside it.
    m_workspace.scheduler().setOpenSendWindowHook([this] {
        QTimer::singleShot(0, this, [this] { startSendRun(); });
    });
}

MailRuns::~MailRuns()
{
    m_workspace.scheduler().setOpenSendWindowHook({});
}

bool MailRuns::takeConnection(ConnectionSettings &into)
{
    Result<ConnectionSettings> connection = m_workspace.connectionForServers();
    if (!connection) {
        m_workspace.SetStatusText(connection.status().message());
        return false;
    }
    into = connection.value();
    return true;
}

std::unique_ptr<CurlMailComponent> MailRuns::makeComponent(CurlMailComponent::Protocol protocol) const
{
    auto component = std::make_unique<CurlMailComponent>(protocol, m_workspace.clock());
    if (m_threading == Threading::Inline)
        component->setThreading(CurlMailComponent::Threading::Inline);
    return component;
}

bool MailRuns::startCheck()
{
    if (m_check || !takeConnection(m_checkConnection))
        return false;
    m_filed.clear();
    m_runDuringCheck.reset();
    m_pop = makeComponent(CurlMailComponent::Protocol::Pop3);
    m_check = std::make_unique<ReceiveSession>(*m_pop, m_workspace.settings(), m_checkConnection,
                                               m_workspace.programFolder(), m_workspace.appendCache(),
                                               m_workspace.scheduler(), m_workspace.clock(), m_workspace);
    ReceiveSession *session = m_check.get();
    connect(session, &ReceiveSession::StatusLineChanged, &m_workspace, &Workspace::SetStatusText);
    connect(session, &ReceiveSession::LastFormChanged, this,
            [this](const QByteArray &database, const QByteArray &, const QByteArray &) {
                for (auto &[name, count] : m_filed) {
                    if (name == database) {
                        ++count;
                        return;
                    }
                }
                m_filed.append({database, 1});
            });
    connect(session, &ReceiveSession::FormPostsChanged, &m_workspace, &Workspace::notifyFormPostsChanged);
    connect(session, &ReceiveSession::finished, this, &MailRuns::endCheck);
    // Connected after the session, which answers a failure first: the window's words replace
    // the command line's on the status line.
    m_checkFailure = {};
    connect(m_pop.get(), &MailComponent::MailError, this, [this](int number) {
        if (number == MailAborted || !m_checkFailure.isNull() || !m_pop)
            return;
        m_checkFailure = DescribeFailureForWindow(m_pop->lastFailureFacts());
        m_workspace.SetStatusText(PopServerError + m_checkFailure.sentence);
    });
    Q_EMIT checkStarted(session);
    session->Open();
    return true;
}

void MailRuns::endCheck(bool completed)
{
    // The check's scheduler pass may still be reading on its own thread: what it queues decides
    // whether the send run after the check finishes the status line, so the check ends after it.
    if (m_workspace.scheduler().isTesting()) {
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(&m_workspace.scheduler(), &Scheduler::PassFinished, this, [this, completed, once] {
            disconnect(*once);
            endCheck(completed);
        });
        return;
    }
    const FiledPosts filed = std::exchange(m_filed, {});
    RunCounts counts;
    counts.checked = true;
    counts.filed = m_check->postsFiled();
    counts.cut = m_check->valuesCut();
    counts.left = m_check->messagesLeft();
    counts.nearest = m_check->nearestMiss();
    const QString summary = RunSummaryText(counts, SummaryStyle::Window);
    // A failure the check ended with stays in front of what it did.
    m_checkLead = m_check->launchFailure();
    const MailFailureNotice failure = std::exchange(m_checkFailure, {});
    QString said = failure.isNull() ? QString() : PopServerError + failure.sentence;
    if (const std::optional<RunDuringCheck> run = std::exchange(m_runDuringCheck, std::nullopt)) {
        counts.sent = run->sent;
        if (said.isEmpty())
            said = run->failure;
    } else if (!m_send && m_workspace.scheduler().QueuedJobs().isEmpty()) {
        counts.sent = 0;
    }
    // Otherwise the check's pass queued work (or a run is under way): that run's end finishes
    // the line.
    showOutcome(said, counts);
    m_checkCounts = counts.sent ? RunCounts() : counts;
    if (counts.sent)
        m_checkLead.clear();
    if (!filed.isEmpty())
        m_workspace.notifyRecordsChanged(QString()); // several databases may have grown
    // The session is still on the stack of its own signal: let it go after that returns.
    m_check.release()->deleteLater();
    m_pop.release()->deleteLater();
    Q_EMIT checkFinished(completed, filed);
    Q_EMIT checkSummary(summary);
    if (!failure.isNull())
        Q_EMIT checkFailed(failure);
}

void MailRuns::showOutcome(const QString &failure, const RunCounts &counts)
{
    QStringList said;
    if (!failure.isEmpty())
        said.append(failure);
    if (!m_checkLead.isEmpty())
        said.append(m_checkLead.endsWith(QLatin1Char('.')) ? m_checkLead : m_checkLead + QLatin1Char('.'));
    // After a failure that left nothing done, the counts of nothing would only hide it.
    if (failure.isEmpty() || counts.anyDone())
        said.append(RunSummaryText(counts, SummaryStyle::Window));
    said.removeAll(QString());
    if (!said.isEmpty())
        m_workspace.SetStatusText(said.join(QLatin1Char(' ')));
}

bool MailRuns::startSendRun()
{
    if (m_send) {
        m_sendAgain = true; // the run under way takes what is queued now at its end
        return false;
    }
    if (m_workspace.scheduler().QueuedJobs().isEmpty())
        return false;
    if (!takeConnection(m_sendConnection)) {
        m_checkCounts = {}; // the status line says why nothing was sent
        m_checkLead.clear();
        return false;
    }
    m_sendAgain = false;
    m_smtp = makeComponent(CurlMailComponent::Protocol::Smtp);
    m_send = std::make_unique<SendRun>(*m_smtp, m_workspace.settings(), m_sendConnection, m_workspace.scheduler(),
                                       m_workspace.clock(), m_workspace);
    // A window never waits on another program's run: its queue stays for the next pass.
    m_send->setRunLock(m_workspace.programFolder(), LockWait::No);
    SendRun *run = m_send.get();
    connect(run, &SendRun::StatusLineChanged, &m_workspace, &Workspace::SetStatusText);
    connect(run, &SendRun::EventsChanged, &m_workspace, &Workspace::notifyEventsChanged);
    connect(run, &SendRun::finished, this, &MailRuns::endSendRun);
    // What went wrong, for the window's words at the run's end.
    m_sendFailure.reset();
    m_refusedReplies.clear();
    m_sendAnswered = false;
    m_lastRunError.clear();
    connect(m_smtp.get(), &MailComponent::MailError, this, [this](int number) {
        if (number != MailAborted && !m_sendFailure && m_smtp)
            m_sendFailure = m_smtp->lastFailureFacts();
    });
    connect(run, &SendRun::MailFinished, this, [this](const MailOutcome &outcome) {
        m_sendAnswered = true;
        for (const RefusedRecipient &one : outcome.refused)
            m_refusedReplies.append(one.reply);
    });
    connect(run, &SendRun::ErrorReported, this, [this](const QString &text) { m_lastRunError = text; });
    Q_EMIT sendRunStarted(run);
    run->Activate();
    return true;
}

void MailRuns::endSendRun(int mailsSent, int serverErrors, int runErrors)
{
    m_send.release()->deleteLater();
    m_smtp.release()->deleteLater();
    MailFailureNotice failure;
    if (serverErrors > 0) {
        // A failure of its own (the connection, the login, the sender) before the recipients the
        // server refused; a mail refused because every recipient was is said by the refusals.
        if (m_sendFailure && !m_refusedReplies.contains(m_sendFailure->serverAnswer))
            failure = DescribeFailureForWindow(*m_sendFailure);
        else if (!m_refusedReplies.isEmpty())
            failure = DescribeRefusalsForWindow(m_refusedReplies);
        else if (m_sendFailure)
            failure = DescribeFailureForWindow(*m_sendFailure);
    }
    QString said;
    if (!failure.isNull())
        said = (m_sendAnswered ? SendingError : SmtpConnectError) + failure.sentence;
    else if (serverErrors > 0 || runErrors > 0)
        said = m_lastRunError;
    RunCounts counts = std::exchange(m_checkCounts, {});
    counts.sent = mailsSent;
    // The run's progress took the status line: it ends with what the check and the run did.
    showOutcome(said, counts);
    m_checkLead.clear();
    if (m_check) {
        RunDuringCheck &run = m_runDuringCheck ? *m_runDuringCheck : m_runDuringCheck.emplace();
        run.sent += mailsSent;
        if (!said.isEmpty())
            run.failure = said;
    }
    Q_EMIT sendRunFinished(mailsSent, serverErrors, runErrors);
    if (!failure.isNull())
        Q_EMIT sendRunFailed(failure);
    if (std::exchange(m_sendAgain, false))
        QTimer::singleShot(0, this, [this] { startSendRun(); });
}

void MailRuns::stopCheck()
{
    if (m_check)
        m_check->Stop();
}

void MailRuns::stopSendRun()
{
    if (m_send)
        m_send->Stop();
}

} // namespace ostrivane::workspace
