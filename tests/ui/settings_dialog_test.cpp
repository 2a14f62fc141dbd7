// The settings dialog as a user meets it: type, tick, choose, press OK, Apply or Cancel, then
// look at the widgets, the files and the workspace. The rules behind it are tested in the core.

#include "mnemonics.h"
#include "ui/shell/settings_dialog.h"

#include "common/test_servers.h"
#include "foundation/connection_settings.h"
#include "transport/account_probe.h"
#include "workspace/workspace.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <sys/stat.h>
#include <unistd.h>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::events;
using namespace ostrivane::workspace;
using ostrivane::ui::SettingsDialog;
using ostrivane::ui::SettingsDialogPrompts;

namespace {

// Drives the settings dialog through Qt Test the way a user would, then checks the widgets, the
// files on disk and the workspace. Each test builds a Session, which opens a workspace in a
// temporary folder, saves its settings once and puts the dialog over it with scripted prompts that
// record every question and error and hand back queued answers or a chosen path. Controls are
// found by the text of the label that names them, or by a button's text or tooltip. Results are
// read back from a freshly opened Workspace, so they prove what reached the disk. fileBytes yields
// "<missing>" for a file it cannot open, so before/after comparisons still work when the file
// never existed.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A data folder with a settings file, and the dialog over it with scripted questions.
struct Session
{
    // Order matters: the settings are saved before the dialog exists, so the settings file is on
    // disk for the tests that compare its bytes, and a failed save ends the whole run through
    // qFatal rather than just one test.
    Session()
    {
        workspace.open(folder());
        if (!workspace.saveSettings().ok())
            qFatal("cannot save the settings in %s", qPrintable(folder()));
        dialog = std::make_unique<SettingsDialog>(workspace);
        SettingsDialogPrompts prompts;
        // Records "title|label" and answers from the front of the queue; an empty queue gives
        // nullopt, which the dialog takes as a cancelled question.
        prompts.askText = [this](QWidget *, const QString &title, const QString &label) {
            asked << title + QLatin1Char('|') + label;
            return answers.isEmpty() ? std::nullopt : answers.takeFirst();
        };
        // Records "title|filter" and ignores the starting folder; an empty chosenPath plays the
        // part of pressing Cancel in the picker.
        prompts.openFile = [this](QWidget *, const QString &title, const QString &, const QString &filter) {
            asked << title + QLatin1Char('|') + filter;
            return chosenPath;
        };
        prompts.chooseFolder = [this](QWidget *, const QString &title, const QString &) {
            asked << title;
            return chosenPath;
        };
        // Errors are only collected, never shown, so a refusal does not block the test on a modal
        // box.
        prompts.showError = [this](QWidget *, const QString &, const QString &text) { errors << text; };
        dialog->setPrompts(prompts);
    }

    QString folder() const { return dir.path() + QStringLiteral("/shop"); }
    QString settingsFile() const { return SettingsFilePath(folder()); }

    void show()
    {
        dialog->show();
        // QVERIFY here returns from show() alone, so a window that never appears records a failure
        // while the calling test carries on.
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    }

    // The box a label names (its buddy), the nth of that label text in the dialog.
    template<typename T = QLineEdit>
    T *box(const QString &label, int nth = 0) const
    {
        // nth counts only labels whose text matches, because the decrement sits behind the
        // comparison; box("&Port:", 1) skips the first "&Port:" label and returns the buddy of the
        // second. A missing label, or a buddy that is not a T, gives nullptr.
        for (QLabel *shown : dialog->findChildren<QLabel *>())
            if (shown->text() == label && nth-- == 0)
                return qobject_cast<T *>(shown->buddy());
        return nullptr;
    }
    template<typename T = QAbstractButton>
    T *button(const QString &text) const
    {
        // A match on the tooltip lets icon-only tool buttons be found; the first match in
        // findChildren order wins.
        for (T *b : dialog->findChildren<T *>())
            if (b->text() == text || b->toolTip() == text)
                return b;
        return nullptr;
    }
    QString currentTab() const
    {
        // Assumes the dialog holds one QTabWidget; findChild returns the first one it meets.
        const auto *tabs = dialog->findChild<QTabWidget *>();
        return tabs->tabText(tabs->currentIndex());
    }
    void showTab(const QString &title) const
    {
        // A title that no tab carries leaves the current tab as it is.
        auto *tabs = dialog->findChild<QTabWidget *>();
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == title)
                tabs->setCurrentIndex(i);
    }
    void type(QLineEdit *box, const QString &text) const
    {
        // Selecting first makes the typed text replace the old contents; with empty text nothing
        // is typed and the old contents stay, only selected.
        box->selectAll();
        QTest::keyClicks(box, text);
    }

    // Declared first so it is built before the constructor body calls folder() and removed last,
    // after the dialog and the workspace over it are gone.
    QTemporaryDir dir;
    Workspace workspace;
    std::unique_ptr<SettingsDialog> dialog;
    // Consumed front first by askText, one entry per question.
    QList<std::optional<QString>> answers;
    // Returned by both the file and the folder picker.
    QString chosenPath;
    QStringList asked;
    QStringList errors;
};

