/*
 * The window runs one mailbox import on a QThread and shows how far it has got. The thread writes
 * into a mutex-guarded SharedProgress through ThreadProgress, and a 40 ms timer copies the news
 * into the labels. The end of the run comes back to the GUI thread by a queued call to importDone.
 * Stop (reject) holds the import at the gate while its question is open. If the import ends during
 * that question, its counts wait in m_doneWhileAsking until the answer, and finish then shows the
 * summary, emits ended and deletes the window later.
 */
#include "ui/mail/import_window.h"

#include "foundation/settings.h"
#include "intake/form_post_parser.h"
#include "intake/mailbox_reader.h"
#include "store/record_file.h"
#include "ui/mail/mail_window_parts.h"
#include "ui/shell/desktop_shell.h"
#include "ui/shell/help_topics.h"
#include "workspace/workspace.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace ostrivane::ui {

using namespace intake;

namespace {

// How often the window shows the import's progress.
constexpr int ProgressIntervalMs = 40;

} // namespace

ImportWindow::ImportWindow(workspace::Workspace &workspace, const QString &mailboxPath, QWidget *parent)
    : QDialog(parent), m_workspace(workspace), m_mailboxPath(mailboxPath)
{
    setObjectName(QStringLiteral("importWindow"));
    setWindowTitle(QStringLiteral("Importing Forms"));
    setModal(false);
    setMinimumWidth(460); // the longest status line ("Databased ... Parsing. . .") fits

    auto *column = new QVBoxLayout(this);
    m_status = makeValueLabel(QStringLiteral("statusLine"), QStringLiteral("Searching. . ."));
    column->addWidget(m_status);
    const LastFormFrame frame = makeLastFormFrame(QStringLiteral("Record No.:"));
    m_lastDatabase = frame.database;
    m_lastColumns = frame.columns;
    m_lastRecordNo = frame.recordNo;
    column->addWidget(frame.box);

    m_stop = addStopButton(column, this);

    // The timer starts only in start() and stops in importDone.
    m_poll = new QTimer(this);
    m_poll->setInterval(ProgressIntervalMs);
    connect(m_poll, &QTimer::timeout, this, &ImportWindow::showProgress);
}

ImportWindow::~ImportWindow()
{
    // The stop flag is set and the gate opened so a held or running import can return. The thread
    // is joined before the members it uses through this are destroyed.
    if (m_thread) {
        m_stopFlag = true;
        m_gate->release(true);
        m_thread->wait();
    }
}

void ImportWindow::start()
{
    // A second call while a thread exists does nothing.
    if (m_thread)
        return;
    centreOnScreen(*this);
    show();
    setCursor(Qt::BusyCursor);
    m_status->setText(ImportLoadingText());
    // Once this is set, reject asks the Stop question instead of ignoring the request.
    m_running = true;

    // The import's thread leaves its progress here; the window picks it up on its own timer, so
    // a mailbox of 100,000 messages costs the event loop a few calls a second, and the last
    // counts show even when the thread then waits on a slow disk.
    auto shared = m_progress;
    // Its callbacks run on the import's thread. Each one writes only while holding the shared
    // mutex.
    class ThreadProgress : public ImportProgress
    {
    public:
        ThreadProgress(std::shared_ptr<SharedProgress> shared, std::shared_ptr<ImportGate> gate)
            : m_shared(std::move(shared)), m_gate(std::move(gate))
        {
        }
        // Between two messages: the import waits here while the Stop question is open, so
        // nothing more is filed until the user has answered.
        bool stopRequested() override { return m_gate->pass(); }
        void parsed(const ImportCounts &counts) override
        {
            const std::lock_guard lock(m_shared->mutex);
            m_shared->forms = counts.forms;
            m_shared->messages = counts.messages();
            // These flags tell showProgress that there is something new to show.
            m_shared->changed = true;
        }
        void filed(const FiledFormPost &post) override
        {
            const std::lock_guard lock(m_shared->mutex);
            m_shared->database = post.databaseName;
            m_shared->columns = post.recordedFields;
            m_shared->recordNo = post.recordNumber;
            m_shared->filed = true;
        }
        void skipped(qint64 number, qint64 size) override
        {
            const std::lock_guard lock(m_shared->mutex);
            // Only the latest skipped-message text is kept. An earlier one that has not been shown
            // yet is replaced.
            m_shared->skippedText = MessageTooLargeText(number, size, MailboxReader::MaxMessageSize);
        }

    private:
        std::shared_ptr<SharedProgress> m_shared;
        std::shared_ptr<ImportGate> m_gate;
    };

    // The thread gets copies: the settings by value and an append cache of its own. The clock is
    // only read.
    const foundation::Settings settings = m_workspace.settings();
    const foundation::Clock &clock = m_workspace.clock();
    // The lambda captures this for m_stopFlag and for the final queued call. That is why the
    // destructor waits for the thread before the window goes.
    m_thread = QThread::create([this, shared, gate = m_gate, settings, &clock, path = m_mailboxPath] {
        ThreadProgress progress(shared, gate);
        store::AppendCache cache;
        const ImportCounts counts = ImportMailbox(path, settings, cache, clock, progress, m_stopFlag);
        // The call is queued so that importDone runs on the window's own thread and not on the
        // import's.
        QMetaObject::invokeMethod(this, [this, counts] { importDone(counts); }, Qt::QueuedConnection);
    });
    m_thread->setObjectName(QStringLiteral("mailbox import"));
    m_thread->start();
    m_poll->start();
}

int ImportWindow::messagesSoFar() const
{
    // The mutex is taken because the import's thread writes this count.
    const std::lock_guard lock(m_progress->mutex);
    return m_progress->messages;
}

