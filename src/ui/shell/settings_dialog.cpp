/*
 * Builds a modal, fixed-size settings dialog whose seven scrolling tab pages edit the workspace's
 * Settings record and its ConnectionSettings. Each editable control is registered under its member
 * name in m_controls. Text, number and check boxes are also kept in typed lists: settingsToDialog
 * fills the controls from those lists, and applyChanges reads them back, keeping the original
 * bytes of any text left untouched. Edits made after the dialog shows enable Apply, and OK closes
 * the dialog only when the workspace accepts the values. Each of the two server tests runs through
 * its own AccountProbe and shows its answer beside its button, and every prompt goes through
 * replaceable callbacks.
 */
#include "ui/shell/settings_dialog.h"

#include "events/merge.h"
#include "foundation/connection_settings.h"
#include "foundation/settings_help.h"
#include "foundation/text_codec.h"
#include "transport/account_probe.h"
#include "transport/receive_session.h"
#include "transport/send_run.h"
#include "workspace/workspace.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace ostrivane::ui {

using namespace foundation;
using namespace workspace;

namespace {

using Security = ConnectionSettings::Security;

// The title of every error box that refuse() shows.
const QString kProgramTitle = QStringLiteral("Brumel Ostrivane");

// The words of the command line's settings list, as a tip.
QString helpFor(const char *member)
{
    // A member with no help entry gets an empty tip.
    const SettingHelp *help = FindSettingHelp(QLatin1String(member));
    if (!help)
        return {};
    QString text = QString::fromUtf8(help->meaning);
    // Only the first character is raised, so a meaning that starts "seconds" becomes "Seconds"; an
    // empty meaning stays empty.
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    return text;
}

QLabel *buddyLabel(const QString &text, QWidget *buddy)
{
    auto *label = new QLabel(text);
    // The buddy lets the label's mnemonic move the focus to the control.
    label->setBuddy(buddy);
    return label;
}

QLabel *noteLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    // Plain text, so the note's characters are never read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A page that scrolls when the screen is smaller than the page, and otherwise asks for all of it
// (QScrollArea's own size hint stops at a few dozen lines of text).
class PageScrollArea : public QScrollArea
{
public:
    QSize sizeHint() const override
    {
        // Takes the larger of the page's minimum and its hint and adds the frame on both sides, so
        // the page needs no scroll bar when there is room. Without a page, the scroll area's own
        // hint is used.
        const QSize frame(2 * frameWidth(), 2 * frameWidth());
        return widget() ? widget()->minimumSize().expandedTo(widget()->sizeHint()) + frame : QScrollArea::sizeHint();
    }
};

// Stored texts separate lines by CR LF; the text box by LF alone.
QString shownMultiline(const QByteArray &stored)
{
    // Decodes first, then turns each CR LF pair into LF; storedText turns LF back into CR LF for
    // the signature.
    QString text = decodeStoredText(stored);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

} // namespace

SettingsDialogPrompts SettingsDialogPrompts::standard()
{
    SettingsDialogPrompts prompts;
    // Gives nullopt on Cancel and the accepted text otherwise, which may be empty.
    prompts.askText = [](QWidget *parent, const QString &title, const QString &label) -> std::optional<QString> {
        QInputDialog dialog(parent);
        dialog.setWindowTitle(title);
        dialog.setLabelText(label);
        // The label may quote a header name the user typed: plain text, never markup.
        for (QLabel *shown : dialog.findChildren<QLabel *>())
            shown->setTextFormat(Qt::PlainText);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.textValue();
    };
    prompts.openFile = [](QWidget *parent, const QString &title, const QString &start, const QString &filter) {
        // An empty string means the user cancelled; pickFile then leaves its box as it was.
        return QFileDialog::getOpenFileName(parent, title, start, filter);
    };
    prompts.chooseFolder = [](QWidget *parent, const QString &title, const QString &start) {
        // As with openFile, an empty result means no folder was chosen and pickFolder changes
        // nothing.
        return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
    };
    prompts.showError = [](QWidget *parent, const QString &title, const QString &text) {
        QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
        // Plain text, so the message is shown exactly as given and never read as markup.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
    return prompts;
}

SettingsDialog::SettingsDialog(Workspace &workspace, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_workspace(workspace),
      m_prompts(SettingsDialogPrompts::standard())
{
    setWindowTitle(QStringLiteral("Settings"));
    setModal(true);

    // Each build function adds one page to m_tabs and m_pages. Tab indexes are cast to and from
    // Page, so this order is the order of Page's values.
    m_tabs = new QTabWidget;
    buildMailPage();
    buildSendingPage();
    buildCheckingPage();
    buildHeaderFooterPage();
    buildFormsPage();
    buildFoldersPage();
    buildSecurityPage();

    // The role decides which signal a button emits: OK gives accepted and Cancel gives rejected,
    // while Apply is connected directly below.
    m_buttons = new QDialogButtonBox;
    QPushButton *ok = m_buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    m_buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    m_apply = m_buttons->addButton(QStringLiteral("&Apply"), QDialogButtonBox::ApplyRole);
    // Default, so Enter means OK; the test buttons turn auto-default off to keep it that way.
    ok->setDefault(true);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);
    connect(m_apply, &QPushButton::clicked, this, &SettingsDialog::applyChanges);

    // Every page as large as the largest, so the dialog keeps one size whichever tab is shown
    // (pages with wrapped notes would otherwise size the dialog by their height for its width).
    QSize largest;
    // The pages have no layout parent yet, so each hint is the page's own content size.
    for (QWidget *page : m_pages)
        largest = largest.expandedTo(page->sizeHint());
    for (QWidget *page : m_pages)
        page->setMinimumSize(largest);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(m_buttons);

    // The controls are filled before watchChanges connects any change signal, so filling never
    // reaches markChanged, and Apply starts disabled.
    settingsToDialog();
    updateDependentControls();
    watchChanges();
    // Tab 0 is made current explicitly because focusFirstField works on the current index.
    m_tabs->setCurrentIndex(0);
    m_apply->setEnabled(false);

    // A field that gets the focus (by Tab or by its mnemonic) is scrolled into sight on a small screen.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // Ignores focus that moves to a widget outside this dialog.
        if (!now || !isAncestorOf(now))
            return;
        // Walks up from the focused widget to the nearest enclosing scroll area and stops at the
        // dialog, so only that page's area scrolls.
        for (QWidget *up = now->parentWidget(); up && up != this; up = up->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(up)) {
                area->ensureWidgetVisible(now);
                return;
            }
    });
    // Sized now from the hint and a guessed frame, and again in showEvent once the real frame is
    // known.
    fitToScreen();
    // Focus goes to the first field of page 0 before the dialog is ever shown.
    focusFirstField();
}

SettingsDialog::~SettingsDialog()
{
    // A test still talking to its server ends by itself, without keeping this window waiting.
    for (transport::AccountProbe *probe : std::as_const(m_probes))
        if (probe->isRunning())
            probe->abandon();
}

