// Mail commands: "check" (one mailbox check, then the scheduler pass and the send run),
// "send-test ADDRESS", and the send run behind "test-events".

#include "app/cli_command.h"
#include "app/cli_events.h"
#include "app/cli_interrupt.h"
#include "events/scheduler.h"
#include "foundation/connection_settings.h"
#include "foundation/status_sink.h"
#include "foundation/text_helpers.h"
#include "store/record_file.h"
#include "transport/curl_mail_component.h"
#include "transport/mail_error.h"
#include "transport/message_assembly.h"
#include "transport/receive_session.h"
#include "transport/send_run.h"
#include "workspace/mail_runs.h"

#include <QEventLoop>

#include <csignal>
#include <utility>
#include <unistd.h>

namespace ostrivane::cli {

using namespace foundation;
using namespace store;
using namespace intake;
using namespace events;
using namespace transport;
using namespace workspace;

namespace {

// What the core reports, as a Unix command prints it. The status panel's texts (errors and
// warnings) go to standard error always; progress (the window's status line, texts of work in
// progress that end in ". . .") to standard output only on a terminal or with --verbose, so
// cron mails only what needs attention. Empty texts (clearing a panel) are never printed.
class PrintingSink : public StatusSink
{
public:
    explicit PrintingSink(const cli::Context &context)
        : m_out(*context.out), m_err(*context.err), m_terminal(::isatty(STDOUT_FILENO) == 1)
    {
        using Verbosity = cli::Context::Verbosity;
        m_progress = context.verbosity == Verbosity::Verbose || (m_terminal && context.verbosity == Verbosity::Normal);
    }
    void SetStatusText(const QString &text) override { warn(text); }
    void SetProgressText(const QString &text) override
    {
        // The scheduler's and the check's progress; anything else in that panel is a warning
        // (a post that could not be saved stays on the server, and says so there).
        if (text.endsWith(QLatin1String(". . .")) || text == QLatin1String("No Events to Process."))
            print(text);
        else
            warn(text);
    }
    /// A failure goes to standard error; the status text of the same words that follows is not
    /// printed again.
    void error(const QString &text)
    {
        if (cli::InterruptWatcher::requested() || text.isEmpty())
            return;
        m_out.flush();
        m_err << shown(text) << Qt::endl;
        m_lastError = text;
    }
    void warn(const QString &text)
    {
        if (text.isEmpty() || text == std::exchange(m_lastError, QString()))
            return;
        m_out.flush(); // keep the order of progress and warnings on a terminal
        m_err << shown(text) << Qt::endl;
    }
    void print(const QString &text)
    {
        if (text.isEmpty() || text == std::exchange(m_lastError, QString()) || !m_progress)
            return;
        m_out << shown(text) << '\n';
        if (m_terminal)
            m_out.flush();
    }
private:
    // Status texts quote servers' answers and visitors' addresses: shown, never acted on.
    static QString shown(const QString &text) { return VisibleText(text, OutputLines::KeepTabsAndLineFeeds); }

