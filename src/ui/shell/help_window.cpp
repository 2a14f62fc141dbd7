/*
 * Shows the help book in a main window: a contents list beside a text browser, a navigation tool
 * bar, and a find bar that stays hidden until asked for. Each contents item carries its page URL
 * in Qt::UserRole, and clicking it calls showPage. Every change of the browser's source comes back
 * through selectContentsEntry to mark the matching item. Back and Forward follow the browser's
 * history signals, and findText searches the shown page, going round it once when it runs off an
 * end.
 */
#include "ui/shell/help_window.h"

#include "ui/shell/help_topics.h"
#include "ui/shell/product_icon.h"
#include "ui/shell/screen_fit.h"

#include <QAction>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QShowEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace ostrivane::ui {

namespace {

// Drops the "#anchor" part, so two sections of one page compare equal.
QUrl withoutFragment(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveFragment);
}

// Uses the desktop theme's icon by name, else the style's standard pixmap, so the tool bar still
// has icons where the theme lacks that name.
QIcon themeIcon(const char *name, QStyle::StandardPixmap fallback, const QWidget *widget)
{
    return QIcon::fromTheme(QLatin1String(name), widget->style()->standardIcon(fallback));
}

} // namespace

HelpWindow::HelpWindow(QWidget *parent) : QMainWindow(parent)
{
    // Registers the qrc resources before any page URL below is loaded.
    LoadHelpBook();
    setWindowTitle(QStringLiteral("Ostrivane Help"));
    setWindowIcon(ProductIcon());

    m_contents = new QListWidget;
    m_contents->setObjectName(QStringLiteral("helpContents"));
    for (const HelpBookPage &page : HelpBookPages()) {
        auto *item = new QListWidgetItem(page.title, m_contents);
        // The URL is stored in the item itself; the click handlers and selectContentsEntry read it
        // back from Qt::UserRole.
        item->setData(Qt::UserRole, QUrl(page.url));
    }

    m_browser = new QTextBrowser;
    m_browser->setObjectName(QStringLiteral("helpBrowser"));
    m_browser->setOpenLinks(true);
    // Web and mail links of the book go to the desktop's browser and mail program.
    m_browser->setOpenExternalLinks(true);

    auto *splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(m_contents);
    splitter->addWidget(m_browser);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setChildrenCollapsible(false);
    // Wide enough for the longest title plus 24 pixels; with stretch factor 0 the list keeps that
    // width and the browser takes any extra width when the window grows.
    m_contents->setMinimumWidth(m_contents->sizeHintForColumn(0) + 24);
    splitter->setSizes({m_contents->minimumWidth(), 560});

    buildFindBar();

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(splitter, 1);
    layout->addWidget(m_findBar);
    setCentralWidget(central);

    m_back = new QAction(themeIcon("go-previous", QStyle::SP_ArrowBack, this), QStringLiteral("&Back"), this);
    m_back->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    m_back->setEnabled(false);
    m_forward = new QAction(themeIcon("go-next", QStyle::SP_ArrowForward, this), QStringLiteral("&Forward"), this);
    m_forward->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Right));
    m_forward->setEnabled(false);
    m_home = new QAction(themeIcon("go-home", QStyle::SP_DirHomeIcon, this), QStringLiteral("&Contents"), this);
    m_home->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Home));
    m_find = new QAction(themeIcon("edit-find", QStyle::SP_FileDialogContentsView, this), QStringLiteral("&Find"), this);
    m_find->setShortcut(QKeySequence::Find);
    // Each tooltip is the action's text without its mnemonic plus its native shortcut, for example
    // "Back (Alt+Left)".
    for (QAction *action : {m_back, m_forward, m_home, m_find})
        action->setToolTip(action->text().remove(QLatin1Char('&')) + QStringLiteral(" (")
                           + action->shortcut().toString(QKeySequence::NativeText) + QLatin1Char(')'));

    QToolBar *toolBar = addToolBar(QStringLiteral("Navigation"));
    toolBar->setObjectName(QStringLiteral("helpToolBar"));
    toolBar->setMovable(false);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolBar->addAction(m_back);
    toolBar->addAction(m_forward);
    toolBar->addAction(m_home);
    toolBar->addSeparator();
    toolBar->addAction(m_find);

    connect(m_back, &QAction::triggered, m_browser, &QTextBrowser::backward);
    connect(m_forward, &QAction::triggered, m_browser, &QTextBrowser::forward);
    connect(m_home, &QAction::triggered, this, &HelpWindow::showContents);
    connect(m_find, &QAction::triggered, this, &HelpWindow::openFindBar);
    // The actions start disabled and follow the browser's report of whether its history has a step
    // back or forward.
    connect(m_browser, &QTextBrowser::backwardAvailable, m_back, &QAction::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, m_forward, &QAction::setEnabled);
    connect(m_browser, &QTextBrowser::sourceChanged, this, &HelpWindow::selectContentsEntry);
    // Hovering a link shows its URL in the status bar; leaving it sends an empty URL, which clears
    // the message.
    connect(m_browser, &QTextBrowser::highlighted, this, [this](const QUrl &link) {
        if (link.isEmpty())
            statusBar()->clearMessage();
        else
            statusBar()->showMessage(link.toString());
    });
    // Both activation and a plain click open the page. When both fire for one click, the second
    // call finds the page already shown and only scrolls back to its place.
    connect(m_contents, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        showPage(item->data(Qt::UserRole).toUrl());
    });
    connect(m_contents, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        showPage(item->data(Qt::UserRole).toUrl());
    });

    // QMainWindow creates its status bar on first request; asking for it now makes it part of the
    // window before the window is sized.
    statusBar();
    FitAndCentre(this, QSize(880, 620));
    // Loaded after every connection exists, so the first sourceChanged already marks the Contents
    // entry.
    showContents();
    m_contents->setFocus(); // the first field: the book's contents
}

