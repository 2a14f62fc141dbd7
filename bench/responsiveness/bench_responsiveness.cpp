// How long the main window stops answering while mail work runs in the desktop program's own
// objects (offscreen): a 10 ms timer notes the longest gap between its ticks during
//   check   one mailbox check (the messages are put into Dovecot by run.sh)
//   send    a send run of N mails to smtp-sink (with the scheduler pass that queues it)
//   import  an import of a mailbox of N messages, half of them form posts
//   pass    a scheduler pass of 20 events (BENCH_PASS_EVENTS) over a database of N records
//   delete  half of a shown database of 50,000 records deleted (one block of rows)
//   filed   a check that files 200 posts while a database of N (PASS_RECORDS) records is shown
//           (needs BENCH_MAILDIR, the Dovecot maildir's "new" folder, from run.sh)
//   posts   a check that files 50 posts while the form-posts list shows 20,000 logs (BENCH_LOGS)
//           (needs BENCH_MAILDIR)
//   grown   the end of an import of N (IMPORT_MESSAGES) messages, half of them posts, into the
//           shown database of PASS_RECORDS records
// BENCH_ONLY="delete filed" runs only the scenarios named. BENCH_BESIDE=TEXT adds "+TEXT" to
// each name (run.sh says "busy" while it keeps every core busy with other programs).
//
// usage: bench_responsiveness WORK_DIR POP3_PORT SMTP_PORT [SEND_MAILS] [IMPORT_MESSAGES] [PASS_RECORDS]
// prints one line per scenario: "<name> <count> longest gap <ms> ms", after an idle line that
// shows what the machine itself stalls.

#include "events/event_file.h"
#include "foundation/clock.h"
#include "events/scheduler.h"
#include "foundation/settings.h"
#include "foundation/text_helpers.h"
#include "foundation/vocabulary.h"
#include "store/definition_file.h"
#include "store/record_file.h"
#include "store/text_slot.h"
#include "transport/receive_session.h"
#include "transport/send_run.h"
#include "ui/mail/import_window.h"
#include "ui/mail/receive_window.h"
#include "ui/mail/send_window.h"
#include "ui/panes/database_view.h"
#include "ui/panes/form_posts_pane.h"
#include "ui/shell/main_window.h"
#include "workspace/mail_runs.h"
#include "workspace/workspace.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QTableView>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

#include <unistd.h>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::events;
using namespace ostrivane::store;
using namespace ostrivane::workspace;
using namespace ostrivane::ui;

namespace {

// Ticks every 10 ms and keeps the longest time between two ticks.
class GapMeter
{
public:
    GapMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_cpuAtStart = threadCpuNs();
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_timer.start();
    }
    double stop()
    {
        tick();
        m_timer.stop();
        m_cpuMs = double(threadCpuNs() - m_cpuAtStart) / 1e6;
        m_wallMs = double(m_clock.nsecsElapsed()) / 1e6;
        return double(m_longest) / 1e6;
    }
    /// Processor time the window's thread used during the last measure, and the time it took.
    double cpuMs() const { return m_cpuMs; }
    double wallMs() const { return m_wallMs; }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        if (qEnvironmentVariableIsSet("BENCH_SHOW_GAPS") && now - m_last > 30000000)
            std::fprintf(stderr, "  gap of %.1f ms ending at %.1f ms\n", double(now - m_last) / 1e6, double(now) / 1e6);
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }
    static qint64 threadCpuNs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_cpuAtStart = 0;
    double m_cpuMs = 0;
    double m_wallMs = 0;
};

GapMeter *g_meter = nullptr;