void ImportWindow::showProgress()
{
    SharedProgress now;
    {
        const std::lock_guard lock(m_progress->mutex);
        // With nothing new, the labels are not touched.
        if (!m_progress->changed && !m_progress->filed && m_progress->skippedText.isEmpty())
            return;
        now.forms = m_progress->forms;
        now.messages = m_progress->messages;
        // The values are copied and the flags reset under the lock, so each update is shown once.
        // The labels are then set after the lock is released.
        now.changed = std::exchange(m_progress->changed, false);
        now.filed = std::exchange(m_progress->filed, false);
        now.database = m_progress->database;
        now.columns = m_progress->columns;
        now.recordNo = m_progress->recordNo;
        now.skippedText = std::exchange(m_progress->skippedText, QString());
    }
    if (now.changed) {
        ImportCounts counts;
        counts.forms = now.forms;
        // For example, 120 messages with 7 forms give 113 others.
        counts.others = now.messages - now.forms;
        m_status->setText(ImportStatusText(counts));
    }
    if (now.filed) {
        m_lastDatabase->setText(shownText(now.database));
        m_lastColumns->setText(QString::number(now.columns));
        m_lastRecordNo->setText(QString::number(now.recordNo));
    }
    if (!now.skippedText.isEmpty())
        m_workspace.SetProgressText(now.skippedText);
}

void ImportWindow::importDone(const ImportCounts &counts)
{
    // The queued call comes from the thread's last step, so wait only has to see the thread finish
    // before it is deleted.
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_running = false;
    m_poll->stop();
    // The timer has stopped, so this call picks up whatever the thread left after the last tick.
    showProgress(); // the last "Last Form" of the run
    unsetCursor();
    m_status->setText(ImportStatusText(counts));
    m_workspace.importEnded(counts.forms);
    if (!counts.outcome)
        m_workspace.SetStatusText(counts.outcome.message());
    // While the Stop question is open, the summary is put off. reject calls finish after the
    // answer.
    if (m_asking) {
        m_doneWhileAsking = counts; // the Stop question is open: its answer decides
        return;
    }
    finish(counts);
}

void ImportWindow::finish(const ImportCounts &counts)
{
    // The window is hidden once the summary is done, so the message box uses the parent when there
    // is one.
    QWidget *owner = parentWidget() ? parentWidget() : this;
    if (counts.stopped) {
        // What was filed stays filed; the summary says where to go on.
        QMessageBox box(QMessageBox::Information, ImportStoppedTitle(), ImportStoppedText(counts, m_mailboxPath),
                        QMessageBox::Ok, owner);
        box.setTextFormat(Qt::PlainText); // the text names a file
        box.exec();
    } else if (counts.forms > 0) {
        // A run that was not stopped and filed no forms offers the importer help topic instead.
        // Answering No just goes on.
        QMessageBox::information(owner, ImportCompleteTitle(), ImportCompleteText(counts));
    } else if (QMessageBox::question(owner, NoFormsFoundTitle(), NoFormsFoundText(), QMessageBox::Yes | QMessageBox::No)
               == QMessageBox::Yes) {
        ShowHelpTopic(owner, HelpTopicImporter);
    }
    // ended is emitted only after the closing message is answered. Then the window hides and
    // deletes itself on the event loop.
    Q_EMIT ended(counts.forms, counts.messages(), m_stopChosen);
    hide();
    deleteLater();
}

void ImportWindow::reject()
{
    // The request is ignored while the question is already open, once Stop has been chosen, or
    // after the import has finished with no deferred counts waiting.
    if (m_asking || m_stopChosen || (!m_running && !m_doneWhileAsking))
        return;
    m_asking = true;
    // Holding the gate makes the import wait at its next stopRequested, so nothing more is filed
    // while the user decides.
    m_gate->hold();
    QMessageBox question(QMessageBox::Warning, StopImportTitle(), StopImportQuestion(), QMessageBox::Yes | QMessageBox::No, this);
    question.setDefaultButton(QMessageBox::No);
    const bool yes = question.exec() == QMessageBox::Yes;
    m_asking = false;
    if (yes) {
        m_stopChosen = true;
        // The atomic flag is also handed to ImportMailbox, so a Yes stops the import as well as
        // passing it through the gate.
        m_stopFlag = true;
        hide();
    }
    m_gate->release(yes);
    // exchange clears the deferred counts before finish runs, so they are handled only once.
    if (m_doneWhileAsking)
        finish(*std::exchange(m_doneWhileAsking, std::nullopt));
}

void ImportWindow::closeEvent(QCloseEvent *event)
{
    // The window's close box is the Stop button.
    event->ignore();
    reject();
}

QString FileDialogFilter(const QString &captionsAndPatterns)
{
    // The text is read in caption/pattern pairs, and a trailing caption with no pattern is
    // dropped. For example, "Mail (*.*)|*.*|Text (*.txt)|*.txt" gives "Mail (*);;Text (*.txt)".
    const QStringList parts = captionsAndPatterns.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString caption = parts.at(i);
        // "*.*" would hide files without an extension here (a Netscape mailbox has none).
        if (parts.at(i + 1) == QLatin1String("*.*"))
            caption.replace(QLatin1String("(*.*)"), QLatin1String("(*)"));
        filters.append(caption);
    }
    return filters.join(QLatin1String(";;"));
}

QString ChooseMailboxFile(QWidget *parent, int menuIndex)
{
    QFileDialog dialog(parent, ImportDialogTitle(menuIndex));
    dialog.setObjectName(QStringLiteral("importFileDialog"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(FileDialogFilter(ImportDialogFilter(menuIndex)));
    // Cancel, or an accept with no file selected, gives an empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace ostrivane::ui