using ostrivane::testing::mnemonicOf;

// Every text with a mnemonic under a widget, and the widget that answers it.
QList<std::pair<QChar, QWidget *>> mnemonicsUnder(const QWidget *root)
{
    // Used to check that keyboard shortcuts do not clash; a label counts only when it has a buddy,
    // because without one its key has nowhere to send the focus.
    QList<std::pair<QChar, QWidget *>> found;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        QString text;
        if (auto *label = qobject_cast<QLabel *>(widget); label && label->buddy())
            text = label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            text = button->text();
        else if (auto *group = qobject_cast<QGroupBox *>(widget))
            text = group->title();
        // mnemonicOf yields a null QChar for a text without a mnemonic, and such widgets are left
        // out.
        if (const QChar key = mnemonicOf(text); !key.isNull())
            found.append({key, widget});
    }
    return found;
}

int fileMode(const QString &path)
{
    // Keeps only the permission bits, so a file the owner alone may read and write gives 0600; a
    // failed stat gives -1.
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

} // namespace

// Qt Test runs the private slots in declaration order, each _data slot feeding rows to the test of
// the same name.
class SettingsDialogTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cancelCopiesNothing();
    void applyThenOkSave();
    void refusalKeepsTheDialogOpenOnTheControl_data();
    void refusalKeepsTheDialogOpenOnTheControl();
    void firstRunCaption();
    void signatureOptionsEnableTheirBoxes();
    void launchProgramEnablesItsPath();
    void headerButtons();
    void pickersFillTheirBoxes();
    void securityTabKeepsThePasswordHidden();
    void mnemonicsAreOneKeyEachOnEveryTab();
    void opensWithTheFocusInTheFirstField_data();
    void opensWithTheFocusInTheFirstField();
    void fitsTheScreen();
    void fitsAScreenScaledTwice();
    void testButtonsSayWhatTheServersAnswered();
    void closingWhileATestRunsLetsTheTestGo();
    void tabWalksTheMailPageInReadingOrder();
};

void SettingsDialogTest::cancelCopiesNothing()
{
    // Changes a text box and a check box, then cancels, and expects neither the file, nor the
    // workspace, nor the connection settings file to have moved.
    Session s;
    const QByteArray before = fileBytes(s.settingsFile());
    s.show();
    s.type(s.box(QStringLiteral("Your &Name:")), QStringLiteral("Northwind"));
    s.button<QCheckBox>(QStringLiteral("Check on Program &Startup"))->click();
    QTest::mouseClick(s.button<QPushButton>(QStringLiteral("Cancel")), Qt::LeftButton);

    QCOMPARE(s.dialog->result(), int(QDialog::Rejected));
    QVERIFY(!s.dialog->isVisible());
    QCOMPARE(fileBytes(s.settingsFile()), before);
    QVERIFY(s.workspace.settings().SenderName.isEmpty());
    QVERIFY(!s.workspace.settings().CheckOnStartup);
    // Cancel must not even create the connection settings file.
    QVERIFY(!QFile::exists(ConnectionSettingsFilePath(s.folder())));
}

void SettingsDialogTest::applyThenOkSave()
{
    Session s;
    s.show();
    QPushButton *apply = s.button<QPushButton>(QStringLiteral("&Apply"));
    // Apply starts disabled: loading the saved values into the controls does not count as an edit.
    QVERIFY(!apply->isEnabled()); // filling the controls is no change

    s.type(s.box(QStringLiteral("&SMTP (Outgoing):")), QStringLiteral("smtp.example.com"));
    // "&Port:" is the SMTP port; the POP3 port is labelled "P&ort:".
    s.type(s.box(QStringLiteral("&Port:"), 0), QStringLiteral("587"));
    QVERIFY(apply->isEnabled());
    QTest::mouseClick(apply, Qt::LeftButton);
    // Apply saves, leaves the dialog open and disables itself again until the next edit.
    QVERIFY(!apply->isEnabled());
    QVERIFY(s.dialog->isVisible());
    QVERIFY(s.errors.isEmpty());
    {
        // A second Workspace reads the folder from disk, so this proves Apply wrote the file and
        // did not just change the settings in memory.
        Workspace reread;
        reread.open(s.folder());
        QCOMPARE(reread.settings().SmtpHost, QByteArray("smtp.example.com"));
        QCOMPARE(reread.settings().SmtpPort, quint16(587));
    }

    s.button<QRadioButton>(QStringLiteral("Method 2- FormMail (or equivalent) Form"))->click();
    QVERIFY(apply->isEnabled());
    s.type(s.box(QStringLiteral("Max No. of &BCC Recipients Per Series:")), QStringLiteral("25"));
    s.box<QComboBox>(QStringLiteral("Form &Variable/Value Separater:"))->setEditText(QStringLiteral("="));
    s.type(s.box(QStringLiteral("&Databases:")), s.folder() + QStringLiteral("/stock"));
    QTest::mouseClick(s.button<QPushButton>(QStringLiteral("OK")), Qt::LeftButton);

    QCOMPARE(s.dialog->result(), int(QDialog::Accepted));
    QVERIFY(!s.dialog->isVisible());
    Workspace reread;
    reread.open(s.folder());
    QCOMPARE(reread.settings().ParserMethod, qint16(2));
    QCOMPARE(reread.settings().MaxBccPerSeries, 25);
    QCOMPARE(reread.settings().ValueSeparator, QByteArray("="));
    // The folder typed without a trailing slash comes back with one: ".../stock" becomes
    // ".../stock/".
    QCOMPARE(reread.settings().databasesFolder(), s.folder() + QStringLiteral("/stock/"));
    QCOMPARE(reread.settings().SmtpHost, QByteArray("smtp.example.com"));
}

