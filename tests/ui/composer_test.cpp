// The composer as a user meets it: saving a new message, the send-timing exchange, variables
// and the send-mode question, reopening stored events, find and replace, closing with changes,
// and the recipient chooser's lists.

#include "mnemonics.h"
#include "events/event_file.h"
#include "foundation/clock.h"
#include "foundation/text_helpers.h"
#include "modal_answerer.h"
#include "store/definition_file.h"
#include "store/record_file.h"
#include "ui/composer/composer_window.h"
#include "ui/composer/recipient_chooser.h"
#include "ui/composer/send_timing_dialog.h"
#include "ui/shell/main_window.h"
#include "workspace/mail_runs.h"
#include "workspace/workspace.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QMultiMap>
#include <QStatusBar>
#include <QMenu>
#include <QMenuBar>
#include <QMainWindow>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyleOption>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::events;
using namespace ostrivane::workspace;
using namespace ostrivane::ui;
using namespace ostrivane::testing;

namespace {

// A data folder with the database "Orders" (Name, Email, a not-recorded Submit, City) of six
// records, opened in a workspace whose clock stands at 16 December 2026, 18:45.
class Folder
{
public:
    // The workspace is built from the clock, which works because the clock is declared after dir
    // and before workspace, and members are built in declaration order. dir.path() is therefore
    // already valid here.
    Folder() : clock(QDateTime(QDate(2026, 12, 16), QTime(18, 45))), workspace(clock)
    {
        workspace.open(dir.path());
        // Saving an event here writes the file only. The main-window test turns this on to have a
        // save test the events at once.
        workspace.settings().TestEventsOnSend = false;
        definition = store::SaveStructure(workspace.settings().databasesFolder(), "Orders",
                                          {{"Name", 0}, {"Email", 1}, {"Submit", 7}, {"City", 0}})
                         .value();
        // Three values per record, since Submit is not recorded. Odd records 1, 3 and 5 live in
        // Paris; even records 2, 4 and 6 live in Rome.
        for (int i = 1; i <= 6; ++i)
            (void)store::AppendRecord(store::RecordFilePath(definition), 3,
                                      {"Person " + QByteArray::number(i), "p" + QByteArray::number(i) + "@example.org",
                                       i % 2 ? "Paris" : "Rome"},
                                      workspace.appendCache());
    }

    QStringList eventFiles() const { return QDir(workspace.settings().eventsFolder()).entryList({QStringLiteral("*.evt")}); }
    QString eventPath(const QString &name) const { return JoinPath(workspace.settings().eventsFolder(), name); }
    QByteArray bytes(const QString &name) const
    {
        QFile file(eventPath(name));
        // A file that cannot be opened gives empty bytes, so comparing it against stored bytes
        // fails unless those are empty too.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString writeEvent(const QString &name, const QByteArray &bytes) const
    {
        // The path is returned whether or not the write succeeded.
        QFile file(eventPath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        return eventPath(name);
    }
    /// The bytes of an event of this folder with the given timing and these changes.
    QByteArray eventBytes(const QByteArray &timing, const std::function<void(std::array<QByteArray, EventValueCount> &)> &change = {}) const
    {
        // Values in EventKey order, because set() indexes the array by the key's number. A test
        // changes only the values it is about.
        std::array<QByteArray, EventValueCount> v = {AllDatabaseRecipients, "", "Hello", "", "Dear %Name%,\r\n\r\nthanks.",
                                                     definition.toUtf8(), "Base64", "3", "Multiple-Recipient", "2,",
                                                     "Check on Demand", "Active", "16/12/2026 10:00:00 - Sent to 1 recipient(s)"};
        // The change runs before the text is built, so the written file holds the changed values.
        if (change)
            change(v);
        return EventFileText(timing, v);
    }

    ComposerWindow *composer(const QString &event = {})
    {
        auto *window = new ComposerWindow(workspace);
        // QVERIFY returns from its function when it fails, which needs a void function. The lambda
        // gives it one, so composer() can still return the window.
        if (!event.isEmpty())
            [&] { QVERIFY(window->openEvent(eventPath(event))); }();
        window->show();
        return window;
    }

    QTemporaryDir dir;
    FixedClock clock;
    Workspace workspace;
    QString definition;
};

void set(std::array<QByteArray, EventValueCount> &values, EventKey key, QByteArray text)
{
    // The key's numeric value is the array index, so EventKey order and array order must match.
    values[size_t(key)] = std::move(text);
}

SendTimingDialog *timingDialog(QWidget *modal)
{
    // Null when the modal is some other dialog.
    return qobject_cast<SendTimingDialog *>(modal);
}

void choose(QComboBox *box, int index)
{
    // setCurrentIndex emits no activated signal, which is what the window's user-pick handling
    // reacts to, so it is emitted by hand.
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
}

using ostrivane::testing::mnemonicOf;

// The Alt+letters of a window as it stands that more than one control answers: its menu
// titles, and the labels and buttons now shown. Empty when every letter reaches one control.
QStringList clashingMnemonics(QWidget *window)
{
    // Maps each Alt letter to every text that claims it; a letter with two or more texts is a
    // clash.
    QMultiMap<QChar, QString> taken;
    auto add = [&taken](const QString &text) {
        if (const QChar letter = mnemonicOf(text); !letter.isNull())
            taken.insert(letter, text);
    };
    if (auto *main = qobject_cast<QMainWindow *>(window))
        for (const QAction *menu : main->menuBar()->actions())
            add(menu->text());
    // Only labels with a buddy count, as a label without one has no control for its letter to
    // reach.
    for (const QLabel *label : window->findChildren<QLabel *>())
        if (label->buddy() && label->isVisibleTo(window))
            add(label->text());
    // isVisibleTo lets a dialog that was built but not shown be checked; hidden controls such as a
    // closed find panel are left out.
    for (const QAbstractButton *button : window->findChildren<QAbstractButton *>())
        if (button->isVisibleTo(window))
            add(button->text());
    QStringList clashes;
    for (const QChar &letter : taken.uniqueKeys())
        if (taken.count(letter) > 1)
            clashes << QStringList(taken.values(letter)).join(QStringLiteral(" / "));
    return clashes;
}

// The entries of each menu of a window whose letters repeat within their menu.
QStringList clashingMenuEntries(QMainWindow *window)
{
    QStringList clashes;
    // Letters are compared within one menu only, so two menus may use the same letter. An entry
    // with no letter at all is reported as well.
    for (const QAction *title : window->menuBar()->actions()) {
        QMultiMap<QChar, QString> taken;
        for (const QAction *entry : title->menu()->actions()) {
            if (entry->isSeparator())
                continue;
            const QChar letter = mnemonicOf(entry->text());
            if (letter.isNull())
                clashes << title->text() + QStringLiteral(": no letter for ") + entry->text();
            else
                taken.insert(letter, entry->text());
        }
        for (const QChar &letter : taken.uniqueKeys())
            if (taken.count(letter) > 1)
                clashes << title->text() + QStringLiteral(": ") + QStringList(taken.values(letter)).join(QStringLiteral(" / "));
    }
    return clashes;
}

// All of the window lies on the available part of its screen.
bool onScreen(const QWidget *window)
{
    // frameGeometry includes the title bar and border, so the whole frame must fit in the area
    // left free of task bars.
    return window->screen()->availableGeometry().contains(window->frameGeometry());
}

} // namespace

class ComposerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A new message has no timing, so the first save opens the timing dialog, titled "Message
    // Event", before anything is written.
    void aNewMessageAsksForItsTimingFirstAndCancelSavesNothing()
    {
        Folder folder;
        QPointer<ComposerWindow> composer = folder.composer();
        QCOMPARE(composer->windowTitle(), QStringLiteral("New Message - (no subject)"));
        QVERIFY(composer->action("encoding0")->isChecked()); // Base64, which today's mail readers decode
        QVERIFY(composer->action("priorityNormal")->isChecked());
        QVERIFY(composer->action("bcc")->isChecked());
        QCOMPARE(composer->variablesList()->count(), 3); // Submit is not recorded
        composer->subjectBox()->selectAll();
        // Typed rather than set, so the title follows the user's edits as they happen.
        QTest::keyClicks(composer->subjectBox(), QStringLiteral("Welcome"));
        QCOMPARE(composer->windowTitle(), QStringLiteral("New Message - Welcome"));
        composer->messageBox()->setPlainText(QStringLiteral("Thanks.\nSee you."));
        {
            // This answerer has no handler and records the dialog's title. The file list stays
            // empty and the window stays changed, so the save was abandoned.
            ModalAnswerer cancel;
            composer->action("saveChanges")->trigger();
            QCOMPARE(cancel.titles(), QStringList{QStringLiteral("Message Event")});
        }
        QVERIFY(folder.eventFiles().isEmpty());
        QVERIFY(composer->isChanged());

        // Accepted unchanged, the dialog keeps its first option, Send Now.
        ModalAnswerer accept([](QWidget *modal) { timingDialog(modal)->accept(); });
        composer->action("saveChanges")->trigger();
        QCOMPARE(folder.eventFiles(), QStringList{QStringLiteral("00000000.evt")});
        QVERIFY(!composer->isChanged());
        const MessageEvent saved = ReadEventFile(folder.eventPath(QStringLiteral("00000000.evt"))).value();
        // Read back, the timing's first line and the rest are joined with "=". Here nothing
        // follows the first line, so the value is "SendMessageNow=".
        QCOMPARE(saved.timingText, QByteArray("SendMessageNow="));
        QCOMPARE(saved.value(EventKey::Subject), QByteArray("Welcome"));
        // The box's line break is stored as CRLF.
        QCOMPARE(saved.value(EventKey::MessageText), QByteArray("Thanks.\r\nSee you."));
        QCOMPARE(saved.value(EventKey::Encoding), QByteArray("Base64"));
        QCOMPARE(saved.value(EventKey::SendMode), BccSendMode);
        QCOMPARE(saved.value(EventKey::Database), folder.definition.toUtf8());

        // Queue (Activate) saves again into the same file and closes the window.
        composer->messageBox()->appendPlainText(QStringLiteral("Bye."));
        // The timing is now known, so Queue asks nothing. The same file is rewritten, and the
        // count stays 1.
        composer->action("queue")->trigger();
        QCOMPARE(folder.eventFiles().size(), 1);
        // The QPointer goes null only once the closed window has been deleted, which happens after
        // this call, hence QTRY.
        QTRY_VERIFY(composer.isNull());
    }

