// The three panes as a user meets them: the database view with its save prompt, delete, copy and
// a save that fails; the record editor; the form-posts pane's delete and recycle; the events
// pane's delete logic and information dialog; a pane following a change made elsewhere.

#include "events/event_file.h"
#include "events/record_renumbering.h"
#include "foundation/folder_lock.h"
#include "foundation/clock.h"
#include "foundation/settings.h"
#include "foundation/text_helpers.h"
#include "intake/form_post_parser.h"
#include "store/definition_file.h"
#include "store/record_file.h"
#include "ui/panes/database_view.h"
#include "ui/panes/event_information_dialog.h"
#include "ui/panes/events_pane.h"
#include "ui/panes/form_posts_pane.h"
#include "ui/panes/record_editor.h"
#include "ui/panes/unread_files_bar.h"
#include "ui/shell/desktop_program.h"
#include "ui/shell/main_window.h"
#include "workspace/event_list_model.h"
#include "workspace/form_post_list_model.h"
#include "workspace/record_table_model.h"
#include "workspace/workspace.h"

#include "modal_answerer.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QWizard>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::store;
using namespace ostrivane::ui;

namespace {

// Answers the modal windows as they appear, in order, by a button's caption.
class Answers : public testing::ModalAnswerer
{
public:
    // Each modal window the base answerer meets takes the next caption from the front of the list.
    // Captions are compared with every ampersand removed, so a button shown as "&Yes" answers to
    // "Yes". When the list has run out, or no button of the window carries the wanted caption, the
    // window is rejected as Escape would reject it. A file dialog is answered again on every tick
    // it stays open, so each of those ticks also takes a caption.
    explicit Answers(QStringList buttons)
        : ModalAnswerer([this](QWidget *modal) {
              // takeFirst() removes the caption, so the order of the list must follow the order in
              // which the windows appear.
              const QString wanted = m_buttons.isEmpty() ? QString() : m_buttons.takeFirst();
              // Every button under the window is searched, not only a message box's standard
              // buttons, so custom dialogs can be answered by caption too.
              for (QAbstractButton *button : modal->findChildren<QAbstractButton *>())
                  if (button->text().remove(QLatin1Char('&')) == wanted) {
                      // The first matching button is clicked, and the return keeps the reject
                      // below from also closing the window.
                      button->click();
                      return;
                  }
              // Reached when nothing matched: the window is closed without a choice.
              qobject_cast<QDialog *>(modal)->reject();
          }),
          m_buttons(std::move(buttons))
    {
    }
    /// What each window said: a message box's text, another window's title.
    QStringList texts() const
    {
        // This hides the base class's texts(), which keeps only message-box texts. Here every
        // window met gives one entry, so a test can compare a mixed run in order. A message box
        // asking "Do you want to save changes to the 'Alpha' database?" gives that question, and
        // any other dialog gives its window title.
        QStringList all;
        for (const testing::Met &one : met)
            all << (one.messageBox ? one.text : one.title);
        return all;
    }

private:
    // The captions still to be used, front first; the lambda given to the base class reads and
    // shortens this list.
    QStringList m_buttons;
};

// Returns the display text of each top-level row in one column, top to bottom, and an empty list
// for a model with no rows. Column 0 of the database view holds record numbers, so tests read
// names from column 1.
QStringList column(const QAbstractItemModel &model, int column)
{
    QStringList cells;
    for (int row = 0; row < model.rowCount(); ++row)
        cells << model.index(row, column).data().toString();
    return cells;
}

// A started program over a data folder of the test's own.
class Program
{
public:
    // Prepares the data folder before any program runs on it. Failures here only warn, so a test
    // still runs and fails on its own checks.
    Program()
    {
        // A workspace of its own, used only for setup and dropped at the end of the constructor.
        workspace::Workspace opened;
        opened.open(m_dir.path());
        // The first-run repairs are run here rather than left to the started program, so their
        // files can be cleared out below.
        if (!opened.runFirstRunRepairs())
            qWarning("first-run repairs failed");
        // The changed setting is written to the folder by saveSettings() just after.
        opened.settings().ShowWelcome = false;
        if (!opened.saveSettings())
            qWarning("settings not saved");
        // A copy kept for the helpers, which need the folder paths before start() and without a
        // started program.
        settings = opened.settings();
        // Whatever a first run leaves in the folders is not this test's.
        for (const QString &folder : {settings.formPostsFolder(), settings.eventsFolder(), settings.databasesFolder()})
            for (const QString &name : QDir(folder).entryList(QDir::Files))
                QFile::remove(JoinPath(folder, name));
    }
    // Only a started program has a window. Its modified flag is cleared first, so closing finds no
    // unsaved database, whatever the test left behind.
    ~Program()
    {
        if (m_program) {
            window().databaseView()->model().setModified(false);
            window().close();
        }
    }

    /// A database with its records (p values each).
    QString addDatabase(const QByteArray &name, const std::vector<FieldDefinition> &fields,
                        const QList<QList<QByteArray>> &records)
    {
        // The definition is written under the given name, and its path is what the helpers and
        // RecordFilePath() work from.
        const Result<QString> saved = SaveStructure(settings.databasesFolder(), name, fields);
        // One cache is shared by all the appends of this database.
        AppendCache cache;
        // p counts only the fields whose isRecorded() holds, and each record passes that many
        // values. In the People test, three fields come with two-value records, and the copy shows
        // only Name and City.
        int p = 0;
        for (const FieldDefinition &field : fields)
            p += field.isRecorded() ? 1 : 0;
        // The result of each append is discarded; a test that needs the records checks them
        // through the view.
        for (const QList<QByteArray> &record : records)
            (void)AppendRecord(RecordFilePath(saved.value()), p, record, cache);
        return saved.value();
    }
    // Writes a form-post log of the Orders database: header lines ending in CRLF, a blank line,
    // then the body "Name=Ann". The date decides which status list shows it: today's short date
    // puts it in the first list, and "1/1/1999" puts it in the Old one. fields fills
    // DatabaseFields and is what the number-of-fields column sorts by.
    QString writeLog(const QString &name, const QByteArray &date, const QByteArray &state, const QByteArray &fields = "3")
    {
        const QString path = JoinPath(settings.formPostsFolder(), name);
        // If the file cannot be opened, nothing is written and the path is still returned, so the
        // failure shows up in the test's own checks.
        QFile log(path);
        if (log.open(QIODevice::WriteOnly))
            log.write("Database: Orders\r\nDatabaseFields: " + fields + "\r\nTimeReceived: 10:00\r\nDateReceived: " + date
                      + "\r\nMessageState: " + state + "\r\nMessage-ID: <1@example.net>\r\n\r\nName=Ann\r\n");
        return path;
    }
    QString writeEvent(const QString &name, const QByteArray &status, const QByteArray &history = {})
    {
        // The fixed values give the texts the tests expect. AllDatabaseRecipients becomes "To:
        // ((all database))" on the clipboard, "Thank you" is the subject, the "Dear %Name%,
        // thanks." body closes a saved text, and "3" is the priority shown as "3 (normal)". status
        // and history fill the last two slots given.
        const std::array<QByteArray, events::EventValueCount> values = {
            events::AllDatabaseRecipients, "", "Thank you", "", "Dear %Name%, thanks.", "/nowhere/Orders.ddb",
            "x-UUencode", "3", "Multiple-Recipient", "", "Check on Demand", status, history};
        const QString path = JoinPath(settings.eventsFolder(), name);
        QFile file(path);
        // The first line names the kind of event (SendNowKind), followed by the values.
        if (file.open(QIODevice::WriteOnly))
            file.write(events::EventFileText(events::SendNowKind + "\r\n", values));
        return path;
    }