// Closes every modal window as it appears (the import's summary).
class ModalCloser
{
public:
    ModalCloser()
    {
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, [] {
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                dialog->accept();
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};

template<typename Sender, typename Signal>
void waitFor(const Sender *sender, Signal signal)
{
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, &QEventLoop::quit);
    loop.exec();
}

void die(const QString &text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::exit(2);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        die(QStringLiteral("cannot write ") + path);
}

// A data folder with the database "Orders" (Name, Email, City) of `records` records.
struct Folder
{
    Folder(const QString &path, quint16 pop3Port, quint16 smtpPort, int records) : path(path)
    {
        QDir().mkpath(path);
        SetDefaultSettings(settings, path);
        CreateDataFolders(settings);
        settings.SenderName = "Shop";
        settings.SenderAddress = "shop@example.com";
        settings.ReplyAddress = "shop@example.com";
        settings.Pop3Host = "127.0.0.1";
        settings.Pop3Port = pop3Port;
        settings.Pop3Account = "test";
        settings.Pop3Password = "secret";
        settings.SmtpHost = "127.0.0.1";
        settings.SmtpPort = smtpPort;
        settings.ShowWelcome = false;
        if (!SaveSettings(settings, path).ok())
            die(QStringLiteral("cannot save the settings in ") + path);
        const Result<QString> saved = SaveStructure(settings.databasesFolder(), "Orders", {{"Name", 0}, {"Email", 1}, {"City", 0}});
        if (!saved.ok())
            die(saved.message());
        definition = saved.value();
        QByteArray slots;
        static const char *const Cities[] = {"Oslo", "Paris", "Rome", "Bergen", "Lima", "Quito", "Porto"};
        for (int r = 1; r <= records; ++r) {
            const QByteArray n = QByteArray::number(r);
            AppendSlot(slots, "Person" + n, SlotEnd::Padded);
            AppendSlot(slots, "p" + n + "@example.org", SlotEnd::Padded);
            AppendSlot(slots, Cities[r % 7], r == records ? SlotEnd::Last : SlotEnd::Padded);
        }
        if (records > 0)
            writeFile(RecordFilePath(definition), slots);
    }
    void writeEvent(const QByteArray &kindLines, const QByteArray &sendMode, int number = 0)
    {
        const std::array<QByteArray, EventValueCount> values = {
            AllDatabaseRecipients, "", "Thank you %Name%", "", "Dear %Name%,\r\nthank you for your order from %City%.\r\n",
            definition.toUtf8(), "Base64", "3", sendMode, "", CheckOnDemand, StatusActive, ""};
        writeFile(JoinPath(settings.eventsFolder(), QStringLiteral("%1.evt").arg(number, 8, 10, QLatin1Char('0'))),
                  EventFileText(kindLines, values));
    }
    /// Form-post logs filed today into Orders, numbered from 0, with the notes a filing writes.
    void writeLogs(int count)
    {
        const QByteArray today = systemClock().shortDateText();
        for (int i = 0; i < count; ++i) {
            const QByteArray n = QByteArray::number(i);
            writeFile(JoinPath(settings.formPostsFolder(), QStringLiteral("%1.msg").arg(i, 8, 10, QLatin1Char('0'))),
                      "Database: Orders\r\nDatabaseFields: 3\r\nTimeReceived: 09:05\r\nDateReceived: " + today
                          + "\r\nMessageState: Normal\r\nFiledRecord: " + QByteArray::number(i + 1) + "\r\nFiledSender: early"
                          + n + "@example.org\r\nFiledFirstValue: Early" + n + "\r\nFrom: visitor" + n + "@example.net\r\nTo: shop@example.com\r\n"
                          "Subject: Form posted from Mozilla\r\n\r\nName=Early" + n + "&Email=early" + n + "%40example.org&City=Oslo\r\n");
        }
    }