    void cancellingTheTimingDialogKeepsTheOldTimingAndPutsTheSendChoiceBack()
    {
        Folder folder;
        const QByteArray timing = "SendLaterTimeMessage\r\nDate(5/1/2027) Time(09:30)";
        folder.writeEvent(QStringLiteral("00000004.evt"), folder.eventBytes(timing));
        QPointer<ComposerWindow> composer = folder.composer(QStringLiteral("00000004.evt"));
        QCOMPARE(composer->windowTitle(), QStringLiteral("Edit Message - Hello"));
        // Index 1 is the date timing, 0 is Send Now and 2 is the conditional timing.
        QCOMPARE(composer->sendChoice()->currentIndex(), 1);
        {
            ModalAnswerer cancel;
            choose(composer->sendChoice(), 2);
            QCOMPARE(cancel.titles(), QStringList{QStringLiteral("Message Event")});
        }
        // The choice shows the timing the message keeps, not the one cancelled.
        QCOMPARE(composer->sendChoice()->currentIndex(), 1);
        // In memory the timing keeps its CRLF between the first line and the date line; only the
        // value read back uses "=".
        QCOMPARE(composer->timingText(), timing);
        QVERIFY(composer->SaveEvent(false));
        QCOMPARE(ReadEventFile(folder.eventPath(QStringLiteral("00000004.evt")))->timingText,
                 QByteArray("SendLaterTimeMessage=Date(5/1/2027) Time(09:30)"));

        // Confirmed, the choice follows the dialog, and a later cancel goes back to it.
        {
            ModalAnswerer accept([](QWidget *modal) { timingDialog(modal)->accept(); });
            // Accepting the dialog opened for choice 0 gives the Send Now text with its trailing
            // CRLF.
            choose(composer->sendChoice(), 0);
        }
        QCOMPARE(composer->sendChoice()->currentIndex(), 0);
        QCOMPARE(composer->timingText(), QByteArray("SendMessageNow\r\n"));
        {
            ModalAnswerer cancel;
            choose(composer->sendChoice(), 1);
        }
        QCOMPARE(composer->sendChoice()->currentIndex(), 0);
        {
            // The accepted timing marked the window changed, so closing asks to save; No drops the
            // change.
            ModalAnswerer no([](QWidget *modal) { pressButton(modal, QMessageBox::No); });
            composer->close();
        }

        // A new message has no timing yet: a cancel leaves the first choice.
        composer = folder.composer();
        {
            ModalAnswerer cancel;
            choose(composer->sendChoice(), 2);
        }
        QCOMPARE(composer->sendChoice()->currentIndex(), 0);
        // With no timing to go back to, the choice returns to 0 and the timing stays empty.
        QVERIFY(composer->timingText().isEmpty());
        composer->close();
    }

    void aDateEventReopensWithItsDateAndMinute()
    {
        Folder folder;
        // The date is day/month/year. 2028 is a leap year, so 29 February is a real day.
        folder.writeEvent(QStringLiteral("00000001.evt"), folder.eventBytes("SendLaterTimeMessage\r\nDate(29/2/2028) Time(07:05)"));
        QPointer<ComposerWindow> composer = folder.composer(QStringLiteral("00000001.evt"));
        QStringList shown;
        ModalAnswerer look([&shown](QWidget *modal) {
            SendTimingDialog *dialog = timingDialog(modal);
            // The hour and minute are shown with two digits, "07" and "05".
            shown = {dialog->dayChoice()->currentText(), dialog->monthChoice()->currentText(), dialog->yearBox()->currentText(),
                     dialog->hourChoice()->currentText(), dialog->minuteChoice()->currentText()};
            QVERIFY(dialog->optionButton(1)->isChecked());
            QVERIFY(dialog->dayChoice()->isEnabled());
            QVERIFY(!dialog->fieldChoice(0)->isEnabled());
            // Rejected, so the event's timing is left as it was.
            dialog->reject();
        });
        choose(composer->sendChoice(), 1);
        QCOMPARE(shown, (QStringList{QStringLiteral("29"), QStringLiteral("February"), QStringLiteral("2028"),
                                     QStringLiteral("07"), QStringLiteral("05")}));
        composer->close();
    }

