// The input-variable editor ("Edit Input Variable") as a user meets it: what it shows for each
// input type, the option list's buttons, the number boxes, and what OK and Cancel give back.

#include "ui/design/input_variable_editor.h"

#include "ui/design_test_support.h"

#include "htmlforms/form_compiler.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>

using namespace ostrivane;
using namespace ostrivane::designtest;
using namespace ostrivane::htmlforms;
using namespace ostrivane::ui;

namespace {

// Looks up a child widget by object name and type, and stops the whole test run with qFatal when
// there is none, so callers can chain calls on the result without a null check.
template <typename T>
T *child(QWidget &window, const char *name)
{
    T *found = window.findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

// Clicks the button box's OK and returns fieldEntry(), the entry as the editor rebuilt it: the
// element's HTML, then "=" and the data type's digit, as in the rows below.
QByteArray pressOk(InputVariableEditor &editor)
{
    child<QDialogButtonBox>(editor, "")->button(QDialogButtonBox::Ok)->click();
    return editor.fieldEntry();
}

// Collects the option list's rows top to bottom, so comparisons check order as well as content
// after a move or a removal.
QStringList optionTexts(InputVariableEditor &editor)
{
    QStringList texts;
    QListWidget *list = child<QListWidget>(editor, "options");
    for (int k = 0; k < list->count(); ++k)
        texts.append(list->item(k)->text());
    return texts;
}

} // namespace

class InputVariableEditorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each entry ends in "=" and one digit, the data type's index. inputType is the index shared
    // by the type combo and the panel stack; the rows use 0 for text, 1 for textarea, 2 for
    // password, 3 for button, 4 for select, 5 for checkbox, 6 for radio and 7 for hidden. The
    // rebuilt HTML is not the input: attributes come out reordered, defaults are added (size="20"
    // on the password, maxlength="200" on the textarea), textarea content is dropped, options gain
    // value attributes with CRLF and tab layout, CHECKED becomes checked, and only the first radio
    // of a group is kept.
    void opensOnTheElementsTypeAndRebuildsIt_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<int>("inputType");
        QTest::addColumn<QString>("shown");    // objectName=text of one box the type shows
        QTest::addColumn<QByteArray>("rebuilt");
        QTest::newRow("default text") << DefaultFieldHtml("email") + "=0" << 0 << QStringLiteral("maxLengthNormalBox=120")
                                      << DefaultFieldHtml("email") + "=0";
        QTest::newRow("password") << QByteArray("<input type=\"password\" name=\"pw\" maxlength=\"8\">=3") << 2
                                  << QStringLiteral("maxLengthPasswordedBox=8")
                                  << QByteArray("<input name=\"pw\" size=\"20\" maxlength=\"8\" type=\"password\">=3");
        QTest::newRow("textarea") << QByteArray("<textarea name=\"c\" rows=\"4\" cols=\"40\">x</textarea>=0") << 1
                                  << QStringLiteral("heightBox=4")
                                  << QByteArray("<textarea name=\"c\" cols=\"40\" maxlength=\"200\" rows=\"4\"></textarea>=0");
        QTest::newRow("button") << QByteArray("<input type=\"button\" name=\"b\" value=\"Go\">=7") << 3
                                << QStringLiteral("value=Go") << QByteArray("<input name=\"b\" type=\"button\" value=\"Go\">=7");
        QTest::newRow("select") << QByteArray("<select name=\"s\" size=\"1\"><option>Red</option><option>Blue</option></select>=0")
                                << 4 << QStringLiteral("option=Red")
                                << QByteArray("<select name=\"s\" size=\"1\">\r\n\t<option value=\"Red\">Red</option>\r\n\t"
                                              "<option value=\"Blue\">Blue</option>\r\n</select>=0");
        QTest::newRow("checkbox") << QByteArray("<input type=\"checkbox\" name=\"k\" CHECKED>=0") << 5
                                  << QStringLiteral("checkState=Checked")
                                  << QByteArray("<input name=\"k\" type=\"checkbox\" checked>=0");
        QTest::newRow("radio") << QByteArray("<input type=\"radio\" name=\"r\" value=\"a\"><input type=\"radio\" name=\"r\" value=\"b\">=0")
                               << 6 << QStringLiteral("radioState=Unselected")
                               << QByteArray("<input name=\"r\" type=\"radio\" value=\"a\">=0");
        QTest::newRow("hidden") << QByteArray("<input type=\"hidden\" name=\"h\" value=\"7\">=7") << 7
                                << QStringLiteral("value=7") << QByteArray("<input name=\"h\" type=\"hidden\" value=\"7\">=7");
    }

    // The title is compared only up to ": ", since the field's name follows it. The data type
    // index is read from the entry's last character, so "...=7" must select index 7.
    void opensOnTheElementsTypeAndRebuildsIt()
    {
        QFETCH(QByteArray, entry);
        QFETCH(int, inputType);
        QFETCH(QString, shown);
        QFETCH(QByteArray, rebuilt);
        InputVariableEditor editor(entry);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QCOMPARE(editor.windowTitle().section(QStringLiteral(": "), 0, 0), QStringLiteral("Edit Input Variable"));
        QCOMPARE(child<QComboBox>(editor, "inputType")->currentIndex(), inputType);
        QCOMPARE(child<QStackedWidget>(editor, "panels")->currentIndex(), inputType);
        QCOMPARE(child<QComboBox>(editor, "dataType")->currentIndex(), int(entry.back() - '0'));
        // section(..., 1) keeps everything after the first "=", so a shown text may itself hold
        // "=".
        const QString name = shown.section(QLatin1Char('='), 0, 0);
        const QString text = shown.section(QLatin1Char('='), 1);
        QWidget *box = editor.findChild<QWidget *>(name);
        QVERIFY2(box, qPrintable(name));
        if (auto *line = qobject_cast<QLineEdit *>(box))
            QCOMPARE(line->text(), text);
        else
            QCOMPARE(qobject_cast<QComboBox *>(box)->currentText(), text);
        QVERIFY(box->isVisibleTo(&editor));
        // The editor has to fit a 1024 by 700 screen for every input type.
        QVERIFY(editor.width() <= 1024 && editor.height() <= 700);
        QCOMPARE(pressOk(editor), rebuilt);
    }

    // The editor is never shown here, so everything checked is set when it is built: the caption
    // carries the field name, and the value box stays disabled until valueTicked is clicked.
    void defaultFieldCaption()
    {
        InputVariableEditor editor(DefaultFieldHtml("email") + "=0");
        QCOMPARE(editor.windowTitle(), QStringLiteral("Edit Input Variable: email"));
        QCOMPARE(child<QComboBox>(editor, "dataType")->currentText(), QStringLiteral("ordinary text"));
        QCOMPARE(child<QLineEdit>(editor, "sizeBox")->text(), QStringLiteral("20"));
        QVERIFY(!child<QLineEdit>(editor, "value")->isEnabled());
        child<QCheckBox>(editor, "valueTicked")->click();
        QVERIFY(child<QLineEdit>(editor, "value")->isEnabled());
    }

    // The answerer has no callback and only records the modal boxes it meets. Switching to type 4
    // (select) fills the option box with "Option1".
    void optionListButtons()
    {
        ModalAnswerer answerer;
        InputVariableEditor editor(DefaultFieldHtml("colour") + "=0");
        editor.show();
        child<QComboBox>(editor, "inputType")->setCurrentIndex(4);
        QLineEdit *option = child<QLineEdit>(editor, "option");
        QCOMPARE(option->text(), QStringLiteral("Option1"));
        QPushButton *add = child<QPushButton>(editor, "addOption");
        add->click();
        // Adding the same text a second time must raise exactly one error box and leave the list
        // unchanged, as the list compared below shows.
        add->click();
        QCOMPARE(answerer.met.size(), 1);
        QCOMPARE(answerer.met[0].title, QStringLiteral("Error"));
        QCOMPARE(answerer.met[0].text, QStringLiteral("Option already exists in list!"));
        option->setText(QStringLiteral("Red"));
        add->click();
        option->setText(QStringLiteral("Say \"Blue\""));
        add->click();
        // Quotes stay raw in the list and are escaped as &quot; only in the HTML that OK returns.
        QCOMPARE(optionTexts(editor), (QStringList{QStringLiteral("Option1"), QStringLiteral("Red"),
                                                   QStringLiteral("Say \"Blue\"")}));

        // The last cannot go down; up moves it and keeps it chosen; remove takes the chosen one.
        QListWidget *list = child<QListWidget>(editor, "options");
        // A newly added option becomes the current row, here the third (2).
        QCOMPARE(list->currentRow(), 2);
        child<QToolButton>(editor, "moveOptionDown")->click();
        QCOMPARE(list->currentRow(), 2);
        child<QToolButton>(editor, "moveOptionUp")->click();
        QCOMPARE(optionTexts(editor), (QStringList{QStringLiteral("Option1"), QStringLiteral("Say \"Blue\""),
                                                   QStringLiteral("Red")}));
        QCOMPARE(list->currentRow(), 1);
        list->setCurrentRow(0);
        child<QToolButton>(editor, "removeOption")->click();
        QCOMPARE(optionTexts(editor), (QStringList{QStringLiteral("Say \"Blue\""), QStringLiteral("Red")}));

        // Clicking the list puts the chosen option into the option box.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        QCOMPARE(option->text(), QStringLiteral("Red"));

        // Ticking dropdownList sets the size box to 1.
        child<QCheckBox>(editor, "dropdownList")->click();
        QCOMPARE(child<QLineEdit>(editor, "sizeBox")->text(), QStringLiteral("1"));
        child<QCheckBox>(editor, "valueTicked")->click();
        // This value differs from the option "Say \"Blue\"" in case and in its outer spaces, yet
        // the expected HTML marks that option selected.
        child<QLineEdit>(editor, "value")->setText(QStringLiteral(" say \"blue\" "));
        QCOMPARE(pressOk(editor), QByteArray("<select name=\"colour\" size=\"1\">\r\n"
                                             "\t<option selected value=\"Say &quot;Blue&quot;\">Say &quot;Blue&quot;</option>\r\n"
                                             "\t<option value=\"Red\">Red</option>\r\n</select>=0"));
    }

    // The size box starts at 20 with its scroller at 20. Typing 4"x5 keeps only the digits, giving
    // 45, and the scroller follows to 45. Typing 0 more gives 450, which is past the scroller's
    // maximum of 200, so the scroller stays at 45. Moving the scroller one step then writes 46
    // into the box, replacing 450.
    void numberBoxesTakeDigitsAndMoveTheirScroller()
    {
        InputVariableEditor editor(DefaultFieldHtml("n") + "=0");
        editor.show();
        QLineEdit *size = child<QLineEdit>(editor, "sizeBox");
        QScrollBar *scroller = child<QScrollBar>(editor, "sizeScroller");
        QCOMPARE(scroller->value(), 20);
        size->selectAll();
        QTest::keyClicks(size, QStringLiteral("4\"x5"));
        QCOMPARE(size->text(), QStringLiteral("45"));
        QCOMPARE(scroller->value(), 45);
        QTest::keyClicks(size, QStringLiteral("0"));
        QCOMPARE(size->text(), QStringLiteral("450"));
        QCOMPARE(scroller->value(), 45); // beyond 200 the scroller stays
        scroller->setValue(scroller->value() + 1);
        QCOMPARE(size->text(), QStringLiteral("46"));
        QCOMPARE(scroller->maximum(), 200);
        QVERIFY(pressOk(editor).startsWith("<input name=\"n\" size=\"46\" "));
    }

    // edit() shows the editor as a modal dialog. The answerer changes the size and then rejects,
    // and Cancel must return an empty QByteArray, so the change is not given back. met.size() of 1
    // proves the dialog was really shown once.
    void cancelGivesNothingBack()
    {
        ModalAnswerer answerer([](QWidget *modal) {
            child<QLineEdit>(*modal, "sizeBox")->setText(QStringLiteral("5"));
            static_cast<QDialog *>(modal)->reject();
        });
        QCOMPARE(InputVariableEditor::edit(nullptr, DefaultFieldHtml("n") + "=0"), QByteArray());
        QCOMPARE(answerer.met.size(), 1);
    }
};

QTEST_MAIN(InputVariableEditorTest)
#include "input_variable_editor_test.moc"