void SettingsDialog::addPage(QWidget *page, const QString &title)
{
    // The page itself, not its scroll area, is kept in m_pages, so the sizing and focus code works
    // on page contents.
    auto *area = new PageScrollArea;
    area->setWidget(page);
    // Resizable, so the page fills the tab's width and scrolls only when the dialog is smaller
    // than the page's minimum.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setFocusPolicy(Qt::NoFocus); // Tab goes from the tab bar straight to the first field
    // Neither background is filled, so the tab's own background shows through.
    area->viewport()->setAutoFillBackground(false);
    page->setAutoFillBackground(false);
    m_pages.push_back(page);
    m_tabs->addTab(area, title);
}

void SettingsDialog::fitToScreen()
{
    // Sized by its pages and not resizable (a fixed border, like the form it replaces), but never
    // beyond the screen: on a small or highly scaled one the pages scroll instead.
    const QScreen *shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
    // The hint includes the common page minimum set in the constructor, plus the tab bar and the
    // buttons.
    QSize wanted = sizeHint();
    if (shownOn) {
        QSize room = shownOn->availableGeometry().size();
        // The window manager's frame and title bar are not part of the dialog's own size.
        const QRect frame = frameGeometry(), inner = geometry();
        // Before the window shows, or while frame and geometry still match, a guess is used: 8
        // pixels across, and the style's title-bar height plus 8 down.
        const QSize decoration = isVisible() && frame != inner
                                   ? frame.size() - inner.size()
                                   : QSize(8, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) + 8);
        room -= decoration;
        // Can only shrink. For example, a 900x700 hint with 1024x700 of room, less a 8x38 frame,
        // becomes 900x662.
        wanted = wanted.boundedTo(room);
    }
    // A fixed size also removes resizing. This runs again on every show that the program itself
    // starts.
    setFixedSize(wanted);
}

void SettingsDialog::focusFirstField()
{
    // The first field of the page shown, not the tab bar: the user starts typing at once.
    QWidget *page = m_pages.at(size_t(m_tabs->currentIndex()));
    // Walks the focus chain once, from the dialog back round to it, and takes the first widget on
    // this page that accepts Tab, is enabled and would be visible. If none qualifies, the focus
    // stays where it is.
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (page->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(page)) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void SettingsDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, as on restoring a window; only a show()
    // called by the program refits.
    if (!event->spontaneous())
        fitToScreen(); // now on its screen, with its frame known
}

void SettingsDialog::showPage(Page page)
{
    // Relies on the Page values matching the tab order.
    m_tabs->setCurrentIndex(static_cast<int>(page));
    focusFirstField();
}

SettingsDialog::Page SettingsDialog::currentPage() const
{
    return static_cast<Page>(m_tabs->currentIndex());
}

void SettingsDialog::setFirstRunCaption()
{
    setWindowTitle(QStringLiteral("Please enter and check these Settings"));
}

void SettingsDialog::setPrompts(SettingsDialogPrompts prompts)
{
    // Any callback left empty falls back to the standard one, so a caller may replace just one
    // prompt and every member is still set afterwards.
    const SettingsDialogPrompts standard = SettingsDialogPrompts::standard();
    m_prompts = std::move(prompts);
    if (!m_prompts.askText)
        m_prompts.askText = standard.askText;
    if (!m_prompts.openFile)
        m_prompts.openFile = standard.openFile;
    if (!m_prompts.chooseFolder)
        m_prompts.chooseFolder = standard.chooseFolder;
    if (!m_prompts.showError)
        m_prompts.showError = standard.showError;
}

QLineEdit *SettingsDialog::addNumberBox(const char *member)
{
    auto *box = new QLineEdit;
    // Digits only; the range is the workspace's to check, with the command line's words.
    box->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), box));
    // About eight digits wide.
    box->setMaximumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("00000000")));
    box->setToolTip(helpFor(member));
    // Registered by member name, so a refusal that names this member can focus the box.
    m_controls.insert(QLatin1String(member), box);
    // Number boxes keep the member's name rather than a pointer, because they are filled and read
    // through the workspace's text conversion.
    m_numberBoxes.push_back({member, box});
    return box;
}

QLineEdit *SettingsDialog::addTextBox(const char *member, QByteArray Settings::*text)
{
    auto *box = new QLineEdit;
    box->setToolTip(helpFor(member));
    m_controls.insert(QLatin1String(member), box);
    // Text boxes keep a pointer to the QByteArray member they fill and are read back into.
    m_textBoxes.push_back({text, box});
    return box;
}

QToolButton *SettingsDialog::browseButton(const QString &tooltip)
{
    auto *button = new QToolButton;
    button->setText(QStringLiteral("..."));
    button->setToolTip(tooltip);
    return button;
}