    void aFourClauseEventReopensWithFourRowsAndSavesBackByteForByte()
    {
        Folder folder;
        // The first line names the conditional timing; each later line is one clause. The second
        // to fourth clauses begin with their join: OR, AND, NOT.
        const QByteArray timing = "SendConditionalMessage\r\n%City% is equal to \"Paris\"\r\nOR %Name% ends with \"2\"\r\n"
                                  "AND %Email% contains \"@example.org\"\r\nNOT %Name% is equal to \"%CurrentDay%\" +3";
        const QByteArray before = folder.eventBytes(timing, [](auto &v) {
            set(v, EventKey::To, "1,2,5,");
            set(v, EventKey::TestFrequency, "Check Every Minute");
            set(v, EventKey::EventStatus, "Next Deactivate");
            set(v, EventKey::Encoding, "Binhex40");
            set(v, EventKey::Priority, "5");
            set(v, EventKey::Attachments, "/tmp/a.doc; ");
        });
        folder.writeEvent(QStringLiteral("00000002.evt"), before);
        QPointer<ComposerWindow> composer = folder.composer(QStringLiteral("00000002.evt"));
        // Priority "5" shows as Low and Binhex40 as encoding1. The default Multiple-Recipient send
        // mode leaves BCC off.
        QVERIFY(composer->action("priorityLow")->isChecked());
        QVERIFY(composer->action("encoding1")->isChecked());
        QVERIFY(!composer->action("bcc")->isChecked());
        QVERIFY(composer->deactivate());
        QCOMPARE(composer->toChoice()->currentIndex(), 1);
        // The stored "1,2,5," is shown with a leading comma and no trailing one.
        QCOMPARE(composer->selectionText(), QByteArray(",1,2,5"));
        QVERIFY(composer->attachmentsLine()->isVisibleTo(composer));

        QStringList fields;
        QString matchLine;
        bool deactivateShown = false;
        ModalAnswerer look([&](QWidget *modal) {
            SendTimingDialog *dialog = timingDialog(modal);
            // Only the rows the four clauses fill are enabled, so one field is collected per
            // clause.
            for (int r = 0; r < 4; ++r)
                if (dialog->fieldChoice(r)->isEnabled())
                    fields << dialog->fieldChoice(r)->currentText();
            // The count follows the controls a turn of the event loop later.
            QTest::qWaitFor([dialog] { return !dialog->matchCountLine()->text().isEmpty(); }, 2000);
            matchLine = dialog->matchCountLine()->text();
            deactivateShown = dialog->deactivateBox()->isChecked()
                           && dialog->optionButton(0)->text() == QStringLiteral("&Send Now");
            dialog->accept();
        });
        choose(composer->sendChoice(), 2);
        QCOMPARE(fields, (QStringList{QStringLiteral("City"), QStringLiteral("Name"), QStringLiteral("Email"), QStringLiteral("Name")}));
        // (Paris or ends with 2) and (ends with 2 and @example.org) and not ...: record 2 only.
        QCOMPARE(matchLine, QStringLiteral("1 of 6 records match now"));
        QVERIFY(deactivateShown);
        // Accepting the dialog with the timing it was opened with rebuilds the same text, so the
        // window stays unchanged.
        QVERIFY(!composer->isChanged());
        QVERIFY(composer->SaveEvent(false));
        // Every value, including the ones the window only passes through, is written back byte for
        // byte.
        QCOMPARE(folder.bytes(QStringLiteral("00000002.evt")), before);
        composer->close();
    }

    void reopeningShowsTheStoredEncodingPriorityAndDatabase_data()
    {
        // The third row holds values the window does not know; it falls back to Base64 (encoding0)
        // and Normal priority.
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QByteArray>("priority");
        QTest::addColumn<QString>("encodingAction");
        QTest::addColumn<QString>("priorityAction");
        QTest::newRow("low binhex") << QByteArray("Binhex40") << QByteArray("5") << "encoding1" << "priorityLow";
        QTest::newRow("high qp") << QByteArray("Quoted-Printable") << QByteArray("1") << "encoding2" << "priorityHigh";
        QTest::newRow("unknown") << QByteArray("7bit") << QByteArray("2") << "encoding0" << "priorityNormal";
    }
    void reopeningShowsTheStoredEncodingPriorityAndDatabase()
    {
        QFETCH(QByteArray, encoding);
        QFETCH(QByteArray, priority);
        QFETCH(QString, encodingAction);
        QFETCH(QString, priorityAction);
        Folder folder;
        // A second database makes the list hold two names, so showing Orders means the stored path
        // was matched.
        const QString other = store::SaveStructure(folder.workspace.settings().databasesFolder(), "Archive", {{"Title", 0}}).value();
        Q_UNUSED(other);
        folder.writeEvent(QStringLiteral("00000000.evt"), folder.eventBytes("SendMessageNow\r\n", [&](auto &v) {
            set(v, EventKey::Encoding, encoding);
            set(v, EventKey::Priority, priority);
            set(v, EventKey::Database, folder.definition.toUpper().toUtf8()); // the path in another letter case
        }));
        QPointer<ComposerWindow> composer = folder.composer(QStringLiteral("00000000.evt"));
        // The window's action names are narrow strings, hence the conversion.
        QVERIFY(composer->action(encodingAction.toLatin1().constData())->isChecked());
        QVERIFY(composer->action(priorityAction.toLatin1().constData())->isChecked());
        QCOMPARE(composer->databaseChoice()->currentText(), QStringLiteral("Orders"));
        composer->close();
    }

    void insertingAVariableRaisesTheBccToggle()
    {
        Folder folder;
        QPointer<ComposerWindow> composer = folder.composer();
        composer->variablesList()->setCurrentRow(2);
        // Return on a variables row inserts it at the cursor.
        QTest::keyClick(composer->variablesList(), Qt::Key_Return);
        // Any inserted variable turns BCC off, as a merged field cannot go to a BCC series.
        QVERIFY(!composer->action("bcc")->isChecked());
        QCOMPARE(composer->messageBox()->toPlainText(), QStringLiteral("%City%"));
        QVERIFY(composer->isChanged());
        composer->action("bcc")->setChecked(true);
        composer->variablesList()->setCurrentRow(0);
        composer->action("insertVariable")->trigger();
        // BCC was turned back on by hand, yet the second insert turns it off again. The text grows
        // at the cursor into "%City%%Name%".
        QVERIFY(!composer->action("bcc")->isChecked());
        QCOMPARE(composer->messageBox()->toPlainText(), QStringLiteral("%City%%Name%"));
        ModalAnswerer no([](QWidget *modal) { pressButton(modal, QMessageBox::No); });
        composer->close();
    }

