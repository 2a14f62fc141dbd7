// The structure editor ("Edit Databases") as a user meets it: a database opened with its form's
// HTML, the field operations, Refresh (Revert), Save with its question, and the compile command.

#include "ui/design/compile_dialog.h"
#include "ui/design/field_list_view.h"
#include "ui/design/structure_editor.h"

#include "ui/design_test_support.h"

#include "htmlforms/database_design.h"
#include "htmlforms/form_compiler.h"
#include "store/definition_file.h"

#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QInputDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QToolButton>

#include <functional>
#include <vector>

using namespace ostrivane;
using namespace ostrivane::designtest;
using namespace ostrivane::htmlforms;
using namespace ostrivane::ui;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file compares equal to empty
// content.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads the names from the editor's current, possibly unsaved, field list, in row order. The tests
// use it to follow each move, delete and revert.
QList<QByteArray> fieldNames(const StructureEditor &editor)
{
    QList<QByteArray> names;
    for (const FieldRow &row : editor.fieldList()->fieldList().rows)
        names.append(row.field);
    return names;
}

// Fails when the action is missing or disabled, so each use also checks that the action is
// offered. QVERIFY2 returns only from this helper, so the calling test goes on after a failure
// here.
void trigger(QWidget &window, const char *action)
{
    QAction *found = window.findChild<QAction *>(QLatin1String(action));
    QVERIFY2(found, action);
    QVERIFY2(found->isEnabled(), action);
    found->trigger();
}

// "Clients" (Name, Email, City) whose form gives Email a hidden input and knows nothing of City;
// "Orders" sorts after it.
QString makeDatabases(Folder &folder)
{
    // The Email row gets a hidden input and data type 1, whose capitalised name is expected to
    // read "Email address" when the editor loads it.
    FieldList list;
    list.rows = {NewFieldRow("Name"), NewFieldRow("Email")};
    list.rows[1].html = "<input name=\"email\" type=\"hidden\">";
    list.rows[1].dataType = CapitalisedTypeName(1);
    // The same default tag that the compile test expects when the editor has no form to read a tag
    // from.
    list.formTag = DefaultFormTagText("shop@example.com", "Clients");
    // On success the result holds the path of the Clients definition, which the tests pass to the
    // store's path helpers.
    const foundation::Result<QString> saved = SaveDatabaseDesign(folder.databases(), "Clients", list, FormTarget{});
    // City joins the definition after the form was written.
    (void)store::SaveStructure(folder.databases(), "Clients", {{"Name", 0}, {"Email", 1}, {"City", 0}});
    (void)store::SaveStructure(folder.databases(), "Orders", {{"Item", 0}});
    // The results of the two SaveStructure calls are discarded. Only a failed design save shows,
    // as an empty path that callers check with isEmpty.
    return saved.ok() ? saved.value() : QString();
}

} // namespace

class StructureEditorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opensTheFirstDatabaseWithItsFormsHtml()
    {
        Folder folder;
        const QString clients = makeDatabases(folder);
        QVERIFY(!clients.isEmpty());
        // Replaces the form document that SaveDatabaseDesign wrote with one compiled from a
        // different form tag. The editor must take each field's HTML from this file.
        QFile::remove(store::FormDocumentPath(clients));
        FieldList form;
        form.rows = {NewFieldRow("Name"), NewFieldRow("Email")};
        form.rows[1].html = "<input name=\"email\" type=\"hidden\">";
        form.formTag = "<form action=\"/cgi-bin/post\">";
        QVERIFY(CompileFormDocument(store::FormDocumentPath(clients), form, FormTarget{}).ok());

        // A raw pointer watched by a QPointer. The editor deletes itself when closed, and alive
        // turns null at that point, which is what the end of the test waits for.
        auto *editor = new StructureEditor(folder.workspace);
        QPointer<StructureEditor> alive = editor;
        editor->showAndLoad();
        QCOMPARE(editor->windowTitle(), QStringLiteral("Edit Databases"));
        // Two databases: Clients sorts first and is loaded on opening.
        QCOMPARE(editor->databaseChoice()->count(), 2);
        QCOMPARE(editor->databaseChoice()->currentText(), QStringLiteral("Clients"));
        const std::vector<FieldRow> &rows = editor->fieldList()->fieldList().rows;
        // City comes from the definition even though the form does not know it. It is given the
        // default field HTML, as the check below shows.
        QCOMPARE(fieldNames(*editor), (QList<QByteArray>{"Name", "Email", "City"}));
        QCOMPARE(rows[1].html, QByteArray("<input name=\"email\" type=\"hidden\">"));
        QCOMPARE(rows[1].dataType, QByteArray("Email address"));
        QCOMPARE(rows[2].html, DefaultFieldHtml("City"));
        // Column 2 of the tree shows each field's data type under its capitalised name.
        QCOMPARE(editor->fieldList()->topLevelItem(1)->text(2), QStringLiteral("Email address"));

        // setCurrentIndex does not emit activated, which Qt emits only for user choices. The test
        // emits it itself so the editor loads Orders.
        editor->databaseChoice()->setCurrentIndex(1);
        Q_EMIT editor->databaseChoice()->activated(1);
        QCOMPARE(fieldNames(*editor), QList<QByteArray>{"Item"});
        // Escape closes the window, unsaved changes dropped without a question.
        editor->fieldList()->moveFieldDown();
        QTest::keyClick(editor, Qt::Key_Escape);
        // The deletion that follows the close is not immediate, so the pointer is polled until it
        // clears.
        QTRY_VERIFY(alive.isNull());
    }

    void fieldOperationsAndRevert()
    {
        Folder folder;
        makeDatabases(folder);
        ModalAnswerer answerer;
        // With delete-on-close turned off, closing leaves the object alive, and the unique_ptr is
        // its only owner.
        std::unique_ptr<StructureEditor> editor(new StructureEditor(folder.workspace));
        editor->setAttribute(Qt::WA_DeleteOnClose, false);
        editor->showAndLoad();
        FieldListView *list = editor->fieldList();

        // A name already used (in another case) is refused and asked again; empty cancels silently.
        QStringList names = {QStringLiteral("EMAIL"), QString()};
        // Input dialogs get the next name from the list; any other modal is rejected. Trace:
        // "EMAIL" clashes with Email regardless of case, the refusal message is rejected, and the
        // input is asked again. The empty name then cancels, so three modals are met.
        answerer.setAnswer([&](QWidget *modal) {
            if (auto *input = qobject_cast<QInputDialog *>(modal)) {
                input->setTextValue(names.takeFirst());
                input->accept();
            } else {
                static_cast<QDialog *>(modal)->reject();
            }
        });
        trigger(*editor, "createField");
        QCOMPARE(answerer.met.size(), 3);
        QCOMPARE(answerer.met[1].text, QStringLiteral("That Name is not unique. Pleas enter an alternate Name."));
        QCOMPARE(answerer.met[2].title, QStringLiteral("Create New Field"));
        QCOMPARE(fieldNames(*editor), (QList<QByteArray>{"Name", "Email", "City"}));

        // Moves: the first row cannot go up; down exchanges and follows the field.
        list->selectRow(0);
        trigger(*editor, "moveFieldUp");
        QCOMPARE(fieldNames(*editor), (QList<QByteArray>{"Name", "Email", "City"}));
        trigger(*editor, "moveFieldDown");
        QCOMPARE(fieldNames(*editor), (QList<QByteArray>{"Email", "Name", "City"}));
        // The selection follows Name to its new row 1.
        QCOMPARE(list->firstSelectedRow(), 1);
        list->selectRow(2);
        // City is the last row, so Move Down leaves the order as it was.
        trigger(*editor, "moveFieldDown");
        QCOMPARE(fieldNames(*editor), (QList<QByteArray>{"Email", "Name", "City"}));

        // Delete asks, No the default; the Delete key asks too.
        bool noIsDefault = false;
        QString answer = QStringLiteral("No");
        answerer.setAnswer([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            // The check is made when the question appears, before the answer is given.
            noIsDefault = box && box->defaultButton() == box->button(QMessageBox::No);
            press(modal, answer);
        });
        list->selectRow(1);
        trigger(*editor, "deleteField");
        QCOMPARE(answerer.met.last().title, QStringLiteral("Delete Field"));
        // Row 1 holds Name after the earlier move.
        QCOMPARE(answerer.met.last().text, QStringLiteral("Are you sure you want to Delete the 'Name' Field?"));
        QVERIFY(noIsDefault);
        QCOMPARE(fieldNames(*editor), (QList<QByteArray>{"Email", "Name", "City"}));
        answer = QStringLiteral("Yes");
        list->setFocus();
        // The Delete key goes through the same question, this time answered Yes, and removes Name.
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(fieldNames(*editor), (QList<QByteArray>{"Email", "City"}));

        // Refresh (Revert) shows the stored structure again without a question.
        const qsizetype asked = answerer.met.size();
        trigger(*editor, "revertDatabase");
        // The stored order comes back, undoing both the move and the delete.
        QCOMPARE(fieldNames(*editor), (QList<QByteArray>{"Name", "Email", "City"}));
        QCOMPARE(answerer.met.size(), asked);
    }

    void savingSaysWhereTheRecordsGoAndTellsTheViews()
    {
        Folder folder;
        const QString clients = makeDatabases(folder);
        // Three blocks of 128 bytes stand as records, so the test can show where a save moves
        // them: to the backup path, and out of the record file.
        QFile records(store::RecordFilePath(clients));
        QVERIFY(records.open(QIODevice::WriteOnly));
        records.write(QByteArray(3 * 128, 'r'));
        records.close();
        // Counts databasesChanged, which only a completed save should emit.
        QSignalSpy changed(&folder.workspace, &workspace::Workspace::databasesChanged);

        QString answer = QStringLiteral("No");
        // The handler reads answer when each question appears, so changing answer later changes
        // how the next question is answered.
        ModalAnswerer answerer([&](QWidget *modal) { press(modal, answer); });
        QPointer<StructureEditor> editor = new StructureEditor(folder.workspace);
        editor->showAndLoad();
        // Moving City (row 2) up gives Name, City, Email, the order that the saved definition is
        // checked against below.
        editor->fieldList()->selectRow(2);
        editor->fieldList()->moveFieldUp();
        // Kept to prove that answering No leaves the definition untouched.
        const QByteArray before = readFile(clients);

        // OK answered No closes without saving.
        editor->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        QTRY_VERIFY(editor.isNull());
        QCOMPARE(answerer.met.size(), 1);
        QCOMPARE(answerer.met[0].title, QStringLiteral("Save Database Structure"));
        QVERIFY(answerer.met[0].text.startsWith(
            QStringLiteral("WARNING:\nIf you choose to re-save the structure of this Database, it will be refreshed "
                           "(any contained data will be lost).")));
        // The warning names the backup path with native separators.
        QVERIFY(answerer.met[0].text.contains(QDir::toNativeSeparators(store::BackupFilePath(clients))));
        QVERIFY(answerer.met[0].text.endsWith(QStringLiteral("Are you sure this is what you want?")));
        QCOMPARE(readFile(clients), before);
        QCOMPARE(changed.count(), 0);

        answer = QStringLiteral("Yes");
        // The first editor is gone, so a new one is opened and the QPointer is reused for it.
        editor = new StructureEditor(folder.workspace);
        editor->showAndLoad();
        editor->fieldList()->selectRow(2);
        editor->fieldList()->moveFieldUp();
        // Apply saves but leaves the window open, so the editor is still alive until the delete at
        // the end.
        editor->findChild<QPushButton *>(QStringLiteral("apply"))->click();
        // The new order is saved, and Email keeps type 1.
        QCOMPARE(readFile(clients), store::EncodeDefinition("Clients", {{"Name", 0}, {"City", 0}, {"Email", 1}}));
        QVERIFY(!QFile::exists(store::RecordFilePath(clients)));
        QCOMPARE(readFile(store::BackupFilePath(clients)), QByteArray(3 * 128, 'r'));
        QCOMPARE(changed.count(), 1);
        // The saved form keeps each field's HTML.
        QVERIFY(readFile(store::FormDocumentPath(clients)).contains("<input name=\"email\" type=\"hidden\">"));
        delete editor;
    }

    void applyIsEnabledOnlyWhileThereAreChangesToApply()
    {
        Folder folder;
        makeDatabases(folder);
        ModalAnswerer answerer([](QWidget *modal) { press(modal, QStringLiteral("Yes")); });
        QPointer<StructureEditor> editor = new StructureEditor(folder.workspace);
        editor->showAndLoad();
        auto *apply = editor->findChild<QPushButton *>(QStringLiteral("apply"));
        QVERIFY(apply);
        // The window opens with the keyboard in its first field.
        QCOMPARE(editor->focusWidget(), static_cast<QWidget *>(editor->databaseChoice()));
        // Every button is reachable with Tab, the toolbars' ones too.
        for (QToolButton *button : editor->findChildren<QToolButton *>())
            if (button->defaultAction())
                QVERIFY2(button->focusPolicy() & Qt::TabFocus, qPrintable(button->defaultAction()->toolTip()));

        // Each step: what the user does, then whether Apply has something to do.
        const std::vector<std::pair<std::function<void()>, bool>> steps = {
            {[] {}, false}, // as loaded
            {[&] { editor->fieldList()->selectRow(0); trigger(*editor, "moveFieldDown"); }, true},
            {[&] { trigger(*editor, "revertDatabase"); }, false},
            {[&] { editor->fieldList()->selectRow(1); trigger(*editor, "moveFieldUp"); }, true},
            {[&] { apply->click(); }, false}, // saved: nothing left to apply
            {[&] { editor->fieldList()->selectRow(0); trigger(*editor, "moveFieldDown"); }, true},
            {[&] {
                 // Switching database reloads the field list, dropping the unsaved move, so Apply
                 // turns disabled again.
                 editor->databaseChoice()->setCurrentIndex(1);
                 Q_EMIT editor->databaseChoice()->activated(1);
             },
             false},
        };
        // A failure names its step, for example "step 3" for the move made after the revert.
        for (size_t step = 0; step < steps.size(); ++step) {
            steps[step].first();
            QVERIFY2(apply->isEnabled() == steps[step].second, qPrintable(QStringLiteral("step %1").arg(step)));
        }
        // Only the Apply click at step 4 asked a question. The database switch at the last step
        // dropped the move without asking.
        QCOMPARE(answerer.titles(), QStringList{QStringLiteral("Save Database Structure")});
        delete editor;
    }

    void savingWhileThisProgramFilesPostsAsksFirst()
    {
        Folder folder;
        const QString clients = makeDatabases(folder);
        const QByteArray before = readFile(clients);
        QStringList answers;
        ModalAnswerer answerer([&](QWidget *modal) { press(modal, answers.takeFirst()); });
        std::unique_ptr<StructureEditor> editor(new StructureEditor(folder.workspace));
        editor->setAttribute(Qt::WA_DeleteOnClose, false);
        // The first flag marks a running mailbox check, as the question texts below show: {true,
        // false} names a mailbox check and {false, true} names an import.
        editor->setFilingQuery([] { return StructureEditor::RunningFiling{true, false}; });
        editor->showAndLoad();
        editor->fieldList()->selectRow(2);
        editor->fieldList()->moveFieldUp();

        // The second question, answered No: nothing is saved.
        answers = {QStringLiteral("Yes"), QStringLiteral("No")};
        // The usual save warning is answered Yes and the filing question No. applyStructure then
        // reports false and leaves the definition as it was.
        QVERIFY(!editor->applyStructure());
        QCOMPARE(answerer.met.size(), 2);
        QCOMPARE(answerer.met[1].title, QStringLiteral("Save Database Structure"));
        QCOMPARE(answerer.met[1].text, SaveWhileFilingQuestion({true, false}));
        QVERIFY(answerer.met[1].text.startsWith(QStringLiteral("A mailbox check is filing form posts right now")));
        QCOMPARE(readFile(clients), before);

        answers = {QStringLiteral("Yes"), QStringLiteral("Yes")};
        QVERIFY(editor->applyStructure());
        // Both questions are asked again, taking the count from 2 to 4, and this time both answers
        // are Yes.
        QCOMPARE(answerer.met.size(), 4);
        QCOMPARE(readFile(clients), store::EncodeDefinition("Clients", {{"Name", 0}, {"City", 0}, {"Email", 1}}));

        // Nothing filing: the one question as before.
        editor->setFilingQuery([] { return StructureEditor::RunningFiling{}; });
        answers = {QStringLiteral("Yes")};
        QVERIFY(editor->applyStructure());
        QCOMPARE(answerer.met.size(), 5);
        // The import wording is checked directly from the text function, without a filing query
        // that reports an import.
        QVERIFY(SaveWhileFilingQuestion({false, true}).startsWith(QStringLiteral("An import is filing")));
    }

    void compileCopiesOrSavesAndLeavesNoTemporaryFile()
    {
        Folder folder;
        // With the form document removed, the editor must fall back to the default tag. The
        // QVERIFY confirms the document was there to remove.
        QVERIFY(QFile::remove(store::FormDocumentPath(makeDatabases(folder))));
        QTemporaryDir out;
        const QString page = out.filePath(QStringLiteral("form.htm"));
        // The second compile uses both answers: the first OK meets the empty answer, a cancelled
        // save, and the dialog stays open. The second OK takes the page path, which is why the
        // list is empty afterwards.
        QStringList saveAnswers = {QString(), page};
        QString choice = QStringLiteral("copyToClipboard");
        QString compiledPath;
        QByteArray compiled;
        // Any modal other than the compile Question is rejected, so an unexpected dialog cannot
        // block the test.
        ModalAnswerer answerer([&](QWidget *modal) {
            auto *question = qobject_cast<CompileQuestionDialog *>(modal);
            if (!question) {
                static_cast<QDialog *>(modal)->reject();
                return;
            }
            // The text and the temporary path are read while the dialog is still open, because the
            // temporary file is gone once it closes.
            compiled = question->compiledText();
            compiledPath = question->compiledPath();
            QVERIFY(QFile::exists(compiledPath));
            question->setSaveChooser([&](QWidget *) { return saveAnswers.takeFirst(); });
            question->findChild<QRadioButton *>(choice)->click();
            QPushButton *ok = question->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
            ok->click();
            if (question->isVisible()) // Save to Disk cancelled: the Question stays
                ok->click();
        });
        std::unique_ptr<StructureEditor> editor(new StructureEditor(folder.workspace));
        editor->setAttribute(Qt::WA_DeleteOnClose, false);
        // Opening with true compiles at once and asks the Question, so exactly one modal has been
        // met before the checks.
        editor->showAndLoad(true); // as "Compile HTML Form. . ." opens it
        QCOMPARE(answerer.met.size(), 1);
        QCOMPARE(answerer.met[0].title, QStringLiteral("Question"));
        // Without a form to read the tag from: the default tag for the title, kept in the editor.
        const FieldList &list = editor->fieldList()->fieldList();
        QCOMPARE(list.formTag, DefaultFormTagText("shop@example.com", "Clients"));
        // The compiled text uses the form target taken from the workspace settings.
        QCOMPARE(compiled, CompileFormText(list, FormTargetOf(folder.workspace.settings())));
        QCOMPARE(QApplication::clipboard()->text(), QString::fromUtf8(compiled));

        choice = QStringLiteral("saveToDisk");
        // The compile action asks the Question again, this time choosing Save to Disk.
        trigger(*editor, "compileForm");
        QCOMPARE(answerer.met.size(), 2);
        QVERIFY(saveAnswers.isEmpty());
        // The page on disk wraps the compiled form with the database's title.
        QCOMPARE(readFile(page), WebPageText(compiled, "Clients"));
        // The temporary file went with the dialog.
        QVERIFY(!compiledPath.isEmpty());
        QVERIFY(!QFile::exists(compiledPath));
    }
};

// The moc include is needed because the Q_OBJECT test class is declared in this .cpp file.
QTEST_MAIN(StructureEditorTest)
#include "structure_editor_test.moc"