void SettingsDialog::buildMailPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);

    auto *you = new QGridLayout;
    m_senderName = addTextBox("SenderName", &Settings::SenderName);
    m_senderAddress = addTextBox("SenderAddress", &Settings::SenderAddress);
    m_replyAddress = addTextBox("ReplyAddress", &Settings::ReplyAddress);
    you->addWidget(buddyLabel(QStringLiteral("Your &Name:"), m_senderName), 0, 0);
    you->addWidget(m_senderName, 0, 1);
    you->addWidget(buddyLabel(QStringLiteral("&Email Address:"), m_senderAddress), 1, 0);
    you->addWidget(m_senderAddress, 1, 1);
    you->addWidget(buddyLabel(QStringLiteral("&Reply Address:"), m_replyAddress), 2, 0);
    you->addWidget(m_replyAddress, 2, 1);
    layout->addLayout(you);

    auto *server = new QGroupBox(QStringLiteral("Server"));
    auto *grid = new QGridLayout(server);
    m_smtpHost = addTextBox("SmtpHost", &Settings::SmtpHost);
    m_smtpPort = addNumberBox("SmtpPort");
    m_smtpTimeout = addNumberBox("SmtpTimeout");
    m_pop3Host = addTextBox("Pop3Host", &Settings::Pop3Host);
    m_pop3Port = addNumberBox("Pop3Port");
    m_pop3Timeout = addNumberBox("Pop3Timeout");
    m_pop3Account = addTextBox("Pop3Account", &Settings::Pop3Account);
    m_pop3Password = addTextBox("Pop3Password", &Settings::Pop3Password);
    m_pop3Password->setEchoMode(QLineEdit::Password);
    // About 28 characters wide; the SMTP host shares this grid column and so gets the same width.
    m_pop3Host->setMinimumWidth(m_pop3Host->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 28);

    // Each test sits under its server, its answer beside it. The two rows' Port, Timeout and the
    // POP3 server take other letters than the first row's, so every mnemonic on the page is one
    // key (and A is Apply's).
    const auto testRow = [this](const QString &text, QPushButton *&button, QLabel *&result) {
        // button and result are references to the caller's members, so the members are set here.
        button = new QPushButton(text);
        button->setAutoDefault(false); // Enter still means OK
        result = new QLabel;
        result->setWordWrap(true);
        result->setTextFormat(Qt::PlainText); // it quotes the server
        result->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Two lines tall from the start, so a two-line answer does not make the row grow.
        result->setMinimumHeight(result->fontMetrics().lineSpacing() * 2);
        result->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // Ignored horizontally, so a long reply wraps within the row instead of widening the
        // dialog.
        result->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // Wide enough for the busy text too, so the row does not jump while a test runs.
        button->setMinimumWidth(std::max(button->sizeHint().width(),
                                         button->fontMetrics().horizontalAdvance(QStringLiteral("Testing. . .")) + 24));
        // The label is kept so that showProbeResult can restore it after the busy text.
        m_buttonTexts.insert(button, text);
        auto *row = new QHBoxLayout;
        // The button stays at the top when the answer wraps to several lines.
        row->addWidget(button, 0, Qt::AlignTop);
        row->addWidget(result, 1);
        return row;
    };
    const struct
    {
        const char *label, *port, *timeout;
        QLineEdit *host, *portBox, *timeoutBox;
    } servers[] = {{"&SMTP (Outgoing):", "&Port:", "&Timeout:", m_smtpHost, m_smtpPort, m_smtpTimeout},
                   {"POP&3 (Incoming):", "P&ort:", "T&imeout:", m_pop3Host, m_pop3Port, m_pop3Timeout}};
    // Lays out one server's label, host, port and timeout over six columns; the rows beneath span
    // columns 1 to 5.
    const auto serverRow = [&grid](const auto &s, int row) {
        grid->addWidget(buddyLabel(QLatin1String(s.label), s.host), row, 0);
        grid->addWidget(s.host, row, 1);
        grid->addWidget(buddyLabel(QLatin1String(s.port), s.portBox), row, 2);
        grid->addWidget(s.portBox, row, 3);
        grid->addWidget(buddyLabel(QLatin1String(s.timeout), s.timeoutBox), row, 4);
        grid->addWidget(s.timeoutBox, row, 5);
    };
    int row = 0;
    serverRow(servers[0], row++);
    // row++ places the widget and moves on to the next grid row in one step.
    grid->addLayout(testRow(QStringLiteral("Test Sen&ding"), m_testSmtp, m_smtpResult), row++, 1, 1, 5);
    // Not a setting: watchChanges skips it and applyChanges never reads it; only testSmtp looks at
    // it.
    m_sendTestMail = new QCheckBox(QStringLiteral("Also send a test &mail to the Email Address"));
    m_sendTestMail->setToolTip(QStringLiteral("The test then sends the mail that \"ostrivane-cli send-test\" sends."));
    grid->addWidget(m_sendTestMail, row++, 1, 1, 5);
    serverRow(servers[1], row++);
    grid->addWidget(buddyLabel(QStringLiteral("A&ccount:"), m_pop3Account), row, 0);
    grid->addWidget(m_pop3Account, row++, 1);
    grid->addWidget(buddyLabel(QStringLiteral("Pass&word:"), m_pop3Password), row, 0);
    grid->addWidget(m_pop3Password, row++, 1);
    grid->addLayout(testRow(QStringLiteral("Test &Login"), m_testPop3, m_pop3Result), row++, 1, 1, 5);
    // The object names let each result label be found by name.
    m_smtpResult->setObjectName(QStringLiteral("SmtpTestResult"));
    m_pop3Result->setObjectName(QStringLiteral("Pop3TestResult"));
    connect(m_testSmtp, &QPushButton::clicked, this, &SettingsDialog::testSmtp);
    connect(m_testPop3, &QPushButton::clicked, this, &SettingsDialog::testPop3);
    layout->addWidget(server);
    layout->addStretch();
    addPage(page, QStringLiteral("Mail Settings"));
}

void SettingsDialog::buildSendingPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *grid = new QGridLayout;
    m_retries = addNumberBox("MaxConnectionRetries");
    m_bccPerSeries = addNumberBox("MaxBccPerSeries");
    grid->addWidget(buddyLabel(QStringLiteral("Max No. of Connection &Retries:"), m_retries), 0, 0);
    grid->addWidget(m_retries, 0, 1);
    grid->addWidget(buddyLabel(QStringLiteral("Max No. of &BCC Recipients Per Series:"), m_bccPerSeries), 1, 0);
    grid->addWidget(m_bccPerSeries, 1, 1);
    // An empty stretching third column keeps the number boxes at their own width beside the
    // labels.
    grid->setColumnStretch(2, 1);
    layout->addLayout(grid);

    auto *events = new QGroupBox(QStringLiteral("Message Events"));
    auto *box = new QVBoxLayout(events);
    const struct
    {
        const char *text;
        const char *member;
        bool Settings::*flag;
        QCheckBox **check;
    } flags[] = {
        {"Test Active Events on &Startup", "TestEventsOnStartup", &Settings::TestEventsOnStartup, &m_testOnStartup},
        {"&Test Active Events on 'Send'", "TestEventsOnSend", &Settings::TestEventsOnSend, &m_testOnSend},
        {"Re&fresh Events After Send", "RefreshEventsAfterSend", &Settings::RefreshEventsAfterSend, &m_refreshAfterSend},
        {"Remove &Deleted Events on Exit", "RemoveDeletedEventsOnExit", &Settings::RemoveDeletedEventsOnExit,
         &m_removeDeletedEvents},
    };
    // Each entry makes a check box and stores it through the table's pointer into the matching
    // member.
    for (const auto &f : flags) {
        *f.check = addCheckBox(QLatin1String(f.text), f.member, f.flag);
        box->addWidget(*f.check);
    }
    layout->addWidget(events);
    layout->addStretch();
    addPage(page, QStringLiteral("Sending"));
}

QCheckBox *SettingsDialog::addCheckBox(const QString &text, const char *member, bool Settings::*flag)
{
    auto *check = new QCheckBox(text);
    check->setToolTip(helpFor(member));
    // Check boxes keep a pointer to the bool member, which is read and written directly.
    m_controls.insert(QLatin1String(member), check);
    m_checkBoxes.push_back({flag, check});
    return check;
}