    void theSendModeQuestion_data()
    {
        // The question comes only for a recorded field of the database, matched in any letter
        // case. %Town% and %CurrentDay% are not fields, and Submit is a field that is not
        // recorded.
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("asked");
        QTest::newRow("field") << QStringLiteral("Dear %Name%") << true;
        QTest::newRow("field in other case") << QStringLiteral("Write to %EMAIL%") << true;
        QTest::newRow("unknown variable") << QStringLiteral("On %Town% at %CurrentDay%") << false;
        QTest::newRow("no recorded field") << QStringLiteral("Pressed %Submit%") << false;
    }
    void theSendModeQuestion()
    {
        QFETCH(QString, message);
        QFETCH(bool, asked);
        Folder folder;
        // Stored in BCC mode, so the box starts checked and the save has a reason to ask.
        folder.writeEvent(QStringLiteral("00000000.evt"), folder.eventBytes("SendMessageNow\r\n", [](auto &v) {
            set(v, EventKey::SendMode, "BCC-Send");
        }));
        QPointer<ComposerWindow> composer = folder.composer(QStringLiteral("00000000.evt"));
        composer->messageBox()->setPlainText(message);
        const QByteArray before = folder.bytes(QStringLiteral("00000000.evt"));
        {
            ModalAnswerer cancel([](QWidget *modal) { pressButton(modal, QMessageBox::Cancel); });
            // Cancel on "Send Mode Issue" makes the save fail; without the question the save goes
            // through.
            QCOMPARE(composer->SaveEvent(false), !asked);
            QCOMPARE(cancel.titles(), asked ? QStringList{QStringLiteral("Send Mode Issue")} : QStringList());
        }
        if (!asked) {
            QCOMPARE(ReadEventFile(folder.eventPath(QStringLiteral("00000000.evt")))->value(EventKey::SendMode), BccSendMode);
            composer->close();
            return;
        }
        // The refused save left the file as it was and kept BCC on.
        QCOMPARE(folder.bytes(QStringLiteral("00000000.evt")), before);
        QVERIFY(composer->action("bcc")->isChecked());
        // Answered Ok, the save goes ahead, the window explains why, and the mode becomes
        // multiple-recipient.
        ModalAnswerer ok([](QWidget *modal) { pressButton(modal, QMessageBox::Ok); });
        QVERIFY(composer->SaveEvent(false));
        QVERIFY(ok.texts().value(0).startsWith(QStringLiteral("You cannot send this message in BCC mode")));
        QCOMPARE(ReadEventFile(folder.eventPath(QStringLiteral("00000000.evt")))->value(EventKey::SendMode), MultipleRecipientMode);
        composer->close();
    }

    void anEmptySubjectShowsItsPlaceholderAndTheBccSeriesIsACheckBox()
    {
        Folder folder;
        QPointer<ComposerWindow> composer = folder.composer();
        QVERIFY(composer->subjectBox()->text().isEmpty());
        QCOMPARE(composer->subjectBox()->placeholderText(), QStringLiteral("(no subject)"));
        auto *bcc = composer->findChild<QCheckBox *>(QStringLiteral("bccSeries"));
        QVERIFY(bcc);
        QCOMPARE(bcc->text(), QStringLiteral("&BCC series"));
        QVERIFY(bcc->isVisibleTo(composer));
        QVERIFY(bcc->isChecked());
        // The check box and the "bcc" action follow each other both ways.
        QTest::mouseClick(bcc, Qt::LeftButton);
        QVERIFY(!bcc->isChecked());
        QVERIFY(!composer->action("bcc")->isChecked());
        composer->action("bcc")->setChecked(true); // inserting a variable works on the action
        QVERIFY(bcc->isChecked());
        bcc->setChecked(false);

        // Left empty, the file keeps the default subject; the event reopens with an empty box.
        composer->messageBox()->setPlainText(QStringLiteral("Thanks."));
        ModalAnswerer accept([](QWidget *modal) { timingDialog(modal)->accept(); });
        // With true, the window closes after saving; the timing dialog is asked first because the
        // message is new.
        QVERIFY(composer->SaveEvent(true));
        const MessageEvent saved = ReadEventFile(folder.eventPath(QStringLiteral("00000000.evt"))).value();
        // The empty subject is written as its placeholder text, and the box reopens empty for it.
        QCOMPARE(saved.value(EventKey::Subject), QByteArray("(no subject)"));
        // BCC was turned off above, so the stored mode is multiple-recipient.
        QCOMPARE(saved.value(EventKey::SendMode), MultipleRecipientMode);
        QCOMPARE(saved.value(EventKey::Encoding), QByteArray("Base64"));
        QTRY_VERIFY(composer.isNull());
        composer = folder.composer(QStringLiteral("00000000.evt"));
        QVERIFY(composer->subjectBox()->text().isEmpty());
        QCOMPARE(composer->windowTitle(), QStringLiteral("Edit Message - (no subject)"));
        QVERIFY(!composer->findChild<QCheckBox *>(QStringLiteral("bccSeries"))->isChecked());
        composer->close();

        // An event stored with x-UUencode keeps it.
        folder.writeEvent(QStringLiteral("00000001.evt"), folder.eventBytes("SendMessageNow\r\n", [](auto &v) {
            set(v, EventKey::Encoding, "x-UUencode");
        }));
        composer = folder.composer(QStringLiteral("00000001.evt"));
        // x-UUencode is encoding3, and saving keeps the stored name unchanged.
        QVERIFY(composer->action("encoding3")->isChecked());
        QVERIFY(composer->SaveEvent(false));
        QCOMPARE(ReadEventFile(folder.eventPath(QStringLiteral("00000001.evt")))->value(EventKey::Encoding), QByteArray("x-UUencode"));
        composer->close();
    }

    void theCcBoxMarksWhatTheMailsCannotUse_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("named"); // empty: nothing marked
        // Semicolons, commas and "Name <address>" forms are accepted.
        QTest::newRow("semicolons") << QStringLiteral("a@x.org; b@y.org") << QString();
        QTest::newRow("commas and a name") << QStringLiteral("a@x.org, Shop <b@y.org>") << QString();
        // Addresses run together with a space make one entry that is not an address.
        QTest::newRow("run together") << QStringLiteral("a@x.org b@y.org") << QStringLiteral("a@x.org b@y.org");
        // Only the bad part, "boss", is named in the tip after a colon.
        QTest::newRow("one bad") << QStringLiteral("a@x.org; boss") << QStringLiteral(": boss");
        QTest::newRow("empty") << QString() << QString();
    }
    void theCcBoxMarksWhatTheMailsCannotUse()
    {
        QFETCH(QString, typed);
        QFETCH(QString, named);
        Folder folder;
        folder.writeEvent(QStringLiteral("00000000.evt"), folder.eventBytes("SendMessageNow\r\n"));
        QPointer<ComposerWindow> composer = folder.composer(QStringLiteral("00000000.evt"));
        // Typed, so the box reacts as it does to the user's keys.
        QTest::keyClicks(composer->ccBox(), typed);
        const QString tip = composer->ccBox()->toolTip();
        const QString status = composer->statusBar()->currentMessage();
        if (named.isEmpty()) {
            QVERIFY2(tip.isEmpty(), qPrintable(tip));
            QVERIFY2(status.isEmpty(), qPrintable(status));
            QVERIFY(composer->ccBox()->styleSheet().isEmpty());
        } else {
            QVERIFY2(tip.contains(named), qPrintable(tip));
            QVERIFY2(tip.startsWith(QStringLiteral("Not an e-mail address")), qPrintable(tip));
            // The status bar repeats the tip.
            QCOMPARE(status, tip);
            QVERIFY(!composer->ccBox()->styleSheet().isEmpty());
        }
        // Mended, the mark goes.
        composer->ccBox()->clear();
        QVERIFY(composer->ccBox()->toolTip().isEmpty());
        QVERIFY(composer->statusBar()->currentMessage().isEmpty());
        // Saved as typed: the mails split it.
        QTest::keyClicks(composer->ccBox(), typed);
        // Marked text is not refused on saving; the CC value is stored exactly as typed.
        QVERIFY(composer->SaveEvent(false));
        QCOMPARE(ReadEventFile(folder.eventPath(QStringLiteral("00000000.evt")))->value(EventKey::CC), typed.toUtf8());
        composer->close();
    }