void SettingsDialogTest::refusalKeepsTheDialogOpenOnTheControl_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("nth");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("tab");

    // Each row names the box by its label and occurrence, the text to type, the start of the
    // expected error and the tab that must come forward.
    QTest::newRow("POP3 port") << QStringLiteral("P&ort:") << 0 << QStringLiteral("70000")
                               << QStringLiteral("Pop3Port must be a whole number from 1 to 65535.")
                               << QStringLiteral("Mail Settings");
    QTest::newRow("empty interval") << QStringLiteral("minute(s).") << 0 << QString()
                                    << QStringLiteral("CheckIntervalMinutes must be a whole number from")
                                    << QStringLiteral("Checking");
    QTest::newRow("too long") << QStringLiteral("Your &Name:") << 0 << QString(1300, QLatin1Char('n'))
                              << QStringLiteral("The settings texts are 93 bytes too long to be saved")
                              << QStringLiteral("Mail Settings");
    QTest::newRow("address") << QStringLiteral("&Email Address:") << 0 << QStringLiteral("shop at example")
                             << QStringLiteral("SenderAddress: \"shop at example\" is not a single mail address")
                             << QStringLiteral("Mail Settings");
    QTest::newRow("CA file") << QStringLiteral("&CA certificate file:") << 0 << QStringLiteral("/nowhere/ca.pem")
                             << QStringLiteral("CaFile: there is no file /nowhere/ca.pem.") << QStringLiteral("Security");
}

void SettingsDialogTest::refusalKeepsTheDialogOpenOnTheControl()
{
    QFETCH(QString, label);
    QFETCH(int, nth);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(QString, tab);

    // One bad value must refuse the whole OK: the retries edit made alongside it is not taken
    // either.
    Session s;
    const QByteArray before = fileBytes(s.settingsFile());
    s.show();
    QLineEdit *box = s.box(label, nth);
    QVERIFY(box);
    s.type(box, typed);
    // type() with an empty text only selects the old contents, so the box is emptied here.
    if (typed.isEmpty())
        box->clear();
    s.type(s.box(QStringLiteral("Max No. of Connection &Retries:")), QStringLiteral("3")); // not taken either
    s.showTab(QStringLiteral("Folders")); // the refusal brings its own tab forward
    QTest::mouseClick(s.button<QPushButton>(QStringLiteral("OK")), Qt::LeftButton);

    // Exactly one error, and it starts with the row's message; the text is printed when the check
    // fails.
    QCOMPARE(s.errors.size(), 1);
    QVERIFY2(s.errors.first().startsWith(message), qPrintable(s.errors.first()));
    QVERIFY(s.dialog->isVisible());
    // The dialog switches from Folders to the tab holding the refused box and puts the focus in
    // that box.
    QCOMPARE(s.currentTab(), tab);
    QCOMPARE(s.dialog->focusWidget(), box);
    QCOMPARE(fileBytes(s.settingsFile()), before);
    QVERIFY(!QFile::exists(ConnectionSettingsFilePath(s.folder())));
    // The in-memory settings still hold the saved 6, not the 3 typed.
    QCOMPARE(s.workspace.settings().MaxConnectionRetries, qint16(6));
}

void SettingsDialogTest::firstRunCaption()
{
    Session s;
    // The caption changes only when setFirstRunCaption is called.
    QCOMPARE(s.dialog->windowTitle(), QStringLiteral("Settings"));
    s.dialog->setFirstRunCaption();
    QCOMPARE(s.dialog->windowTitle(), QStringLiteral("Please enter and check these Settings"));
}