void SettingsDialog::buildCheckingPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);

    auto *every = new QHBoxLayout;
    m_checkPeriodically = addCheckBox(QStringLiteral("&Check for Forms/Mail Every"), "CheckPeriodically",
                                      &Settings::CheckPeriodically);
    m_checkInterval = addNumberBox("CheckIntervalMinutes");
    every->addWidget(m_checkPeriodically);
    every->addWidget(m_checkInterval);
    every->addWidget(buddyLabel(QStringLiteral("minute(s)."), m_checkInterval));
    every->addStretch();
    layout->addLayout(every);

    m_checkOnStartup = addCheckBox(QStringLiteral("Check on Program &Startup"), "CheckOnStartup", &Settings::CheckOnStartup);
    layout->addWidget(m_checkOnStartup);

    m_launchProgram = addCheckBox(QStringLiteral("&Launch Application if Messages are Found:"), "LaunchProgramOnMail",
                                  &Settings::LaunchProgramOnMail);
    layout->addWidget(m_launchProgram);
    auto *program = new QHBoxLayout;
    // Indented by the check indicator's width plus 6, so the path lines up under the check box's
    // text.
    program->addSpacing(style()->pixelMetric(QStyle::PM_IndicatorWidth) + 6);
    m_programPath = addTextBox("LaunchProgramPath", &Settings::LaunchProgramPath);
    m_programLabel = buddyLabel(QStringLiteral("&Program EXE:"), m_programPath);
    m_locateProgram = browseButton(QStringLiteral("Locate Program EXE"));
    program->addWidget(m_programLabel);
    program->addWidget(m_programPath, 1);
    program->addWidget(m_locateProgram);
    layout->addLayout(program);
    // Programs on Linux have no extension: every file is offered first, .exe files only for a
    // Windows program run through an emulator.
    connect(m_locateProgram, &QToolButton::clicked, this, [this] {
        pickFile(m_programPath, QStringLiteral("Locate Program EXE"), QStringLiteral("All Files (*);;EXE Files (*.exe)"));
    });

    m_removeDeletedForms = addCheckBox(QStringLiteral("Remove '&Deleted' Forms on Exit"), "RemoveDeletedFormsOnExit",
                                       &Settings::RemoveDeletedFormsOnExit);
    layout->addWidget(m_removeDeletedForms);
    // Kept in the connection file: the settings record has no room for it.
    m_notifications = new QCheckBox(QStringLiteral("Show a desktop &notification when form posts are filed"));
    m_notifications->setObjectName(QStringLiteral("DesktopNotifications"));
    m_notifications->setToolTip(helpFor("DesktopNotifications"));
    // Registered by hand because it belongs to ConnectionSettings and is in no typed list;
    // settingsToDialog and applyChanges handle it by name.
    m_controls.insert(QStringLiteral("DesktopNotifications"), m_notifications);
    layout->addWidget(m_notifications);

    auto *separator = new QHBoxLayout;
    m_separator = new QComboBox;
    // Editable, so any separator can be typed; the four items are only suggestions.
    m_separator->setEditable(true);
    m_separator->addItems({QStringLiteral(":"), QStringLiteral("="), QStringLiteral(")"), QStringLiteral(">")});
    m_separator->setToolTip(helpFor("ValueSeparator"));
    m_separator->setMinimumContentsLength(4);
    // Not in the text-box list; it is filled and read through storedText on its own, so an
    // untouched value keeps its bytes.
    m_controls.insert(QStringLiteral("ValueSeparator"), m_separator);
    separator->addWidget(buddyLabel(QStringLiteral("Form &Variable/Value Separater:"), m_separator));
    separator->addWidget(m_separator);
    separator->addStretch();
    layout->addLayout(separator);
    layout->addWidget(noteLabel(QStringLiteral("Tip: the separator depends on the form-to-mail script that mails "
                                               "your form posts; look at one of its mails to see which it uses.")));
    layout->addStretch();
    addPage(page, QStringLiteral("Checking"));
}

void SettingsDialog::buildHeaderFooterPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);

    auto *signature = new QGroupBox(QStringLiteral("Signature"));
    auto *grid = new QGridLayout(signature);
    // The ids 0, 1 and 2 are the SignatureMode values, and updateDependentControls and
    // applyChanges use the checked id as that value.
    m_signatureModes = new QButtonGroup(this);
    auto *none = new QRadioButton(QStringLiteral("&No Signature"));
    auto *text = new QRadioButton(QStringLiteral("&Text:"));
    auto *file = new QRadioButton(QStringLiteral("&File"));
    m_signatureModes->addButton(none, 0);
    m_signatureModes->addButton(text, 1);
    m_signatureModes->addButton(file, 2);
    for (QAbstractButton *mode : m_signatureModes->buttons())
        mode->setToolTip(helpFor("SignatureMode"));
    m_signatureText = new QPlainTextEdit;
    // Tab moves the focus on instead of typing a tab character.
    m_signatureText->setTabChangesFocus(true);
    m_signatureText->setToolTip(helpFor("SignatureText"));
    m_signatureText->setFixedHeight(m_signatureText->fontMetrics().lineSpacing() * 3 + 12);
    m_controls.insert(QStringLiteral("SignatureText"), m_signatureText);
    // The first radio button stands for the whole mode when a refusal names SignatureMode.
    m_controls.insert(QStringLiteral("SignatureMode"), none);
    m_signatureFile = addTextBox("SignatureFile", &Settings::SignatureFile);
    m_locateSignature = browseButton(QStringLiteral("Locate Signature File"));
    connect(m_locateSignature, &QToolButton::clicked, this, [this] {
        pickFile(m_signatureFile, QStringLiteral("Locate Signature File"), QStringLiteral("Text Files (*.txt);;All Files (*)"));
    });
    grid->addWidget(none, 0, 0);
    grid->addWidget(text, 1, 0, Qt::AlignTop);
    grid->addWidget(m_signatureText, 1, 1, 1, 2);
    grid->addWidget(file, 2, 0);
    grid->addWidget(m_signatureFile, 2, 1);
    grid->addWidget(m_locateSignature, 2, 2);
    layout->addWidget(signature);

    auto *headers = new QGroupBox(QStringLiteral("Additional Headers"));
    auto *row = new QHBoxLayout(headers);
    // Each item keeps its stored bytes under Qt::UserRole in both columns; a newly created row has
    // none.
    m_headers = new QTreeWidget;
    m_headers->setHeaderLabels({QStringLiteral("Header"), QStringLiteral("Value")});
    m_headers->setRootIsDecorated(false);
    // Several rows may be selected for deletion; editing and moving use only the first selected
    // row.
    m_headers->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_headers->setToolTip(helpFor("AdditionalHeaders"));
    m_headers->header()->setStretchLastSection(true);
    m_headers->setColumnWidth(0, m_headers->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 18);
    m_headers->setMinimumHeight(m_headers->fontMetrics().lineSpacing() * 8);
    m_controls.insert(QStringLiteral("AdditionalHeaders"), m_headers);
    row->addWidget(m_headers, 1);
    auto *buttons = new QVBoxLayout;
    const struct
    {
        const char *tip;
        const char *theme;
        QStyle::StandardPixmap fallback; // SP_CustomBase: a sign drawn as text
        QChar sign;
        std::function<void()> act;
    } tools[] = {
        {"Create New Header", "list-add", QStyle::SP_CustomBase, QChar(u'+'), [this] { createHeader(); }},
        {"Edit Header Value", "document-edit", QStyle::SP_CustomBase, QChar(u'\u270E'), [this] { editHeaderValue(); }},
        {"Delete Header", "list-remove", QStyle::SP_TrashIcon, QChar(), [this] { deleteHeaders(); }},
        {"Move Header Up", "go-up", QStyle::SP_ArrowUp, QChar(), [this] { moveHeader(-1); }},
        {"Move Header Down", "go-down", QStyle::SP_ArrowDown, QChar(), [this] { moveHeader(+1); }},
    };
    // Each tool button uses the same words as its tip and as its accessible name.
    for (const auto &t : tools) {
        auto *button = new QToolButton;
        button->setToolTip(QLatin1String(t.tip));
        button->setAccessibleName(QLatin1String(t.tip));
        const QString theme = QLatin1String(t.theme);
        // Theme icons where the desktop has them; the style's own or a plain sign otherwise.
        if (QIcon::hasThemeIcon(theme))
            button->setIcon(QIcon::fromTheme(theme));
        else if (t.fallback != QStyle::SP_CustomBase)
            button->setIcon(style()->standardIcon(t.fallback));
        else
            button->setText(QString(t.sign));
        button->setAutoRaise(true); // the flat toolbar look
        // Each action is a lambda on this dialog that runs on click.
        connect(button, &QToolButton::clicked, this, t.act);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    row->addLayout(buttons);
    layout->addWidget(headers, 1);
    addPage(page, QStringLiteral("Header/Footer"));
}