void HelpWindow::showEvent(QShowEvent *event)
{
    // Spontaneous shows come from the window system, such as a restore; only a show the program
    // asks for is checked against the screen again.
    QMainWindow::showEvent(event);
    // With its frame the window may no longer fit where it was placed.
    if (!event->spontaneous())
        KeepOnScreen(this);
}

void HelpWindow::buildFindBar()
{
    m_findBar = new QWidget;
    m_findBar->setObjectName(QStringLiteral("findBar"));
    auto *layout = new QHBoxLayout(m_findBar);
    layout->setContentsMargins(6, 4, 6, 4);

    auto *label = new QLabel(QStringLiteral("Fi&nd:"));
    m_findEdit = new QLineEdit;
    m_findEdit->setObjectName(QStringLiteral("findEdit"));
    m_findEdit->setClearButtonEnabled(true);
    label->setBuddy(m_findEdit);

    m_findNext = new QToolButton;
    m_findNext->setText(QStringLiteral("Find &Next"));
    m_findNext->setToolTip(QStringLiteral("Find the next match (Enter)"));
    m_findPrevious = new QToolButton;
    m_findPrevious->setText(QStringLiteral("Find &Previous"));
    m_findPrevious->setToolTip(QStringLiteral("Find the previous match (Shift+Enter)"));
    m_findFeedback = new QLabel;
    m_findFeedback->setObjectName(QStringLiteral("findFeedback"));
    m_findFeedback->setTextFormat(Qt::PlainText);
    auto *close = new QToolButton;
    close->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    close->setAutoRaise(true);
    close->setToolTip(QStringLiteral("Close the find bar (Esc)"));

    layout->addWidget(label);
    layout->addWidget(m_findEdit, 1);
    layout->addWidget(m_findNext);
    layout->addWidget(m_findPrevious);
    layout->addWidget(m_findFeedback);
    layout->addStretch(0);
    layout->addWidget(close);
    m_findBar->hide();

    connect(m_findNext, &QToolButton::clicked, this,
            [this] { findText(m_findEdit->text(), FindDirection::Forward); });
    connect(m_findPrevious, &QToolButton::clicked, this,
            [this] { findText(m_findEdit->text(), FindDirection::Backward); });
    connect(m_findEdit, &QLineEdit::returnPressed, this, [this] {
        // Shift held while Enter is pressed searches backwards, matching the Find Previous
        // tooltip.
        const bool backward = QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
        findText(m_findEdit->text(), backward ? FindDirection::Backward : FindDirection::Forward);
    });
    // Typing clears an old "Not found", so the label never speaks of a different text.
    connect(m_findEdit, &QLineEdit::textEdited, m_findFeedback, &QLabel::clear);
    connect(close, &QToolButton::clicked, this, &HelpWindow::closeFindBar);

    auto *escape = new QAction(m_findBar);
    escape->setShortcut(QKeySequence(Qt::Key_Escape));
    // Esc closes the bar only while focus is inside it, so the key is not taken from the rest of
    // the window.
    escape->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_findBar->addAction(escape);
    connect(escape, &QAction::triggered, this, &HelpWindow::closeFindBar);
}