    void everyAltLetterReachesOneControlInTheComposerAndItsDialogs()
    {
        Folder folder;
        QPointer<ComposerWindow> composer = folder.composer();
        // The composer is checked both before and after the find panel opens, since the panel's
        // buttons bring new letters.
        QCOMPARE(clashingMnemonics(composer), QStringList());
        QCOMPARE(clashingMenuEntries(composer), QStringList());
        for (const char *label : {"&Database:", "&Variables:", "&Message:"}) {
            bool found = false;
            for (const QLabel *shown : composer->findChildren<QLabel *>())
                found = found || (shown->text() == QLatin1String(label) && shown->buddy());
            QVERIFY2(found, label);
        }
        composer->action("find")->trigger();
        QVERIFY(composer->findPanel()->isVisibleTo(composer));
        QCOMPARE(clashingMnemonics(composer), QStringList());

        // The dialogs are built directly and never shown; isVisibleTo still counts their controls.
        SendTimingDialog timing(QStringList{QStringLiteral("Name")}, folder.definition, folder.clock, composer);
        QCOMPARE(clashingMnemonics(&timing), QStringList());
        RecipientChooser chooser(folder.definition, ",2", composer);
        QCOMPARE(clashingMnemonics(&chooser), QStringList());
        // Starts non-empty, so the comparison fails if the preview never opens.
        QStringList previewClashes = {QStringLiteral("not shown")};
        {
            ModalAnswerer look([&previewClashes](QWidget *modal) {
                previewClashes = clashingMnemonics(modal);
                qobject_cast<QDialog *>(modal)->reject();
            });
            composer->action("preview")->trigger();
        }
        QCOMPARE(previewClashes, QStringList());
        composer->close();
    }