    QTextStream &m_out;
    QTextStream &m_err;
    bool m_terminal;
    bool m_progress = false;
    QString m_lastError;
};

// The one line a check or a send run ends with (the window ends them with the same counts).
QString summaryText(RunCounts counts, int sent)
{
    counts.sent = sent;
    return RunSummaryText(counts, SummaryStyle::CommandLine);
}

// Whether the scheduler pass's "No Events to Process." still has to be printed (its sink did not).
enum class PassText { AlreadyShown, Print };

// The send run over the queue the scheduler holds; ExitServer when a mail or the connection failed.
int runSendQueue(cli::Context &context, Scheduler &scheduler, const ConnectionSettings &connection, PrintingSink &sink,
                 PassText passText, const RunCounts &checked = {})
{
    if (scheduler.QueuedJobs().isEmpty()) {
        if (passText == PassText::Print)
            sink.print(QStringLiteral("No Events to Process."));
        if (context.verbosity != cli::Context::Verbosity::Quiet)
            *context.out << summaryText(checked, 0) << Qt::endl;
        return cli::ExitOk;
    }
    CurlMailComponent smtp(CurlMailComponent::Protocol::Smtp, *context.clock);
    smtp.setThreading(CurlMailComponent::Threading::Inline); // no window waits on this thread
    SendRun run(smtp, context.settings, connection, scheduler, *context.clock, sink);
    // A second run for this data folder (cron overlapping a manual call) waits for the first,
    // then sends only what the first did not.
    run.setRunLock(context.programFolder, LockWait::Yes);
    QObject::connect(&run, &SendRun::StatusLineChanged, &run, [&sink](const QString &text) { sink.print(text); });
    QObject::connect(&run, &SendRun::ErrorReported, &run, [&sink](const QString &text) { sink.error(text); });
    // Ctrl-C or SIGTERM stops like the Stop button: the mail under way finishes, the session
    // ends with QUIT and whom the run reached is written back.
    cli::InterruptWatcher interrupts;
    bool interrupted = false;
    QObject::connect(&interrupts, &cli::InterruptWatcher::interrupted, &run, [&run, &interrupted] {
        if (run.isRunning() && !interrupted) {
            interrupted = true;
            run.Stop();
        }
    });
    QEventLoop loop;
    QObject::connect(&run, &SendRun::finished, &loop, &QEventLoop::quit);
    run.Activate();
    if (run.isRunning())
        loop.exec();
    // The count is what the server accepted.
    if (context.verbosity != cli::Context::Verbosity::Quiet)
        *context.out << summaryText(checked, run.mailsSent()) << Qt::endl;
    if (interrupted)
        *context.err << "Stopped; whom the run reached is written back." << Qt::endl;
    if (interrupted)
        return cli::ExitStopped;
    if (run.serverErrors() > 0)
        return cli::ExitServer;
    return run.runErrors() > 0 ? cli::ExitError : cli::ExitOk;
}

int runSendHook(cli::Context &context, Scheduler &scheduler)
{
    const std::optional<ConnectionSettings> connection = context.connectionForServers();
    if (!connection)
        return cli::ExitError;
    PrintingSink sink(context);
    return runSendQueue(context, scheduler, *connection, sink, PassText::Print);
}

const cli::SendRunHookSetter s_sendRunHook(&runSendHook);

// "check": one mailbox check as the receive window runs it.
int runCheck(cli::Context &context, const QStringList &args)
{
    if (!args.isEmpty())
        return context.fail(QStringLiteral("usage: check"));
    const std::optional<ConnectionSettings> servers = context.connectionForServers();
    if (!servers)
        return cli::ExitError;
    const ConnectionSettings &connection = *servers;
    PrintingSink sink(context);
    Scheduler scheduler(context.settings, *context.clock, sink);
    AppendCache cache;
    bool serverError = false;
    RunCounts counts;
    {
        cli::InterruptWatcher interrupts; // for the check only: the send run keeps its own ways
        CurlMailComponent pop(CurlMailComponent::Protocol::Pop3, *context.clock);
        // No window waits on this thread, and handing each message between two threads cost more
        // than the read-ahead gained.
        pop.setThreading(CurlMailComponent::Threading::Inline);
        ReceiveSession session(pop, context.settings, connection, context.programFolder, cache, scheduler,
                               *context.clock, sink);
        session.setUnloadDelay(0); // no window to let go of
        QObject::connect(&session, &ReceiveSession::StatusLineChanged, &session,
                         [&sink](const QString &text) { sink.print(text); });
        bool settingsError = false;
        QObject::connect(&pop, &MailComponent::MailError, &session, [&serverError, &settingsError](int number) {
            // A host that is not set is the user's setting to mend, not the server's refusal.
            (number == MailNoHost ? settingsError : serverError) = true;
        });
        // SIGINT/SIGTERM act as the Stop button: the step under way ends, then QUIT.
        QObject::connect(&interrupts, &cli::InterruptWatcher::interrupted, &session, &ReceiveSession::Stop);
        QEventLoop loop;
        QObject::connect(&session, &ReceiveSession::Unloaded, &loop, &QEventLoop::quit);
        // The failure's own reason, even where the status line gives the advice about the
        // connection instead.
        QObject::connect(&session, &ReceiveSession::ErrorReported, &session,
                         [&sink](const QString &text) { sink.error(text); });
        session.Open();
        if (session.refusedAsBusy())
            return cli::ExitError; // the status text said so
        if (session.state() == ReceiveSession::ReceiveState::Stopped && !cli::InterruptWatcher::requested()
            && !settingsError)
            serverError = true; // the check could not begin (the status text said why)
        if (cli::InterruptWatcher::requested())
            session.Stop();
        loop.exec();
        if (settingsError && !serverError)
            return cli::ExitError;
        counts.checked = true;
        counts.filed = session.postsFiled();
        counts.left = session.messagesLeft();
        counts.cut = session.valuesCut(); // each named in its post's log
    }
    if (cli::InterruptWatcher::requested()) {
        *context.err << "Stopped." << Qt::endl;
        return cli::ExitStopped;
    }
    if (serverError)
        return cli::ExitServer;
    return runSendQueue(context, scheduler, connection, sink, PassText::AlreadyShown, counts);
}

// "send-test ADDRESS": one plain mail with the current SMTP settings.
int runSendTest(cli::Context &context, const QStringList &args)
{
    if (args.size() != 1)
        return context.fail(QStringLiteral("usage: send-test ADDRESS"));
    const QByteArray address = args.first().toUtf8();
    if (!IsSafeAddress(address))
        return context.fail(QStringLiteral("Not a single mail address: %1").arg(args.first()));
    const std::optional<ConnectionSettings> servers = context.connectionForServers();
    if (!servers)
        return cli::ExitError;
    const ConnectionSettings &connection = *servers;
    const Settings &settings = context.settings;
    CurlMailComponent smtp(CurlMailComponent::Protocol::Smtp, *context.clock);
    smtp.setThreading(CurlMailComponent::Threading::Inline); // no window waits on this thread
    ConfigureSmtpServer(smtp.server(), settings, connection);
    // Each step's answer comes through the component's notifications.
    QEventLoop loop;
    int error = 0;
    QObject::connect(&smtp, &MailComponent::MailDone, &loop, [&loop, &error] {
        error = 0;
        loop.quit();
    });
    QObject::connect(&smtp, &MailComponent::MailError, &loop, [&loop, &error](int number) {
        error = number;
        loop.quit();
    });
    smtp.MailConnect();
    loop.exec();
    if (error == 0) {
        smtp.message() = context.workspace.testMail(address);
        smtp.MailSend();
        loop.exec();
    }
    const QString text = smtp.lastErrorText();
    // QUIT goes out; its answer is not waited for.
    smtp.MailDisconnect();
    smtp.MailAbort();
    if (error != 0) {
        *context.err << "Error " << error << ": " << VisibleText(text, OutputLines::KeepTabsAndLineFeeds) << Qt::endl;
        // A host that is not set is the user's setting to mend, not the server's refusal.
        return error == MailNoHost ? cli::ExitError : cli::ExitServer;
    }
    *context.out << "Sent a test mail to " << args.first() << "." << Qt::endl;
    return cli::ExitOk;
}

} // namespace

OSTRIVANE_CLI_COMMAND("check", "check   (check the mailbox, then test the events and send)", runCheck);
OSTRIVANE_CLI_COMMAND("send-test", "send-test ADDRESS   (one test mail with the SMTP settings)", runSendTest);

} // namespace ostrivane::cli