void SettingsDialog::buildFormsPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *method = new QGroupBox(QStringLiteral("Form Parser Method"));
    auto *box = new QVBoxLayout(method);
    box->addWidget(noteLabel(QStringLiteral("The parser method depends on the method you choose to receive the users' "
                                            "form posts.")));
    // The ids 0 to 4 follow the order of the names and are stored as ParserMethod; 0 is Auto.
    m_parserMethods = new QButtonGroup(this);
    const char *names[] = {"Auto (Recommended)", "Method 1- Mozilla \"mailto\" Form",
                           "Method 2- FormMail (or equivalent) Form", "Method 3- FormMail Variant Form",
                           "Method 4- Geocities Form"};
    int id = 0;
    for (const char *name : names) {
        auto *option = new QRadioButton(QLatin1String(name));
        option->setToolTip(helpFor("ParserMethod"));
        m_parserMethods->addButton(option, id++);
        box->addWidget(option);
    }
    // The Auto button takes the focus when a refusal names ParserMethod.
    m_controls.insert(QStringLiteral("ParserMethod"), m_parserMethods->button(0));
    box->addWidget(noteLabel(QStringLiteral("Selecting a method other than Auto will dramatically reduce processing time.")));
    layout->addWidget(method);
    layout->addStretch();
    addPage(page, QStringLiteral("Forms"));
}

void SettingsDialog::buildFoldersPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(QStringLiteral("Select the Folders where you would like to store:")));
    auto *grid = new QGridLayout;
    const struct
    {
        const char *label;
        const char *member;
        QByteArray Settings::*folder;
        QLineEdit **box;
        const char *tip;
    } folders[] = {
        {"&Databases:", "DatabasesFolder", &Settings::DatabasesFolder, &m_databasesFolder, "Browse for the Databases Folder"},
        {"&Form Posts:", "FormPostsFolder", &Settings::FormPostsFolder, &m_formPostsFolder, "Browse for the Form Posts Folder"},
        {"&Mail (Temp):", "MailTempFolder", &Settings::MailTempFolder, &m_mailTempFolder, "Browse for the Mail (Temp) Folder"},
        {"Message &Events:", "EventsFolder", &Settings::EventsFolder, &m_eventsFolder, "Browse for the Message Events Folder"},
    };
    int row = 0;
    // Each entry makes a box about 40 characters wide, a buddy label and a browse button, and
    // stores the box through the table's pointer.
    for (const auto &f : folders) {
        *f.box = addTextBox(f.member, f.folder);
        (*f.box)->setMinimumWidth((*f.box)->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 40);
        QLabel *label = buddyLabel(QLatin1String(f.label), *f.box);
        QToolButton *browse = browseButton(QLatin1String(f.tip));
        // Copied into a local so that the lambda captures the box itself, not the local table,
        // which ends with this function.
        QLineEdit *box = *f.box;
        // The label's text becomes part of the folder dialog's title.
        connect(browse, &QToolButton::clicked, this, [this, box, label] { pickFolder(box, label); });
        grid->addWidget(label, row, 0);
        grid->addWidget(box, row, 1);
        grid->addWidget(browse, row, 2);
        ++row;
    }
    layout->addLayout(grid);
    layout->addStretch();
    addPage(page, QStringLiteral("Folders"));
}

void SettingsDialog::buildSecurityPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    // The item data holds each Security value as an int, so findData and currentData convert
    // between the combo box and the enum.
    const auto securityChoice = [this](const char *key) {
        auto *choice = new QComboBox;
        choice->addItem(QStringLiteral("Automatic (plain on this computer, STARTTLS elsewhere)"), int(Security::Auto));
        choice->addItem(QStringLiteral("Plain"), int(Security::Plain));
        choice->addItem(QStringLiteral("STARTTLS"), int(Security::StartTls));
        choice->addItem(QStringLiteral("TLS"), int(Security::ImplicitTls));
        choice->setToolTip(helpFor(key));
        m_controls.insert(QLatin1String(key), choice);
        return choice;
    };

    auto *pop3 = new QGroupBox(QStringLiteral("POP3 (Incoming)"));
    auto *pop3Grid = new QGridLayout(pop3);
    m_pop3Security = securityChoice("Pop3Security");
    pop3Grid->addWidget(buddyLabel(QStringLiteral("Connection &security:"), m_pop3Security), 0, 0);
    pop3Grid->addWidget(m_pop3Security, 0, 1);
    pop3Grid->setColumnStretch(1, 1);
    layout->addWidget(pop3);

    auto *smtp = new QGroupBox(QStringLiteral("SMTP (Outgoing)"));
    auto *smtpGrid = new QGridLayout(smtp);
    m_smtpSecurity = securityChoice("SmtpSecurity");
    // The SMTP user, the SMTP password and the CA file are ConnectionSettings fields and not in
    // m_textBoxes, so settingsToDialog and applyChanges fill and read them by name.
    m_smtpUser = new QLineEdit;
    m_smtpUser->setToolTip(helpFor("SmtpUser"));
    m_controls.insert(QStringLiteral("SmtpUser"), m_smtpUser);
    m_smtpPassword = new QLineEdit;
    m_smtpPassword->setEchoMode(QLineEdit::Password);
    m_controls.insert(QStringLiteral("SmtpPassword"), m_smtpPassword);
    smtpGrid->addWidget(buddyLabel(QStringLiteral("Connection s&ecurity:"), m_smtpSecurity), 0, 0);
    smtpGrid->addWidget(m_smtpSecurity, 0, 1);
    smtpGrid->addWidget(buddyLabel(QStringLiteral("Authentication &user:"), m_smtpUser), 1, 0);
    smtpGrid->addWidget(m_smtpUser, 1, 1);
    smtpGrid->addWidget(buddyLabel(QStringLiteral("Authentication pass&word:"), m_smtpPassword), 2, 0);
    smtpGrid->addWidget(m_smtpPassword, 2, 1);
    smtpGrid->addWidget(noteLabel(QStringLiteral("Leave the user empty to send without authentication.")), 3, 1);
    smtpGrid->setColumnStretch(1, 1);
    layout->addWidget(smtp);

    auto *certificates = new QGroupBox(QStringLiteral("Certificates"));
    auto *certGrid = new QGridLayout(certificates);
    m_caFile = new QLineEdit;
    m_caFile->setToolTip(helpFor("CaFile"));
    m_controls.insert(QStringLiteral("CaFile"), m_caFile);
    auto *locateCa = browseButton(QStringLiteral("Locate CA Certificate File"));
    connect(locateCa, &QToolButton::clicked, this, [this] {
        pickFile(m_caFile, QStringLiteral("Locate CA Certificate File"),
                 QStringLiteral("Certificate Files (*.pem *.crt);;All Files (*)"));
    });
    certGrid->addWidget(buddyLabel(QStringLiteral("&CA certificate file:"), m_caFile), 0, 0);
    certGrid->addWidget(m_caFile, 0, 1);
    certGrid->addWidget(locateCa, 0, 2);
    certGrid->addWidget(noteLabel(QStringLiteral("Only for a server whose certificate no known authority signed "
                                                 "(PEM format). Leave empty otherwise.")),
                        1, 1, 1, 2);
    layout->addWidget(certificates);

    // One label column across the three frames, so their boxes line up.
    int labelWidth = 0;
    // Measures the label at row 0 of each grid, then the SMTP password label, and gives every
    // grid's first column at least the widest of these.
    for (QGridLayout *grid : {pop3Grid, smtpGrid, certGrid})
        labelWidth = std::max(labelWidth, grid->itemAtPosition(0, 0)->sizeHint().width());
    labelWidth = std::max(labelWidth, smtpGrid->itemAtPosition(2, 0)->sizeHint().width());
    for (QGridLayout *grid : {pop3Grid, smtpGrid, certGrid})
        grid->setColumnMinimumWidth(0, labelWidth);

    layout->addWidget(noteLabel(QStringLiteral("These settings are kept in %1 beside the settings file, readable by you "
                                               "alone.")
                                    .arg(QStringLiteral("Connection.conf"))));
    layout->addStretch();
    addPage(page, QStringLiteral("Security"));
}