void SettingsDialogTest::signatureOptionsEnableTheirBoxes()
{
    Session s;
    s.show();
    auto *text = s.dialog->findChild<QPlainTextEdit *>();
    QLineEdit *path = nullptr;
    // The signature path box has no label to find it by, so it is picked by its tooltip; the last
    // match wins.
    for (QLineEdit *box : s.dialog->findChildren<QLineEdit *>())
        if (box->toolTip().contains(QStringLiteral("attached as signature")))
            path = box;
    QAbstractButton *locate = s.button<QToolButton>(QStringLiteral("Locate Signature File"));
    QVERIFY(text && path && locate);

    const struct
    {
        const char *option;
        bool textOn, fileOn;
    } steps[] = {{"&File", false, true}, {"&Text:", true, false}, {"&No Signature", false, false}, {"&File", false, true}};
    for (const auto &step : steps) {
        s.button<QRadioButton>(QLatin1String(step.option))->click();
        QCOMPARE(text->isEnabled(), step.textOn);
        QCOMPARE(path->isEnabled(), step.fileOn);
        QCOMPARE(locate->isEnabled(), step.fileOn);
    }
    QTest::mouseClick(s.button<QPushButton>(QStringLiteral("OK")), Qt::LeftButton);
    // The last choice, File, is saved as SignatureMode 2.
    QCOMPARE(s.workspace.settings().SignatureMode, qint16(2));
}

void SettingsDialogTest::launchProgramEnablesItsPath()
{
    Session s;
    s.show();
    auto *launch = s.button<QCheckBox>(QStringLiteral("&Launch Application if Messages are Found:"));
    QLineEdit *path = s.box(QStringLiteral("&Program EXE:"));
    QLabel *label = nullptr;
    // The label is found through its buddy, since it must be greyed along with its box.
    for (QLabel *shown : s.dialog->findChildren<QLabel *>())
        if (shown->buddy() == path)
            label = shown;
    QAbstractButton *locate = s.button<QToolButton>(QStringLiteral("Locate Program EXE"));
    QVERIFY(launch && path && label && locate);

    // The check box starts unticked; each pass checks the state and then toggles it, giving off,
    // on, off, with the box left ticked after the third click.
    for (bool on : {false, true, false}) {
        QCOMPARE(path->isEnabled(), on);
        QCOMPARE(label->isEnabled(), on);
        QCOMPARE(locate->isEnabled(), on);
        launch->click();
    }
}

void SettingsDialogTest::headerButtons()
{
    Session s;
    s.show();
    auto *list = s.dialog->findChild<QTreeWidget *>();
    const auto press = [&s](const char *tip) { s.button<QToolButton>(QLatin1String(tip))->click(); };
    // Lists each row as "name=value" in display order.
    const auto rows = [list] {
        QStringList shown;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            shown << list->topLevelItem(i)->text(0) + QLatin1Char('=') + list->topLevelItem(i)->text(1);
        return shown;
    };

    // Each creation asks for the name and then the value, taking two queued answers.
    s.answers = {QStringLiteral("X-Shop"), QStringLiteral("North")};
    press("Create New Header");
    s.answers = {QStringLiteral("X-Branch"), std::nullopt}; // a cancelled value leaves it empty
    press("Create New Header");
    QCOMPARE(rows(), QStringList({QStringLiteral("X-Shop=North"), QStringLiteral("X-Branch=")}));
    // The value question quotes the header name just given.
    QCOMPARE(s.asked.last(), QStringLiteral("Header Value|Please Enter the New Value of 'X-Branch':"));

    // A cancelled name with a row selected still asks for that row's value.
    s.asked.clear();
    s.answers = {std::nullopt, QStringLiteral("Harbour")};
    press("Create New Header");
    QCOMPARE(s.asked, QStringList({QStringLiteral("New Header|Please Enter the Name of the New Header:"),
                                   QStringLiteral("Header Value|Please Enter the New Value of 'X-Branch':")}));
    QCOMPARE(rows(), QStringList({QStringLiteral("X-Shop=North"), QStringLiteral("X-Branch=Harbour")}));

    // X-Branch, the selected row, moves to the top and stays selected.
    press("Move Header Up");
    QCOMPARE(rows(), QStringList({QStringLiteral("X-Branch=Harbour"), QStringLiteral("X-Shop=North")}));
    QCOMPARE(list->selectedItems(), QList<QTreeWidgetItem *>{list->topLevelItem(0)});
    press("Move Header Up"); // nothing above the first row
    QCOMPARE(rows(), QStringList({QStringLiteral("X-Branch=Harbour"), QStringLiteral("X-Shop=North")}));
    // The first Down moves X-Branch back to the bottom; the second finds no row below and changes
    // nothing.
    press("Move Header Down");
    press("Move Header Down"); // nothing below the last row
    QCOMPARE(rows(), QStringList({QStringLiteral("X-Shop=North"), QStringLiteral("X-Branch=Harbour")}));

    s.answers = {QStringLiteral("X-Gone"), QStringLiteral("soon")};
    press("Create New Header");
    // Delete removes X-Gone, which shows that a newly created header becomes the selected row.
    press("Delete Header");
    QCOMPARE(rows(), QStringList({QStringLiteral("X-Shop=North"), QStringLiteral("X-Branch=Harbour")}));

    QTest::mouseClick(s.button<QPushButton>(QStringLiteral("OK")), Qt::LeftButton);
    QVERIFY(s.errors.isEmpty());
    const Settings &saved = s.workspace.settings();
    // After OK the edited headers are in the workspace's settings: two rows, in the order the list
    // shows.
    QCOMPARE(saved.additionalHeaderCount(), 2);
    QCOMPARE(saved.AdditionalHeaders[0].name, QByteArray("X-Shop"));
    QCOMPARE(saved.AdditionalHeaders[1].value, QByteArray("Harbour"));
}