    /// A mail filed as a form post, its log written as a mailbox check writes it.
    QString filePost(const QString &name, const QByteArray &mail)
    {
        // Unlike writeLog, the raw mail is the whole log; ParseFormPost then files it as a mailbox
        // check would.
        const QString path = JoinPath(settings.formPostsFolder(), name);
        QFile log(path);
        if (log.open(QIODevice::WriteOnly))
            log.write(mail);
        // Closed before parsing, so the bytes are on disk before ParseFormPost, which is given the
        // path as well as the mail, works on the file.
        log.close();
        // A fresh cache, so nothing from addDatabase carries over into the filing.
        AppendCache cache;
        // The system clock dates the post today, so it shows in the pane's first status list.
        const auto filed = intake::ParseFormPost(settings, cache, mail, path, systemClock());
        // A post that fails to parse and one that parses but is not filed both only warn.
        if (!filed.ok() || !filed.value())
            qWarning("not filed: %s", mail.constData());
        return path;
    }

    // Must come after all the setup helpers that write files and before any accessor below, since
    // each of those dereferences m_program. The program opens the same temporary folder with
    // manual timers.
    MainWindow &start()
    {
        m_program = std::make_unique<DesktopProgram>(m_dir.path(), DesktopProgram::Timers::Manual);
        m_program->start();
        return window();
    }
    // Null before start(); every accessor below goes through here.
    MainWindow &window() const { return *m_program->mainWindow(); }
    DatabaseView &databases() const { return *window().databaseView(); }
    EventsPane &events() const { return *window().eventsPane(); }
    FormPostsPane &forms() const { return *window().formPostsPane(); }
    workspace::Workspace &workspace() const { return m_program->workspace(); }

    // A value copy taken at construction; it does not follow settings changed later through
    // workspace().
    Settings settings;

private:
    // Declared before m_program, so the program is destroyed first and the folder is removed only
    // after the program has finished with it.
    QTemporaryDir m_dir;
    std::unique_ptr<DesktopProgram> m_program;
};

// A click on a column's heading, as the user sorts.
void clickHeading(QTableView *list, int section)
{
    // The click is made in the header viewport's coordinates, at the middle of the section. A
    // section starting at 200 with a width of 100 is clicked at x = 250, half-way down the header.
    QHeaderView *header = list->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2));
}

// Gives "(gone)" when the event file cannot be read or no longer exists, so an erased event can be
// compared like any status.
QString eventStatus(const QString &path)
{
    const std::optional<events::MessageEvent> event = events::ReadEventFile(path);
    return event ? QString::fromUtf8(event->value(events::EventKey::EventStatus)) : QStringLiteral("(gone)");
}

} // namespace

