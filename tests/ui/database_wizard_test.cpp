// The New Database Wizard as a user meets it: its pages and their checks, the HTML import with
// its choice of form, the detections, Finish, and a post of the imported form filed afterwards.

#include "ui/design/database_wizard.h"
#include "ui/design/field_list_view.h"

#include "ui/shell/desktop_shell.h"
#include "ui/shell/help_window.h"

#include "common/cli_runner.h"
#include "ui/design_test_support.h"

#include "htmlforms/database_design.h"
#include "htmlforms/form_compiler.h"
#include "store/definition_file.h"

#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QToolBar>

using namespace ostrivane;
using namespace ostrivane::designtest;
using namespace ostrivane::htmlforms;
using namespace ostrivane::ui;

namespace {

const QString ContactPage = QStringLiteral(OSTRIVANE_SOURCE_DIR "/tests/ui/forms/contact_us.htm");

FieldList listOf(const QList<QByteArray> &names)
{
    FieldList list;
    for (const QByteArray &name : names)
        list.rows.push_back(NewFieldRow(name));
    return list;
}

QByteArray TempFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<QByteArray> namesOf(const FieldList &list, const std::vector<int> &rows)
{
    QList<QByteArray> names;
    for (const int row : rows)
        names.append(list.rows[size_t(row)].field);
    return names;
}

// A wizard on page 2 with these fields, as if created there.
DatabaseWizard *wizardWithFields(Folder &folder, const QList<QByteArray> &names)
{
    auto *wizard = new DatabaseWizard(folder.workspace);
    wizard->show();
    wizard->next();
    wizard->next();
    wizard->fieldsList()->setFieldList(listOf(names));
    return wizard;
}

} // namespace

class DatabaseWizardTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fieldsPageRefusesToGoOnEmptyAndBackSkipsTheChecks()
    {
        Folder folder;
        ModalAnswerer answerer;
        QPointer<DatabaseWizard> wizard = new DatabaseWizard(folder.workspace);
        wizard->show();
        QVERIFY(QTest::qWaitForWindowExposed(wizard));
        QCOMPARE(wizard->windowTitle(), QStringLiteral("New Database Wizard"));
        QCOMPARE(wizard->currentPage()->title(), QStringLiteral("Welcome"));
        QVERIFY(!wizard->button(QWizard::BackButton)->isEnabled());
        wizard->next();
        QCOMPARE(wizard->currentPage()->title(), QStringLiteral("Create New"));
        wizard->next(); // from scratch: no import
        QCOMPARE(wizard->currentId(), int(DatabaseWizard::CreateEditFields));
        QVERIFY(answerer.met.isEmpty());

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
        wizard->findChild<QAction *>(QStringLiteral("createField"))->trigger();
        QCOMPARE(answerer.met.size(), 3);
        QCOMPARE(answerer.met[1].title, QStringLiteral("Create New Field"));
        QCOMPARE(answerer.met[2].title, QStringLiteral("Edit Input Variable: Email"));
        QCOMPARE(wizard->fieldsList()->fieldList().rows.size(), size_t(1));
        QCOMPARE(wizard->fieldsList()->fieldList().rows[0].html, DefaultFieldHtml("Email"));

        // Back never checks: nothing selected on page 3, and back from it goes without a word.
        wizard->next();
        QCOMPARE(wizard->currentId(), int(DatabaseWizard::SelectEmailField));
        wizard->emailList()->clearSelection();
        wizard->back();
        QCOMPARE(wizard->currentId(), int(DatabaseWizard::CreateEditFields));
        QCOMPARE(answerer.met.size(), 3);
        delete wizard;
    }

    void emailFieldProposal_data()
    {
        QTest::addColumn<QList<QByteArray>>("fields");
        QTest::addColumn<QByteArray>("proposed");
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
        wizard->next();
        QCOMPARE(wizard->currentId(), int(DatabaseWizard::SelectEmailField));
        const int row = wizard->emailList()->firstSelectedRow();
        QCOMPARE(row < 0 ? QByteArray() : wizard->emailList()->fieldList().rows[size_t(row)].field, proposed);

        // Going on without a choice is refused; going back and forward again proposes afresh.
        if (proposed.isEmpty()) {
            wizard->next();
            QCOMPARE(wizard->currentId(), int(DatabaseWizard::SelectEmailField));
            QCOMPARE(answerer.met.value(0).text, NoEmailFieldMessage());
        } else {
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
        QSignalSpy changed(&folder.workspace, &workspace::Workspace::databasesChanged);
        std::vector<DocumentForm> offered;
        int documentsAsked = 0;
        wizard->setDocumentChooser([&](QWidget *) { return ++documentsAsked == 1 ? ContactPage : QString(); });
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
        const FieldList &fields = wizard->fieldsList()->fieldList();
        QCOMPARE(namesOf(fields, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
                 (QList<QByteArray>{"subject", "source", "FullName", "PostalAddress", "Email", "Phone", "Topic",
                                    "ReplyBy", "Message", "Send"}));
        QCOMPARE(wizard->fieldsList()->topLevelItemCount(), 10);
        QVERIFY(answerer.met.isEmpty());

        wizard->next();
        QCOMPARE(namesOf(fields, {wizard->emailList()->firstSelectedRow()}), QList<QByteArray>{"Email"});
        wizard->next();
        // The two hidden inputs and the named submit button arrive selected.
        QCOMPARE(namesOf(fields, wizard->hiddenList()->selectedRows()),
                 (QList<QByteArray>{"subject", "source", "Send"}));
        wizard->hiddenList()->selectAll();
        wizard->next();
        QCOMPARE(wizard->currentId(), int(DatabaseWizard::SelectHiddenFields));
        QCOMPARE(answerer.met.value(0).text, AllFieldsHiddenMessage());
        wizard->hiddenList()->clearSelection();
        for (const int row : {0, 1, 9})
            wizard->hiddenList()->selectRow(row, true);

        // The form's name is the title, also after another was typed and the user came back.
        wizard->next();
        QCOMPARE(wizard->titleBox()->text(), QStringLiteral("Feedback"));
        wizard->titleBox()->setText(QStringLiteral("Bakery"));
        wizard->back();
        wizard->next();
        QCOMPARE(wizard->titleBox()->text(), QStringLiteral("Feedback"));
        wizard->next();
        QCOMPARE(wizard->currentPage()->title(), QStringLiteral("Congratulations!"));
        // The radio group is the one field a post may leave out.
        QCOMPARE(wizard->findChild<QLabel *>(QStringLiteral("optionalFields"))->text(),
                 QStringLiteral("Optional in a post (check boxes and radio buttons, filed empty when left out): "
                                "ReplyBy. Every other field must be in a post for it to be recognised."));
        QCOMPARE(wizard->button(QWizard::FinishButton)->text(), QStringLiteral("Finish"));
        QVERIFY(wizard->button(QWizard::FinishButton)->isVisible());
        wizard->button(QWizard::FinishButton)->click();
        QTRY_VERIFY(wizard.isNull()); // closed and gone
        QCOMPARE(answerer.met.size(), 1);
        QCOMPARE(changed.count(), 1);

        const QString definition = folder.databases() + QStringLiteral("Feedback.ddb");
        QCOMPARE(QFile::exists(definition), true);
        QCOMPARE(store::ReadDefinition(definition).name, QByteArray("Feedback"));
        QCOMPARE(store::CountRecordedFields(definition), 7);
        QVERIFY(QFile::exists(store::FormDocumentPath(definition)));

        // A post of that form, as a browser mails it, is filed into the new database.
        QVERIFY(folder.workspace.saveSettings().ok());
        const testsupport::CliRun run = testsupport::runCli(
            folder.dir.path(), {QStringLiteral("parse"), QStringLiteral("-")},
            "From: ann@example.net\r\nSubject: Form posted from Mozilla\r\n\r\n"
            "subject=Web feedback&source=contact page&FullName=Ann Baker&PostalAddress=1 Quay Street&"
            "Email=ann@example.net&Phone=555 0101&Topic=An order&ReplyBy=email&Message=Two loaves, please.\r\n");
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray("filed Feedback record 1\n"));
        // No reply way chosen: the browser sent no ReplyBy, and the post is filed all the same.
        const testsupport::CliRun unchosen = testsupport::runCli(
            folder.dir.path(), {QStringLiteral("parse"), QStringLiteral("-")},
            "From: bob@example.net\r\nSubject: Form posted from Mozilla\r\n\r\n"
            "subject=Web feedback&source=contact page&FullName=Bob Miller&PostalAddress=2 Quay Street&"
            "Email=bob@example.net&Phone=555 0102&Topic=An order&Message=A cake.\r\n");
        QCOMPARE(unchosen.exitCode, 0);
        QCOMPARE(unchosen.out, QByteArray("filed Feedback record 2\n"));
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
        QStringList answers = {page, QString()};
        wizard->setDocumentChooser([&](QWidget *) { return answers.takeFirst(); });
        wizard->show();
        wizard->next();
        wizard->fromHtmlChoice()->click();
        wizard->next();
        QVERIFY(answers.isEmpty());
        QCOMPARE(wizard->currentId(), int(DatabaseWizard::CreateNew));
        QCOMPARE(answerer.met.size(), 1);
        QCOMPARE(answerer.met[0].title, QStringLiteral("Error"));
        QCOMPARE(answerer.met[0].text, QStringLiteral("This HTML Document does not contain a form."));
    }

    void titleRefusals_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::newRow("in use in another case")
            << QStringLiteral("ORDERS") << TitleInUseMessage("ORDERS");
        QTest::newRow("empty") << QString()
                               << QStringLiteral("A database title must hold a character that can stand in a file name.");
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
        QVERIFY(store::SaveStructure(folder.databases(), "Orders", {{"Name", 0}, {"Email", 1}}).ok());
        ModalAnswerer answerer;
        std::unique_ptr<DatabaseWizard> wizard(wizardWithFields(folder, {"Name", "Email"}));
        for (int page = 0; page < 3; ++page)
            wizard->next();
        QCOMPARE(wizard->currentId(), int(DatabaseWizard::DatabaseName));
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
        wizard->hiddenList()->selectRow(1);
        wizard->next();
        wizard->titleBox()->setText(QStringLiteral("Orders"));
        wizard->next();
        wizard->button(QWizard::FinishButton)->click();
        QTRY_VERIFY(wizard.isNull());
        QVERIFY(answerer.met.isEmpty());

        const QString definition = folder.databases() + QStringLiteral("Orders.ddb");
        QCOMPARE(QFile::exists(definition), true);
        QCOMPARE(TempFile(definition), store::EncodeDefinition("Orders", {{"Name", 0}, {"Email", 7}}));
        // Built from scratch: the default form tag, with the settings' address and the title.
        QFile form(store::FormDocumentPath(definition));
        QVERIFY(form.open(QIODevice::ReadOnly));
        QVERIFY(form.readAll().startsWith(DefaultFormTagText("shop@example.com", "Orders") + "\r\n\r\n"));
    }

    void helpOpensThePagesOwnTopic()
    {
        Folder folder;
        std::unique_ptr<DatabaseWizard> wizard(new DatabaseWizard(folder.workspace));
        wizard->show();
        QCOMPARE(wizard->button(QWizard::HelpButton)->text(), QStringLiteral("&Help"));
        for (const QString anchor : {QStringLiteral("welcome"), QStringLiteral("create-new"), QStringLiteral("fields")}) {
            if (anchor != QLatin1String("welcome"))
                wizard->next();
            wizard->button(QWizard::HelpButton)->click();
            HelpWindow *help = CurrentHelpWindow();
            QVERIFY(help);
            QCOMPARE(help->currentPage(), QUrl(QStringLiteral("qrc:/help/wizard.html#") + anchor));
        }
        delete CurrentHelpWindow();
    }

    void cancelAsksExceptOnWelcome()
    {
        Folder folder;
        ModalAnswerer answerer([](QWidget *modal) { press(modal, QStringLiteral("No")); });
        QPointer<DatabaseWizard> wizard = new DatabaseWizard(folder.workspace);
        wizard->show();
        wizard->next();
        QTest::keyClick(wizard, Qt::Key_Escape);
        QVERIFY(wizard);
        QVERIFY(wizard->isVisible());
        QCOMPARE(answerer.met.size(), 1);
        QCOMPARE(answerer.met[0].title, QStringLiteral("Exit Wizard"));
        QCOMPARE(answerer.met[0].text, QStringLiteral("The Database Wizard is not yet complete. Really Exit?"));
        answerer.setAnswer([](QWidget *modal) { press(modal, QStringLiteral("Yes")); });
        wizard->button(QWizard::CancelButton)->click();
        QTRY_VERIFY(wizard.isNull());
        QCOMPARE(answerer.met.size(), 2);

        QPointer<DatabaseWizard> onWelcome = new DatabaseWizard(folder.workspace);
        onWelcome->show();
        onWelcome->button(QWizard::CancelButton)->click();
        QTRY_VERIFY(onWelcome.isNull());
        QCOMPARE(answerer.met.size(), 2);
        QVERIFY(QDir(folder.databases()).entryList(QDir::Files).isEmpty());
    }
};

QTEST_MAIN(DatabaseWizardTest)
#include "database_wizard_test.moc"