void SettingsDialogTest::pickersFillTheirBoxes()
{
    Session s;
    s.show();
    QLineEdit *databases = s.box(QStringLiteral("&Databases:"));
    const QString before = databases->text();
    QAbstractButton *browse = s.button<QToolButton>(QStringLiteral("Browse for the Databases Folder"));

    // An empty path stands for Cancel in the folder picker, and the box keeps its text.
    s.chosenPath.clear(); // Cancel leaves the box
    browse->click();
    QCOMPARE(databases->text(), before);
    s.chosenPath = QStringLiteral("/srv/shop/db");
    browse->click();
    // The chosen folder gets a trailing slash appended.
    QCOMPARE(databases->text(), QStringLiteral("/srv/shop/db/"));
    QCOMPARE(s.asked.last(), QStringLiteral("Select Folder for &Databases:"));

    // Launch must be ticked first, because a disabled Locate button ignores click().
    s.button<QCheckBox>(QStringLiteral("&Launch Application if Messages are Found:"))->click();
    s.chosenPath = QStringLiteral("/usr/bin/true");
    s.button<QToolButton>(QStringLiteral("Locate Program EXE"))->click();
    QCOMPARE(s.box(QStringLiteral("&Program EXE:"))->text(), QStringLiteral("/usr/bin/true"));
    // Only the start of "title|filter" is checked, since the picker's filter may hold more than
    // "All Files (*)".
    QVERIFY2(s.asked.last().startsWith(QStringLiteral("Locate Program EXE|All Files (*)")), qPrintable(s.asked.last()));
}

void SettingsDialogTest::securityTabKeepsThePasswordHidden()
{
    const QString secret = QStringLiteral("s3cret-Pw");
    Session s;
    s.show();
    s.showTab(QStringLiteral("Security"));
    // The first "Connection &security:" label belongs to the POP3 connection, as the check on
    // Pop3Security below shows.
    auto *pop3 = s.box<QComboBox>(QStringLiteral("Connection &security:"));
    pop3->setCurrentIndex(pop3->findText(QStringLiteral("TLS")));
    s.type(s.box(QStringLiteral("Authentication &user:")), QStringLiteral("shop"));
    QLineEdit *password = s.box(QStringLiteral("Authentication pass&word:"));
    s.type(password, secret);
    s.showTab(QStringLiteral("Checking"));
    // Found by object name; it starts ticked, so the click turns it off.
    auto *notify = s.dialog->findChild<QCheckBox *>(QStringLiteral("DesktopNotifications"));
    QVERIFY(notify && notify->isChecked());
    notify->click();
    QTest::mouseClick(s.button<QPushButton>(QStringLiteral("OK")), Qt::LeftButton);
    QVERIFY2(s.errors.isEmpty(), qPrintable(s.errors.join(QLatin1Char('\n'))));

    const QString file = ConnectionSettingsFilePath(s.folder());
    // The connection settings file, which holds the password, is readable and writable by its
    // owner alone.
    QCOMPARE(fileMode(file), 0600);
    Workspace reread;
    reread.open(s.folder());
    // Choosing "TLS" in the combo box is stored as ImplicitTls.
    QCOMPARE(reread.connection().Pop3Security, ConnectionSettings::Security::ImplicitTls);
    QCOMPARE(reread.connection().SmtpUser, QByteArray("shop"));
    QCOMPARE(reread.connection().SmtpPassword, secret.toUtf8());
    QVERIFY(!reread.connection().DesktopNotifications);

    // Opened again, the password is there but shown only masked.
    SettingsDialog again(reread);
    again.show();
    QLineEdit *masked = nullptr;
    // Gathers every visible text of every widget: tooltips, titles, accessible names, label and
    // button texts, combo items and line edit contents.
    for (QWidget *widget : again.findChildren<QWidget *>()) {
        QStringList texts = {widget->toolTip(), widget->windowTitle(), widget->accessibleName()};
        if (auto *label = qobject_cast<QLabel *>(widget))
            texts << label->text();
        if (auto *b = qobject_cast<QAbstractButton *>(widget))
            texts << b->text();
        if (auto *choice = qobject_cast<QComboBox *>(widget))
            for (int i = 0; i < choice->count(); ++i)
                texts << choice->itemText(i);
        if (auto *box = qobject_cast<QLineEdit *>(widget)) {
            // In password mode displayText holds mask characters, so it is checked like any other
            // text.
            texts << box->displayText() << box->placeholderText();
            // The one box holding the secret must mask it; its raw text is left out of the check,
            // since holding it is expected.
            if (box->text() == secret) {
                QCOMPARE(box->echoMode(), QLineEdit::Password);
                masked = box;
            } else {
                texts << box->text();
            }
        }
        for (const QString &text : texts)
            QVERIFY2(!text.contains(secret), widget->metaObject()->className());
    }
    QVERIFY(masked);
}

