// The main window's design commands: the wizard, the structure editor, the compile command and
// the offer of the wizard when no database exists.

#include "ui/design/compile_dialog.h"
#include "ui/design/database_wizard.h"
#include "ui/design/structure_editor.h"
#include "ui/shell/main_window.h"

#include "ui/design_test_support.h"

#include "store/definition_file.h"
#include "workspace/mail_runs.h"

#include <QAction>
#include <QComboBox>

using namespace ostrivane;
using namespace ostrivane::designtest;
using namespace ostrivane::ui;

// Each slot builds its own workspace and main window. Windows are counted with findChildren, so a
// wizard or editor is only seen if the main window is its parent. ModalAnswerer records every
// modal it meets in met.
class DesignEntryPointsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void menuEntriesOpenOneWindowEach()
    {
        Folder folder;
        // A saved "Orders" structure with two fields gives the structure editor and the compile
        // command a database to work on.
        QVERIFY(store::SaveStructure(folder.databases(), "Orders", {{"Name", 0}, {"Email", 1}}).ok());
        workspace::MailRuns runs(folder.workspace);
        MainWindow window(folder.workspace, runs);
        ModalAnswerer answerer;

        // The wizard opens as a visible, non-modal child and no modal is met, so the answerer does
        // nothing here.
        window.RunDatabaseWizard();
        QCOMPARE(window.findChildren<DatabaseWizard *>().size(), 1);
        QVERIFY(window.findChild<DatabaseWizard *>()->isVisible());
        QVERIFY(!window.findChild<DatabaseWizard *>()->isModal());
        window.RunDatabaseWizard(); // the open one comes forward
        QCOMPARE(window.findChildren<DatabaseWizard *>().size(), 1);
        // The wizard is deleted so that the next counts start again from zero wizards.
        delete window.findChild<DatabaseWizard *>();

        window.action("editStructure")->trigger();
        auto *editor = window.findChild<StructureEditor *>();
        QVERIFY(editor);
        // "Orders" is the only saved database, so it is what the editor's choice shows. The empty
        // met list shows that opening the editor raised no modal.
        QCOMPARE(editor->databaseChoice()->currentText(), QStringLiteral("Orders"));
        QVERIFY(answerer.met.isEmpty());
        // The editor's "Run New Database Wizard" opens the one wizard beside it.
        for (int press = 0; press < 2; ++press) {
            // Two presses still leave one wizard, so the editor's action reuses the open wizard
            // rather than adding a second one.
            editor->findChild<QAction *>(QStringLiteral("runWizard"))->trigger();
            QCOMPARE(window.findChildren<DatabaseWizard *>().size(), 1);
        }
        delete window.findChild<DatabaseWizard *>();
        // The compile entry runs the compile command on the open editor's database.
        window.CompileHtmlForm();
        QCOMPARE(window.findChildren<StructureEditor *>().size(), 1);
        QCOMPARE(answerer.met.size(), 1);
        QCOMPARE(answerer.met[0].title, QStringLiteral("Question"));
        delete editor;

        // After the editor is deleted, compiling still raises one more "Question" modal, which
        // takes met from one to two.
        window.CompileHtmlForm();
        QCOMPARE(answerer.met.size(), 2);
        QCOMPARE(answerer.met[1].title, QStringLiteral("Question"));
    }

    // Each row pairs the caption to press with the number of wizards expected afterwards.
    void offerOpensTheWizardOnYesOnly_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("wizards");
        QTest::newRow("yes") << QStringLiteral("Yes") << 1;
        QTest::newRow("no") << QStringLiteral("No") << 0;
    }

    void offerOpensTheWizardOnYesOnly()
    {
        QFETCH(QString, answer);
        QFETCH(int, wizards);
        Folder folder;
        workspace::MailRuns runs(folder.workspace);
        MainWindow window(folder.workspace, runs);
        // press strips '&' from button captions, so "Yes" matches a button shown as "&Yes".
        ModalAnswerer answerer([&](QWidget *modal) { press(modal, answer); });
        // The folder has no saved structure here. The single modal met must carry the offer
        // question, and only the "Yes" row ends with a wizard.
        window.OfferDatabaseWizard();
        QCOMPARE(answerer.met.size(), 1);
        QCOMPARE(answerer.met[0].text, store::OfferDatabaseWizardQuestion());
        QCOMPARE(window.findChildren<DatabaseWizard *>().size(), wizards);
    }
};

QTEST_MAIN(DesignEntryPointsTest)
#include "design_entry_points_test.moc"
