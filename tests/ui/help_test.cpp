// The help book as a user meets it: every topic a window asks for leads to a page and section
// that exist, every link leads somewhere, and the help window navigates and finds.

#include "ui/shell/desktop_shell.h"
#include "ui/shell/help_topics.h"
#include "ui/shell/help_window.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QStatusBar>
#include <QTest>
#include <QTextBrowser>

using namespace ostrivane::ui;

namespace {

// An unreadable resource yields an empty string, and callers treat empty text as a missing page.
// An empty file would therefore count as missing too.
QString pageText(const QString &resourcePath)
{
    QFile file(resourcePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The query and fragment are dropped. For example, qrc:/help/wizard.html#x has the path
// /help/wizard.html, which becomes the resource path :/help/wizard.html.
QString resourcePath(const QUrl &url)
{
    return QLatin1Char(':') + url.path();
}

// An anchor counts if it is either an a tag whose first attribute is name, or any id attribute
// preceded by whitespace. The anchor text is escaped, so characters such as '.' match only
// themselves.
bool hasAnchor(const QString &html, const QString &anchor)
{
    const QRegularExpression pattern(QStringLiteral("<a\\s+name=\"%1\"|\\sid=\"%1\"")
                                         .arg(QRegularExpression::escape(anchor)));
    return html.contains(pattern);
}

// This is a plain text search with no escaping, so it can also match a name attribute on any tag.
// It returns -1 when the anchor is absent.
qsizetype anchorPosition(const QString &html, const QString &anchor)
{
    return html.indexOf(QStringLiteral("name=\"%1\"").arg(anchor));
}

// Only files directly inside :/help that end in .html are listed, sorted by name.
QStringList bookFiles()
{
    return QDir(QStringLiteral(":/help")).entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
}

// Only double-quoted href values inside a tags are captured. The pattern is static, so it is
// compiled once and reused on every call.
QStringList links(const QString &html)
{
    static const QRegularExpression href(QStringLiteral("<a\\s[^>]*href=\"([^\"]*)\""));
    QStringList found;
    for (auto it = href.globalMatch(html); it.hasNext();)
        found.append(it.next().captured(1));
    return found;
}

} // namespace

// The slots share the one help window that CurrentHelpWindow returns, so later slots find it
// already open. cleanupTestCase deletes it.
class HelpTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs initTestCase before every other slot, so the book is loaded before any topic
    // lookup.
    void initTestCase() { LoadHelpBook(); }

    void everyTopicLeadsToAnExistingSection()
    {
        // The known topic list must include the contents topic 0, the composer, the importer and
        // one number for every wizard page.
        const QList<int> numbers = HelpTopicNumbers();
        QVERIFY(numbers.contains(0));
        QVERIFY(numbers.contains(HelpTopicComposer));
        QVERIFY(numbers.contains(HelpTopicImporter));
        for (int k = 0; k < HelpTopicWizardPageCount; ++k)
            QVERIFY(numbers.contains(HelpTopicWizardFirstPage + k));

        // Every topic has to resolve to a qrc URL whose page reads as non-empty text. If the URL
        // has a fragment, that anchor must exist on the page.
        for (int number : numbers) {
            const QUrl url(HelpPageForTopic(number));
            QVERIFY2(url.scheme() == QLatin1String("qrc"), qPrintable(url.toString()));
            const QString html = pageText(resourcePath(url));
            QVERIFY2(!html.isEmpty(), qPrintable(QStringLiteral("topic %1: no page %2").arg(number).arg(url.toString())));
            if (url.hasFragment())
                QVERIFY2(hasAnchor(html, url.fragment()),
                         qPrintable(QStringLiteral("topic %1: no anchor in %2").arg(number).arg(url.toString())));
        }
        QCOMPARE(HelpPageForTopic(0), QStringLiteral("qrc:/help/index.html"));
        QCOMPARE(HelpPageForTopic(HelpTopicComposer), QStringLiteral("qrc:/help/composer.html"));
        QVERIFY(HelpPageForTopic(HelpTopicImporter).startsWith(QLatin1String("qrc:/help/importing.html#")));
    }

    // previous starts at -1, so a missing anchor, which also gives -1, fails on the first
    // comparison. For example, if page 2's anchor came before page 1's, its position would not
    // exceed previous. The set size check proves that no two pages share an anchor.
    void wizardPagesHaveTheirOwnSectionsInPageOrder()
    {
        const QString html = pageText(QStringLiteral(":/help/wizard.html"));
        qsizetype previous = -1;
        QSet<QString> anchors;
        for (int k = 0; k < HelpTopicWizardPageCount; ++k) {
            const QUrl url(HelpPageForTopic(HelpTopicWizardFirstPage + k));
            QCOMPARE(url.path(), QStringLiteral("/help/wizard.html"));
            anchors.insert(url.fragment());
            const qsizetype position = anchorPosition(html, url.fragment());
            QVERIFY2(position > previous, qPrintable(url.fragment()));
            previous = position;
        }
        QCOMPARE(anchors.size(), HelpTopicWizardPageCount);
    }

    void unknownNumbersHaveNoPage()
    {
        // These include -1, the first number past the last wizard page, and 1000. Each must map to
        // an empty string.
        for (int number : {-1, 1, 11, 13, 29, 31, 69, HelpTopicWizardFirstPage + HelpTopicWizardPageCount, 1000})
            QVERIFY2(HelpPageForTopic(number).isEmpty(), qPrintable(QString::number(number)));
    }

    // Each link is resolved against its own page's URL. For example, "sending.html#x" in
    // index.html becomes qrc:/help/sending.html#x. https and mailto links are skipped; everything
    // else must be a qrc page that exists and has its anchor.
    void everyLinkLeadsToAnExistingPageAndAnchor()
    {
        const QStringList files = bookFiles();
        // At least 13 pages are expected, so an empty or half-loaded resource folder fails here
        // instead of passing the loops vacuously.
        QVERIFY(files.size() >= 13);
        for (const QString &file : files) {
            const QString html = pageText(QStringLiteral(":/help/") + file);
            QVERIFY2(!html.contains(QLatin1String("<script"), Qt::CaseInsensitive), qPrintable(file));
            QVERIFY2(!html.contains(QLatin1String("<img"), Qt::CaseInsensitive), qPrintable(file));
            const QUrl base(QStringLiteral("qrc:/help/") + file);
            for (const QString &link : links(html)) {
                const QUrl target = base.resolved(QUrl(link));
                if (target.scheme() == QLatin1String("https") || target.scheme() == QLatin1String("mailto"))
                    continue;
                const QString where = file + QStringLiteral(" -> ") + link;
                QVERIFY2(target.scheme() == QLatin1String("qrc"), qPrintable(where));
                const QString targetHtml = pageText(resourcePath(target));
                QVERIFY2(!targetHtml.isEmpty(), qPrintable(where));
                if (target.hasFragment())
                    QVERIFY2(hasAnchor(targetHtml, target.fragment()), qPrintable(where));
            }
        }
    }

    // Every book file must appear in HelpBookPages, and every file except index.html must be
    // linked from the index. Because each file is in the set, equal sizes mean the contents list
    // names no extra file.
    void contentsListAndIndexCoverEveryPage()
    {
        QSet<QString> listed;
        for (const HelpBookPage &page : HelpBookPages())
            listed.insert(QUrl(page.url).fileName());
        const QStringList indexLinks = links(pageText(QStringLiteral(":/help/index.html")));
        for (const QString &file : bookFiles()) {
            QVERIFY2(listed.contains(file), qPrintable(file));
            if (file != QLatin1String("index.html"))
                QVERIFY2(indexLinks.contains(file), qPrintable(file));
        }
        QCOMPARE(listed.size(), bookFiles().size());
    }

    void topicTwelveShowsTheComposerPage()
    {
        // A null parent is accepted. The window's contents list selects the entry that matches the
        // shown page.
        ShowHelpTopic(nullptr, HelpTopicComposer);
        HelpWindow *window = CurrentHelpWindow();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("Ostrivane Help"));
        QCOMPARE(window->currentPage(), QUrl(QStringLiteral("qrc:/help/composer.html")));
        QVERIFY(window->browser()->toPlainText().contains(QLatin1String("Writing a message")));
        QCOMPARE(window->contentsList()->currentItem()->text(), QStringLiteral("Writing a message"));

        // A second request reuses the one window.
        ShowHelpTopic(nullptr, HelpTopicWizardFirstPage + 3);
        QCOMPARE(CurrentHelpWindow(), window);
        QCOMPARE(window->currentPage(), QUrl(QStringLiteral("qrc:/help/wizard.html#email-field")));
    }