void SettingsDialogTest::mnemonicsAreOneKeyEachOnEveryTab()
{
    // Letters repeat between tabs (there are more labels than letters); a hidden tab's controls
    // do not answer. What must hold: on each tab, with the buttons below, one key is one control,
    // and pressing it reaches that control.
    Session s;
    s.show();
    // Shortcuts only fire in an active window, so the dialog is activated and awaited before any
    // key is pressed.
    QApplication::setActiveWindow(s.dialog.get());
    QVERIFY(QTest::qWaitForWindowActive(s.dialog.get()));
    auto *tabs = s.dialog->findChild<QTabWidget *>();
    // The button box sits below every tab, so its keys are added to each tab's list.
    const QList<std::pair<QChar, QWidget *>> shared = mnemonicsUnder(s.dialog->findChild<QDialogButtonBox *>());
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        const QList<std::pair<QChar, QWidget *>> keys = mnemonicsUnder(tabs->widget(i)) + shared;
        // Maps each key to the texts that use it; group boxes add an empty text. Any key with two
        // users fails, naming the tab, the key and the texts.
        QHash<QChar, QStringList> users;
        for (const auto &[key, widget] : keys) {
            QString text;
            if (auto *label = qobject_cast<QLabel *>(widget))
                text = label->text();
            else if (auto *button = qobject_cast<QAbstractButton *>(widget))
                text = button->text();
            users[key] << text;
        }
        for (auto it = users.cbegin(); it != users.cend(); ++it)
            QVERIFY2(it.value().size() == 1, qPrintable(tabs->tabText(i) + QStringLiteral(": Alt+") + it.key()
                                                        + QStringLiteral(" for ") + it.value().join(QStringLiteral(", "))));
        // The keys of the labels, pressed: each takes the focus to its own box on this tab.
        for (const auto &[key, widget] : keys) {
            auto *label = qobject_cast<QLabel *>(widget);
            // Only labels whose buddy is enabled are pressed, since a disabled box cannot take the
            // focus; every label here has a buddy, as mnemonicsUnder kept no others.
            if (!label || !label->buddy()->isEnabled())
                continue;
            QTest::keyClick(s.dialog.get(), key.toLatin1(), Qt::AltModifier);
            QWidget *now = QApplication::focusWidget();
            // The focus may land inside the buddy, such as in an editable combo box's line edit,
            // hence the ancestor test.
            QVERIFY2(now && (now == label->buddy() || label->buddy()->isAncestorOf(now)),
                     qPrintable(tabs->tabText(i) + QLatin1Char(' ') + label->text()));
        }
    }
}

void SettingsDialogTest::opensWithTheFocusInTheFirstField_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("label");
    // Each row names a page and the label of the field that must hold the focus when the dialog
    // opens on it.
    QTest::newRow("first tab") << int(SettingsDialog::Page::MailSettings) << QStringLiteral("Your &Name:");
    QTest::newRow("Sending") << int(SettingsDialog::Page::Sending) << QStringLiteral("Max No. of Connection &Retries:");
    QTest::newRow("Folders") << int(SettingsDialog::Page::Folders) << QStringLiteral("&Databases:");
    QTest::newRow("Security") << int(SettingsDialog::Page::Security) << QStringLiteral("Connection &security:");
}

void SettingsDialogTest::opensWithTheFocusInTheFirstField()
{
    QFETCH(int, page);
    QFETCH(QString, label);
    Session s;
    // showPage is called before show, so the focus rule must hold for a page chosen before the
    // dialog appears.
    if (page != 0)
        s.dialog->showPage(SettingsDialog::Page(page)); // as a failed run opens it
    s.show();
    QApplication::setActiveWindow(s.dialog.get());
    QVERIFY(QTest::qWaitForWindowActive(s.dialog.get()));
    // Looked up as QWidget because the first field may be a combo box, as on Security.
    QWidget *first = s.box<QWidget>(label);
    QVERIFY(first);
    QCOMPARE(QApplication::focusWidget(), first);
}