    void theComposerAndItsDialogsOpenOnTheirFirstFieldAndOnScreen()
    {
        Folder folder;
        QPointer<ComposerWindow> composer = folder.composer();
        // The focus widget is only set once the window is active.
        QVERIFY(QTest::qWaitForWindowActive(composer));
        QCOMPARE(QApplication::focusWidget(), composer->databaseChoice());
        // Drawn with its focus frame, as after a Tab: styles draw none for a focus no key moved.
        QStyleOption look;
        look.initFrom(composer->databaseChoice());
        QVERIFY(look.state.testFlag(QStyle::State_HasFocus));
        QVERIFY(look.state.testFlag(QStyle::State_KeyboardFocusChange));
        // On failure, the window's size is shown.
        QVERIFY2(onScreen(composer), qPrintable(QStringLiteral("%1x%2").arg(composer->width()).arg(composer->height())));

        SendTimingDialog timing(QStringList{QStringLiteral("Name")}, folder.definition, folder.clock, composer);
        // Option 1 is chosen, so the focus should go to its button.
        timing.setOption(1);
        timing.show();
        // The field the dialog gives the focus to when it becomes the active window.
        QCOMPARE(timing.focusWidget(), timing.optionButton(1));
        QVERIFY(timing.testAttribute(Qt::WA_KeyboardFocusChange));
        QVERIFY(onScreen(&timing));
        timing.hide();

        RecipientChooser chooser(folder.definition, ",2", composer);
        chooser.show();
        QCOMPARE(chooser.focusWidget(), chooser.databaseList());
        QVERIFY(chooser.testAttribute(Qt::WA_KeyboardFocusChange));
        QVERIFY(onScreen(&chooser));
        // Tab leaves the list for the next control.
        chooser.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&chooser));
        // A table view moves between its cells on Tab by default. This checks that the chooser's
        // list passes Tab to the next control instead.
        QTest::keyClick(chooser.databaseList(), Qt::Key_Tab);
        QVERIFY(chooser.focusWidget() != chooser.databaseList());
        chooser.hide();
        composer->close();
    }

    void theDatabaseListFollowsTheWorkspace()
    {
        Folder folder;
        folder.writeEvent(QStringLiteral("00000002.evt"),
                          folder.eventBytes("SendMessageNow\r\n", [](auto &v) { set(v, EventKey::To, "2,5,"); }));
        QPointer<ComposerWindow> composer = folder.composer(QStringLiteral("00000002.evt"));
        // The definition is written directly, so the workspace's signal is emitted by hand.
        QVERIFY(store::SaveStructure(folder.workspace.settings().databasesFolder(), "Alpha", {{"Title", 0}}).ok());
        Q_EMIT folder.workspace.databasesChanged();
        QCOMPARE(composer->databaseChoice()->count(), 2);
        // Adding a database keeps the chosen one, its three variables and the recipients, and does
        // not mark the window changed.
        QCOMPARE(composer->databaseChoice()->currentText(), QStringLiteral("Orders"));
        QCOMPARE(composer->variablesList()->count(), 3);
        QCOMPARE(composer->selectionText(), QByteArray(",2,5"));
        QVERIFY(!composer->isChanged());

        QVERIFY(QFile::remove(folder.definition));
        Q_EMIT folder.workspace.databasesChanged();
        // With its database file gone, Orders leaves the list. The window falls back to Alpha and
        // drops the recipients chosen from Orders.
        QCOMPARE(composer->databaseChoice()->count(), 1);
        QCOMPARE(composer->databaseChoice()->currentText(), QStringLiteral("Alpha"));
        QVERIFY(composer->selectionText().isEmpty());
        QVERIFY(composer->isChanged()); // closing asks before the changed database is dropped
        ModalAnswerer no([](QWidget *modal) { pressButton(modal, QMessageBox::No); });
        composer->close();
    }

    void attachmentsAndTheCloseQuestion()
    {
        Folder folder;
        folder.writeEvent(QStringLiteral("00000000.evt"), folder.eventBytes("SendMessageNow\r\n"));
        QPointer<ComposerWindow> composer = folder.composer(QStringLiteral("00000000.evt"));
        // The chooser answers from this queue. The empty name is a cancelled pick and adds
        // nothing, so three picks attach two files.
        QStringList files = {QStringLiteral("/srv/a.pdf"), QString(), QStringLiteral("/srv/b c.gif")};
        composer->setFileChooser([&files](const QString &title, const QString &) {
            return title == QStringLiteral("Attach File") ? files.takeFirst() : QString();
        });
        QVERIFY(!composer->attachmentsLine()->isVisibleTo(composer));
        for (int i = 0; i < 3; ++i)
            composer->action("attachFile")->trigger();
        // Each file is followed by "; ", including the last one.
        QCOMPARE(composer->attachmentsLine()->text(), QStringLiteral("/srv/a.pdf; /srv/b c.gif; "));
        QVERIFY(composer->attachmentsLine()->isVisibleTo(composer));
        QVERIFY(composer->isChanged());

        // Encodings whose attachments readers save still encoded are said before sending.
        auto *warning = composer->findChild<QLabel *>(QStringLiteral("encodingWarning"));
        QVERIFY(warning);
        QVERIFY(!warning->isVisibleTo(composer)); // Base64
        // The warning names the encoding.
        composer->action("encoding1")->trigger();
        QVERIFY(warning->isVisibleTo(composer));
        QVERIFY2(warning->text().contains(QStringLiteral("Binhex40")), qPrintable(warning->text()));
        composer->action("encoding3")->trigger();
        QVERIFY(warning->isVisibleTo(composer));
        // The warning lists the attached file names in brackets.
        QVERIFY2(warning->text().contains(QStringLiteral("(a.pdf, b c.gif)")), qPrintable(warning->text()));
        composer->action("encoding0")->trigger();
        QVERIFY(!warning->isVisibleTo(composer));
        // Left on Binhex40, so the removal below has a shown warning to hide.
        composer->action("encoding1")->trigger();

        // Cancel keeps the window; No closes it without writing.
        {
            ModalAnswerer cancel([](QWidget *modal) { pressButton(modal, QMessageBox::Cancel); });
            // Cancel makes close() return false and keeps the window open.
            QVERIFY(!composer->close());
            QCOMPARE(cancel.texts(), QStringList{QStringLiteral("Do you want to save changes to this message?")});
        }
        QVERIFY(composer->isVisible());
        {
            ModalAnswerer yes([](QWidget *modal) { pressButton(modal, QMessageBox::Yes); });
            composer->action("removeAttachments")->trigger();
            QVERIFY(!composer->attachmentsLine()->isVisibleTo(composer));
            QVERIFY(!warning->isVisibleTo(composer)); // nothing attached, nothing to say
            QTest::keyClicks(composer->ccBox(), QStringLiteral("boss@example.org"));
            // Yes saves before closing, with the attachments removed and the typed CC.
            QVERIFY(composer->close());
        }
        const MessageEvent saved = ReadEventFile(folder.eventPath(QStringLiteral("00000000.evt"))).value();
        QCOMPARE(saved.value(EventKey::Attachments), QByteArray());
        QCOMPARE(saved.value(EventKey::CC), QByteArray("boss@example.org"));
    }

    void thePreviewShowsAChosenRecordMerged()
    {
        Folder folder;
        folder.writeEvent(QStringLiteral("00000000.evt"), folder.eventBytes("SendMessageNow\r\n", [](auto &v) {
            set(v, EventKey::Subject, "For %name% in %City%");
        }));
        QPointer<ComposerWindow> composer = folder.composer(QStringLiteral("00000000.evt"));
        QStringList shown;
        ModalAnswerer look([&shown](QWidget *modal) {
            auto *text = modal->findChild<QPlainTextEdit *>();
            shown << text->toPlainText();
            // The spin box picks the record: 4 is Person 4, an even record, so Rome.
            modal->findChild<QSpinBox *>()->setValue(4);
            shown << text->toPlainText();
            qobject_cast<QDialog *>(modal)->reject();
        });
        composer->action("preview")->trigger();
        QCOMPARE(look.titles(), QStringList{QStringLiteral("Preview Merge")});
        // The preview shows plain "\n" line breaks where the file holds CRLF.
        QCOMPARE(shown, (QStringList{QStringLiteral("To: p1@example.org\nSubject: For Person 1 in Paris\n\nDear Person 1,\n\nthanks."),
                                     QStringLiteral("To: p4@example.org\nSubject: For Person 4 in Rome\n\nDear Person 4,\n\nthanks.")}));
        composer->close();
    }

    void aTextFileReplacesTheSelectionStartingOnANewLine()
    {
        Folder folder;
        const QString text = folder.dir.filePath(QStringLiteral("note.txt"));
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file ends with a line break, which does not appear in the result.
        file.write("first\r\nsecond\r\n");
        file.close();
        QPointer<ComposerWindow> composer = folder.composer();
        QStringList asked;
        composer->setFileChooser([&](const QString &title, const QString &filter) {
            asked << title << filter;
            return text;
        });
        composer->messageBox()->setPlainText(QStringLiteral("Hello XX end"));
        QTextCursor cursor = composer->messageBox()->textCursor();
        // Positions 6 to 8 select "XX".
        cursor.setPosition(6);
        cursor.setPosition(8, QTextCursor::KeepAnchor);
        composer->messageBox()->setTextCursor(cursor);
        composer->action("insertTextFile")->trigger();
        QCOMPARE(asked, (QStringList{QStringLiteral("Insert Text File"), QStringLiteral("Text Files (*.txt);;All Files (*)")}));
        // The selection does not start a line, so a line break is put before the file's text. The
        // file's CRLFs become "\n", and its last break is dropped, so " end" follows "second".
        QCOMPARE(composer->messageBox()->toPlainText(), QStringLiteral("Hello \nfirst\nsecond end"));
        ModalAnswerer no([](QWidget *modal) { pressButton(modal, QMessageBox::No); });
        composer->close();
    }

    void findNextPastTheLastMatchReportsAndStartsAgain()
    {
        Folder folder;
        QPointer<ComposerWindow> composer = folder.composer();
        composer->messageBox()->setPlainText(QStringLiteral("Cat and cat, concat."));
        composer->action("find")->trigger();
        QVERIFY(composer->findPanel()->isVisibleTo(composer));
        QVERIFY(!composer->headerBlock()->isVisibleTo(composer));
        QVERIFY(!composer->replaceBox()->isEnabled());
        QVERIFY(!composer->findNextButton()->isEnabled());
        QTest::keyClicks(composer->findBox(), QStringLiteral("cat"));
        // Whole word and any letter case: "Cat" at 0 and "cat" at 8 match, while "concat" does
        // not.
        composer->wholeWordBox()->setChecked(true);
        ModalAnswerer answers;
        QList<int> found;
        for (int i = 0; i < 4; ++i) {
            composer->findNextButton()->click();
            found << (composer->messageBox()->textCursor().hasSelection() ? composer->messageBox()->textCursor().selectionStart() : -1);
            // The cursor is moved to the end, yet the next search still continues from the last
            // match, not from the cursor.
            composer->messageBox()->moveCursor(QTextCursor::End);
        }
        // The third search finds nothing, reports it and leaves no selection. The fourth starts
        // again from the top.
        QCOMPARE(found, (QList<int>{0, 8, -1, 0}));
        QCOMPARE(answers.texts(), QStringList{QStringLiteral("Search text is not found")});
        QVERIFY(!composer->replaceButton()->isEnabled());
        composer->matchCaseBox()->setChecked(true);
        composer->findNextButton()->click();
        // With letter case matched, the search after 0 finds only the lower-case "cat" at 8.
        QCOMPARE(composer->messageBox()->textCursor().selectionStart(), 8);
        composer->close();
    }

    void replaceAllComesToAnEndWhenTheReplacementHoldsTheSearchedText()
    {
        Folder folder;
        QPointer<ComposerWindow> composer = folder.composer();
        composer->messageBox()->setPlainText(QStringLiteral("banana\nAnd a cab"));
        // Replace mode enables the replacement box, which find mode left disabled.
        composer->action("replace")->trigger();
        QVERIFY(composer->replaceBox()->isEnabled());
        composer->findBox()->setText(QStringLiteral("a"));
        composer->replaceBox()->setText(QStringLiteral("aa"));
        ModalAnswerer answers;
        composer->findNextButton()->click();
        QVERIFY(composer->replaceAllButton()->isEnabled());
        composer->replaceAllButton()->click();
        // Six a's in any letter case are found: three in "banana", and one each in "And", "a" and
        // "cab". The "a" inside each inserted "aa" is not searched again, so the run ends.
        QCOMPARE(composer->messageBox()->toPlainText(), QStringLiteral("baanaanaa\naand aa caab"));
        QCOMPARE(answers.texts(), QStringList{QStringLiteral("Finished searching. Made 6 replacement(s).")});
        QVERIFY(!composer->replaceAllButton()->isEnabled());
        // The Undo button undoes in the message box.
        composer->action("undo")->trigger();
        QVERIFY(composer->messageBox()->toPlainText() != QStringLiteral("baanaanaa\naand aa caab"));
        ModalAnswerer no([](QWidget *modal) { pressButton(modal, QMessageBox::No); });
        composer->close();
    }

    void theTimingDialogsRowsFollowTheUsersChoices()
    {
        Folder folder;
        SendTimingDialog dialog({QStringLiteral("Name"), QStringLiteral("Email"), QStringLiteral("City")}, folder.definition,
                                folder.clock);
        // The year list runs from five years before the clock's year to ten after, so 2021 to
        // 2036.
        QCOMPARE(dialog.yearBox()->currentText(), QStringLiteral("2026"));
        QCOMPARE(dialog.yearBox()->itemText(0), QStringLiteral("2021"));
        QCOMPARE(dialog.yearBox()->itemText(dialog.yearBox()->count() - 1), QStringLiteral("2036"));
        QCOMPARE(dialog.dayChoice()->currentText(), QStringLiteral("16"));
        // Option 0 is chosen first, so the date controls start disabled.
        QVERIFY(!dialog.dayChoice()->isEnabled());
        dialog.optionButton(2)->click();
        QVERIFY(dialog.fieldChoice(0)->isEnabled());
        QVERIFY(!dialog.fieldChoice(1)->isEnabled());
        // Join index 2 on a row enables the next row, whose field starts at Name.
        choose(dialog.joinChoice(0), 2);
        QVERIFY(dialog.fieldChoice(1)->isEnabled());
        QCOMPARE(dialog.fieldChoice(1)->currentText(), QStringLiteral("Name"));
        choose(dialog.joinChoice(1), 1);
        QVERIFY(dialog.fieldChoice(2)->isEnabled());
        // Setting the first join back to 0 disables every later row and resets their joins.
        choose(dialog.joinChoice(0), 0);
        QVERIFY(!dialog.fieldChoice(1)->isEnabled());
        QVERIFY(!dialog.fieldChoice(2)->isEnabled());
        QCOMPARE(dialog.joinChoice(1)->currentIndex(), 0);

        QTest::keyClicks(dialog.valueBox(0)->lineEdit(), QStringLiteral("Person"));
        // Text that is not a number leaves the operator disabled.
        QVERIFY(!dialog.operatorChoice(0)->isEnabled());
        // No name equals "Person" exactly, so none of the six records matches.
        QTRY_COMPARE(dialog.matchCountLine()->text(), QStringLiteral("0 of 6 records match now"));
        dialog.valueBox(0)->lineEdit()->clear();
        QTest::keyClicks(dialog.valueBox(0)->lineEdit(), QStringLiteral("25"));
        QVERIFY(dialog.operatorChoice(0)->isEnabled());
        QVERIFY(!dialog.numberBox(0)->isEnabled());
        // Operator 3 needs the number box, which the arrow steps from 0 to 1.
        choose(dialog.operatorChoice(0), 3);
        QVERIFY(dialog.numberBox(0)->isEnabled());
        dialog.numberUp(0)->click();
        QCOMPARE(dialog.numberBox(0)->text(), QStringLiteral("1"));
        choose(dialog.relationChoice(0), 2);
        dialog.valueBox(0)->setEditText(QStringLiteral("Person"));
        // All six names hold "Person", and relation 2 matches each of them.
        QTRY_COMPARE(dialog.matchCountLine()->text(), QStringLiteral("6 of 6 records match now"));
        dialog.valueBox(0)->setCurrentIndex(0); // "(( any text ))"
        QCOMPARE(dialog.valueBox(0)->currentText(), QString());

        QCOMPARE(dialog.optionButton(0)->text(), QStringLiteral("&Send Now and Queue as Auto Responder"));
        dialog.deactivateBox()->click();
        // Deactivation changes option 0's label and puts "Now" into it.
        QCOMPARE(dialog.optionButton(0)->text(), QStringLiteral("&Send Now"));
        dialog.deactivateBox()->click();
        QCOMPARE(dialog.optionButton(0)->text(), QStringLiteral("&Send and Queue as Auto Responder"));
        dialog.optionButton(1)->click();
        QVERIFY(dialog.dayChoice()->isEnabled());
        QVERIFY(!dialog.fieldChoice(0)->isEnabled());
        dialog.yearBox()->setEditText(QStringLiteral("2028"));
        // Day 31 (index 30), then February (index 1) in 2028: the day list shrinks to 29 days and
        // the day is clamped to 29.
        choose(dialog.dayChoice(), 30);
        choose(dialog.monthChoice(), 1);
        QCOMPARE(dialog.dayChoice()->count(), 29);
        QCOMPARE(dialog.dayChoice()->currentText(), QStringLiteral("29"));
        dialog.yearBox()->setEditText(QString());
        // An empty year is read as 0.
        QCOMPARE(dialog.yearBox()->currentText(), QStringLiteral("0"));
        // The time comes from the clock's 18:45, as no hour or minute was picked.
        QCOMPARE(dialog.form().BuildTimingText(), QByteArray("SendLaterTimeMessage\r\nDate(29/2/0) Time(18:45)"));
    }

    void theRecipientChooserKeepsEachRecordOnce()
    {
        Folder folder;
        // Constructed with the selection text ",2,9,4"; the six-record database has no record 9.
        RecipientChooser chooser(folder.definition, ",2,9,4");
        QCOMPARE(chooser.windowTitle(), QStringLiteral("Customize Recipient List"));
        QCOMPARE(chooser.databaseList()->model()->rowCount(), 6);
        QCOMPARE(chooser.databaseList()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Record No."));
        // Column 0 is the record number, and columns 1 to 3 are Name, Email and City.
        QCOMPARE(chooser.databaseList()->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("City"));
        // Record 9 lies beyond the last record and is dropped.
        QCOMPARE(chooser.selectionText(), QByteArray(",2,4"));
        // The chosen records keep their given order, so row 1 is record 4.
        QCOMPARE(chooser.recipientList()->model()->index(1, 1).data().toString(), QStringLiteral("Person 4"));

        chooser.removeAllButton()->click();
        QCOMPARE(chooser.selectionText(), QByteArray());
        QItemSelectionModel *selection = chooser.databaseList()->selectionModel();
        // Rows 4 and 1 are records 5 and 2. They are added in record order, not in the order they
        // were selected.
        selection->select(chooser.databaseList()->model()->index(4, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        selection->select(chooser.databaseList()->model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        chooser.addSelectedButton()->click();
        QCOMPARE(chooser.selectionText(), QByteArray(",2,5"));
        chooser.addAllButton()->click();
        // A second Add All adds nothing, since the missing records 1, 3, 4 and 6 were already
        // appended in ascending order.
        chooser.addAllButton()->click();
        QCOMPARE(chooser.selectionText(), QByteArray(",2,5,1,3,4,6"));
        chooser.recipientList()->selectionModel()->select(chooser.recipientList()->model()->index(0, 0),
                                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Row 0 is record 2.
        chooser.removeSelectedButton()->click();
        QCOMPARE(chooser.selectionText(), QByteArray(",5,1,3,4,6"));
    }

    void choosingRecipientsInTheComposerAndChangingTheDatabase()
    {
        Folder folder;
        store::SaveStructure(folder.workspace.settings().databasesFolder(), "Archive", {{"Title", 0}}).value();
        QPointer<ComposerWindow> composer = folder.composer();
        // With two databases, Archive comes first in the list and is chosen for a new message;
        // index 1 is Orders.
        QCOMPARE(composer->databaseChoice()->currentText(), QStringLiteral("Archive"));
        choose(composer->databaseChoice(), 1);
        QCOMPARE(composer->variablesList()->count(), 3);
        {
            ModalAnswerer pick([](QWidget *modal) {
                auto *chooser = qobject_cast<RecipientChooser *>(modal);
                chooser->databaseList()->selectRow(2);
                chooser->addSelectedButton()->click();
                chooser->accept();
            });
            choose(composer->toChoice(), 1);
            // To choice 1 opens the chooser, and row 2 is record 3.
            QCOMPARE(pick.titles(), QStringList{QStringLiteral("Customize Recipient List")});
        }
        QCOMPARE(composer->selectionText(), QByteArray(",3"));
        {
            ModalAnswerer cancel([](QWidget *modal) {
                auto *chooser = qobject_cast<RecipientChooser *>(modal);
                chooser->addAllButton()->click();
                chooser->reject();
            });
            choose(composer->toChoice(), 1);
        }
        // A rejected chooser keeps the earlier choice, even though Add All was pressed inside it.
        QCOMPARE(composer->selectionText(), QByteArray(",3"));
        choose(composer->databaseChoice(), 0);
        // Changing the database clears the chosen records but keeps the To choice.
        QCOMPARE(composer->selectionText(), QByteArray());
        QCOMPARE(composer->toChoice()->currentIndex(), 1);
        choose(composer->databaseChoice(), 1);
        // Saved with nothing chosen: the To value is ",".
        ModalAnswerer accept([](QWidget *modal) { timingDialog(modal)->accept(); });
        QVERIFY(composer->SaveEvent(true));
        QCOMPARE(ReadEventFile(folder.eventPath(QStringLiteral("00000000.evt")))->value(EventKey::To), QByteArray(","));
        QTRY_VERIFY(composer.isNull());
    }

    void theMainWindowOpensAComposerPerEventAndAsksForADatabaseFirst()
    {
        Folder folder;
        // Its one recipient has been reached: a test finds nothing to send.
        folder.writeEvent(QStringLiteral("00000003.evt"), folder.eventBytes("SendMessageNow\r\n", [](auto &v) { set(v, EventKey::To, "2,"); }));
        folder.workspace.settings().TestEventsOnSend = true;
        MailRuns runs(folder.workspace);
        MainWindow window(folder.workspace, runs);
        // One composer for the stored event and one for a new message.
        window.OpenEventComposer(folder.eventPath(QStringLiteral("00000003.evt")));
        window.OpenEventComposer();
        const QList<ComposerWindow *> open = window.findChildren<ComposerWindow *>();
        QCOMPARE(open.size(), 2);
        QStringList titles;
        for (ComposerWindow *composer : open) {
            titles << composer->windowTitle();
            QVERIFY(composer->isVisible());
            // Each composer is a top-level window even though the main window owns it.
            QVERIFY(composer->isWindow());
        }
        titles.sort();
        QCOMPARE(titles, (QStringList{QStringLiteral("Edit Message - Hello"), QStringLiteral("New Message - (no subject)")}));
        // Saving tests the events at once when the settings say so.
        ComposerWindow *edited = open.at(0)->windowTitle().startsWith(QStringLiteral("Edit")) ? open.at(0) : open.at(1);
        QVERIFY(window.progressText().isEmpty());
        QVERIFY(edited->SaveEvent(true));
        // The only event's one recipient has already been mailed, so the immediate test finds
        // nothing to send.
        QCOMPARE(window.progressText(), QStringLiteral("No Events to Process."));
        // SaveEvent(true) closes the edited window, leaving the new-message window.
        QTRY_COMPARE(window.findChildren<ComposerWindow *>().size(), 1);

        // Closing the program asks about the changed message; Cancel keeps both windows.
        ComposerWindow *left = window.findChild<ComposerWindow *>();
        QTest::keyClicks(left->ccBox(), QStringLiteral("boss@example.org"));
        {
            ModalAnswerer cancel([](QWidget *modal) { pressButton(modal, QMessageBox::Cancel); });
            // Cancel on the changed composer's question makes the main window's close() fail.
            QVERIFY(!window.close());
            QCOMPARE(cancel.texts(), QStringList{QStringLiteral("Do you want to save changes to this message?")});
        }
        QVERIFY(left->isVisible());

        QVERIFY(QFile::remove(folder.definition));
        ModalAnswerer no([](QWidget *modal) { pressButton(modal, QMessageBox::No); });
        // With the only database gone, opening a composer first asks the database question; No
        // opens no window.
        window.OpenEventComposer();
        QCOMPARE(no.texts(), QStringList{store::OfferDatabaseWizardQuestion()});
        QCOMPARE(window.findChildren<ComposerWindow *>().size(), 1);
    }
};

QTEST_MAIN(ComposerTest)
#include "composer_test.moc"