// Each test builds its own Program over a fresh temporary folder, so no test sees files another
// one left.
class PanesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Alpha is listed first and shown, one row is deleted, and switching to Beta then prompts to
    // save. Cancel must keep both Alpha and the deletion.
    void cancelAtTheSavePromptKeepsTheUnsavedRowsAndThePreviousDatabase()
    {
        Program program;
        program.addDatabase("Alpha", {{"Name", 0}}, {{"Ann"}, {"Bob"}, {"Cid"}});
        program.addDatabase("Beta", {{"Title", 0}}, {{"One"}});
        MainWindow &window = program.start();
        window.ShowView(MainWindow::View::Databases);
        QComboBox *chooser = window.databaseChoice();
        QCOMPARE(chooser->count(), 2);
        QCOMPARE(chooser->currentText(), QStringLiteral("Alpha"));
        DatabaseView &view = program.databases();
        QTableView *table = view.table();
        // Row 1 is Bob.
        table->selectRow(1);
        {
            Answers answers({QStringLiteral("Yes")});
            // The Delete key asks the shared delete question, answered Yes. Each Answers sits in
            // its own block, so its timer stops with it before the next one starts.
            QTest::keyClick(table, Qt::Key_Delete);
            QCOMPARE(answers.texts(), QStringList{DeleteRecordsQuestion()});
        }
        // Deleting only edits the model; nothing is written yet.
        QVERIFY(view.model().isModified());
        {
            Answers answers({QStringLiteral("Cancel")});
            // setCurrentIndex() does not emit activated(), which Qt sends only on user choice, so
            // the signal is emitted by hand as a user's pick would be.
            chooser->setCurrentIndex(1);
            Q_EMIT chooser->activated(1);
            QCOMPARE(answers.texts(), QStringList{QStringLiteral("Do you want to save changes to the 'Alpha' database?")});
        }
        // After Cancel the chooser is back on Alpha, and the rows left are Ann and Cid.
        QCOMPARE(chooser->currentText(), QStringLiteral("Alpha"));
        QCOMPARE(column(view.model(), 1), QStringList({QStringLiteral("Ann"), QStringLiteral("Cid")}));
        QVERIFY(view.model().isModified());
        // A later save still writes them.
        view.command("saveDatabase")->trigger();
        // RecordCount is given 1 value per record; the file now holds the two kept rows.
        QCOMPARE(RecordCount(RecordFilePath(view.shownDefinition()), 1), 2);
    }

    // Rows 1 and 4 (B and E) are deleted together. Until a save, column 0 keeps each row's old
    // number; a save and refresh number them again from 1.
    void deletingRowsTwoAndFiveOfSixThenSavingGivesFourRecordsNumberedOneToFour()
    {
        Program program;
        program.addDatabase("Alpha", {{"Name", 0}}, {{"A"}, {"B"}, {"C"}, {"D"}, {"E"}, {"F"}});
        MainWindow &window = program.start();
        window.ShowView(MainWindow::View::Databases);
        DatabaseView &view = program.databases();
        view.table()->selectRow(1);
        // Select | Rows adds row 4 to the row already selected instead of replacing it.
        view.table()->selectionModel()->select(view.model().index(4, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
        {
            Answers answers({QStringLiteral("Yes")});
            view.command("deleteRecord")->trigger();
        }
        // The numbers skip the deleted 2 and 5.
        QCOMPARE(column(view.model(), 0), QStringList({QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("6")}));
        view.command("saveDatabase")->trigger();
        QVERIFY(!view.model().isModified());
        // Reloaded from the file, the numbers run on without gaps.
        view.command("refreshDatabase")->trigger();
        QCOMPARE(column(view.model(), 0), QStringList({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}));
        QCOMPARE(column(view.model(), 1), QStringList({QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("F")}));
    }

    // While Bob's deletion is unsaved, another writer appends D to the file. The view must take D
    // in with the edit kept and the selection left where it was.
    void recordsFiledMeanwhileJoinTheTableWithItsEditsAndASaveKeepsThem()
    {
        Program program;
        const QString definition = program.addDatabase("Alpha", {{"Name", 0}}, {{"A"}, {"B"}, {"C"}});
        MainWindow &window = program.start();
        window.ShowView(MainWindow::View::Databases);
        DatabaseView &view = program.databases();
        view.table()->selectRow(1);
        {
            Answers answers({QStringLiteral("Yes")});
            view.command("deleteRecord")->trigger();
        }
        view.table()->selectRow(0);
        // A check or the command line files a post meanwhile.
        AppendCache other;
        // A separate cache, as another writer would use; p is 1, for the single Name field.
        QVERIFY(AppendRecord(RecordFilePath(definition), 1, {"D"}, other).ok());
        // Tells the view its file changed; the reread is finished later, so the next check waits
        // with QTRY.
        program.workspace().notifyRecordsChanged(definition);
        // Read off the window's thread, then joined.
        QTRY_COMPARE(column(view.model(), 1), QStringList({QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("D")}));
        // D takes number 4, its place in the file after A, B and C, while the deleted 2 stays
        // missing.
        QCOMPARE(column(view.model(), 0), QStringList({QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("4")}));
        QVERIFY(view.model().isModified());
        // The selection set on row 0 survives the merge.
        QCOMPARE(view.selectedRows(), QList<int>{0});

        view.command("saveDatabase")->trigger();
        QVERIFY(!view.model().isModified());
        // The file now holds exactly the rows shown, and the numbers are redone as 1 to 3.
        QCOMPARE(LoadDatabaseRecords(definition).values(), QList<QByteArray>({"A", "C", "D"}));
        QCOMPARE(column(view.model(), 0), QStringList({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    }

    // The record file is rewritten by another writer while an edit is unsaved. The save must
    // notice this and offer the choice instead of writing over the file.
    void aSaveOverAFileRewrittenElsewhereOffersAReloadOrKeepsTheEdits()
    {
        Program program;
        const QString definition = program.addDatabase("Alpha", {{"Name", 0}}, {{"A"}, {"B"}});
        MainWindow &window = program.start();
        window.ShowView(MainWindow::View::Databases);
        DatabaseView &view = program.databases();
        view.table()->selectRow(0);
        {
            Answers answers({QStringLiteral("Yes")});
            view.command("deleteRecord")->trigger();
        }
        // The same records are written back, yet the save below still counts the file as
        // rewritten.
        QVERIFY(RewriteRecords(RecordFilePath(definition), LoadDatabaseRecords(definition)).ok()); // another program
        {
            Answers answers({QStringLiteral("Cancel")});
            view.command("saveDatabase")->trigger();
            // Exactly one window is met, and its text names the rewrite.
            QCOMPARE(answers.texts().size(), 1);
            QVERIFY(answers.texts().first().contains(QStringLiteral("rewritten by another program")));
        }
        // Cancel keeps the edit in the view and leaves the file untouched.
        QVERIFY(view.model().isModified());
        QCOMPARE(column(view.model(), 1), QStringList{QStringLiteral("B")});
        QCOMPARE(LoadDatabaseRecords(definition).values(), QList<QByteArray>({"A", "B"}));
        {
            // Reload drops the edit and shows the file as it now is, unmodified.
            Answers answers({QStringLiteral("Reload")});
            view.command("saveDatabase")->trigger();
        }
        QVERIFY(!view.model().isModified());
        QCOMPARE(column(view.model(), 1), QStringList({QStringLiteral("A"), QStringLiteral("B")}));
    }

    // A send run is stood in for by holding the send lock on the program folder, taken without
    // waiting. The lock is held by run until the test ends.
    void deletingWhileASendRunHoldsTheFolderSaysSoAndKeepsTheEdits()
    {
        Program program;
        const QString definition = program.addDatabase("Alpha", {{"Name", 0}}, {{"A"}, {"B"}});
        MainWindow &window = program.start();
        window.ShowView(MainWindow::View::Databases);
        DatabaseView &view = program.databases();
        view.table()->selectRow(0);
        {
            Answers answers({QStringLiteral("Yes")});
            view.command("deleteRecord")->trigger();
        }
        Result<FolderLock> run = FolderLock::acquire(program.workspace().programFolder(), SendLockName(), LockWait::No);
        QVERIFY(run.ok());
        // Left outside a block, so it answers the one message the save gives.
        Answers answers({QStringLiteral("OK")});
        view.command("saveDatabase")->trigger();
        // The save stops at the lock and shows the send-run text, keeping the edit and the file as
        // they were.
        QCOMPARE(answers.texts(), QStringList{events::SendRunInProgressText()});
        QVERIFY(view.model().isModified());
        QCOMPARE(LoadDatabaseRecords(definition).values(), QList<QByteArray>({"A", "B"}));
    }

    // Copying two selected records puts each record's lines on the clipboard, with a blank line
    // between records and no line after the last. The Submit field gives no line.
    void copyingTwoRecordsPutsTheirFieldLinesOnTheClipboard()
    {
        Program program;
        program.addDatabase("People", {{"name", 0}, {"Submit", 7}, {"City", 0}}, {{"Ann", "Paris"}, {"Bob", "Rome"}, {"Cid", "Oslo"}});
        MainWindow &window = program.start();
        window.ShowView(MainWindow::View::Databases);
        DatabaseView &view = program.databases();
        view.table()->selectRow(0);
        // Row 1 is added to the selection, so Ann and Bob are copied.
        view.table()->selectionModel()->select(view.model().index(1, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view.command("copyRecord")->trigger();
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("Name: Ann\r\nCity: Paris\r\n\r\nName: Bob\r\nCity: Rome"));
        // Copying does not count as a change.
        QVERIFY(!view.model().isModified());
    }

    // The save is made impossible, and its error message must name the file while the unsaved row
    // stays in the view.
    void aSaveThatCannotWriteSaysSoAndKeepsTheViewModified()
    {
        Program program;
        const QString definition = program.addDatabase("Alpha", {{"Name", 0}}, {{"A"}, {"B"}});
        MainWindow &window = program.start();
        window.ShowView(MainWindow::View::Databases);
        DatabaseView &view = program.databases();
        view.table()->selectRow(0);
        {
            Answers answers({QStringLiteral("Yes")});
            view.command("deleteRecord")->trigger();
        }
        // A folder in the record file's place: no writer, root included, can replace it.
        const QString recordFile = RecordFilePath(definition);
        // The record file is removed first so that a folder can be made under its exact name.
        QVERIFY(QFile::remove(recordFile));
        QVERIFY(QDir().mkdir(recordFile));
        Answers answers({QStringLiteral("OK")});
        view.command("saveDatabase")->trigger();
        // One message only, naming the record file's path.
        QCOMPARE(answers.texts().size(), 1);
        QVERIFY(answers.texts().first().contains(recordFile));
        QVERIFY(view.model().isModified());
        // The edit is still there: one row of two.
        QCOMPARE(view.model().rowCount(), 1);
    }

    // Each row gives how many records to make, which row to open on, one action, and the expected
    // counter, arrow buttons and row count. For example, "new record on 5" opens on the third of
    // five; a new record makes it "(6 of 6)", with Previous enabled, Next disabled and 6 rows.
    void theRecordEditor_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("openOn");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("counter");
        QTest::addColumn<bool>("previous");
        QTest::addColumn<bool>("next");
        QTest::addColumn<int>("rowsAfter");
        // No action: the only record, so both arrows are off.
        QTest::newRow("record 1 of 1") << 1 << 0 << QString() << "(1 of 1)" << false << false << 1;
        QTest::newRow("next") << 3 << 0 << "next" << "(2 of 3)" << true << true << 3;
        QTest::newRow("new record on 5") << 5 << 2 << "new" << "(6 of 6)" << true << false << 6;
        // Deleting the last of three moves to the new last, "(2 of 2)".
        QTest::newRow("delete the last of 3") << 3 << 2 << "delete" << "(2 of 2)" << true << false << 2;
    }

    // The editor is built over the view's model and selection and never shown, so its actions are
    // triggered directly.
    void theRecordEditor()
    {
        QFETCH(int, records);
        QFETCH(int, openOn);
        QFETCH(QString, action);
        Program program;
        QList<QList<QByteArray>> values;
        for (int r = 1; r <= records; ++r)
            values.append({"Name " + QByteArray::number(r), "12", "2155"});
        program.addDatabase("Alpha", {{"Name", 0}, {"Amount", 2}, {"Born", 6}}, values);
        MainWindow &window = program.start();
        window.ShowView(MainWindow::View::Databases);
        DatabaseView &view = program.databases();
        view.table()->selectRow(openOn);
        // The editor opens on the row selected in the table.
        RecordEditor editor(view.model(), *view.table()->selectionModel(), &window);
        // Finds a push button by its exact caption, ampersands and spaces included.
        const auto button = [&editor](const QString &text) {
            for (QPushButton *push : editor.findChildren<QPushButton *>())
                if (push->text() == text)
                    return push;
            return static_cast<QPushButton *>(nullptr);
        };
        // Alt+Right moves to the next record.
        if (action == QStringLiteral("next"))
            QTest::keyClick(&editor, Qt::Key_Right, Qt::AltModifier);
        else if (action == QStringLiteral("new"))
            editor.findChild<QAction *>(QStringLiteral("newRecord"))->trigger();
        else if (action == QStringLiteral("delete"))
            editor.findChild<QAction *>(QStringLiteral("deleteRecord"))->trigger();
        QTEST(editor.counterText(), "counter");
        QTEST(button(QStringLiteral("<<  &Previous"))->isEnabled(), "previous");
        QTEST(button(QStringLiteral("&Next  >>"))->isEnabled(), "next");
        QTEST(view.model().rowCount(), "rowsAfter");
        // Only adding or deleting changes the model; moving on with nothing typed does not.
        QCOMPARE(view.model().isModified(), action == QStringLiteral("new") || action == QStringLiteral("delete"));
        const int row = editor.currentRow();
        // Panel 0 serves ordinary text fields such as Name.
        QCOMPARE(editor.tabs()->currentIndex(), 0); // Name is ordinary text
        // A new record's name is empty; any other row keeps its own "Name n".
        QCOMPARE(view.model().value(row, 0), action == QStringLiteral("new") ? QString() : QStringLiteral("Name %1").arg(row + 1));
    }

    // Typing only changes the editor's input; the value goes into the model when the editor moves
    // to another record, and what is typed after that is dropped by Cancel.
    void theRecordEditorStoresWhatIsTypedWhenMovingOn()
    {
        Program program;
        program.addDatabase("Alpha", {{"Name", 0}, {"Amount", 2}, {"Born", 6}},
                            {{"Ann", "1", "2155"}, {"Bob", "2", "1990"}});
        MainWindow &window = program.start();
        window.ShowView(MainWindow::View::Databases);
        DatabaseView &view = program.databases();
        view.table()->selectRow(0);
        RecordEditor editor(view.model(), *view.table()->selectionModel(), &window);
        // The Year field of 2155 moves its scroller there.
        editor.fieldList()->setCurrentRow(2);
        QCOMPARE(editor.tabs()->currentIndex(), 6);
        QCOMPARE(editor.scrollerValue(6), 2155);
        // Typed numbers move the scroller, rounded, while within its range; the text is kept.
        editor.fieldList()->setCurrentRow(1);
        QCOMPARE(editor.tabs()->currentIndex(), 2);
        auto *number = qobject_cast<QLineEdit *>(editor.input(2));
        number->setText(QStringLiteral("12.6"));
        // 12.6 is rounded to 13 on the scroller.
        QCOMPARE(editor.scrollerValue(2), 13);
        number->setText(QStringLiteral("40000"));
        // 40000 lies outside the scroller's range, so it stays on 13 while the typed text is kept.
        QCOMPARE(editor.scrollerValue(2), 13);
        // The upper arrow increases.
        editor.scroller(2)->triggerAction(QAbstractSlider::SliderSingleStepSub);
        // One step of SliderSingleStepSub raises the number from 13 to 14.
        QCOMPARE(number->text(), QStringLiteral("14"));
        editor.tabs()->setCurrentIndex(4);
        // Two steps up on panel 4's scroller set its month list to March.
        editor.scroller(4)->triggerAction(QAbstractSlider::SliderSingleStepSub);
        editor.scroller(4)->triggerAction(QAbstractSlider::SliderSingleStepSub);
        QCOMPARE(qobject_cast<QComboBox *>(editor.input(4))->currentText(), QStringLiteral("March"));
        editor.tabs()->setCurrentIndex(2);
        number->setText(QStringLiteral("12.6"));
        // Still nothing stored, though the text changed several times.
        QVERIFY(!view.model().isModified());
        // Moving to the next record stores "12.6" from the text, not a scroller value.
        QTest::keyClick(&editor, Qt::Key_Right, Qt::AltModifier);
        QCOMPARE(view.model().value(0, 1), QStringLiteral("12.6"));
        QVERIFY(view.model().isModified());
        QCOMPARE(editor.counterText(), QStringLiteral("(2 of 2)"));
        // The input now shows Bob's Amount.
        QCOMPARE(number->text(), QStringLiteral("2")); // the same field of the next record
        // Cancel drops only what was not stored yet.
        number->setText(QStringLiteral("99"));
        // Rejecting drops the typed 99, and Bob's stored value stays "2".
        editor.reject();
        QCOMPARE(view.model().value(1, 1), QStringLiteral("2"));
    }

    // Each field has its own panel, and only that panel's tab is enabled: field types 0, 1, 2, 3,
    // 4 and 6 map to tabs 0, 1, 2, 3, 4 and 6.
    void theRecordEditorOffersOnlyTheFieldsOwnPanel()
    {
        Program program;
        program.addDatabase("Alpha", {{"Name", 0}, {"Email", 1}, {"Amount", 2}, {"Day", 3}, {"Month", 4}, {"Born", 6}},
                            {{"Ann Lee", "ann@example.com", "7", "12", "March", "1990"}});
        MainWindow &window = program.start();
        window.ShowView(MainWindow::View::Databases);
        DatabaseView &view = program.databases();
        view.table()->selectRow(0);
        RecordEditor editor(view.model(), *view.table()->selectionModel(), &window);
        // Shown and exposed, so the tab bar has the geometry that tabRect() needs.
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        const QList<int> ownTabs = {0, 1, 2, 3, 4, 6};
        for (int field = 0; field < int(ownTabs.size()); ++field) {
            editor.fieldList()->setCurrentRow(field);
            QCOMPARE(editor.tabs()->currentIndex(), ownTabs[field]);
            // Every other tab is checked to be disabled.
            for (int tab = 0; tab < editor.tabs()->count(); ++tab)
                QCOMPARE(editor.tabs()->isTabEnabled(tab), tab == ownTabs[field]);
        }
        // Clicking "Number" while the name is shown neither shows its panel nor stores its "0".
        editor.fieldList()->setCurrentRow(0);
        QTabBar *bar = editor.tabs()->tabBar();
        // A click on tab 2 while the name is shown hits a disabled tab.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
        QCOMPARE(editor.tabs()->currentIndex(), 0);
        // OK stores nothing new, so the model stays unmodified.
        editor.accept();
        QCOMPARE(view.model().value(0, 0), QStringLiteral("Ann Lee"));
        QVERIFY(!view.model().isModified());
    }

    // A value entered into a one-line input must stay one line. Each line break in pasted text,
    // CRLF counting as one, becomes a single space, so "Order\r\nquestion\nnow" is stored as
    // "Order question now".
    void theRecordEditorKeepsAValueOnOneLine_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<bool>("paste"); // false: typed, then Enter; true: pasted, then OK
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("stored");
        QTest::newRow("text, Enter") << 0 << false << "Order question" << "Order question";
        QTest::newRow("text, pasted lines") << 0 << true << "Order\r\nquestion\nnow" << "Order question now";
        QTest::newRow("e-mail, Enter") << 1 << false << "ann@example.org" << "ann@example.org";
        QTest::newRow("e-mail, pasted lines") << 1 << true << "ann@\nexample.org" << "ann@ example.org";
        QTest::newRow("number, Enter") << 2 << false << "12.5" << "12.5";
        QTest::newRow("number, pasted lines") << 2 << true << "12\r\n5" << "12 5";
        QTest::newRow("day, Enter") << 3 << false << "14" << "14";
        QTest::newRow("day, pasted lines") << 3 << true << "1\n4" << "1 4";
    }

    // Covers the text, e-mail, number and day fields, typed or pasted.
    void theRecordEditorKeepsAValueOnOneLine()
    {
        QFETCH(int, field);
        QFETCH(bool, paste);
        QFETCH(QString, input);
        Program program;
        program.addDatabase("Alpha", {{"Subject", 0}, {"Email", 1}, {"Amount", 2}, {"Day", 3}},
                            {{"Hello", "ann@example.com", "7", "12"}});
        MainWindow &window = program.start();
        window.ShowView(MainWindow::View::Databases);
        DatabaseView &view = program.databases();
        view.table()->selectRow(0);
        RecordEditor editor(view.model(), *view.table()->selectionModel(), &window);
        editor.show(); // the default button answers Enter only when it is visible
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.fieldList()->setCurrentRow(field);
        QWidget *box = editor.input(field);
        // The day field's input is an editable combo box, so keys and paste go to its line edit.
        if (auto *combo = qobject_cast<QComboBox *>(box))
            box = combo->lineEdit();
        // The value is selected when shown, so what comes in replaces it.
        if (!paste) {
            QTest::keyClicks(box, input);
            // Return presses the default OK button, which hides the editor and accepts it.
            QTest::keyClick(box, Qt::Key_Return); // the default button: OK
            QVERIFY(!editor.isVisible());
            QCOMPARE(editor.result(), int(QDialog::Accepted));
        } else {
            QApplication::clipboard()->setText(input);
            // Ctrl+V pastes the clipboard into the selected value, replacing it.
            QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
            editor.accept();
        }
        // The value stored in the model must match the expected one-line text.
        QTEST(view.model().value(0, field), "stored");
    }

    // In today's list Delete only marks logs Deleted, without asking. In the Deleted list it asks
    // before removing a file, and Recycle brings a log back to Normal. The status choice holds
    // today's list at 0, Old at 1 and Deleted at 2.
    void formPostsDeleteMarksInTodaysAndAsksAndRemovesInDeleted()
    {
        Program program;
        const QByteArray today = systemClock().shortDateText();
        const QString first = program.writeLog(QStringLiteral("00000000.msg"), today, "Normal");
        const QString second = program.writeLog(QStringLiteral("00000001.msg"), today, "Normal");
        // An old date puts this log in the Old list only.
        program.writeLog(QStringLiteral("00000002.msg"), "1/1/1999", "Normal");
        program.start();
        FormPostsPane &pane = program.forms();
        QComboBox *choice = program.window().formsStatusChoice();
        QCOMPARE(pane.model().rowCount(), 2);
        // Recycle is offered only in the Deleted list.
        QVERIFY(!pane.command("recycleFormPost")->isEnabled());
        choice->setCurrentIndex(1); // Old
        QCOMPARE(pane.model().rowCount(), 1);
        QVERIFY(!pane.command("recycleFormPost")->isEnabled());

        choice->setCurrentIndex(0);
        pane.list()->selectRow(1);
        pane.command("copyFormPost")->trigger();
        // Copy puts the log's whole text on the clipboard.
        QCOMPARE(QApplication::clipboard()->text(), QString::fromUtf8(ReadWholeTextFile(second)));
        pane.list()->selectAll();
        {
            // An empty caption list rejects anything that appears, and the check below proves that
            // nothing appeared.
            Answers answers({});
            QTest::keyClick(pane.list(), Qt::Key_Delete);
            QVERIFY(answers.texts().isEmpty());
        }
        QCOMPARE(pane.model().rowCount(), 0);
        // Marking rewrites the log's state; the file is kept.
        QVERIFY(intake::LogIsInState(first, "Deleted"));

        choice->setCurrentIndex(2);
        QCOMPARE(pane.model().rowCount(), 2);
        pane.list()->selectRow(1);
        // In the Deleted list, Recycle becomes available.
        QVERIFY(pane.command("recycleFormPost")->isEnabled());
        {
            Answers answers({QStringLiteral("No")});
            pane.command("deleteFormPost")->trigger();
            // The question's text is compared exactly as the pane shows it.
            QCOMPARE(answers.texts(), QStringList{QStringLiteral("Do you really want to permanentely delete this Form Post log?")});
        }
        // No keeps the file.
        QVERIFY(QFile::exists(second));
        {
            Answers answers({QStringLiteral("Yes")});
            pane.command("deleteFormPost")->trigger();
        }
        // Yes removes the file, and its row leaves the list.
        QVERIFY(!QFile::exists(second));
        QCOMPARE(pane.model().rowCount(), 1);
        pane.list()->selectRow(0);
        pane.command("recycleFormPost")->trigger();
        // Recycled, the log is Normal again and leaves the Deleted list.
        QVERIFY(intake::LogIsInState(first, "Normal"));
        QCOMPARE(pane.model().rowCount(), 0);
    }

    // Reprocessing files the selected post again: the record file gains a row, the database view
    // shows it once it rereads, and the log itself is left byte for byte as it was.
    void reprocessFilesTheSelectedPostAgainAndTheDatabaseViewShowsIt()
    {
        Program program;
        const QString definition = program.addDatabase("Alpha", {{"Name", 0}}, {{"Bob"}});
        const QString log = program.writeLog(QStringLiteral("00000000.msg"), systemClock().shortDateText(), "Normal");
        const QByteArray before = ReadWholeTextFile(log);
        MainWindow &window = program.start();
        // The database view is shown first so it has Alpha loaded before the form-posts view is
        // brought up.
        window.ShowView(MainWindow::View::Databases);
        window.ShowView(MainWindow::View::FormsEvents);
        program.forms().list()->selectRow(0);
        program.forms().command("reprocessFormPost")->trigger();
        // RecordCount is given 1 value per record; Bob's file now has two records.
        QCOMPARE(RecordCount(RecordFilePath(definition), 1), 2);
        // QTRY, as the view takes the new record in later.
        QTRY_COMPARE(column(program.databases().model(), 1), QStringList({QStringLiteral("Bob"), QStringLiteral("Ann")}));
        // Reprocessing does not rewrite the log.
        QCOMPARE(ReadWholeTextFile(log), before);
        QCOMPARE(program.forms().model().rowCount(), 1);
    }

    // The dialog is read from a zero-delay timer, which fires once the dialog's own loop runs; the
    // Close answer comes later on the answerer's tick.
    void theFormPostInformationShowsTheHeaderAndTheMailAsPlainText()
    {
        Program program;
        program.writeLog(QStringLiteral("00000000.msg"), systemClock().shortDateText(), "Normal");
        program.start();
        FormPostsPane &pane = program.forms();
        pane.list()->selectRow(0);
        QString message;
        QString database;
        Answers answers({QStringLiteral("Close")});
        QTimer::singleShot(0, [&] {
            if (auto *dialog = qobject_cast<FormPostInformationDialog *>(QApplication::activeModalWidget())) {
                message = dialog->originalMessage();
                database = dialog->shown(QStringLiteral("Destination Database:"));
            }
        });
        pane.command("formPostInformation")->trigger();
        QCOMPARE(database, QStringLiteral("Orders"));
        // The header lines are not part of the message shown, and its CRLF line ends are shown as
        // plain line feeds.
        QCOMPARE(message, QStringLiteral("Message-ID: <1@example.net>\n\nName=Ann"));
    }

    // A value cut to fit its slot when the post was filed is marked, and the whole value comes
    // from the mail the log keeps.
    void theFormPostInformationMarksACutValueAndShowsItWhole()
    {
        // The post is filed here before start(), so the pane lists it once the program starts.
        Program program;
        program.addDatabase("Orders", {{"Name", 0}, {"Email", 1}, {"City", 0}}, {});
        // 8 + 130 = 138 bytes, more than the 120 the parser keeps.
        const QByteArray city = "Llanfair" + QByteArray(130, 'g');
        const QString log = JoinPath(program.settings.formPostsFolder(), QStringLiteral("00000000.msg"));
        QFile mail(log);
        QVERIFY(mail.open(QIODevice::WriteOnly));
        // Email carries %40, the encoded "@".
        mail.write("Message-ID: <2@example.net>\r\n\r\nName=Ann&Email=ann%40example.org&City=" + city + "\r\n");
        mail.close();
        AppendCache cache;
        const auto filed = intake::ParseFormPost(program.settings, cache, ReadWholeTextFile(log), log, systemClock());
        QVERIFY(filed.ok() && filed.value());
        program.start();
        FormPostsPane &pane = program.forms();
        pane.list()->selectRow(0);

        QString mark;
        QString whole;
        // The information dialog is met first: its cut mark is read, and the City button is
        // clicked from a zero-delay timer, so the click happens after this answer returns and
        // opens the whole-value window as a new modal. When that window is closed, the information
        // dialog becomes the active modal again, and because it differs from the last one met, it
        // is answered again. By then mark is set, so it is rejected.
        testing::ModalAnswerer answers([&](QWidget *modal) {
            if (auto *dialog = qobject_cast<FormPostInformationDialog *>(modal)) {
                // Met again once the whole value is closed: then it is closed too.
                if (!mark.isEmpty())
                    return dialog->reject();
                mark = dialog->shown(QStringLiteral("Value Cut:"));
                if (auto *button = dialog->findChild<QPushButton *>(QStringLiteral("wholeValue_City")))
                    QTimer::singleShot(0, button, &QPushButton::click); // its window is met next
                else
                    dialog->reject();
            } else if (auto *text = modal->findChild<QPlainTextEdit *>(QStringLiteral("wholeValue"))) {
                whole = text->toPlainText();
                qobject_cast<QDialog *>(modal)->reject();
            }
        });
        pane.command("formPostInformation")->trigger();
        // The mark gives the byte count before and after the cut: 138 and 120.
        QCOMPARE(mark, QStringLiteral("City: 138 bytes, 120 kept"));
        // The whole text comes back from the mail kept in the log, all 138 bytes.
        QCOMPARE(whole, QString::fromLatin1(city));
    }

    // Posts of two databases told apart by their sender and first value; a click on a heading
    // sorts, the filter narrows, and the commands act on the logs of the rows as shown.
    void formPostsCanBeToldApartSortedAndFiltered()
    {
        // Three posts are filed for two databases; Zoe and Ann go to Contacts after its Old
        // record.
        Program program;
        const QString contacts = program.addDatabase("Contacts", {{"Name", 0}, {"Email", 1}}, {{"Old", "old@x.org"}});
        program.addDatabase("Orders", {{"Item", 0}, {"Qty", 0}}, {});
        const QString zoe = program.filePost(QStringLiteral("00000000.msg"), "From: www@site.example\r\n\r\nname=Zoe&email=zoe%40x.org\r\n");
        const QString carl = program.filePost(QStringLiteral("00000001.msg"), "From: Carl <carl@z.org>\r\n\r\nitem=Pen&qty=2\r\n");
        const QString ann = program.filePost(QStringLiteral("00000002.msg"), "From: www@site.example\r\n\r\nname=Ann&email=ann%40x.org\r\n");
        program.start();
        FormPostsPane &pane = program.forms();
        QAbstractItemModel &shown = pane.shownModel();
        QCOMPARE(shown.headerData(4, Qt::Horizontal).toString(), QStringLiteral("From"));
        // Column 4 shows the posted e-mail for Zoe and Ann rather than their www@ sender, and the
        // address from Carl's From line.
        QCOMPARE(column(shown, 4), QStringList({QStringLiteral("zoe@x.org"), QStringLiteral("carl@z.org"), QStringLiteral("ann@x.org")}));
        // Column 5 holds each post's first value.
        QCOMPARE(column(shown, 5), QStringList({QStringLiteral("Zoe"), QStringLiteral("Pen"), QStringLiteral("Ann")}));

        clickHeading(pane.list(), 5);
        // One click sorts the column ascending.
        QCOMPARE(column(shown, 5), QStringList({QStringLiteral("Ann"), QStringLiteral("Pen"), QStringLiteral("Zoe")}));

        // Ctrl+F reaches the filter; it matches any column, ignoring case.
        pane.list()->setFocus();
        QTest::keyClick(pane.list(), Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), pane.filterBox());
        QTest::keyClicks(pane.filterBox(), QStringLiteral("X.ORG"));
        QCOMPARE(column(shown, 5), QStringList({QStringLiteral("Ann"), QStringLiteral("Zoe")}));

        // In the sorted, filtered rows, row 1 is Zoe; the copy must come from Zoe's log, not from
        // the third file in the folder.
        pane.list()->selectRow(1);
        pane.command("copyFormPost")->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QString::fromUtf8(ReadWholeTextFile(zoe)));
        QString filedAs;
        // Alive for the rest of the test; each information dialog has its filed-as text read and
        // is then closed.
        testing::ModalAnswerer answers([&](QWidget *modal) {
            if (auto *dialog = qobject_cast<FormPostInformationDialog *>(modal))
                filedAs = dialog->filedAs();
            qobject_cast<QDialog *>(modal)->reject();
        });
        pane.list()->selectRow(0);
        pane.command("formPostInformation")->trigger();
        // Ann is Contacts' record 3, after Old (1) and Zoe (2).
        QCOMPARE(filedAs, QStringLiteral("Filed as record 3 of Contacts"));
        // Its records gone since, the number no longer leads to the post's record: said so.
        QVERIFY(QFile::remove(RecordFilePath(contacts)));
        pane.command("formPostInformation")->trigger();
        QCOMPARE(filedAs, QStringLiteral("Filed as record 3 of Contacts; that record now holds other values (records were "
                                         "deleted or changed since)"));

        pane.list()->selectAll();
        // Deleting in today's list asks nothing, and it marks only the two rows the filter shows.
        QTest::keyClick(pane.list(), Qt::Key_Delete);
        QVERIFY(intake::LogIsInState(ann, "Deleted"));
        QVERIFY(intake::LogIsInState(zoe, "Deleted"));
        QVERIFY(intake::LogIsInState(carl, "Normal"));
        pane.filterBox()->clear();
        // With the filter cleared, only Carl's post is left in today's list.
        QCOMPARE(column(shown, 5), QStringList{QStringLiteral("Pen")});
    }

    // Dates sort as dates and numbers as numbers, not as their text.
    void formPostsSortByDateAndByNumberOfFields()
    {
        // Date and number-of-fields columns must sort by value. As text, "10/12/2025" would come
        // first among the dates, and "10" would come before "2".
        Program program;
        program.writeLog(QStringLiteral("00000000.msg"), "2/1/2026", "Normal", "2");
        program.writeLog(QStringLiteral("00000001.msg"), "10/12/2025", "Normal", "10");
        program.writeLog(QStringLiteral("00000002.msg"), "30/1/2025", "Normal", "3");
        program.start();
        // All three dates are past, so the posts show in the Old list.
        program.window().formsStatusChoice()->setCurrentIndex(1); // Old
        FormPostsPane &pane = program.forms();
        QAbstractItemModel &shown = pane.shownModel();
        clickHeading(pane.list(), 3);
        // Dates are read day first: 30 January 2025, 10 December 2025, 2 January 2026.
        QCOMPARE(column(shown, 3), QStringList({QStringLiteral("30/1/2025"), QStringLiteral("10/12/2025"), QStringLiteral("2/1/2026")}));
        clickHeading(pane.list(), 1);
        QCOMPARE(column(shown, 1), QStringList({QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("10")}));
        // A second click on the same heading reverses the order.
        clickHeading(pane.list(), 1);
        QCOMPARE(column(shown, 1), QStringList({QStringLiteral("10"), QStringLiteral("3"), QStringLiteral("2")}));
        // The sorted rows keep their logs.
        pane.list()->selectRow(0);
        // Row 0 of the descending order holds 10 fields, the log written as 00000001.msg.
        QCOMPARE(pane.selectedPaths(), QStringList{JoinPath(program.settings.formPostsFolder(), QStringLiteral("00000001.msg"))});
    }

    // A log, an event or a definition that cannot be read is named by its pane until it reads.
    void eachPaneSaysWhichFilesItCouldNotReadUntilTheyAreFixed()
    {
        // The same header line is written into a log, an event and a definition, none of which it
        // makes readable. After each file is replaced with a readable one and its change is
        // signalled, each pane's bar hides.
        Program program;
        const QString definition = program.addDatabase("Alpha", {{"Name", 0}}, {{"A"}});
        const QString log = JoinPath(program.settings.formPostsFolder(), QStringLiteral("00000000.msg"));
        const QString event = JoinPath(program.settings.eventsFolder(), QStringLiteral("00000000.evt"));
        const QString broken = JoinPath(program.settings.databasesFolder(), QStringLiteral("Broken.ddb"));
        for (const QString &path : {log, event, broken}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("Subject: not one of ours\r\n");
        }
        MainWindow &window = program.start();
        window.ShowView(MainWindow::View::Databases);
        // One entry per pane: a name for the failure messages, the pane's bar and the file it
        // should name.
        const struct
        {
            const char *pane;
            UnreadFilesBar *bar;
            QString file;
        } panes[] = {{"form posts", program.forms().unreadFilesBar(), log},
                     {"events", program.events().unreadFilesBar(), event},
                     {"databases", program.databases().unreadFilesBar(), broken}};
        for (const auto &p : panes) {
            QVERIFY2(!p.bar->isHidden(), p.pane);
            QCOMPARE(p.bar->text(), QStringLiteral("1 file could not be read"));
            QString listed;
            // A fresh answerer for each pane, destroyed at the end of the loop body; it reads the
            // listed reasons and closes the window.
            testing::ModalAnswerer answers([&](QWidget *modal) {
                if (auto *text = modal->findChild<QPlainTextEdit *>(QStringLiteral("unreadFilesReasons")))
                    listed = text->toPlainText();
                qobject_cast<QDialog *>(modal)->reject();
            });
            p.bar->findChild<QPushButton *>(QStringLiteral("unreadFilesReasons"))->click();
            // The reasons list names the unreadable file.
            QVERIFY2(listed.contains(FileNameOfPath(p.file)), qPrintable(listed));
        }

        program.writeLog(QStringLiteral("00000000.msg"), systemClock().shortDateText(), "Normal");
        program.writeEvent(QStringLiteral("00000000.evt"), "Active");
        // QFile::copy() does not replace an existing file, so the broken one is removed first;
        // Alpha's definition then takes its place.
        QVERIFY(QFile::remove(broken) && QFile::copy(definition, broken));
        Q_EMIT program.workspace().formPostsChanged();
        Q_EMIT program.workspace().eventsChanged();
        Q_EMIT program.workspace().databasesChanged();
        // The form-posts folder is read again off the window's thread.
        for (const auto &p : panes)
            QTRY_VERIFY2(p.bar->isHidden(), p.pane);
        QCOMPARE(program.forms().model().rowCount(), 1);
    }

    // A value as long as the parser cuts to is marked; its whole text comes from the form post
    // whose values are the record's, and a value typed as long is found in none.
    void theRecordEditorMarksAValueThatMayBeCutAndShowsItWholeFromItsFormPost()
    {
        // Two records with 120-byte cities: one filed from a post whose city was cut, one appended
        // directly. Both are marked, but only the first can be looked up whole.
        Program program;
        const QString definition = program.addDatabase("Orders", {{"Name", 0}, {"Email", 1}, {"City", 0}}, {});
        const QByteArray city = "Llanfair" + QByteArray(130, 'g');
        const QString log = JoinPath(program.settings.formPostsFolder(), QStringLiteral("00000000.msg"));
        QFile mail(log);
        QVERIFY(mail.open(QIODevice::WriteOnly));
        mail.write("Message-ID: <3@example.net>\r\n\r\nName=Ann&Email=ann%40example.org&City=" + city + "\r\n");
        mail.close();
        AppendCache cache;
        const auto filed = intake::ParseFormPost(program.settings, cache, ReadWholeTextFile(log), log, systemClock());
        QVERIFY(filed.ok() && filed.value());
        // Cleared so the direct append starts without what the parse left in the cache.
        cache.clear();
        // Bob's city is exactly 120 bytes, the length the parser cuts to, yet no post lies behind
        // it.
        QVERIFY(AppendRecord(RecordFilePath(definition), 3, {"Bob", "bob@example.org", QByteArray(120, 'x')}, cache).ok());
        MainWindow &window = program.start();
        window.ShowView(MainWindow::View::Databases);
        DatabaseView &view = program.databases();
        view.table()->selectRow(0);
        RecordEditor editor(view.model(), *view.table()->selectionModel(), &window);
        // The editor needs the form-post settings to look a value up.
        editor.setFormPostSettings(program.workspace().settings());
        // isVisibleTo() is used because the editor itself is never shown.
        QVERIFY(!editor.cutMark()->isVisibleTo(&editor)); // the name is short
        editor.fieldList()->setCurrentRow(2);
        QVERIFY(editor.cutMark()->isVisibleTo(&editor));
        QVERIFY(editor.cutMark()->text().contains(QStringLiteral("may have been cut")));

        QString whole;
        QStringList said;
        // A whole-text window has its text read and copied, then closed; a message box has its
        // text recorded.
        testing::ModalAnswerer answers([&](QWidget *modal) {
            if (auto *text = modal->findChild<QPlainTextEdit *>(QStringLiteral("wholeText"))) {
                QVERIFY(text->isReadOnly());
                whole = text->toPlainText();
                modal->findChild<QPushButton *>(QStringLiteral("copyWholeValue"))->click();
            } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                said << box->text();
            }
            qobject_cast<QDialog *>(modal)->reject();
        });
        // The lookup's end is signalled, so the test waits on the signal rather than on the click.
        QSignalSpy looked(&editor, &RecordEditor::wholeValueLookedUp);
        editor.wholeValueButton()->click();
        QVERIFY(looked.wait());
        QCOMPARE(whole, QString::fromLatin1(city));
        // The copy button put the whole text on the clipboard.
        QCOMPARE(QApplication::clipboard()->text(), whole);

        QTest::keyClick(&editor, Qt::Key_Right, Qt::AltModifier);
        QCOMPARE(editor.counterText(), QStringLiteral("(2 of 2)"));
        // Bob's 120-byte value is marked too, since its length alone decides the mark.
        QVERIFY(editor.cutMark()->isVisibleTo(&editor));
        editor.wholeValueButton()->click();
        QVERIFY(looked.wait());
        QCOMPARE(said.size(), 1);
        // No post matches Bob's values, so one message box says so.
        QVERIFY2(said.first().startsWith(QStringLiteral("No form post of the 'Orders' database holds the values of record 2")),
                 qPrintable(said.first()));
        // Looking values up does not modify the model.
        QVERIFY(!view.model().isModified());

        // The view's own editor is given what it needs to mark the value.
        bool marked = false;
        // setAnswer() keeps the same answerer running with a new answer.
        answers.setAnswer([&](QWidget *modal) {
            if (auto *opened = qobject_cast<RecordEditor *>(modal)) {
                opened->fieldList()->setCurrentRow(2);
                // This editor is shown as a modal window, so plain isVisible() applies here.
                marked = opened->cutMark()->isVisible();
            }
            qobject_cast<QDialog *>(modal)->reject();
        });
        view.table()->selectRow(0);
        // The view's own edit command opens the editor; marked proves that the view gave it the
        // form-post settings.
        view.command("editRecord")->trigger();
        QVERIFY(marked);
    }

    // Each answer to the deactivate-instead question and the status both events end with: No
    // deletes, Yes deactivates, Cancel keeps them Active.
    void theDeleteKeyAmongActiveEventsAsks_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("status");
        QTest::newRow("No marks deleted") << "No" << "Deleted";
        QTest::newRow("Yes deactivates") << "Yes" << "Inactive";
        QTest::newRow("Cancel changes nothing") << "Cancel" << "Active";
    }

    void theDeleteKeyAmongActiveEventsAsks()
    {
        QFETCH(QString, answer);
        Program program;
        // "Active" and "Next Deactivate" both count as active events here.
        const QString first = program.writeEvent(QStringLiteral("00000001.evt"), "Active");
        const QString second = program.writeEvent(QStringLiteral("00000002.evt"), "Next Deactivate");
        program.start();
        EventsPane &pane = program.events();
        QCOMPARE(pane.model().rowCount(), 2);
        pane.list()->selectAll();
        // With every row active, Activate is off and Deactivate is on.
        QVERIFY(!pane.command("activateEvent")->isEnabled());
        QVERIFY(pane.command("deactivateEvent")->isEnabled());
        Answers answers({answer});
        QTest::keyClick(pane.list(), Qt::Key_Delete);
        QCOMPARE(answers.texts(), QStringList{events::DeactivateInsteadQuestion()});
        QTEST(eventStatus(first), "status");
        // The second event ends in the same status as the first, unless the answer was Cancel.
        QCOMPARE(eventStatus(second), answer == QStringLiteral("Cancel") ? QStringLiteral("Next Deactivate") : eventStatus(first));
        // Both deleting and deactivating move the events out of the active list.
        QCOMPARE(pane.model().rowCount(), answer == QStringLiteral("Cancel") ? 2 : 0);
    }

    // In the Deleted list, Deactivate brings an event back as Inactive. Delete there asks before
    // erasing the file.
    void deletedEventsComeBackInactiveAndAreErasedAfterTheQuestion()
    {
        Program program;
        const QString first = program.writeEvent(QStringLiteral("00000001.evt"), "Deleted");
        const QString second = program.writeEvent(QStringLiteral("00000002.evt"), "Deleted");
        program.start();
        EventsPane &pane = program.events();
        program.window().eventsStatusChoice()->setCurrentIndex(2);
        QCOMPARE(pane.model().rowCount(), 2);
        pane.list()->selectRow(0);
        // Row 0 is the first event; once it is inactive, it leaves the list.
        pane.command("deactivateEvent")->trigger();
        QCOMPARE(eventStatus(first), QStringLiteral("Inactive"));
        QCOMPARE(pane.model().rowCount(), 1);

        // Row 0 is now the second event.
        pane.list()->selectRow(0);
        Answers answers({QStringLiteral("Yes")});
        QTest::keyClick(pane.list(), Qt::Key_Delete);
        QCOMPARE(answers.texts(), QStringList{events::EraseEventsQuestion()});
        QVERIFY(!QFile::exists(second));
        QCOMPARE(pane.model().rowCount(), 0);
        // Delete is off when the list is empty.
        QVERIFY(!pane.command("deleteEvent")->isEnabled());

        // Index 1 is the Inactive list, which now holds the first event.
        program.window().eventsStatusChoice()->setCurrentIndex(1);
        pane.list()->selectRow(0);
        QVERIFY(pane.command("activateEvent")->isEnabled());
        QVERIFY(!pane.command("deactivateEvent")->isEnabled());
    }

    // Cut asks nothing: the event's text goes to the clipboard and the event is marked Deleted.
    void cutEventPutsItsTextOnTheClipboardAndMarksItDeleted()
    {
        Program program;
        const QString path = program.writeEvent(QStringLiteral("00000001.evt"), "Inactive");
        program.start();
        EventsPane &pane = program.events();
        // The event is inactive, so the Inactive list is chosen to show it.
        program.window().eventsStatusChoice()->setCurrentIndex(1);
        pane.list()->selectRow(0);
        Answers answers({});
        pane.command("cutEvent")->trigger();
        QVERIFY(answers.texts().isEmpty());
        QVERIFY(QApplication::clipboard()->text().startsWith(QStringLiteral("To: ((all database))\r\nCC: \r\nSubject: Thank you\r\n")));
        QCOMPARE(eventStatus(path), QStringLiteral("Deleted"));
    }

    // The zero-delay timer fires once the file dialog's own loop runs. It picks the target and
    // accepts through invokeMethod, since QFileDialog declares accept() protected.
    void saveAsWritesTheFirstSelectedEventAsText()
    {
        Program program;
        program.writeEvent(QStringLiteral("00000001.evt"), "Active");
        MainWindow &window = program.start();
        QTemporaryDir out;
        const QString target = out.filePath(QStringLiteral("message.txt"));
        QString title;
        QTimer::singleShot(0, [&] {
            if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                title = dialog->windowTitle();
                dialog->selectFile(target);
                QMetaObject::invokeMethod(dialog, "accept");
            }
        });
        // With no row selected, the first event is saved.
        window.action("saveAs")->trigger(); // no row selected: the first row's event
        QCOMPARE(title, QStringLiteral("Save Message as Text"));
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The saved text: To, CC, Subject and an empty Attachments line, a blank line, 60 dashes,
        // then the body.
        QCOMPARE(saved.readAll(), QByteArray("To: ((all database))\r\nCC: \r\nSubject: Thank you\r\nAttachments: \r\n\r\n")
                                      + QByteArray(60, '-') + "\r\nDear %Name%, thanks.\r\n");
    }

    // An event written with an empty history shows "No History.", and its "3" shows as "3
    // (normal)".
    void theEventInformationOfAnEventWithoutHistorySaysNoHistory()
    {
        Program program;
        program.writeEvent(QStringLiteral("00000001.evt"), "Active");
        program.start();
        EventsPane &pane = program.events();
        pane.list()->selectRow(0);
        QString history;
        QString priority;
        Answers answers({QStringLiteral("Close")});
        // Reads the dialog once its loop runs, before the Close answer comes on the answerer's
        // tick.
        QTimer::singleShot(0, [&] {
            if (auto *dialog = qobject_cast<EventInformationDialog *>(QApplication::activeModalWidget())) {
                history = dialog->shown(QStringLiteral("History:"));
                priority = dialog->shown(QStringLiteral("Priority:"));
            }
        });
        pane.command("eventInformation")->trigger();
        QCOMPARE(history, QStringLiteral("No History."));
        QCOMPARE(priority, QStringLiteral("3 (normal)"));
    }

    // Change signals make each pane reread. Form posts and records are read later, so those checks
    // wait with QTRY. A new structure shows its columns at once.
    void panesFollowChangesMadeElsewhere()
    {
        Program program;
        const QString definition = program.addDatabase("Alpha", {{"Name", 0}}, {{"A"}});
        MainWindow &window = program.start();
        QCOMPARE(program.forms().model().rowCount(), 0);
        program.writeLog(QStringLiteral("00000000.msg"), systemClock().shortDateText(), "Normal");
        program.writeEvent(QStringLiteral("00000001.evt"), "Active");
        Q_EMIT program.workspace().formPostsChanged();
        Q_EMIT program.workspace().eventsChanged();
        QTRY_COMPARE(program.forms().model().rowCount(), 1); // the folder read off the window's thread
        QCOMPARE(program.events().model().rowCount(), 1);

        window.ShowView(MainWindow::View::Databases);
        AppendCache cache;
        QVERIFY(AppendRecord(RecordFilePath(definition), 1, {"B"}, cache).ok());
        // An empty name stands for no one database; the shown Alpha still rereads.
        Q_EMIT program.workspace().recordsChanged(QString());
        QTRY_COMPARE(program.databases().model().rowCount(), 2); // read off the window's thread

        // A new structure (the old records kept aside as a backup) shows its columns at once.
        QVERIFY(SaveStructure(program.settings.databasesFolder(), "Alpha", {{"Name", 0}, {"Town", 0}}).ok());
        Q_EMIT program.workspace().databasesChanged();
        // Column 0 holds the numbers, so Town is heading 2.
        QCOMPARE(program.databases().model().headerData(2, Qt::Horizontal).toString(), QStringLiteral("Town"));
        // The old records were set aside, so the new structure shows no rows.
        QCOMPARE(program.databases().model().rowCount(), 0);
    }

    // The window's Delete action goes to whichever list is shown and focused: the events question
    // first, then the records question.
    void theFileMenuActsOnTheListShown()
    {
        Program program;
        program.addDatabase("Alpha", {{"Name", 0}}, {{"A"}, {"B"}});
        program.writeEvent(QStringLiteral("00000001.evt"), "Active");
        MainWindow &window = program.start();
        // Focus, as a click on the row would give it, tells the window which list the action is
        // for.
        program.events().list()->setFocus(); // as a click on the row gives it
        program.events().list()->selectRow(0);
        {
            Answers answers({QStringLiteral("Cancel")});
            window.action("delete")->trigger();
            // Cancel leaves the event as it was.
            QCOMPARE(answers.texts(), QStringList{events::DeactivateInsteadQuestion()});
        }
        window.ShowView(MainWindow::View::Databases);
        program.databases().table()->selectRow(0);
        Answers answers({QStringLiteral("Yes")});
        window.action("delete")->trigger();
        QCOMPARE(answers.texts(), QStringList{DeleteRecordsQuestion()});
        // Yes deletes one of the two records.
        QCOMPARE(program.databases().model().rowCount(), 1);
    }

    // Without any database, a record command offers the database wizard instead of acting.
    void withoutADatabaseEveryButtonOffersTheWizard()
    {
        Program program;
        MainWindow &window = program.start();
        window.ShowView(MainWindow::View::Databases);
        Answers answers({QStringLiteral("Yes")});
        program.databases().command("newRecord")->trigger();
        QCOMPARE(answers.texts(), QStringList{OfferDatabaseWizardQuestion()});
        // The wizard is found as a child of the window.
        QCOMPARE(window.findChildren<QWizard *>().size(), 1); // Yes opened the wizard
        QVERIFY(!program.databases().model().isModified());
        // With nothing modified, AskSaveDatabase() gives true.
        QVERIFY(window.AskSaveDatabase());
    }
};

// QTEST_MAIN makes the QApplication the widget tests need and runs each private slot in turn.
QTEST_MAIN(PanesTest)
#include "panes_test.moc"