void SettingsDialogTest::fitsTheScreen()
{
    Session s;
    s.show();
    const QRect room = s.dialog->screen()->availableGeometry();
    // The whole frame, title bar included, must fit inside the screen's available area; on failure
    // both sizes are printed.
    QVERIFY2(s.dialog->frameGeometry().width() <= room.width() && s.dialog->frameGeometry().height() <= room.height(),
             qPrintable(QStringLiteral("%1x%2 on %3x%4")
                            .arg(s.dialog->frameGeometry().width()).arg(s.dialog->frameGeometry().height())
                            .arg(room.width()).arg(room.height())));
    // Where the pages do not fit, they scroll, and a field reached by its key comes into sight.
    auto *tabs = s.dialog->findChild<QTabWidget *>();
    // Each tab page sits in a QScrollArea.
    auto *area = qobject_cast<QScrollArea *>(tabs->currentWidget());
    QVERIFY(area);
    const QSize page = area->widget()->minimumSize();
    // A page larger than its viewport must be scrollable in that direction.
    if (page.height() > area->viewport()->height())
        QVERIFY(area->verticalScrollBar()->maximum() > 0);
    if (page.width() > area->viewport()->width())
        QVERIFY(area->horizontalScrollBar()->maximum() > 0);
    QApplication::setActiveWindow(s.dialog.get());
    QVERIFY(QTest::qWaitForWindowActive(s.dialog.get()));
    QLineEdit *password = s.box(QStringLiteral("Pass&word:"));
    // Alt+W reaches "Pass&word:" on the current tab; the box must then overlap the visible
    // viewport, so the scroll area brought it into sight.
    QTest::keyClick(s.dialog.get(), 'w', Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), password);
    const QRect seen = QRect(password->mapTo(area->viewport(), QPoint(0, 0)), password->size());
    QVERIFY(area->viewport()->rect().intersects(seen));
}

void SettingsDialogTest::fitsAScreenScaledTwice()
{
    // The offscreen screen at twice the scale leaves a few hundred logical pixels: the same checks
    // run in a second process started that way.
    if (qEnvironmentVariable("QT_SCALE_FACTOR") == QLatin1String("2"))
        QSKIP("already scaled");
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    child.setProcessEnvironment(environment);
    // Merged output lets a failing child's report appear in this test's failure message.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The child runs only fitsTheScreen, on the same binary, and has 60 seconds to finish.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("fitsTheScreen")});
    QVERIFY(child.waitForFinished(60000));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, child.readAll().constData());
}

void SettingsDialogTest::testButtonsSayWhatTheServersAnswered()
{
    // A local POP3 server with one mail in the box; closed is a port nothing listens on, for the
    // refused SMTP case.
    testing::Pop3Server pop3;
    QVERIFY(pop3.started());
    pop3.addMail("From: a@example.com\r\nSubject: one\r\n\r\nfirst\r\n");
    const quint16 closed = testing::unusedPort();
    Session s;
    s.show();
    auto *pop3Result = s.dialog->findChild<QLabel *>(QStringLiteral("Pop3TestResult"));
    auto *smtpResult = s.dialog->findChild<QLabel *>(QStringLiteral("SmtpTestResult"));
    auto *testLogin = s.button<QPushButton>(QStringLiteral("Test &Login"));
    auto *testSending = s.button<QPushButton>(QStringLiteral("Test Sen&ding"));
    QVERIFY(pop3Result && smtpResult && testLogin && testSending);

    // Typed, not saved: the test takes what the boxes hold now.
    s.type(s.box(QStringLiteral("POP&3 (Incoming):")), QStringLiteral("127.0.0.1"));
    s.type(s.box(QStringLiteral("P&ort:")), QString::number(pop3.port));
    s.type(s.box(QStringLiteral("A&ccount:")), QStringLiteral("test"));
    const struct
    {
        const char *password;
        QString sentence;
    } logins[] = {
        {"wrong", QStringLiteral("The POP3 server at 127.0.0.1:%1 refused the login. Check Account and Password on the Mail "
                                 "Settings page. The server answered: -ERR [AUTH] Authentication failed.")
                      .arg(pop3.port)},
        {"secret", QStringLiteral("Logged in to 127.0.0.1 as test: 1 message waiting.")},
    };
    for (const auto &login : logins) {
        s.type(s.box(QStringLiteral("Pass&word:")), QLatin1String(login.password));
        QTest::mouseClick(testLogin, Qt::LeftButton);
        // While the probe runs the button is disabled and says "Testing. . ."; QTRY waits up to 20
        // seconds for the answer, after which the button is back.
        QVERIFY(!testLogin->isEnabled()); // busy, and says so
        QCOMPARE(testLogin->text(), QStringLiteral("Testing. . ."));
        QTRY_COMPARE_WITH_TIMEOUT(pop3Result->text(), login.sentence, 20000);
        QVERIFY(testLogin->isEnabled());
        QCOMPARE(testLogin->text(), QStringLiteral("Test &Login"));
    }
    // Testing the login leaves the mailbox holding its one message.
    QCOMPARE(pop3.mails().size(), 1);

    s.type(s.box(QStringLiteral("&SMTP (Outgoing):")), QStringLiteral("127.0.0.1"));
    s.type(s.box(QStringLiteral("&Port:")), QString::number(closed));
    // Alt+D presses "Test Sen&ding" through its own shortcut.
    QTest::keyClick(s.dialog.get(), 'd', Qt::AltModifier); // the button's own key
    QTRY_VERIFY_WITH_TIMEOUT(smtpResult->text().startsWith(QStringLiteral("Nothing answers at 127.0.0.1:%1.").arg(closed)),
                             20000);
    // The SMTP result does not overwrite the POP3 result.
    QCOMPARE(pop3Result->text(), logins[1].sentence);

    // With the option, the command line's test mail goes to the address typed, from the name typed.
    testing::SmtpServer smtp(QStringLiteral("plain"));
    QVERIFY(smtp.started());
    s.type(s.box(QStringLiteral("&Port:")), QString::number(smtp.port));
    s.type(s.box(QStringLiteral("Your &Name:")), QStringLiteral("Harbour Shop"));
    s.type(s.box(QStringLiteral("&Email Address:")), QStringLiteral("ann@example.org"));
    QPushButton *apply = s.button<QPushButton>(QStringLiteral("&Apply"));
    const bool applyBefore = apply->isEnabled();
    s.button<QCheckBox>(QStringLiteral("Also send a test &mail to the Email Address"))->click();
    // Ticking the test mail option leaves Apply as it was, because the option is not saved.
    QCOMPARE(apply->isEnabled(), applyBefore); // the option is no setting
    QTest::mouseClick(testSending, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(smtpResult->text(), QStringLiteral("Sent a test mail to ann@example.org through 127.0.0.1."),
                              20000);
    // Exactly one mail reached the server, addressed to the typed Email Address and sent from the
    // typed name.
    const QList<testing::ReceivedMail> got = smtp.received();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].recipients, QList<QByteArray>{"ann@example.org"});
    QVERIFY(got[0].data.contains("Subject: Ostrivane test mail"));
    QVERIFY(got[0].data.contains("From: Harbour Shop <ann@example.org>"));

    // Nothing was saved by testing.
    QTest::mouseClick(s.button<QPushButton>(QStringLiteral("Cancel")), Qt::LeftButton);
    // After Cancel the workspace still has no POP3 host and no sender address: the tests read the
    // boxes and never saved them.
    QVERIFY(s.workspace.settings().Pop3Host.isEmpty());
    QVERIFY(s.workspace.settings().SenderAddress.isEmpty());
}

