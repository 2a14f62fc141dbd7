// The New Database Wizard as a user meets it: its pages and their checks, the HTML import with
// its choice of form, the detections, the summary before Finish, the database shown after it,
// its keyboard and its size, and a post of the imported form filed afterwards.

#include "mnemonics.h"
#include "ui/design/database_wizard.h"
#include "ui/design/field_list_view.h"
#include "ui/panes/database_view.h"
#include "ui/shell/main_window.h"

#include "ui/shell/desktop_shell.h"
#include "ui/shell/help_window.h"

#include "common/cli_runner.h"
#include "ui/design_test_support.h"

#include "htmlforms/database_design.h"
#include "htmlforms/form_compiler.h"
#include "store/definition_file.h"
#include "workspace/mail_runs.h"
#include "workspace/record_table_model.h"

#include <QComboBox>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QTextBrowser>
#include <QRadioButton>
#include <QSignalSpy>
#include <QToolBar>

#include <set>

using namespace ostrivane;
using namespace ostrivane::designtest;
using namespace ostrivane::htmlforms;
using namespace ostrivane::ui;

namespace {

// The path is pasted together at compile time from the source-directory macro and a relative path,
// so the test always reads the page from the source tree, wherever the build runs.
const QString ContactPage = QStringLiteral(OSTRIVANE_SOURCE_DIR "/tests/ui/forms/contact_us.htm");

// Builds one NewFieldRow per name, in the order given. An empty list gives a FieldList with no
// rows, which the summary test uses before setting its own rows.
FieldList listOf(const QList<QByteArray> &names)
{
    FieldList list;
    for (const QByteArray &name : names)
        list.rows.push_back(NewFieldRow(name));
    return list;
}

// Reads the whole file, or gives an empty QByteArray when it can't be opened. A missing file then
// shows up as a mismatch in the caller's QCOMPARE rather than failing here.
QByteArray TempFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each row must index an existing entry of list. The names come back in the order of rows, so a
// comparison also checks the order of a selection.
QList<QByteArray> namesOf(const FieldList &list, const std::vector<int> &rows)
{
    QList<QByteArray> names;
    for (const int row : rows)
        names.append(list.rows[size_t(row)].field);
    return names;
}

// A wizard on page 2 with these fields, as if created there.
DatabaseWizard *wizardWithFields(Folder &folder, const QList<QByteArray> &names, QWidget *parent = nullptr)
{
    // The caller owns the heap-allocated wizard: a unique_ptr, a QPointer with a later delete, or
    // the parent passed here.
    auto *wizard = new DatabaseWizard(folder.workspace, parent);
    wizard->show();
    // The first Next goes from Welcome to Create New. The second keeps the default from-scratch
    // choice and reaches the fields page without asking for any document.
    wizard->next();
    wizard->next();
    // The fields are set once the page is reached, so they are what the page shows from here on.
    wizard->fieldsList()->setFieldList(listOf(names));
    return wizard;
}

QString writeDocument(const QTemporaryDir &dir, const QString &name, const QByteArray &text)
{
    // The path is returned even when the file could not be written, so a failed write surfaces
    // later as a missing or empty document.
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
    return path;
}

QByteArray firstLine(const QString &path)
{
    // Cuts at the first CRLF, so the form documents written by Finish are compared by their
    // opening form tag alone.
    const QByteArray text = TempFile(path);
    return text.left(text.indexOf("\r\n"));
}

// The letter after a single '&' of a caption, upper case; none when it has no mnemonic.
QChar upperMnemonicOf(const QString &text)
{
    // Upper-casing lets "&next" and "&Next" count as the same Alt letter.
    return ostrivane::testing::mnemonicOf(text).toUpper();
}

// The mnemonics of the visible buttons and labelled fields of a window, with their captions.
QMultiMap<QChar, QString> visibleMnemonics(QWidget *window)
{
    // A QMultiMap keeps every caption under its letter, so a letter used twice stays visible as
    // two entries for the caller to count.
    QMultiMap<QChar, QString> found;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        // Widgets of pages not shown still exist as children of the wizard, and only what is on
        // screen can clash.
        if (!widget->isVisible())
            continue;
        // Only buttons and labels with a buddy count. Any other widget leaves text empty, and an
        // empty caption has no mnemonic, so it is skipped.
        QString text;
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            text = button->text();
        else if (auto *label = qobject_cast<QLabel *>(widget); label && label->buddy())
            text = label->text();
        if (const QChar letter = upperMnemonicOf(text); !letter.isNull())
            found.insert(letter, text);
    }
    return found;
}

} // namespace

