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

QString CheckSummaryText(const FiledPosts &filed, int leftOnServer, int valuesCut, const std::optional<intake::NearMiss> &nearest)
{
    QStringList parts;
    if (const QString posts = FiledPostsNotice(filed); !posts.isEmpty())
        parts.append(posts);
    if (leftOnServer > 0) {
        QString left = leftOnServer == 1 ? QStringLiteral("1 other mail left on the server")
                                         : QStringLiteral("%1 other mails left on the server").arg(leftOnServer);
        if (nearest && !nearest->missing.empty()) {
            QStringList fields;
            for (const QByteArray &name : nearest->missing)
                fields.append(QString::fromUtf8(name));
            const QString last = fields.takeLast();
            const QString lacked = fields.isEmpty() ? last : fields.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
            left += QStringLiteral(" (the nearest to a form post was not filed into %1: it lacks %2)")
                        .arg(QString::fromUtf8(nearest->name), lacked);
        }
        parts.append(left);
    }
    // Each cut value is named in its post's log; the count tells the user to look.
    if (valuesCut > 0)
        parts.append(valuesCut == 1 ? QStringLiteral("1 value cut to 120 characters")
                                    : QStringLiteral("%1 values cut to 120 characters").arg(valuesCut));
    return parts.join(QStringLiteral("; "));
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
    Q_EMIT checkStarted(session);
    session->Open();
    return true;
}

void MailRuns::endCheck(bool completed)
{
    const FiledPosts filed = std::exchange(m_filed, {});
    const QString summary = CheckSummaryText(filed, m_check->messagesLeft(), m_check->valuesCut(), m_check->nearestMiss());
    // A failure the check ended with stays in front of the summary.
    if (const QString failure = m_check->launchFailure(); !failure.isEmpty())
        m_workspace.SetStatusText(summary.isEmpty() ? failure : failure + QStringLiteral("; ") + summary);
    else if (!summary.isEmpty())
        m_workspace.SetStatusText(summary);
    m_checkSummary = summary;
    if (!filed.isEmpty())
        m_workspace.notifyRecordsChanged(QString()); // several databases may have grown
    // The session is still on the stack of its own signal: let it go after that returns.
    m_check.release()->deleteLater();
    m_pop.release()->deleteLater();
    Q_EMIT checkFinished(completed, filed);
    Q_EMIT checkSummary(summary);
}

bool MailRuns::startSendRun()
{
    if (m_send) {
        m_sendAgain = true; // the run under way takes what is queued now at its end
        return false;
    }
    if (m_workspace.scheduler().QueuedJobs().isEmpty() || !takeConnection(m_sendConnection))
        return false;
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
    Q_EMIT sendRunStarted(run);
    run->Activate();
    return true;
}

void MailRuns::endSendRun(int mailsSent, int serverErrors, int runErrors)
{
    m_send.release()->deleteLater();
    m_smtp.release()->deleteLater();
    // The run's progress took the status line from the check's summary: a run without trouble
    // gives it back.
    if (const QString summary = std::exchange(m_checkSummary, {}); !summary.isEmpty() && serverErrors == 0 && runErrors == 0)
        m_workspace.SetStatusText(summary);
    Q_EMIT sendRunFinished(mailsSent, serverErrors, runErrors);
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