    QString path;
    Settings settings;
    QString definition;
};

// The desktop program's objects over a folder.
struct Desktop
{
    explicit Desktop(const QString &folder)
    {
        // What the scenario wrote beforehand (20,000 logs, a large record file) goes to disk
        // now: the first sync of the measured work would otherwise write it all out.
        ::sync();
        workspace.open(folder);
        workspace.scheduler().setThreading(Scheduler::Threading::Worker); // as DesktopProgram has it
        runs = std::make_unique<MailRuns>(workspace);
        window = std::make_unique<MainWindow>(workspace, *runs);
        window->show();
        QApplication::processEvents();
    }
    ~Desktop()
    {
        window.reset();
        runs.reset();
    }
    Workspace workspace;
    std::unique_ptr<MailRuns> runs;
    std::unique_ptr<MainWindow> window;
};

void report(const char *name, int count, double ms, const QString &done)
{
    const QString beside = qEnvironmentVariable("BENCH_BESIDE");
    const QString shown = beside.isEmpty() ? QLatin1String(name) : QLatin1String(name) + QLatin1Char('+') + beside;
    std::printf("%-12s %7d  longest gap %7.1f ms %s  (%s; window thread busy %.0f of %.0f ms)\n", qPrintable(shown), count, ms,
                ms < 100 ? "   " : "!!!", qPrintable(done), g_meter->cpuMs(), g_meter->wallMs());
    std::fflush(stdout);
}

// Puts form posts for Orders into the mailbox beside the ordinary mails (run.sh's BENCH_MAILDIR).
void postsToMailbox(const QString &prefix, int count)
{
    const QString maildir = qEnvironmentVariable("BENCH_MAILDIR");
    for (int i = 1; i <= count; ++i) {
        const QByteArray n = prefix.toUtf8() + QByteArray::number(i);
        const QString path = maildir + QStringLiteral("/%1%2.bench").arg(prefix).arg(i, 4, 10, QLatin1Char('0'));
        writeFile(path, "From: visitor@example.net\r\nTo: shop@example.com\r\nSubject: Form posted from Mozilla\r\n\r\n"
                        "Name=" + n + "&Email=" + n + "%40example.org&City=Oslo\r\n");
        if (::chown(QFile::encodeName(path).constData(), 65534, 65534) != 0)
            die(QStringLiteral("cannot give ") + path + QStringLiteral(" to the mail server"));
    }
}

QByteArray mailbox(int messages)
{
    QByteArray out;
    out.reserve(qsizetype(messages) * 200);
    for (int i = 1; i <= messages; ++i) {
        const QByteArray n = QByteArray::number(i);
        if (i % 2)
            out += "\r\nTo: shop@example.com\r\nFrom: visitor@example.net\r\nSubject: Form posted from Mozilla\r\n\r\nName=Person" + n
                 + "&Email=p" + n + "%40example.org&City=Oslo\r\n";
        else
            out += "\r\nTo: shop@example.com\r\nFrom: friend@example.com\r\nSubject: Note " + n + "\r\n\r\nSee you at noon.\r\n";
    }
    return out;
}

// With BENCH_SHOTS=DIR, the window is saved as DIR/NAME.png (to look at it mid-run).
void shoot(QWidget *window, const char *name)
{
    const QString dir = qEnvironmentVariable("BENCH_SHOTS");
    if (!dir.isEmpty() && window)
        window->grab().save(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

bool wanted(const char *name)
{
    const QString only = qEnvironmentVariable("BENCH_ONLY");
    return only.isEmpty() || only.split(QLatin1Char(' '), Qt::SkipEmptyParts).contains(QLatin1String(name));
}

// Answers Yes to every question box while it lives (the delete's question).
class YesSayer
{
public:
    YesSayer()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                if (QAbstractButton *yes = box->button(QMessageBox::Yes))
                    yes->click();
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        die(QStringLiteral("usage: bench_responsiveness WORK_DIR POP3_PORT SMTP_PORT [SEND_MAILS] [IMPORT_MESSAGES] [PASS_RECORDS]"));
    const QString work = args.at(1);
    const quint16 pop3 = quint16(args.at(2).toUInt());
    const quint16 smtp = quint16(args.at(3).toUInt());
    const int sendMails = args.size() > 4 ? args.at(4).toInt() : 10000;
    const int importMessages = args.size() > 5 ? args.at(5).toInt() : 100000;
    const int passRecords = args.size() > 6 ? args.at(6).toInt() : 100000;
    const int checkMessages = qEnvironmentVariableIntValue("BENCH_CHECK_MESSAGES");
    GapMeter meter;
    g_meter = &meter;
    ModalCloser closer;

    if (wanted("idle")) {
        // The floor: the same timer for three seconds with nothing running (a loaded machine
        // shows its own stalls here).
        Folder folder(work + QStringLiteral("/idle"), pop3, smtp, 0);
        Desktop desktop(folder.path);
        meter.start();
        QEventLoop idle;
        QTimer::singleShot(3000, &idle, &QEventLoop::quit);
        idle.exec();
        report("idle", 0, meter.stop(), QStringLiteral("nothing running, 3 s"));
    }

    if (wanted("check")) {
        Folder folder(work + QStringLiteral("/check"), pop3, smtp, 0);
        Desktop desktop(folder.path);
        int left = 0;
        QObject::connect(desktop.runs.get(), &MailRuns::checkStarted, [&left, &desktop](transport::ReceiveSession *session) {
            QObject::connect(session, &transport::ReceiveSession::finished, [&left, session] { left = session->messagesLeft(); });
            QObject::connect(session, &transport::ReceiveSession::MessageChanged, [&desktop](const QString &text) {
                if (text.startsWith(QStringLiteral("1000 of ")))
                    shoot(desktop.window->findChild<ReceiveWindow *>(), "receive");
            });
        });
        meter.start();
        desktop.window->StartMailboxCheck();
        waitFor(desktop.runs.get(), &MailRuns::checkFinished);
        report("check", checkMessages, meter.stop(), QStringLiteral("%1 messages read and left on the server").arg(left));
    }
    if (wanted("send")) {
        Folder folder(work + QStringLiteral("/send"), pop3, smtp, sendMails);
        folder.writeEvent(SendNowKind + "\r\n", MultipleRecipientMode);
        Desktop desktop(folder.path);
        int sent = 0;
        QObject::connect(desktop.runs.get(), &MailRuns::sendRunFinished, [&sent](int mails) { sent = mails; });
        QObject::connect(desktop.runs.get(), &MailRuns::sendRunStarted, [&desktop](transport::SendRun *run) {
            QObject::connect(run, &transport::SendRun::MessageChanged, [&desktop](const QString &text) {
                if (text.startsWith(QStringLiteral("500 of ")))
                    shoot(desktop.window->findChild<SendWindow *>(), "send");
            });
        });
        meter.start();
        desktop.window->action("sendQueued")->trigger();
        waitFor(desktop.runs.get(), &MailRuns::sendRunFinished);
        report("send", sendMails, meter.stop(), QStringLiteral("%1 mails sent").arg(sent));
    }
    if (wanted("import")) {
        Folder folder(work + QStringLiteral("/import"), pop3, smtp, 0);
        const QString path = work + QStringLiteral("/import/big.mbx");
        writeFile(path, mailbox(importMessages));
        Desktop desktop(folder.path);
        meter.start();
        auto *window = new ImportWindow(desktop.workspace, path, desktop.window.get());
        QEventLoop loop;
        QString done;
        QObject::connect(window, &ImportWindow::ended, &loop, [&](int forms, int messages) {
            done = QStringLiteral("%1 forms of %2 messages filed").arg(forms).arg(messages);
            loop.quit();
        });
        window->start();
        QTimer::singleShot(100, window, [window] { shoot(window, "import"); });
        loop.exec();
        report("import", importMessages, meter.stop(), done);
    }
    if (wanted("pass")) {
        Folder folder(work + QStringLiteral("/pass"), pop3, smtp, passRecords);
        // Each event answers the orders of one city, and every fourth everyone on the database.
        static const char *const Cities[] = {"Oslo", "Paris", "Rome", "Bergen", "Lima", "Quito", "Porto"};
        const int events = qEnvironmentVariableIsSet("BENCH_PASS_EVENTS") ? qEnvironmentVariableIntValue("BENCH_PASS_EVENTS") : 20;
        for (int e = 0; e < events; ++e) {
            if (e % 4 == 3)
                folder.writeEvent(SendNowKind + "\r\n", MultipleRecipientMode, e);
            else
                folder.writeEvent(ConditionalKind + "\r\n%City% is equal to \"" + Cities[e % 7] + "\"", MultipleRecipientMode, e);
        }
        Desktop desktop(folder.path);
        meter.start();
        desktop.window->action("sendQueued")->trigger();
        if (desktop.workspace.scheduler().isTesting())
            waitFor(&desktop.workspace.scheduler(), &Scheduler::PassFinished);
        const double gap = meter.stop();
        const QList<QByteArray> jobs = desktop.workspace.scheduler().QueuedJobs();
        qsizetype queuedRecords = 0;
        for (const QByteArray &job : jobs)
            queuedRecords += SplitQueueEntry(job).records.count(',');
        report("pass", passRecords, gap, QStringLiteral("%1 events, %2 jobs of %3 records queued").arg(events).arg(jobs.size()).arg(queuedRecords));
        // The run the pass queued is not part of this figure.
        QEventLoop settle;
        QTimer::singleShot(0, &settle, &QEventLoop::quit);
        settle.exec();
        if (desktop.runs->sendRunning()) {
            desktop.runs->stopSendRun();
            waitFor(desktop.runs.get(), &MailRuns::sendRunFinished);
        }
    }
    if (wanted("delete")) {
        const int records = 50000;
        Folder folder(work + QStringLiteral("/delete"), pop3, smtp, records);
        Desktop desktop(folder.path);
        desktop.window->ShowView(MainWindow::View::Databases);
        QApplication::processEvents();
        DatabaseView *view = desktop.window->databaseView();
        QTableView *table = view->table();
        const QAbstractItemModel *model = table->model();
        table->selectionModel()->select(QItemSelection(model->index(0, 0), model->index(records / 2 - 1, model->columnCount() - 1)),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        YesSayer yes;
        meter.start();
        view->command("deleteRecord")->trigger();
        QApplication::processEvents();
        report("delete", records, meter.stop(), QStringLiteral("%1 rows left").arg(model->rowCount()));
    }
    if (wanted("filed") && qEnvironmentVariableIsSet("BENCH_MAILDIR")) {
        // 200 form posts for the shown database wait in the mailbox beside the ordinary mails.
        postsToMailbox(QStringLiteral("Late"), 200);
        Folder folder(work + QStringLiteral("/filed"), pop3, smtp, passRecords);
        Desktop desktop(folder.path);
        desktop.window->ShowView(MainWindow::View::Databases);
        QApplication::processEvents();
        const QAbstractItemModel *model = desktop.window->databaseView()->table()->model();
        meter.start();
        desktop.window->StartMailboxCheck();
        waitFor(desktop.runs.get(), &MailRuns::checkFinished);
        QApplication::processEvents();
        report("filed", passRecords, meter.stop(), QStringLiteral("%1 rows shown").arg(model->rowCount()));
    }
    if (wanted("posts") && qEnvironmentVariableIsSet("BENCH_MAILDIR")) {
        const int logs = qEnvironmentVariableIsSet("BENCH_LOGS") ? qEnvironmentVariableIntValue("BENCH_LOGS") : 20000;
        postsToMailbox(QStringLiteral("Logged"), 50);
        Folder folder(work + QStringLiteral("/posts"), pop3, smtp, 10);
        folder.writeLogs(logs);
        Desktop desktop(folder.path);
        const QAbstractItemModel &shown = desktop.window->formPostsPane()->shownModel();
        desktop.window->formPostsPane()->ListFormPosts(); // as the program lists them at its start
        // Sorted by date, newest first, as a user looking for the latest posts has it.
        desktop.window->formPostsPane()->list()->sortByColumn(3, Qt::DescendingOrder);
        QApplication::processEvents();
        meter.start();
        desktop.window->StartMailboxCheck();
        waitFor(desktop.runs.get(), &MailRuns::checkFinished);
        // The list follows the last logs (read off the window's thread when the program does).
        QEventLoop settle;
        QTimer::singleShot(30000, &settle, &QEventLoop::quit);
        QObject::connect(&shown, &QAbstractItemModel::rowsInserted, &settle, [&] {
            if (shown.rowCount() >= logs + 50)
                settle.quit();
        });
        if (shown.rowCount() < logs + 50)
            settle.exec();
        report("posts", logs, meter.stop(), QStringLiteral("%1 logs listed").arg(shown.rowCount()));
    }
    if (wanted("grown")) {
        Folder folder(work + QStringLiteral("/grown"), pop3, smtp, passRecords);
        const QString path = work + QStringLiteral("/grown/big.mbx");
        writeFile(path, mailbox(importMessages));
        Desktop desktop(folder.path);
        desktop.window->ShowView(MainWindow::View::Databases);
        QApplication::processEvents();
        const QAbstractItemModel *model = desktop.window->databaseView()->table()->model();
        meter.start();
        auto *window = new ImportWindow(desktop.workspace, path, desktop.window.get());
        QEventLoop loop;
        QObject::connect(window, &ImportWindow::ended, &loop, [&](int, int) { loop.quit(); });
        window->start();
        loop.exec();
        // The table takes in the new records (read off the window's thread when the program does).
        QEventLoop settle;
        QTimer::singleShot(30000, &settle, &QEventLoop::quit);
        QObject::connect(model, &QAbstractItemModel::rowsInserted, &settle, [&] {
            if (model->rowCount() >= passRecords + importMessages / 2)
                settle.quit();
        });
        if (model->rowCount() < passRecords + importMessages / 2)
            settle.exec();
        report("grown", importMessages, meter.stop(), QStringLiteral("%1 rows shown").arg(model->rowCount()));
    }
    return 0;
}