void SettingsDialog::settingsToDialog()
{
    // The values shown are recorded in m_shown and m_shownConnection as the baseline that
    // applySettings receives.
    const Settings &settings = m_workspace.settings();
    m_shown = settings;
    m_shownConnection = m_workspace.connection();
    for (const auto &[member, box] : m_textBoxes) {
        // The stored bytes are kept for each control, so storedText can return them unchanged when
        // the shown text has not been edited.
        m_filledFrom.insert(box, settings.*member);
        box->setText(decodeStoredText(settings.*member));
    }
    for (const auto &[member, box] : m_numberBoxes) {
        // Finds the member by name among the known Settings members and shows its text form; a
        // name with no match leaves the box empty.
        for (const SettingsMember &known : SettingsMembers())
            if (qstrcmp(known.name, member) == 0)
                box->setText(QString::fromLatin1(SettingsMemberText(settings, known)));
    }
    for (const auto &[flag, check] : m_checkBoxes)
        check->setChecked(settings.*flag);
    m_separator->setEditText(decodeStoredText(settings.ValueSeparator));
    m_filledFrom.insert(m_separator, settings.ValueSeparator);
    // A stored mode with no matching button leaves all three unchecked; checkedId is then -1 and
    // applyChanges keeps the stored mode.
    if (QAbstractButton *mode = m_signatureModes->button(settings.SignatureMode))
        mode->setChecked(true);
    // Shown with LF between lines; the original bytes are kept for the comparison in storedText.
    m_signatureText->setPlainText(shownMultiline(settings.SignatureText));
    m_filledFrom.insert(m_signatureText, settings.SignatureText);
    if (QAbstractButton *method = m_parserMethods->button(settings.ParserMethod))
        method->setChecked(true);
    m_headers->clear();
    for (int i = 0; i < settings.additionalHeaderCount(); ++i) {
        const HeaderRow &row = settings.AdditionalHeaders[size_t(i)];
        auto *item = new QTreeWidgetItem({decodeStoredText(row.name), decodeStoredText(row.value)});
        // The raw bytes are kept so that an unedited header is written back byte for byte.
        item->setData(0, Qt::UserRole, row.name);
        item->setData(1, Qt::UserRole, row.value);
        m_headers->addTopLevelItem(item);
    }

    const ConnectionSettings &connection = m_workspace.connection();
    m_notifications->setChecked(connection.DesktopNotifications);
    m_pop3Security->setCurrentIndex(m_pop3Security->findData(int(connection.Pop3Security)));
    m_smtpSecurity->setCurrentIndex(m_smtpSecurity->findData(int(connection.SmtpSecurity)));
    // The three connection texts follow the same filled-from rule as the Settings text boxes.
    for (const auto &[box, stored] : {std::pair{m_caFile, connection.CaFile}, std::pair{m_smtpUser, connection.SmtpUser},
                                      std::pair{m_smtpPassword, connection.SmtpPassword}}) {
        m_filledFrom.insert(box, stored);
        box->setText(decodeStoredText(stored));
    }
}

