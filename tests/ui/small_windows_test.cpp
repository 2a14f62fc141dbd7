// The splash, welcome and about windows as a user meets them.

#include "mnemonics.h"
#include "ui/shell/about_dialog.h"
#include "ui/shell/desktop_shell.h"
#include "ui/shell/help_window.h"
#include "ui/shell/splash_screen.h"
#include "ui/shell/version_text.h"
#include "ui/shell/welcome_dialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QToolButton>

using namespace ostrivane::ui;
using Choice = WelcomeDialog::Choice;

// Registers the enum with the meta-type system so that QTest::addColumn<Choice> and QFETCH can
// carry it through the data rows of welcomeButtonsGiveTheirChoice.
Q_DECLARE_METATYPE(WelcomeDialog::Choice)

namespace {

// findChildren searches recursively by default, so the list holds the text of every QLabel
// anywhere under the window, whatever its layout. Tests then check only whether a text is present,
// not where it sits.
QStringList labelTexts(const QWidget &window)
{
    QStringList texts;
    for (const QLabel *label : window.findChildren<QLabel *>())
        texts.append(label->text());
    return texts;
}

using ostrivane::testing::mnemonicOf;

// Nothing may be cut off on a 1024x700 screen.
void verifyFitsSmallScreen(QWidget &window)
{
    // adjustSize first sets the window to its size hint, so the check measures the size the window
    // asks for rather than a size set earlier. A window that asks for 1100x650 fails with the
    // message "1100x650".
    window.adjustSize();
    QVERIFY2(window.width() <= 1024 && window.height() <= 700,
             qPrintable(QStringLiteral("%1x%2").arg(window.width()).arg(window.height())));
    // Each child the user would see must be at least as wide as its minimum size hint, or its text
    // is cut off. The failure message names the child's class.
    for (const QWidget *child : window.findChildren<QWidget *>()) {
        if (child->isVisibleTo(&window))
            QVERIFY2(child->width() >= child->minimumSizeHint().width(), child->metaObject()->className());
    }
}

} // namespace

class SmallWindowsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void splashShowsWhatIsLoading()
    {
        SplashScreen splash;
        QVERIFY(splash.windowFlags().testFlag(Qt::SplashScreen));
        QVERIFY(splash.windowFlags().testFlag(Qt::FramelessWindowHint));
        splash.show();
        QVERIFY(QTest::qWaitForWindowExposed(&splash));
        // Before any status word is set, the splash uses its default word in the same "Loading
        // <word>. . ." pattern that setStatusWord fills in below.
        QCOMPARE(splash.statusText(), QStringLiteral("Loading Vantrule. . ."));

        splash.setStatusWord(QStringLiteral("Preferences"));
        QCOMPARE(splash.statusText(), QStringLiteral("Loading Preferences. . ."));
        // The label on screen must show the same text that statusText reports, not only the stored
        // value.
        QVERIFY(labelTexts(splash).contains(QStringLiteral("Loading Preferences. . .")));

        const QStringList texts = labelTexts(splash);
        QVERIFY(texts.contains(QStringLiteral("See 'About' box for more information.")));
        QVERIFY(texts.contains(VersionLine()));
        verifyFitsSmallScreen(splash);
    }

    void versionLineCarriesTheVersion()
    {
        // The expected version is built from the two build macros. For example, a major of 3 and a
        // minor of 1 give "3.1".
        const QString version = QStringLiteral("%1.%2").arg(OSTRIVANE_VERSION_MAJOR).arg(OSTRIVANE_VERSION_MINOR);
        QCOMPARE(VersionText(), version);
        // Only the leading space and the "bit Version <version>" ending are checked; whatever
        // comes between them is left open.
        QVERIFY(VersionLine().startsWith(QLatin1Char(' ')));
        QVERIFY(VersionLine().endsWith(QStringLiteral("bit Version ") + version));
    }

    void welcomeButtonsGiveTheirChoice_data()
    {
        QTest::addColumn<Choice>("choice");
        QTest::addColumn<QString>("caption");
        QTest::newRow("run") << Choice::RunOstrivane << QStringLiteral("Run Ostrivane");
        QTest::newRow("message") << Choice::CreateMessage << QStringLiteral("Create a Message");
        QTest::newRow("database") << Choice::CreateDatabase << QStringLiteral("Create a Database");
        QTest::newRow("maintain") << Choice::MaintainDatabase << QStringLiteral("Maintain a Database");
        QTest::newRow("import") << Choice::ImportMailbox << QStringLiteral("Import a Mailbox");
        QTest::newRow("help") << Choice::Help << QStringLiteral("Help");
    }

    void welcomeButtonsGiveTheirChoice()
    {
        QFETCH(Choice, choice);
        QFETCH(QString, caption);
        // Removes any help window left over from an earlier row, so the check below sees only a
        // window opened by this click. Deleting a null pointer does nothing.
        delete CurrentHelpWindow();

        WelcomeDialog dialog(true);
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QToolButton *button = dialog.button(choice);
        QVERIFY(button);
        // Removing '&' strips the mnemonic marker, so "&Help" compares equal to the plain caption
        // "Help".
        QCOMPARE(button->text().remove(QLatin1Char('&')), caption);

        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.choice(), choice);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // Only Help opens a window of its own: the book at its contents.
        HelpWindow *help = CurrentHelpWindow();
        QCOMPARE(help != nullptr, choice == Choice::Help);
        if (help) {
            QCOMPARE(help->currentPage(), QUrl(QStringLiteral("qrc:/help/index.html")));
            delete help;
        }
    }

    void welcomeCloseAndEscapeChooseNothing()
    {
        WelcomeDialog closed(true);
        closed.open();
        QVERIFY(QTest::qWaitForWindowExposed(&closed));
        // The Close button is found by its text with the mnemonic marker included. If several
        // buttons matched, the last one found would win.
        QPushButton *close = nullptr;
        for (QPushButton *button : closed.findChildren<QPushButton *>())
            if (button->text() == QLatin1String("C&lose"))
                close = button;
        QVERIFY(close);
        QTest::mouseClick(close, Qt::LeftButton);
        QVERIFY(!closed.isVisible());
        QCOMPARE(closed.choice(), Choice::None);

        WelcomeDialog escaped(true);
        escaped.open();
        QVERIFY(QTest::qWaitForWindowExposed(&escaped));
        QTest::keyClick(&escaped, Qt::Key_Escape);
        QVERIFY(!escaped.isVisible());
        QCOMPARE(escaped.choice(), Choice::None);
    }

    void welcomeReadsBackAlwaysShow()
    {
        WelcomeDialog marked(true);
        auto *box = marked.findChild<QCheckBox *>();
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Always &Show Welcome"));
        QVERIFY(marked.alwaysShowWelcome());
        marked.open();
        QVERIFY(QTest::qWaitForWindowExposed(&marked));
        // The click unticks the box, and Escape then closes the dialog. The value read afterwards
        // shows that the box's state can still be read after a rejected dialog.
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::keyClick(&marked, Qt::Key_Escape);
        QVERIFY(!marked.alwaysShowWelcome());

        WelcomeDialog unmarked(false);
        QVERIFY(!unmarked.alwaysShowWelcome());
    }

    void welcomeLooksAsDesigned()
    {
        WelcomeDialog dialog(true);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Welcome!"));
        // There is no close button in the title bar. Leaving without a choice goes through Close
        // or Escape, as welcomeCloseAndEscapeChooseNothing shows.
        QVERIFY(!dialog.windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(dialog.isModal());
        QVERIFY(labelTexts(dialog).contains(QStringLiteral("S e l e c t   a n   O p t i o n")));
        QVERIFY(labelTexts(dialog).contains(QStringLiteral(
            "Your Inbox full of forms? Ostrivane will import from your email client's mailbox instantly!")));

        // Every Alt+letter reaches exactly one control.
        QSet<QChar> letters;
        int controls = 0;
        // Covers every button kind under the dialog, including tool buttons, push buttons and the
        // check box. If two of them shared a letter, say both used S, the set would hold 7 letters
        // against 8 controls and the last comparison would fail.
        for (const QAbstractButton *button : dialog.findChildren<QAbstractButton *>()) {
            const QChar letter = mnemonicOf(button->text());
            // A button without a mnemonic fails here, and the message gives its text.
            QVERIFY2(!letter.isNull(), qPrintable(button->text()));
            letters.insert(letter);
            ++controls;
        }
        QCOMPARE(controls, 8);
        QCOMPARE(letters.size(), controls);

        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        verifyFitsSmallScreen(dialog);
    }

    void aboutLinksCallTheOpener_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QUrl>("expected");
        // Each row pairs a label's object name with the URL that clicking it must hand to the
        // opener.
        QTest::newRow("web") << QStringLiteral("webLink") << QUrl(QStringLiteral("https://ostrivane.org"));
        QTest::newRow("mail") << QStringLiteral("mailLink") << QUrl(QStringLiteral("mailto:support@ostrivane.org"));
    }

    void aboutLinksCallTheOpener()
    {
        QFETCH(QString, link);
        QFETCH(QUrl, expected);
        AboutDialog dialog;
        QList<QUrl> opened;
        // The injected opener only records each URL it is given, so the test can compare what each
        // click produced.
        dialog.setLinkOpener([&opened](const QUrl &url) { opened.append(url); });
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        auto *label = dialog.findChild<QLabel *>(link);
        QVERIFY(label);
        // The pointing-hand cursor is what marks the label as clickable to the user.
        QCOMPARE(label->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(label, Qt::LeftButton);
        QCOMPARE(opened, QList<QUrl>{expected});

        // The keyboard reaches the link too.
        label->setFocus();
        // Space on the focused label opens the same link a second time, so the list grows to two
        // entries that are both the expected URL.
        QTest::keyClick(label, Qt::Key_Space);
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened.last(), expected);
    }

    void aboutShowsProductAndClosesWithOkOrEscape()
    {
        AboutDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("About Brumel Ostrivane"));
        // A do-nothing opener, so a stray click on a link in this test goes nowhere.
        dialog.setLinkOpener([](const QUrl &) {});
        const QStringList texts = labelTexts(dialog);
        for (const char *text : {"Brumel Ostrivane", "Powered by:", "Suggestions? Comments?"})
            QVERIFY2(texts.contains(QLatin1String(text)), text);
        QVERIFY(texts.contains(VersionLine()));
        QVERIFY(texts.contains(MakerWebAddress));
        QVERIFY(texts.contains(MakerMailAddress));

        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        verifyFitsSmallScreen(dialog);
        // findChild returns the first push button found. The text check on the next line confirms
        // that it is OK.
        QPushButton *ok = dialog.findChild<QPushButton *>();
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        QTest::mouseClick(ok, Qt::LeftButton);
        QVERIFY(!dialog.isVisible());

        // The same dialog is shown again after OK, so Escape is tested on a dialog that has
        // already been closed once.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
    }
};

// QTEST_MAIN creates the application object and runs each private slot in turn. The moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(SmallWindowsTest)
#include "small_windows_test.moc"