    void unknownTopicShowsContentsAndSaysSo()
    {
        ShowHelpTopic(nullptr, HelpTopicComposer);
        // An unknown number falls back to the index page, and the status bar names the number so
        // the user learns the topic was missing.
        ShowHelpTopic(nullptr, 4711);
        HelpWindow *window = CurrentHelpWindow();
        QCOMPARE(window->currentPage(), QUrl(QStringLiteral("qrc:/help/index.html")));
        QVERIFY(window->statusBar()->currentMessage().contains(QLatin1String("4711")));

        ShowHelpContents(nullptr);
        QCOMPARE(window->currentPage(), QUrl(QStringLiteral("qrc:/help/index.html")));
    }

    void contentsListBackAndForwardNavigate()
    {
        ShowHelpContents(nullptr);
        HelpWindow *window = CurrentHelpWindow();
        // The window must be exposed and active before the simulated click and keys, or the input
        // may not reach it.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));

        QListWidget *list = window->contentsList();
        const QList<QListWidgetItem *> items = list->findItems(QStringLiteral("Sending"), Qt::MatchExactly);
        QCOMPARE(items.size(), 1);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items.first()).center());
        QCOMPARE(window->currentPage(), QUrl(QStringLiteral("qrc:/help/sending.html")));
        QVERIFY(window->backAction()->isEnabled());

        // Alt+Left goes back and Alt+Right goes forward. Forward is disabled again once the newest
        // page is reached.
        QTest::keyClick(window, Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(window->currentPage(), QUrl(QStringLiteral("qrc:/help/index.html")));
        QVERIFY(window->forwardAction()->isEnabled());

        QTest::keyClick(window, Qt::Key_Right, Qt::AltModifier);
        QCOMPARE(window->currentPage(), QUrl(QStringLiteral("qrc:/help/sending.html")));
        QVERIFY(!window->forwardAction()->isEnabled());

        // The contents action returns to the index and moves the list selection to "Contents".
        window->contentsAction()->trigger();
        QCOMPARE(window->currentPage(), QUrl(QStringLiteral("qrc:/help/index.html")));
        QCOMPARE(list->currentItem()->text(), QStringLiteral("Contents"));
    }

    void findBarFindsAndSaysWhenNot()
    {
        ShowHelpTopic(nullptr, HelpTopicComposer);
        HelpWindow *window = CurrentHelpWindow();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));

        // Ctrl+F shows the find field and gives it focus, so the typed text that follows goes into
        // the field.
        QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
        QLineEdit *edit = window->findEdit();
        QVERIFY(edit->isVisible());
        QVERIFY(edit->hasFocus());

        QTest::keyClicks(edit, QStringLiteral("blind carbon"));
        QTest::keyClick(edit, Qt::Key_Return);
        // The selection is lowercased before the comparison, so the match passes whatever case the
        // page uses. An empty feedback label means the text was found.
        QCOMPARE(window->browser()->textCursor().selectedText().toLower(), QStringLiteral("blind carbon"));
        QVERIFY(window->findFeedback()->text().isEmpty());

        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("qqxyzzy"));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(window->findFeedback()->text(), QStringLiteral("Not found"));

        // Escape hides the find field again.
        QTest::keyClick(edit, Qt::Key_Escape);
        QVERIFY(!edit->isVisible());
    }

    void helpWindowFitsTheScreenAndOpensOnItsContents()
    {
        // The test screen (800x800) is narrower than the book would like.
        HelpWindow window;
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY2(area.contains(window.frameGeometry()),
                 qPrintable(QStringLiteral("%1x%2 at %3,%4").arg(window.width()).arg(window.height())
                                .arg(window.x()).arg(window.y())));
        QCOMPARE(window.focusWidget(), static_cast<QWidget *>(window.contentsList()));
    }

    void cleanupTestCase()
    {
        // Deleting a null pointer does nothing, so this is harmless if no window was ever shown.
        delete CurrentHelpWindow();
    }
};

QTEST_MAIN(HelpTest)
#include "help_test.moc"