QByteArray SettingsDialog::storedText(QWidget *control, const QString &shown) const
{
    // An untouched text keeps its bytes (a file from an older installation may hold another
    // code page); an edited one is stored as UTF-8.
    const QByteArray before = m_filledFrom.value(control);
    // The signature is compared in LF form, as it is shown, and is stored with CR LF between
    // lines, so an edited "a\nb" is stored as "a\r\nb" in UTF-8.
    if (control == m_signatureText) {
        if (shown == shownMultiline(before))
            return before;
        QString text = shown;
        return encodeStoredText(text.replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
    }
    return shown == decodeStoredText(before) ? before : encodeStoredText(shown);
}

void SettingsDialog::watchChanges()
{
    // Connected only after filling, and over every child at once. Every line edit, checkable
    // button and combo box counts as a change, including the line edit inside the editable
    // separator box.
    for (QLineEdit *box : findChildren<QLineEdit *>())
        connect(box, &QLineEdit::textChanged, this, &SettingsDialog::markChanged);
    for (QAbstractButton *button : findChildren<QAbstractButton *>())
        if (button->isCheckable() && button != m_sendTestMail) // that one chooses a test, no setting
            connect(button, &QAbstractButton::toggled, this, &SettingsDialog::markChanged);
    for (QComboBox *choice : findChildren<QComboBox *>())
        connect(choice, &QComboBox::currentTextChanged, this, &SettingsDialog::markChanged);
    connect(m_signatureText, &QPlainTextEdit::textChanged, this, &SettingsDialog::markChanged);
    // These two also switch the dependent controls on and off as the user changes them.
    connect(m_launchProgram, &QCheckBox::toggled, this, &SettingsDialog::updateDependentControls);
    connect(m_signatureModes, &QButtonGroup::idToggled, this, &SettingsDialog::updateDependentControls);
}

// The header commands also call this directly; it only enables Apply, and a successful apply
// disables it again.
void SettingsDialog::markChanged()
{
    // Filling the controls before the dialog shows is no change of the user's.
    if (isVisible())
        m_apply->setEnabled(true);
}

void SettingsDialog::updateDependentControls()
{
    const bool launch = m_launchProgram->isChecked();
    m_programLabel->setEnabled(launch);
    m_programPath->setEnabled(launch);
    m_locateProgram->setEnabled(launch);
    // -1 when no mode is checked, which disables both the text and the file field.
    const int mode = m_signatureModes->checkedId();
    m_signatureText->setEnabled(mode == 1);
    m_signatureFile->setEnabled(mode == 2);
    m_locateSignature->setEnabled(mode == 2);
}

void SettingsDialog::pickFile(QLineEdit *box, const QString &title, const QString &filter)
{
    const QString chosen = m_prompts.openFile(this, title, box->text(), filter);
    // An empty answer, as from a cancelled dialog, keeps the old text.
    if (!chosen.isEmpty())
        box->setText(chosen);
}

void SettingsDialog::pickFolder(QLineEdit *box, const QLabel *label)
{
    const QString chosen = m_prompts.chooseFolder(this, QStringLiteral("Select Folder for ") + label->text(), box->text());
    if (chosen.isEmpty())
        return;
    // Adds a trailing slash when it is missing, so /data/db becomes /data/db/.
    box->setText(chosen.endsWith(QLatin1Char('/')) ? chosen : chosen + QLatin1Char('/'));
}

namespace {

// Where one row is meant, it is the first selected row of the list.
QTreeWidgetItem *firstSelected(QTreeWidget *list)
{
    // Scans in row order, so the topmost selected row wins whatever order the rows were selected
    // in.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->isSelected())
            return list->topLevelItem(i);
    return nullptr;
}

void selectOnly(QTreeWidget *list, QTreeWidgetItem *item)
{
    // Clears any other selected rows, so a later firstSelected finds this item.
    list->clearSelection();
    list->setCurrentItem(item);
    item->setSelected(true);
}

} // namespace

void SettingsDialog::createHeader()
{
    // Neither a cancel (nullopt) nor an empty name adds a row.
    const std::optional<QString> name =
        m_prompts.askText(this, QStringLiteral("New Header"), QStringLiteral("Please Enter the Name of the New Header:"));
    if (name && !name->isEmpty()) {
        // A new row has no stored bytes, so applyChanges encodes both of its texts.
        auto *item = new QTreeWidgetItem({*name, QString()});
        m_headers->addTopLevelItem(item);
        selectOnly(m_headers, item);
        markChanged();
    }
    // Asked even when no row was added: the selected row's value.
    editHeaderValue();
}

void SettingsDialog::editHeaderValue()
{
    // With nothing selected, no prompt appears.
    QTreeWidgetItem *item = firstSelected(m_headers);
    if (!item)
        return;
    const std::optional<QString> value = m_prompts.askText(
        this, QStringLiteral("Header Value"), QStringLiteral("Please Enter the New Value of '") + item->text(0) + QStringLiteral("':"));
    // An empty answer counts as no answer, so this command can change a value but never clear it.
    if (value && !value->isEmpty()) {
        item->setText(1, *value);
        markChanged();
    }
}

void SettingsDialog::deleteHeaders()
{
    // Deleting the items removes them from the tree; Apply is enabled even when nothing was
    // selected.
    qDeleteAll(m_headers->selectedItems());
    markChanged();
}

void SettingsDialog::moveHeader(int step)
{
    QTreeWidgetItem *item = firstSelected(m_headers);
    if (!item)
        return;
    const int row = m_headers->indexOfTopLevelItem(item);
    // topLevelItem gives null past either end, so the first row cannot move up and the last cannot
    // move down.
    QTreeWidgetItem *other = m_headers->topLevelItem(row + step);
    if (!other)
        return;
    // Swaps the texts and stored bytes of both columns, so the row's contents move while the items
    // stay in place; the selection then moves to the other item.
    for (int column = 0; column < 2; ++column) {
        const QString text = item->text(column);
        const QVariant stored = item->data(column, Qt::UserRole);
        item->setText(column, other->text(column));
        item->setData(column, Qt::UserRole, other->data(column, Qt::UserRole));
        other->setText(column, text);
        other->setData(column, Qt::UserRole, stored);
    }
    selectOnly(m_headers, other);
    markChanged();
}

void SettingsDialog::refuse(const QString &message, QWidget *control)
{
    // The message is shown first; then the page holding the control is brought forward and the
    // control is focused.
    m_prompts.showError(this, kProgramTitle, message);
    if (!control)
        return;
    // Every tab is checked, and the one whose page contains the control becomes current.
    for (int i = 0; i < m_tabs->count(); ++i)
        if (m_tabs->widget(i)->isAncestorOf(control))
            m_tabs->setCurrentIndex(i);
    control->setFocus(Qt::OtherFocusReason);
    // A line edit's text is selected, so typing replaces the refused value.
    if (auto *box = qobject_cast<QLineEdit *>(control))
        box->selectAll();
}

bool SettingsDialog::applyChanges()
{
    // Starts from the workspace's current settings, so members without a control keep their
    // values.
    Settings edited = m_workspace.settings();
    for (const auto &[member, box] : m_textBoxes)
        edited.*member = storedText(box, box->text());
    for (const auto &[member, box] : m_numberBoxes) {
        // Each number goes through the workspace's text parser. The first one refused stops the
        // apply before anything is stored, and its box is focused.
        if (Status set = Workspace::setNumberFromText(edited, QLatin1String(member), box->text()); !set) {
            refuse(set.message(), box);
            return false;
        }
    }
    for (const auto &[flag, check] : m_checkBoxes)
        edited.*flag = check->isChecked();
    edited.ValueSeparator = storedText(m_separator, m_separator->currentText());
    // -1 means no button is checked, and the stored value stays.
    if (m_signatureModes->checkedId() >= 0)
        edited.SignatureMode = qint16(m_signatureModes->checkedId());
    edited.SignatureText = storedText(m_signatureText, m_signatureText->toPlainText());
    if (m_parserMethods->checkedId() >= 0)
        edited.ParserMethod = qint16(m_parserMethods->checkedId());

    QList<HeaderRow> rows;
    for (int i = 0; i < m_headers->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = m_headers->topLevelItem(i);
        HeaderRow row;
        for (int column = 0; column < 2; ++column) {
            // A cell keeps its stored bytes only when the row had bytes and its shown text decodes
            // from them; new or edited cells are encoded afresh.
            const QByteArray before = item->data(column, Qt::UserRole).toByteArray();
            const QString shown = item->text(column);
            (column == 0 ? row.name : row.value) = shown == decodeStoredText(before) && !before.isNull()
                ? before
                : encodeStoredText(shown);
        }
        rows.append(row);
    }
    // The workspace checks the rows as a whole, and a refusal focuses the header list.
    if (Status set = Workspace::setHeaderRows(edited, rows); !set) {
        refuse(set.message(), m_headers);
        return false;
    }

    // Also starts from the current values, so fields without a control are kept.
    ConnectionSettings connection = m_workspace.connection();
    connection.DesktopNotifications = m_notifications->isChecked();
    connection.Pop3Security = Security(m_pop3Security->currentData().toInt());
    connection.SmtpSecurity = Security(m_smtpSecurity->currentData().toInt());
    connection.CaFile = storedText(m_caFile, m_caFile->text());
    connection.SmtpUser = storedText(m_smtpUser, m_smtpUser->text());
    connection.SmtpPassword = storedText(m_smtpPassword, m_smtpPassword->text());

    QString offending;
    // Passes the baseline shown in the dialog. On refusal, offending names the member at fault and
    // m_controls maps it to its control; a name with no control gives null, and then only the
    // message is shown.
    if (Status applied = m_workspace.applySettings(edited, connection, &offending, &m_shown, &m_shownConnection);
        !applied) {
        refuse(applied.message(), m_controls.value(offending));
        return false;
    }
    // After success, the applied values become the new baseline.
    m_shown = edited;
    m_shownConnection = connection;
    // Folders gained their separator: show them as they are now kept.
    const Settings &saved = m_workspace.settings();
    for (const auto &[member, box] : m_textBoxes) {
        // Any text the workspace saved differently is shown as saved, and its bytes become the new
        // filled-from bytes, so the next apply treats it as untouched.
        if (saved.*member != edited.*member) {
            m_filledFrom.insert(box, saved.*member);
            // setText fires markChanged, which is why Apply is disabled only after this loop.
            box->setText(decodeStoredText(saved.*member));
            m_shown.*member = saved.*member;
        }
    }
    m_apply->setEnabled(false);
    return true;
}

void SettingsDialog::accept()
{
    // Closes only after a successful apply; a refusal leaves the dialog open on the refused
    // control.
    if (applyChanges())
        QDialog::accept();
}

namespace {

// A port or time-out as typed: the number, or nothing when the box holds none the setting takes.
std::optional<quint16> typedNumber(const QLineEdit *box, uint lowest, uint highest)
{
    bool ok = false;
    // Surrounding spaces are ignored. A non-number, or a value outside lowest to highest, gives
    // nullopt, as 0 or 70000 would for a port.
    const uint value = box->text().trimmed().toUInt(&ok);
    if (!ok || value < lowest || value > highest)
        return std::nullopt;
    // Both callers' ranges fit in quint16.
    return quint16(value);
}

} // namespace

void SettingsDialog::testPop3()
{
    // The timeout ends at 32767 because it is kept as qint16.
    const std::optional<quint16> port = typedNumber(m_pop3Port, 1, 65535);
    const std::optional<quint16> timeout = typedNumber(m_pop3Timeout, 1, 32767);
    // A bad port is reported before a bad timeout; the box concerned gets the focus and no probe
    // starts.
    if (!port || !timeout) {
        m_pop3Result->setText(!port ? QStringLiteral("Enter a port number from 1 to 65535 in Port first.")
                                    : QStringLiteral("Enter the seconds to wait, from 1 to 32767, in Timeout first."));
        (!port ? m_pop3Port : m_pop3Timeout)->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The values as typed, put together as the mailbox check puts the saved ones together.
    Settings typed = m_workspace.settings();
    // Only copies are changed: the dialog's POP3 fields replace the saved values in typed and
    // connection, which then configure the server, and nothing is stored.
    typed.Pop3Host = storedText(m_pop3Host, m_pop3Host->text());
    typed.Pop3Port = *port;
    typed.Pop3Timeout = qint16(*timeout);
    typed.Pop3Account = storedText(m_pop3Account, m_pop3Account->text());
    typed.Pop3Password = storedText(m_pop3Password, m_pop3Password->text());
    ConnectionSettings connection = m_workspace.connection();
    connection.Pop3Security = ConnectionSettings::Security(m_pop3Security->currentData().toInt());
    connection.CaFile = storedText(m_caFile, m_caFile->text());
    transport::MailServer server;
    transport::ConfigurePop3Server(server, typed, connection);
    // The lambda captures the server by value, so it stays valid after this call returns.
    startProbe(m_testPop3, m_pop3Result,
               QStringLiteral("Logging in to %1. . .").arg(decodeStoredText(server.host.trimmed())),
               [server](transport::AccountProbe &probe) { probe.startPop3(server); });
}

void SettingsDialog::testSmtp()
{
    const std::optional<quint16> port = typedNumber(m_smtpPort, 1, 65535);
    const std::optional<quint16> timeout = typedNumber(m_smtpTimeout, 1, 32767);
    if (!port || !timeout) {
        m_smtpResult->setText(!port ? QStringLiteral("Enter a port number from 1 to 65535 in Port first.")
                                    : QStringLiteral("Enter the seconds to wait, from 1 to 32767, in Timeout first."));
        (!port ? m_smtpPort : m_smtpTimeout)->setFocus(Qt::OtherFocusReason);
        return;
    }
    Settings typed = m_workspace.settings();
    // As for POP3, only the dialog's SMTP fields and the connection texts replace the saved values
    // in these copies.
    typed.SmtpHost = storedText(m_smtpHost, m_smtpHost->text());
    typed.SmtpPort = *port;
    typed.SmtpTimeout = qint16(*timeout);
    ConnectionSettings connection = m_workspace.connection();
    connection.SmtpSecurity = ConnectionSettings::Security(m_smtpSecurity->currentData().toInt());
    connection.CaFile = storedText(m_caFile, m_caFile->text());
    connection.SmtpUser = storedText(m_smtpUser, m_smtpUser->text());
    connection.SmtpPassword = storedText(m_smtpPassword, m_smtpPassword->text());
    transport::MailServer server;
    transport::ConfigureSmtpServer(server, typed, connection);

    std::optional<transport::MailMessage> mail;
    // A mail is built only when the box is checked; otherwise startSmtp gets an empty mail.
    if (m_sendTestMail->isChecked()) {
        const QByteArray address = storedText(m_senderAddress, m_senderAddress->text()).trimmed();
        // events::IsSafeAddress must accept the address. An empty or rejected address stops the
        // test with a note and focuses the address field.
        if (address.isEmpty() || !events::IsSafeAddress(address)) {
            m_smtpResult->setText(address.isEmpty()
                                      ? QStringLiteral("Enter your Email Address first: the test mail goes there.")
                                      : QStringLiteral("Email Address is not a single mail address."));
            m_senderAddress->setFocus(Qt::OtherFocusReason);
            return;
        }
        // The command line's test mail, from the name and address as typed.
        mail = m_workspace.testMail(address);
        // The typed sender name and address replace the ones in the test mail.
        mail->fromName = storedText(m_senderName, m_senderName->text());
        mail->fromAddress = address;
    }
    startProbe(m_testSmtp, m_smtpResult,
               QStringLiteral("Connecting to %1. . .").arg(decodeStoredText(server.host.trimmed())),
               [server, mail](transport::AccountProbe &probe) { probe.startSmtp(server, mail); });
}

void SettingsDialog::startProbe(QPushButton *button, QLabel *result, const QString &busyText,
                                const std::function<void(transport::AccountProbe &)> &start)
{
    // There is one probe per test button, made on first use; the reference into m_probes lets the
    // new probe be stored in place.
    transport::AccountProbe *&probe = m_probes[button];
    if (!probe) {
        // Parented to the dialog and given the workspace's clock.
        probe = new transport::AccountProbe(m_workspace.clock(), this);
        // Connected once, when the probe is made, so each answer reaches showProbeResult exactly
        // once.
        connect(probe, &transport::AccountProbe::finished, this,
                [this, button, result](const transport::ProbeResult &outcome) { showProbeResult(button, result, outcome); });
    }
    // A click while this button's test is still running does nothing; the other test may run at
    // the same time.
    if (probe->isRunning())
        return;
    // The button says it is busy until the answer comes; the rest of the dialog goes on.
    button->setEnabled(false);
    button->setText(QStringLiteral("Testing. . ."));
    result->setText(busyText);
    // The start callback runs last, after the busy state is shown.
    start(*probe);
}

void SettingsDialog::showProbeResult(QPushButton *button, QLabel *result, const transport::ProbeResult &outcome)
{
    // Restores the button text saved in testRow, re-enables the button and shows the outcome's
    // sentence as plain text.
    button->setText(m_buttonTexts.value(button));
    button->setEnabled(true);
    result->setText(outcome.sentence);
}

} // namespace ostrivane::ui