// Each private slot runs as one test. A slot ending in _data feeds rows to the slot of the same
// name, which reads them with QFETCH.
class DatabaseWizardTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fieldsPageRefusesToGoOnEmptyAndBackSkipsTheChecks()
    {
        Folder folder;
        ModalAnswerer answerer;
        // A QPointer turns null if the wizard is destroyed, so a later use or delete never touches
        // a freed object.
        QPointer<DatabaseWizard> wizard = new DatabaseWizard(folder.workspace);
        wizard->show();
        QVERIFY(QTest::qWaitForWindowExposed(wizard));
        QCOMPARE(wizard->windowTitle(), QStringLiteral("New Database Wizard"));
        QCOMPARE(wizard->currentPage()->title(), QStringLiteral("Welcome"));
        // Back is disabled on the first page, since there is nothing to go back to.
        QVERIFY(!wizard->button(QWizard::BackButton)->isEnabled());
        wizard->next();
        QCOMPARE(wizard->currentPage()->title(), QStringLiteral("Create New"));
        wizard->next(); // from scratch: no import
        QCOMPARE(wizard->currentId(), int(DatabaseWizard::CreateEditFields));
        // answerer.met records each modal dialog the wizard opened. Empty means the step raised no
        // message.
        QVERIFY(answerer.met.isEmpty());

        // Next with no fields is refused: the page stays, and exactly one message with
        // NoFieldsMessage is met.
        wizard->next();
        QCOMPARE(wizard->currentId(), int(DatabaseWizard::CreateEditFields));
        QCOMPARE(answerer.met.size(), 1);
        QCOMPARE(answerer.met[0].text, NoFieldsMessage());

        // "Create New Field": the name is asked, then the field's editor opens (cancelled here).
        answerer.setAnswer([](QWidget *modal) {
            if (auto *input = qobject_cast<QInputDialog *>(modal)) {
                input->setTextValue(QStringLiteral("Email"));
                input->accept();
            } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
                dialog->reject();
            }
        });
        // The action is found by its object name and triggered as the toolbar would. The answerer
        // types "Email" into the name prompt and rejects the editor that follows, so met grows
        // from one entry to three.
        wizard->findChild<QAction *>(QStringLiteral("createField"))->trigger();
        QCOMPARE(answerer.met.size(), 3);
        QCOMPARE(answerer.met[1].title, QStringLiteral("Create New Field"));
        QCOMPARE(answerer.met[2].title, QStringLiteral("Edit Input Variable: Email"));
        // Even with its editor cancelled, the named field is added once, with DefaultFieldHtml for
        // its name.
        QCOMPARE(wizard->fieldsList()->fieldList().rows.size(), size_t(1));
        QCOMPARE(wizard->fieldsList()->fieldList().rows[0].html, DefaultFieldHtml("Email"));

        // Back never checks: nothing selected on page 3, and back from it goes without a word.
        wizard->next();
        // With one field in the list, Next now passes its check.
        QCOMPARE(wizard->currentId(), int(DatabaseWizard::SelectEmailField));
        // With no e-mail field chosen, Next would be refused here. Back must leave without that
        // check.
        wizard->emailList()->clearSelection();
        wizard->back();
        QCOMPARE(wizard->currentId(), int(DatabaseWizard::CreateEditFields));
        // Still three: going back raised no message.
        QCOMPARE(answerer.met.size(), 3);
        // Deleted by hand because it has no parent and no owning smart pointer.
        delete wizard;
    }

    void emailFieldProposal_data()
    {
        QTest::addColumn<QList<QByteArray>>("fields");
        QTest::addColumn<QByteArray>("proposed");
        // Names holding "mail" rank above names holding "address". Among several "mail" names the
        // first row wins, so "Mail Address" beats "Email". "Address" is taken when nothing holds
        // "mail", and "Name" and "City" give no proposal.
        QTest::newRow("mail wins over address") << QList<QByteArray>{"Address", "Email"} << QByteArray("Email");
        QTest::newRow("first name holding mail") << QList<QByteArray>{"Mail Address", "Email"} << QByteArray("Mail Address");
        QTest::newRow("address alone") << QList<QByteArray>{"Name", "Address"} << QByteArray("Address");
        QTest::newRow("nothing fits") << QList<QByteArray>{"Name", "City"} << QByteArray();
    }

    void emailFieldProposal()
    {
        QFETCH(QList<QByteArray>, fields);
        QFETCH(QByteArray, proposed);
        Folder folder;
        ModalAnswerer answerer;
        std::unique_ptr<DatabaseWizard> wizard(wizardWithFields(folder, fields));
        // The proposal is made on entering the e-mail page, so it is read right after this Next.
        wizard->next();
        QCOMPARE(wizard->currentId(), int(DatabaseWizard::SelectEmailField));
        // A negative row means nothing is selected, which is compared as an empty name.
        const int row = wizard->emailList()->firstSelectedRow();
        QCOMPARE(row < 0 ? QByteArray() : wizard->emailList()->fieldList().rows[size_t(row)].field, proposed);

        // Going on without a choice is refused; going back and forward again proposes afresh.
        if (proposed.isEmpty()) {
            // Without any proposal Next is refused with NoEmailFieldMessage. value(0) yields an
            // empty entry when no dialog was met, so a missing message fails the comparison
            // instead of reading out of range.
            wizard->next();
            QCOMPARE(wizard->currentId(), int(DatabaseWizard::SelectEmailField));
            QCOMPARE(answerer.met.value(0).text, NoEmailFieldMessage());
        } else {
            // The other row is selected: row 0 gives 1, anything else gives 0. Going back and
            // forward must bring back the proposal rather than keep this choice.
            wizard->emailList()->selectRow(0 == row ? 1 : 0);
            wizard->back();
            wizard->next();
            QCOMPARE(wizard->emailList()->fieldList().rows[size_t(wizard->emailList()->firstSelectedRow())].field,
                     proposed);
        }
    }

    void importedFormGoesThroughEveryPageAndReceivesItsPosts()
    {
        Folder folder;
        ModalAnswerer answerer;
        QPointer<DatabaseWizard> wizard = new DatabaseWizard(folder.workspace);
        // The spy counts emissions of databasesChanged; Finish must emit it exactly once.
        QSignalSpy changed(&folder.workspace, &workspace::Workspace::databasesChanged);
        std::vector<DocumentForm> offered;
        int documentsAsked = 0;
        // The document chooser gives the contact page the first time and an empty path after that.
        // A second question would therefore read as a cancelled dialog, not as a second import.
        wizard->setDocumentChooser([&](QWidget *) { return ++documentsAsked == 1 ? ContactPage : QString(); });
        // Records the forms offered and picks index 1, the second form in the document, without
        // showing any dialog.
        wizard->setFormChooser([&](QWidget *, const std::vector<DocumentForm> &forms) {
            offered = forms;
            return 1;
        });
        wizard->show();
        wizard->next();
        wizard->fromHtmlChoice()->click();
        wizard->next();
        QCOMPARE(wizard->currentId(), int(DatabaseWizard::CreateEditFields));
        // The search box before the contact form is offered too, with its field count.
        QCOMPARE(offered.size(), size_t(2));
        QCOMPARE(offered[0].name, QByteArray("sitesearch"));
        QCOMPARE(offered[0].fieldCount, 1);
        QCOMPARE(offered[1].name, QByteArray("Feedback"));
        // A reference to the list held by the fields view; it is read again on later pages and
        // still indexes the imported rows.
        const FieldList &fields = wizard->fieldsList()->fieldList();
        // All ten controls come in document order, hidden inputs and the named submit button
        // included.
        QCOMPARE(namesOf(fields, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
                 (QList<QByteArray>{"subject", "source", "FullName", "PostalAddress", "Email", "Phone", "Topic",
                                    "ReplyBy", "Message", "Send"}));
        // The tree shows one top-level item per field row.
        QCOMPARE(wizard->fieldsList()->topLevelItemCount(), 10);
        QVERIFY(answerer.met.isEmpty());

        wizard->next();
        QCOMPARE(namesOf(fields, {wizard->emailList()->firstSelectedRow()}), QList<QByteArray>{"Email"});
        wizard->next();
        // The two hidden inputs and the named submit button arrive selected.
        QCOMPARE(namesOf(fields, wizard->hiddenList()->selectedRows()),
                 (QList<QByteArray>{"subject", "source", "Send"}));
        // Hiding every field is refused with AllFieldsHiddenMessage, and the page stays.
        wizard->hiddenList()->selectAll();
        wizard->next();
        QCOMPARE(wizard->currentId(), int(DatabaseWizard::SelectHiddenFields));
        QCOMPARE(answerer.met.value(0).text, AllFieldsHiddenMessage());
        // The selection is rebuilt as rows 0, 1 and 9, the three that arrived selected: subject,
        // source and Send.
        wizard->hiddenList()->clearSelection();
        for (const int row : {0, 1, 9})
            wizard->hiddenList()->selectRow(row, true);

        // The document's title is proposed, also after another was typed and the user came back.
        const QString title = QStringLiteral("Contact Us - Harbour Lane Bakery");
        // On reaching the name page the document's title fills the title box.
        wizard->next();
        QCOMPARE(wizard->titleBox()->text(), title);
        // A typed title is replaced after going back and forward, because the proposal is made on
        // each entry to the page.
        wizard->titleBox()->setText(QStringLiteral("Bakery"));
        wizard->back();
        wizard->next();
        QCOMPARE(wizard->titleBox()->text(), title);
        wizard->next();
        QCOMPARE(wizard->currentPage()->title(), QStringLiteral("Congratulations!"));
        // The summary: the form's own action, the hidden fields, and the radio group as the one
        // field a post may leave out.
        const QString summary = wizard->summaryView()->toPlainText();
        // Each line is searched as a substring. A failure prints the missing line followed by the
        // whole summary.
        for (const QString &line :
             {QStringLiteral("Title: Contact Us - Harbour Lane Bakery"),
              QStringLiteral("Contact Us - Harbour Lane Bakery.ddb"), QStringLiteral("Contact Us - Harbour Lane Bakery.htm"),
              QStringLiteral("The form sends its posts to: mailto:orders@harbourlane.example (the action of your "
                             "document, kept as it is)"),
              QStringLiteral("E-mail field: Email"), QStringLiteral("Hidden fields (not recorded): subject, source, Send"),
              QStringLiteral("A browser may leave out: ReplyBy (radio group).")})
            QVERIFY2(summary.contains(line), qPrintable(line + QStringLiteral(" not in:\n") + summary));
        QCOMPARE(wizard->button(QWizard::FinishButton)->text(), QStringLiteral("Finish"));
        QVERIFY(wizard->button(QWizard::FinishButton)->isVisible());
        // Finish writes the database and closes the wizard.
        wizard->button(QWizard::FinishButton)->click();
        // QTRY_VERIFY keeps processing events until the QPointer is null, so the wizard has been
        // destroyed and not just hidden.
        QTRY_VERIFY(wizard.isNull()); // closed and gone
        // Still one: the earlier all-hidden refusal. Finish raised no message of its own.
        QCOMPARE(answerer.met.size(), 1);
        QCOMPARE(changed.count(), 1);

        // folder.databases() is joined directly to the file name, so the definition sits there
        // under the title plus ".ddb".
        const QString definition = folder.databases() + title + QStringLiteral(".ddb");
        QCOMPARE(QFile::exists(definition), true);
        QCOMPARE(store::ReadDefinition(definition).name, title.toUtf8());
        // Seven recorded fields: the ten imported less the three hidden ones.
        QCOMPARE(store::CountRecordedFields(definition), 7);
        // The published form mails its posts where the document said, as the document said.
        QCOMPARE(firstLine(store::FormDocumentPath(definition)),
                 QByteArray("<form method=\"POST\" action=\"mailto:orders@harbourlane.example\" "
                            "enctype=\"text/plain\" name=\"Feedback\">"));

        // A post of that form, as a browser mails it, is filed into the new database.
        QVERIFY(folder.workspace.saveSettings().ok());
        // The command-line program runs in the folder with "parse -", taking the mail from
        // standard input. Header lines end at the blank CRLF line, and the body holds name=value
        // pairs joined by '&' in the form's field order.
        const testsupport::CliRun run = testsupport::runCli(
            folder.dir.path(), {QStringLiteral("parse"), QStringLiteral("-")},
            "From: ann@example.net\r\nSubject: Form posted from Mozilla\r\n\r\n"
            "subject=Web feedback&source=contact page&FullName=Ann Baker&PostalAddress=1 Quay Street&"
            "Email=ann@example.net&Phone=555 0101&Topic=An order&ReplyBy=email&Message=Two loaves, please.\r\n");
        // It exits 0 and names the database it filed into, with record number 1.
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray("filed Contact Us - Harbour Lane Bakery record 1\n"));
        // No reply way chosen: the browser sent no ReplyBy, and the post is filed all the same.
        const testsupport::CliRun unchosen = testsupport::runCli(
            folder.dir.path(), {QStringLiteral("parse"), QStringLiteral("-")},
            "From: bob@example.net\r\nSubject: Form posted from Mozilla\r\n\r\n"
            "subject=Web feedback&source=contact page&FullName=Bob Miller&PostalAddress=2 Quay Street&"
            "Email=bob@example.net&Phone=555 0102&Topic=An order&Message=A cake.\r\n");
        // Record 2, so a post without the radio group's field is filed, not refused.
        QCOMPARE(unchosen.exitCode, 0);
        QCOMPARE(unchosen.out, QByteArray("filed Contact Us - Harbour Lane Bakery record 2\n"));
    }

    void documentGivesTitleAndAction_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QByteArray>("formTag");
        // The title's entity is decoded, and its line break with indentation becomes one space,
        // giving "Orders & Payments". The form tag is kept exactly as the document wrote it,
        // action and all.
        QTest::newRow("own action and title")
            << QStringLiteral("order.htm")
            << QByteArray("<html><head><title>Orders &amp;\r\n  Payments</title></head><body>\r\n"
                          "<form action=\"mailto:orders@elsewhere.example\" method=\"post\" enctype=\"text/plain\">\r\n"
                          "<input name=\"email\"></form></body></html>\r\n")
            << QStringLiteral("Orders & Payments")
            << QByteArray("<form action=\"mailto:orders@elsewhere.example\" method=\"post\" enctype=\"text/plain\">");
        // With no title, the file name without its extension becomes the title. With no action, a
        // POST tag is built around the mailto address of the settings, and the form's name is
        // kept.
        QTest::newRow("no action, no title")
            << QStringLiteral("sign-up.html") << QByteArray("<form name=\"signup\">\r\n<input name=\"email\">\r\n</form>\r\n")
            << QStringLiteral("sign-up")
            << QByteArray("<form method=\"POST\" action=\"mailto:shop@example.com\" name=\"signup\">");
    }

    void documentGivesTitleAndAction()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, document);
        QFETCH(QString, title);
        QFETCH(QByteArray, formTag);
        Folder folder;
        ModalAnswerer answerer;
        QTemporaryDir docs;
        const QString path = writeDocument(docs, fileName, document);
        QPointer<DatabaseWizard> wizard = new DatabaseWizard(folder.workspace);
        // The chooser always answers with the written document, which holds a single form.
        wizard->setDocumentChooser([&](QWidget *) { return path; });
        wizard->show();
        wizard->next();
        wizard->fromHtmlChoice()->click();
        // Four steps: through the import to the fields, then the e-mail, hidden and name pages.
        // The field "email" is proposed as the e-mail field, so no page refuses.
        for (int page = 0; page < 4; ++page)
            wizard->next();
        QCOMPARE(wizard->currentId(), int(DatabaseWizard::DatabaseName));
        QCOMPARE(wizard->titleBox()->text(), title);
        wizard->next();
        wizard->button(QWizard::FinishButton)->click();
        QTRY_VERIFY(wizard.isNull());
        QVERIFY(answerer.met.isEmpty());
        // The saved database is looked up by its title; an empty optional means Finish saved
        // nothing under that name.
        const std::optional<store::DatabaseEntry> saved = store::FindDatabase(folder.databases(), title.toUtf8());
        QVERIFY(saved);
        QCOMPARE(firstLine(store::FormDocumentPath(saved->definitionPath)), formTag);
    }

    void summaryListsWhatFinishWillMake()
    {
        Folder folder;
        ModalAnswerer answerer;
        // Starts from an empty list and sets all six rows at once below. Each row gives the field
        // name, its HTML and its type.
        std::unique_ptr<DatabaseWizard> wizard(wizardWithFields(folder, {}));
        FieldList list = listOf({"Name", "Email"});
        // A hidden input is listed as a hidden field and is not recorded.
        list.rows.push_back({"id", "<input type=\"hidden\" name=\"id\" value=\"7\">", "Ordinary text"});
        // A check box and a radio group are both listed as fields a browser may leave out.
        list.rows.push_back({"News", "<input type=\"checkbox\" name=\"News\" value=\"yes\">", "Ordinary text"});
        list.rows.push_back({"Colour",
                             "<input type=\"radio\" name=\"Colour\" value=\"red\"><input type=\"radio\" "
                             "name=\"Colour\" value=\"blue\">",
                             "Ordinary text"});
        list.rows.push_back({"Age", DefaultFieldHtml("Age"), "Number"});
        wizard->fieldsList()->setFieldList(list);
        // Three steps reach the name page: e-mail, hidden, name.
        for (int page = 0; page < 3; ++page)
            wizard->next();
        wizard->titleBox()->setText(QStringLiteral("Orders"));
        wizard->next();
        QCOMPARE(wizard->currentId(), int(DatabaseWizard::Congratulations));
        const QString summary = wizard->summaryView()->toPlainText();
        // The summary shows the folder with the platform's separators, so the expected line is
        // built the same way.
        const QString databases = QDir::toNativeSeparators(folder.databases());
        for (const QString &line :
             {QStringLiteral("Title: Orders"), QStringLiteral("Files in %1:").arg(databases),
              QStringLiteral("Orders.ddb"), QStringLiteral("Orders.dbe"), QStringLiteral("Orders.htm"),
              QStringLiteral("The form sends its posts to: mailto:shop@example.com (made from the settings"),
              QStringLiteral("Fields (6):"), QStringLiteral("E-mail field: Email"),
              QStringLiteral("Hidden fields (not recorded): id"),
              QStringLiteral("A browser may leave out: News (check box), Colour (radio group).")})
            QVERIFY2(summary.contains(line), qPrintable(line + QStringLiteral(" not in:\n") + summary));
        // Every field with the type Finish gives it.
        const QStringList types = {QStringLiteral("Name\nOrdinary text"), QStringLiteral("Email\nEmail address\nthe e-mail field"),
                                   QStringLiteral("id\n(form specific - don't record)\nhidden: not recorded"),
                                   QStringLiteral("News\nOrdinary text\nmay be left out (check box)"),
                                   QStringLiteral("Colour\nOrdinary text\nmay be left out (radio group)"),
                                   QStringLiteral("Age\nNumber")};
        for (const QString &row : types)
            QVERIFY2(summary.contains(row), qPrintable(row + QStringLiteral(" not in:\n") + summary));
        QVERIFY(answerer.met.isEmpty());
    }

    void finishShowsTheNewDatabaseInTheDatabasesView()
    {
        Folder folder;
        // An existing database is saved first, so the view must pick the new one from a list that
        // holds another.
        QVERIFY(store::SaveStructure(folder.databases(), "Orders", {{"Name", 0}, {"Email", 1}}).ok());
        workspace::MailRuns runs(folder.workspace);
        MainWindow window(folder.workspace, runs);
        ModalAnswerer answerer;
        window.show();
        // The window starts on another view, so the switch to Databases after Finish can be
        // observed.
        window.ShowView(MainWindow::View::FormsEvents);
        // The main window is the wizard's parent, which is how Finish reaches that window here.
        QPointer<DatabaseWizard> wizard = wizardWithFields(folder, {"Name", "Email", "Town"}, &window);
        for (int page = 0; page < 3; ++page)
            wizard->next();
        wizard->titleBox()->setText(QStringLiteral("Zebra"));
        wizard->next();
        wizard->button(QWizard::FinishButton)->click();
        QTRY_VERIFY(wizard.isNull());
        QVERIFY(answerer.met.isEmpty());
        // Finish switches the window to the databases view and selects the new database in its
        // choice box.
        QCOMPARE(window.currentView(), MainWindow::View::Databases);
        QCOMPARE(window.databaseChoice()->currentText(), QStringLiteral("Zebra"));
        QCOMPARE(window.databaseView()->shownDefinition(), folder.databases() + QStringLiteral("Zebra.ddb"));
        // Header column 3 reads "Town", so the view shows the new structure and not a cached one.
        QCOMPARE(window.databaseView()->model().headerData(3, Qt::Horizontal).toString(), QStringLiteral("Town"));
    }

    void mnemonicsAreUniqueOnEveryPage()
    {
        Folder folder;
        ModalAnswerer answerer;
        std::unique_ptr<DatabaseWizard> wizard(new DatabaseWizard(folder.workspace));
        wizard->show();
        // Waits for the wizard to be the active window before checking which widget has the focus.
        QVERIFY(QTest::qWaitForWindowActive(wizard.get()));
        // It opens with the focus on "Next", which Enter presses as well.
        QCOMPARE(QApplication::focusWidget(), wizard->button(QWizard::NextButton));
        // Walks every page id in order. Each Next must land on the next id, which the QCOMPARE
        // inside checks.
        for (int id = DatabaseWizard::Welcome; id <= DatabaseWizard::Congratulations; ++id) {
            // Fields are set on their page so its Next is not refused on an empty list.
            if (id == DatabaseWizard::CreateEditFields)
                wizard->fieldsList()->setFieldList(listOf({"Name", "Email"}));
            QCOMPARE(wizard->currentId(), id);
            const QMultiMap<QChar, QString> letters = visibleMnemonics(wizard.get());
            // Each letter must be used once. A failure names the page id, the letter and every
            // caption sharing it.
            for (const QChar letter : letters.uniqueKeys())
                QVERIFY2(letters.count(letter) == 1,
                         qPrintable(QStringLiteral("page %1: Alt+%2 for %3").arg(id).arg(letter).arg(
                             QStringList(letters.values(letter)).join(QStringLiteral(", ")))));
            if (id == DatabaseWizard::CreateNew) {
                // Alt+N is "Next" alone: it turns the page (a button pressed by its letter
                // clicks after its short pressed look).
                QTest::keyClick(wizard.get(), Qt::Key_N, Qt::AltModifier);
                // QTRY_COMPARE waits out the button's pressed look before the page turn lands.
                QTRY_COMPARE(wizard->currentId(), int(DatabaseWizard::CreateEditFields));
                // Back returns to Create New, where Alt+E chooses the HTML import and Alt+S
                // chooses from scratch. The loop then goes on from scratch, without asking for a
                // document.
                wizard->back();
                QTest::keyClick(wizard.get(), Qt::Key_E, Qt::AltModifier);
                QTRY_VERIFY(wizard->fromHtmlChoice()->isChecked());
                QTest::keyClick(wizard.get(), Qt::Key_S, Qt::AltModifier);
                QTRY_VERIFY(wizard->fromScratchChoice()->isChecked());
            }
            // The name page puts the focus on the title box, so typing replaces the title at once.
            if (id == DatabaseWizard::DatabaseName)
                QCOMPARE(QApplication::focusWidget(), wizard->titleBox());
            // There is no page past the last one, so Next is skipped there.
            if (id < DatabaseWizard::Congratulations)
                wizard->next();
        }
        QVERIFY(answerer.met.isEmpty());
    }

    // Never larger than the screen's available area; run again below on a 1920x1080 screen at
    // scale 2 (960x540 logical pixels).
    void fitsTheScreen()
    {
        Folder folder;
        ModalAnswerer answerer;
        QList<QByteArray> names;
        // Forty long names and an e-mail field make the lists and the summary as large as the test
        // can get them.
        for (int k = 1; k <= 40; ++k)
            names << "Field number " + QByteArray::number(k) + " with a rather long name for a form";
        names << "Email";
        std::unique_ptr<DatabaseWizard> wizard(wizardWithFields(folder, names));
        QVERIFY(QTest::qWaitForWindowExposed(wizard.get()));
        const QRect available = wizard->screen()->availableGeometry();
        // The variable is set only by the child run at scale two. There it checks that the child
        // really got the configured screen.
        if (const QByteArray expected = qgetenv("OSTRIVANE_TEST_SCREEN"); !expected.isEmpty())
            QCOMPARE(QStringLiteral("%1x%2").arg(available.width()).arg(available.height()).toUtf8(), expected);
        // Four steps from the fields page: e-mail, hidden, name, then the last page, with
        // "Database1" as the title.
        for (int page = 0; page < 4; ++page)
            wizard->next();
        QCOMPARE(wizard->currentId(), int(DatabaseWizard::Congratulations));
        QVERIFY(wizard->minimumSizeHint().width() <= available.width());
        QVERIFY(wizard->minimumSizeHint().height() <= available.height());
        // The whole frame, title bar included, must lie inside the available area. A failure
        // prints the frame's position and size against the area.
        QVERIFY2(available.contains(wizard->frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4 beyond %5x%6")
                                .arg(wizard->frameGeometry().x())
                                .arg(wizard->frameGeometry().y())
                                .arg(wizard->frameGeometry().width())
                                .arg(wizard->frameGeometry().height())
                                .arg(available.width())
                                .arg(available.height())));
        // The summary and the buttons stay within the window.
        for (QWidget *part : QList<QWidget *>{wizard->summaryView(), wizard->button(QWizard::FinishButton),
                                              wizard->button(QWizard::CancelButton)}) {
            QVERIFY(part->isVisible());
            // Each part's top-left corner is mapped into wizard coordinates, and its whole
            // rectangle must lie inside the wizard.
            QVERIFY(wizard->rect().contains(QRect(part->mapTo(wizard.get(), QPoint(0, 0)), part->size())));
        }
        // The summary keeps at least 60 pixels of height, so it can still be read on a small
        // screen.
        QVERIFY(wizard->summaryView()->height() >= 60);
    }

    void fitsTheScreenAtScaleTwo()
    {
        QTemporaryDir dir;
        // The offscreen platform reads this file as a 1920x1080 screen. QT_SCALE_FACTOR 2 halves
        // it to 960x540 logical pixels, which the child compares against OSTRIVANE_TEST_SCREEN.
        const QString config = writeDocument(
            dir, QStringLiteral("screen.json"),
            "{\"screens\": [{\"name\": \"wide\", \"x\": 0, \"y\": 0, \"width\": 1920, \"height\": 1080, "
            "\"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}");
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        environment.insert(QStringLiteral("OSTRIVANE_TEST_SCREEN"), QStringLiteral("960x540"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Runs the same test binary again with one slot named, so only fitsTheScreen runs under
        // the new environment.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("fitsTheScreen")});
        // Waits at most 120000 ms, two minutes, and fails if the child has not finished by then.
        QVERIFY(child.waitForFinished(120000));
        // QTest exits with 0 only when every test it ran passed. On failure the merged output of
        // the child is shown.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, child.readAll().constData());
    }

    void aDocumentWithoutFormIsSaidAndTheDialogComesAgain()
    {
        Folder folder;
        ModalAnswerer answerer;
        QTemporaryDir docs;
        const QString page = docs.filePath(QStringLiteral("page.htm"));
        QFile file(page);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<html><body><p>No form here.</p></body></html>\r\n");
        file.close();
        std::unique_ptr<DatabaseWizard> wizard(new DatabaseWizard(folder.workspace));
        // The chooser is asked twice: for the page, and again after the error, where the empty
        // answer reads as cancelled.
        QStringList answers = {page, QString()};
        wizard->setDocumentChooser([&](QWidget *) { return answers.takeFirst(); });
        wizard->show();
        wizard->next();
        wizard->fromHtmlChoice()->click();
        wizard->next();
        // Both answers were taken, so the dialog did come a second time.
        QVERIFY(answers.isEmpty());
        // After the cancel the wizard stays on Create New.
        QCOMPARE(wizard->currentId(), int(DatabaseWizard::CreateNew));
        QCOMPARE(answerer.met.size(), 1);
        QCOMPARE(answerer.met[0].title, QStringLiteral("Error"));
        QCOMPARE(answerer.met[0].text, QStringLiteral("This HTML Document does not contain a form."));
    }

    void titleRefusals_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        // "ORDERS" differs from the existing "Orders" only in case and is still refused.
        QTest::newRow("in use in another case")
            << QStringLiteral("ORDERS") << TitleInUseMessage("ORDERS");
        QTest::newRow("empty") << QString()
                               << QStringLiteral("A database title must hold a character that can stand in a file name.");
        // "Ord.ers" is refused because it would map to the same file as "Orders".
        QTest::newRow("file name taken") << QStringLiteral("Ord.ers")
                                         << QStringLiteral("The Database name 'Ord.ers' would use the file of the "
                                                           "Ostrivane Database 'Orders'. Please type an alternate name "
                                                           "before continuing.");
    }

    void titleRefusals()
    {
        QFETCH(QString, title);
        QFETCH(QString, message);
        Folder folder;
        // The database these titles must clash with.
        QVERIFY(store::SaveStructure(folder.databases(), "Orders", {{"Name", 0}, {"Email", 1}}).ok());
        ModalAnswerer answerer;
        std::unique_ptr<DatabaseWizard> wizard(wizardWithFields(folder, {"Name", "Email"}));
        for (int page = 0; page < 3; ++page)
            wizard->next();
        QCOMPARE(wizard->currentId(), int(DatabaseWizard::DatabaseName));
        // The name page proposes "Database1" when there is no document title.
        QCOMPARE(wizard->titleBox()->text(), QStringLiteral("Database1"));
        wizard->titleBox()->setText(title);
        wizard->next();
        QCOMPARE(wizard->currentId(), int(DatabaseWizard::DatabaseName));
        QCOMPARE(answerer.met.size(), 1);
        QCOMPARE(answerer.met[0].text, message);
    }

    void fromScratchTheEmailFieldChosenHiddenTooIsNotRecorded()
    {
        Folder folder;
        ModalAnswerer answerer;
        QPointer<DatabaseWizard> wizard = wizardWithFields(folder, {"Name", "Email"});
        wizard->next();
        wizard->next();
        // Row 1 is Email, the field chosen as the e-mail field on the page before, now also
        // hidden.
        wizard->hiddenList()->selectRow(1);
        wizard->next();
        wizard->titleBox()->setText(QStringLiteral("Orders"));
        wizard->next();
        wizard->button(QWizard::FinishButton)->click();
        QTRY_VERIFY(wizard.isNull());
        QVERIFY(answerer.met.isEmpty());

        const QString definition = folder.databases() + QStringLiteral("Orders.ddb");
        QCOMPARE(QFile::exists(definition), true);
        // The definition file must match, byte for byte, what the encoder gives for these two
        // fields and numbers.
        QCOMPARE(TempFile(definition), store::EncodeDefinition("Orders", {{"Name", 0}, {"Email", 7}}));
        // Built from scratch: the default form tag, with the settings' address and the title.
        QFile form(store::FormDocumentPath(definition));
        QVERIFY(form.open(QIODevice::ReadOnly));
        // The document opens with the default form tag for the settings' address and the title,
        // then an empty line.
        QVERIFY(form.readAll().startsWith(DefaultFormTagText("shop@example.com", "Orders") + "\r\n\r\n"));
    }

    void helpOpensThePagesOwnTopic()
    {
        Folder folder;
        std::unique_ptr<DatabaseWizard> wizard(new DatabaseWizard(folder.workspace));
        wizard->show();
        // The Help caption carries its own mnemonic, "&Help".
        QCOMPARE(wizard->button(QWizard::HelpButton)->text(), QStringLiteral("&Help"));
        // The first three pages are visited in turn. Each Help press must open that page's own
        // anchor in the wizard topic.
        for (const QString anchor : {QStringLiteral("welcome"), QStringLiteral("create-new"), QStringLiteral("fields")}) {
            if (anchor != QLatin1String("welcome"))
                wizard->next();
            wizard->button(QWizard::HelpButton)->click();
            HelpWindow *help = CurrentHelpWindow();
            QVERIFY(help);
            QCOMPARE(help->currentPage(), QUrl(QStringLiteral("qrc:/help/wizard.html#") + anchor));
        }
        // The help window is deleted so it does not outlive the test.
        delete CurrentHelpWindow();
    }

    void cancelAsksExceptOnWelcome()
    {
        Folder folder;
        // Every question is answered No at first, so the wizard must stay open.
        ModalAnswerer answerer([](QWidget *modal) { press(modal, QStringLiteral("No")); });
        QPointer<DatabaseWizard> wizard = new DatabaseWizard(folder.workspace);
        wizard->show();
        wizard->next();
        // Escape on Create New asks before leaving, and No keeps the wizard shown.
        QTest::keyClick(wizard, Qt::Key_Escape);
        QVERIFY(wizard);
        QVERIFY(wizard->isVisible());
        QCOMPARE(answerer.met.size(), 1);
        QCOMPARE(answerer.met[0].title, QStringLiteral("Exit Wizard"));
        QCOMPARE(answerer.met[0].text, QStringLiteral("The Database Wizard is not yet complete. Really Exit?"));
        // Yes now closes and destroys the wizard, making two questions in all.
        answerer.setAnswer([](QWidget *modal) { press(modal, QStringLiteral("Yes")); });
        wizard->button(QWizard::CancelButton)->click();
        QTRY_VERIFY(wizard.isNull());
        QCOMPARE(answerer.met.size(), 2);

        QPointer<DatabaseWizard> onWelcome = new DatabaseWizard(folder.workspace);
        onWelcome->show();
        // On Welcome, Cancel closes at once: no third question is met.
        onWelcome->button(QWizard::CancelButton)->click();
        QTRY_VERIFY(onWelcome.isNull());
        QCOMPARE(answerer.met.size(), 2);
        // No file was written to the databases folder by either cancelled wizard.
        QVERIFY(QDir(folder.databases()).entryList(QDir::Files).isEmpty());
    }
};

// Creates the application and runs the slots in order. A slot named on the command line, as in the
// scale-two run, limits the run to that slot.
QTEST_MAIN(DatabaseWizardTest)
#include "database_wizard_test.moc"