void HelpWindow::showPage(const QUrl &url)
{
    // The comparison includes the fragment: another section of the page already shown is not equal
    // and goes through setSource.
    if (url == m_browser->source()) {
        // Already there (a second click, the same topic again): only go back to its place.
        if (url.hasFragment())
            m_browser->scrollToAnchor(url.fragment());
        else
            m_browser->moveCursor(QTextCursor::Start);
        return;
    }
    m_browser->setSource(url);
}

void HelpWindow::showContents()
{
    showPage(QUrl(HelpPageForTopic(HelpTopicContents)));
}

QUrl HelpWindow::currentPage() const
{
    return m_browser->source();
}

void HelpWindow::showStatusMessage(const QString &text)
{
    statusBar()->showMessage(text);
}

void HelpWindow::openFindBar()
{
    m_findBar->show();
    m_findEdit->setFocus(Qt::ShortcutFocusReason);
    // Selecting the old search lets typing replace it, while Enter still repeats it.
    m_findEdit->selectAll();
}

void HelpWindow::closeFindBar()
{
    m_findFeedback->clear();
    m_findBar->hide();
    m_browser->setFocus();
}

bool HelpWindow::findText(const QString &text, FindDirection direction)
{
    m_findFeedback->clear();
    if (text.isEmpty())
        return false;
    const QTextDocument::FindFlags flags =
        direction == FindDirection::Backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    if (m_browser->find(text, flags))
        return true;

    // Once past the end (or the start), go round the page once more.
    QTextCursor cursor = m_browser->textCursor();
    // The second try starts from the opposite end: a forward search from the top, a backward one
    // from the end.
    cursor.movePosition(direction == FindDirection::Backward ? QTextCursor::End : QTextCursor::Start);
    m_browser->setTextCursor(cursor);
    if (m_browser->find(text, flags)) {
        // The message disappears after 4000 ms; the feedback label stays empty because the text
        // was found.
        statusBar()->showMessage(direction == FindDirection::Backward
                                     ? QStringLiteral("Search went on from the end of the page")
                                     : QStringLiteral("Search went on from the top of the page"),
                                 4000);
        return true;
    }
    // Only a miss after the wrap reaches here, so "Not found" means nowhere on the page.
    m_findFeedback->setText(QStringLiteral("Not found"));
    return false;
}

void HelpWindow::selectContentsEntry(const QUrl &url)
{
    // Entries are whole pages, so "qrc:/help/wizard.html#fields" is cut to wizard.html and selects
    // New Database Wizard.
    const QUrl page = withoutFragment(url);
    for (int row = 0; row < m_contents->count(); ++row) {
        QListWidgetItem *item = m_contents->item(row);
        if (withoutFragment(item->data(Qt::UserRole).toUrl()) == page) {
            // Blocks the list's signals while the selection moves, so marking the entry emits
            // nothing from the list.
            const QSignalBlocker blocker(m_contents);
            m_contents->setCurrentItem(item);
            return;
        }
    }
    // A page the contents list does not hold leaves no entry marked.
    m_contents->clearSelection();
}

} // namespace ostrivane::ui