void SettingsDialogTest::tabWalksTheMailPageInReadingOrder()
{
    Session s;
    s.show();
    QApplication::setActiveWindow(s.dialog.get());
    QVERIFY(QTest::qWaitForWindowActive(s.dialog.get()));
    // The fourteen controls of the mail page in reading order, SMTP part first and then POP3; a
    // label that finds no box would put nullptr in the list and fail the comparison.
    const QList<QWidget *> expected = {
        s.box(QStringLiteral("Your &Name:")), s.box(QStringLiteral("&Email Address:")),
        s.box(QStringLiteral("&Reply Address:")), s.box(QStringLiteral("&SMTP (Outgoing):")),
        s.box(QStringLiteral("&Port:")), s.box(QStringLiteral("&Timeout:")),
        s.button<QPushButton>(QStringLiteral("Test Sen&ding")),
        s.button<QCheckBox>(QStringLiteral("Also send a test &mail to the Email Address")),
        s.box(QStringLiteral("POP&3 (Incoming):")), s.box(QStringLiteral("P&ort:")), s.box(QStringLiteral("T&imeout:")),
        s.box(QStringLiteral("A&ccount:")), s.box(QStringLiteral("Pass&word:")),
        s.button<QPushButton>(QStringLiteral("Test &Login")),
    };
    // The walk starts from the focused field and presses Tab on whichever widget holds the focus,
    // once per remaining entry.
    QList<QWidget *> walked = {QApplication::focusWidget()};
    for (qsizetype i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << QApplication::focusWidget();
    }
    QCOMPARE(walked, expected);
}

void SettingsDialogTest::closingWhileATestRunsLetsTheTestGo()
{
    // A server that accepts the connection but never answers, so the probe keeps running.
    testing::SilentServer silent;
    QVERIFY(silent.port != 0);
    Session s;
    s.show();
    s.type(s.box(QStringLiteral("POP&3 (Incoming):")), QStringLiteral("127.0.0.1"));
    s.type(s.box(QStringLiteral("P&ort:")), QString::number(silent.port));
    // With 300 seconds of timeout, the probe is surely still running when the dialog closes.
    s.type(s.box(QStringLiteral("T&imeout:")), QStringLiteral("300")); // only giving up ends it
    QTest::mouseClick(s.button<QPushButton>(QStringLiteral("Test &Login")), Qt::LeftButton);
    // QPointer turns null once the probe is deleted, so its fate can be watched after the dialog
    // is gone.
    QPointer<transport::AccountProbe> probe = s.dialog->findChild<transport::AccountProbe *>();
    QVERIFY(probe && probe->isRunning());

    QTest::mouseClick(s.button<QPushButton>(QStringLiteral("Cancel")), Qt::LeftButton);
    s.dialog.reset();
    // A QObject's children are deleted with it, so the probe surviving the dialog's deletion shows
    // the dialog let go of it before dying.
    QVERIFY(!probe.isNull()); // still letting go of its connection, on its own
    // The probe must then end itself within 20 seconds, long before its 300 second timeout.
    QTRY_VERIFY_WITH_TIMEOUT(probe.isNull(), 20000);
}

// QTEST_MAIN builds the QApplication and runs the slots; the .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(SettingsDialogTest)
#include "settings_dialog_test.moc"
