// Mail commands: "check" (one mailbox check, then the scheduler pass and the send run),
// "send-test ADDRESS", and the send run behind "test-events".

#include "app/cli_command.h"
#include "app/cli_events.h"
#include "app/cli_interrupt.h"
#include "events/scheduler.h"
#include "foundation/connection_settings.h"
#include "foundation/status_sink.h"
#include "store/record_file.h"
#include "transport/curl_mail_component.h"
#include "transport/message_assembly.h"
#include "transport/receive_session.h"
#include "transport/send_run.h"

#include <QEventLoop>

#include <csignal>
#include <utility>
#include <unistd.h>

using namespace ostrivane;

namespace {

// Every status text is printed as it changes; empty texts (clearing a panel) are not. A terminal
// sees each line at once; a pipe or file gets them in blocks (a check prints three per mail).
class PrintingSink : public StatusSink
{
public:
    PrintingSink(QTextStream &out, QTextStream &err)
        : m_out(out), m_err(err), m_terminal(::isatty(STDOUT_FILENO) == 1)
    {
    }
    void SetStatusText(const QString &text) override { print(text); }
    void SetProgressText(const QString &text) override { print(text); }
    /// A failure goes to standard error; the status line of the same words that follows is not
    /// printed again.
    void error(const QString &text)
    {
        if (cli::InterruptWatcher::requested() || text.isEmpty())
            return;
        m_out.flush();
        m_err << text << Qt::endl;
        m_lastError = text;
    }
    void print(const QString &text)
    {
        if (text.isEmpty() || text == std::exchange(m_lastError, QString()))
            return;
        m_out << text << '\n';
        if (m_terminal)
            m_out.flush();
    }

private:
    QTextStream &m_out;
    QTextStream &m_err;
    bool m_terminal;
    QString m_lastError;
};

// Whether the scheduler pass's "No Events to Process." still has to be printed (its sink did not).
enum class PassText { AlreadyShown, Print };

// The send run over the queue the scheduler holds; ExitServer when a mail or the connection failed.
int runSendQueue(cli::Context &context, Scheduler &scheduler, const ConnectionSettings &connection, PrintingSink &sink,
                 PassText passText)
{
    if (scheduler.QueuedJobs().isEmpty()) {
        if (passText == PassText::Print)
            *context.out << "No Events to Process." << Qt::endl;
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
    *context.out << "Sent " << run.mailsSent() << " mail(s)." << Qt::endl;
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
    PrintingSink sink(*context.out, *context.err);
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
    PrintingSink sink(*context.out, *context.err);
    Scheduler scheduler(context.settings, *context.clock, sink);
    AppendCache cache;
    bool serverError = false;
    {
        cli::InterruptWatcher interrupts; // for the check only: the send run keeps its own ways
        CurlMailComponent pop(CurlMailComponent::Protocol::Pop3, *context.clock);
        ReceiveSession session(pop, context.settings, connection, context.programFolder, cache, scheduler,
                               *context.clock, sink);
        QObject::connect(&session, &ReceiveSession::StatusLineChanged, &session,
                         [&sink](const QString &text) { sink.print(text); });
        QObject::connect(&pop, &MailComponent::MailError, &session, [&serverError] { serverError = true; });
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
        if (session.state() == ReceiveSession::ReceiveState::Stopped && !cli::InterruptWatcher::requested())
            serverError = true; // the check could not begin (the status text said why)
        if (cli::InterruptWatcher::requested())
            session.Stop();
        loop.exec();
    }
    if (cli::InterruptWatcher::requested()) {
        *context.err << "Stopped." << Qt::endl;
        return cli::ExitStopped;
    }
    if (serverError)
        return cli::ExitServer;
    return runSendQueue(context, scheduler, connection, sink, PassText::AlreadyShown);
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
        MailMessage &message = smtp.message();
        message.fromName = settings.SenderName;
        message.fromAddress = settings.SenderAddress;
        message.to = address;
        message.subject = QByteArrayLiteral("Ostrivane test mail");
        message.text = QByteArrayLiteral("This test mail was sent by Ostrivane to check its SMTP settings.\r\n");
        message.headerLines = {QByteArrayLiteral("X-Mailer: Brumel Ostrivane Mailer")};
        message.messageIdentifier = MessageIdentifier(context.clock->now());
        smtp.MailSend();
        loop.exec();
    }
    const QString text = smtp.lastErrorText();
    // QUIT goes out; its answer is not waited for.
    smtp.MailDisconnect();
    smtp.MailAbort();
    if (error != 0) {
        *context.err << "Error " << error << ": " << text << Qt::endl;
        return cli::ExitServer;
    }
    *context.out << "Sent a test mail to " << args.first() << "." << Qt::endl;
    return cli::ExitOk;
}

} // namespace

OSTRIVANE_CLI_COMMAND("check", "check   (check the mailbox, then test the events and send)", runCheck);
OSTRIVANE_CLI_COMMAND("send-test", "send-test ADDRESS   (one test mail with the SMTP settings)", runSendTest);
