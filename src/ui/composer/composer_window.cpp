/*
 * Edits one message event in a main window: a database with its field names as variables, the send
 * timing, the recipients, CC, subject, attachments, message text, encoding, priority and the BCC
 * series mode. openEvent copies an event file into the widgets, and SaveEvent gathers them into an
 * EventDraft that the workspace writes. Timing and recipient selection are edited in their own
 * dialogs through runTimingExchange and chooseRecipients. m_changed records unsaved user edits, so
 * closeEvent can ask before closing. While the find panel is open it takes the header's place and
 * works on the message box.
 */
#include "ui/composer/composer_window.h"

#include "events/composer_rules.h"
#include "events/event_editing.h"
#include "events/event_file.h"
#include "events/timing_form.h"
#include "foundation/file_limits.h"
#include "foundation/text_codec.h"
#include "store/definition_file.h"
#include "store/record_file.h"
#include "ui/composer/recipient_chooser.h"
#include "ui/shell/screen_fit.h"
#include "ui/composer/send_timing_dialog.h"
#include "ui/shell/about_dialog.h"
#include "ui/shell/desktop_shell.h"
#include "ui/shell/help_topics.h"
#include "workspace/workspace.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTextCursor>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace ostrivane::ui {

using namespace events;
using namespace foundation;

namespace {

// The title of every message box this window opens.
const QString ProgramTitle = QStringLiteral("Brumel Ostrivane");

// Takes the icon of that name from the desktop theme, or the style's standard pixmap when the
// theme has none.
QIcon themeIcon(const char *name, QStyle::StandardPixmap fallback)
{
    return QIcon::fromTheme(QLatin1String(name), QApplication::style()->standardIcon(fallback));
}

// The message box holds "\n" line breaks; event files hold CR LF.
QByteArray storedMessage(const QString &text)
{
    // The text is copied before replace, which changes its string in place; "a\nb" is stored as
    // "a\r\nb".
    return encodeStoredText(QString(text).replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
}

// Messages that name a file or carry a file's error are plain text, whatever the name holds.
void warn(QWidget *parent, const QString &text)
{
    // Runs modally and returns once the user presses OK.
    QMessageBox box(QMessageBox::Warning, ProgramTitle, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString shownMessage(const QByteArray &stored)
{
    // CR LF is replaced before a lone CR; in the other order "a\r\nb" would become "a\n\nb" and
    // show an empty line that is not there.
    return decodeStoredText(stored).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

} // namespace

// The order matters: buildMenus looks actions up by object name, so buildActions runs first, and
// buildHeader must create the combo boxes and line edits before the connects below use them.
ComposerWindow::ComposerWindow(workspace::Workspace &workspace, QWidget *parent)
    : QMainWindow(parent), m_workspace(workspace)
{
    setWindowFlag(Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose);
    // attachFile and insertTextFile ask for a path through this member; an empty result means the
    // user cancelled.
    m_chooseFile = [this](const QString &title, const QString &filter) {
        return QFileDialog::getOpenFileName(this, title, QString(), filter);
    };
    buildActions();
    buildMenus();

    auto *left = new QWidget(this);
    auto *leftLayout = new QVBoxLayout(left);
    m_databaseChoice = new QComboBox(left);
    auto *databaseLabel = new QLabel(QStringLiteral("&Database:"), left);
    databaseLabel->setBuddy(m_databaseChoice);
    m_variables = new QListWidget(left);
    auto *variablesLabel = new QLabel(QStringLiteral("&Variables:"), left);
    variablesLabel->setBuddy(m_variables);
    m_tip = new QLabel(QStringLiteral("Double click a variable to add it to the message."), left);
    m_tip->setWordWrap(true);
    leftLayout->addWidget(databaseLabel);
    leftLayout->addWidget(m_databaseChoice);
    leftLayout->addWidget(variablesLabel);
    leftLayout->addWidget(m_variables, 1);
    leftLayout->addWidget(m_tip);
    // The splitter keeps the list's right edge 130 to 400 pixels from the window's left edge.
    left->setMinimumWidth(130);
    left->setMaximumWidth(400);

    auto *right = new QWidget(this);
    auto *rightLayout = new QVBoxLayout(right);
    // Creates m_sendChoice, m_toChoice, m_cc, m_subject, m_attachments and the encoding warning
    // label.
    m_header = buildHeader();
    m_findPanel = buildFindPanel();
    m_findPanel->hide();
    m_message = new QPlainTextEdit(right);
    m_message->setObjectName(QStringLiteral("message"));
    auto *messageLabel = new QLabel(QStringLiteral("&Message:"), right);
    messageLabel->setBuddy(m_message);
    rightLayout->addWidget(m_header);
    rightLayout->addWidget(m_findPanel);
    rightLayout->addWidget(messageLabel);
    rightLayout->addWidget(m_message, 1);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->addWidget(left);
    m_splitter->addWidget(right);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setChildrenCollapsible(false);
    // The list starts 180 pixels wide and the message side 640; the stretch factor gives the
    // message side any extra width.
    m_splitter->setSizes({180, 640});
    setCentralWidget(m_splitter);

    m_clock = new QLabel(this);
    statusBar()->addPermanentWidget(m_clock);
    auto *clockTimer = new QTimer(this);
    // Shows the workspace clock's time as HH:mm, refreshed every 30 seconds and once at once, so
    // the label is not empty for the first half minute.
    auto showTime = [this] { m_clock->setText(m_workspace.clock().now().time().toString(QStringLiteral("HH:mm"))); };
    connect(clockTimer, &QTimer::timeout, this, showTime);
    clockTimer->start(30000);
    showTime();

    // activated fires only for the user's own choices, so setCurrentIndex in openEvent and
    // refreshDatabases neither marks the message as changed nor opens dialogs.
    connect(m_databaseChoice, &QComboBox::activated, this, [this](int index) {
        chooseDatabase(index);
        setChanged();
    });
    connect(m_variables, &QListWidget::itemActivated, this, &ComposerWindow::insertVariable);
    // A choice while the window is hidden opens no timing dialog.
    connect(m_sendChoice, &QComboBox::activated, this, [this] {
        if (isVisible())
            runTimingExchange();
    });
    connect(m_toChoice, &QComboBox::activated, this, [this](int index) {
        if (!isVisible())
            return;
        // Index 1 is "Selected Recipients"; chooseRecipients marks a change itself, and only when
        // the selection differs.
        if (index == 1)
            chooseRecipients();
        else
            setChanged();
    });
    // textEdited fires only for typing, so setText in openEvent marks nothing as changed;
    // textChanged fires for both, so the CC mark and the caption follow loaded text too.
    connect(m_cc, &QLineEdit::textEdited, this, &ComposerWindow::setChanged);
    connect(m_cc, &QLineEdit::textChanged, this, &ComposerWindow::markCc);
    connect(m_subject, &QLineEdit::textEdited, this, &ComposerWindow::setChanged);
    connect(m_subject, &QLineEdit::textChanged, this, &ComposerWindow::updateCaption);
    // This also fires for setPlainText, which is why openEvent clears m_changed only at its very
    // end.
    connect(m_message, &QPlainTextEdit::textChanged, this, &ComposerWindow::setChanged);
    m_subject->installEventFilter(this);

    // Fills the database list and chooses the first database, if there is one.
    fillDatabases();
    connect(&m_workspace, &workspace::Workspace::databasesChanged, this, &ComposerWindow::refreshDatabases);
    // The default encoding caption is looked up with its '&' characters removed, and its action in
    // the group is checked.
    m_encoding->actions().at(EncodingIndex(QByteArray(EventDraft().encodingCaption).replace('&', "")))->setChecked(true);
    action("priorityNormal")->setChecked(true);
    // A fresh window counts as unchanged, so closing it asks nothing.
    m_changed = false;
    updateCaption();
    const QList<QWidget *> order = {m_databaseChoice, m_variables, m_sendChoice, m_toChoice, m_cc, m_subject, m_attachments, m_message};
    // Each field in the list is followed by the next one in the tab chain.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));
    // The first field has the focus, so the keyboard starts at the top of the window; styles
    // draw a focus frame only once the keyboard has moved the focus, so the window says it has.
    m_databaseChoice->setFocus();
    ShowFocusFrameOnOpen(this);
    FitAndCentre(this, QSize(860, 600));
}

ComposerWindow::~ComposerWindow() = default;

// The object name is what action() looks for later; an empty shortcut leaves the action without
// one.
QAction *ComposerWindow::makeAction(const char *name, const QString &text, const QKeySequence &shortcut)
{
    auto *act = new QAction(text, this);
    act->setObjectName(QLatin1String(name));
    if (!shortcut.isEmpty())
        act->setShortcut(shortcut);
    return act;
}

QAction *ComposerWindow::action(const char *name) const
{
    // Returns null when no child action has that name.
    return findChild<QAction *>(QLatin1String(name));
}

void ComposerWindow::buildActions()
{
    // Queue and Send Message both save and then close the window; Save Changes keeps it open.
    QAction *queue = makeAction("queue", QStringLiteral("Queue (Activate)"));
    queue->setIcon(themeIcon("mail-send", QStyle::SP_DialogSaveButton));
    connect(queue, &QAction::triggered, this, [this] { SaveEvent(true); });
    QAction *send = makeAction("sendMessage", QStringLiteral("Send &Message"));
    connect(send, &QAction::triggered, this, [this] { SaveEvent(true); });
    QAction *save = makeAction("saveChanges", QStringLiteral("&Save Changes"), QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(save, &QAction::triggered, this, [this] { SaveEvent(false); });
    QAction *closeAction = makeAction("close", QStringLiteral("C&lose"));
    connect(closeAction, &QAction::triggered, this, &QWidget::close);
    QAction *preview = makeAction("preview", QStringLiteral("Pre&view Merge. . ."));
    connect(preview, &QAction::triggered, this, &ComposerWindow::showPreview);

    // The Undo button undoes in the message box.
    QAction *undo = makeAction("undo", QStringLiteral("Undo"));
    undo->setIcon(themeIcon("edit-undo", QStyle::SP_ArrowBack));
    connect(undo, &QAction::triggered, this, [this] { m_message->undo(); });
    QAction *cut = makeAction("cut", QStringLiteral("Cu&t"), QKeySequence(Qt::CTRL | Qt::Key_X));
    cut->setToolTip(QStringLiteral("Cut to Clipboard"));
    cut->setIcon(themeIcon("edit-cut", QStyle::SP_DialogDiscardButton));
    connect(cut, &QAction::triggered, this, [this] { m_message->cut(); });
    QAction *copy = makeAction("copy", QStringLiteral("&Copy"), QKeySequence(Qt::CTRL | Qt::Key_C));
    copy->setToolTip(QStringLiteral("Copy to Clipboard"));
    copy->setIcon(themeIcon("edit-copy", QStyle::SP_FileDialogNewFolder));
    connect(copy, &QAction::triggered, this, [this] { m_message->copy(); });
    QAction *paste = makeAction("paste", QStringLiteral("&Paste"), QKeySequence(Qt::SHIFT | Qt::Key_Insert));
    paste->setToolTip(QStringLiteral("Paste from Clipboard"));
    paste->setIcon(themeIcon("edit-paste", QStyle::SP_DialogApplyButton));
    connect(paste, &QAction::triggered, this, [this] { m_message->paste(); });
    // The focus moves to the message box first, so the selection is made and shown there whatever
    // had the focus.
    QAction *selectAll = makeAction("selectAll", QStringLiteral("&Select All"), QKeySequence(Qt::CTRL | Qt::Key_A));
    connect(selectAll, &QAction::triggered, this, [this] {
        m_message->setFocus();
        m_message->selectAll();
    });
    // F3 opens the panel for finding only; Ctrl+H opens it with the replace box enabled.
    QAction *find = makeAction("find", QStringLiteral("&Find. . ."), QKeySequence(Qt::Key_F3));
    connect(find, &QAction::triggered, this, [this] { openFindPanel(false); });
    QAction *replace = makeAction("replace", QStringLiteral("&Replace. . ."), QKeySequence(Qt::CTRL | Qt::Key_H));
    connect(replace, &QAction::triggered, this, [this] { openFindPanel(true); });

    QAction *textFile = makeAction("insertTextFile", QStringLiteral("&Text File"));
    connect(textFile, &QAction::triggered, this, &ComposerWindow::insertTextFile);
    QAction *variable = makeAction("insertVariable", QStringLiteral("&Variable from Database"));
    connect(variable, &QAction::triggered, this, &ComposerWindow::insertVariable);
    QAction *attach = makeAction("attachFile", QStringLiteral("&File Attachment"), QKeySequence(Qt::CTRL | Qt::Key_F));
    attach->setToolTip(QStringLiteral("Attach File"));
    attach->setIcon(themeIcon("mail-attachment", QStyle::SP_FileLinkIcon));
    connect(attach, &QAction::triggered, this, &ComposerWindow::attachFile);
    QAction *remove = makeAction("removeAttachments", QStringLiteral("&Remove Attachments"));
    // An empty line also hides the Attached row, and SaveEvent stores no attachments for a hidden
    // row.
    connect(remove, &QAction::triggered, this, [this] {
        setAttachments(QString());
        setChanged();
    });

    // Checked by default; insertVariable, and SaveEvent after asking, clear it when record
    // variables appear.
    QAction *bcc = makeAction("bcc", QStringLiteral("BCC series"));
    bcc->setToolTip(QStringLiteral("Toggles Blind Carbon Copy (BCC) Mode"));
    bcc->setCheckable(true);
    bcc->setChecked(true);
    connect(bcc, &QAction::toggled, this, &ComposerWindow::setChanged);

    // Exclusive group: exactly one caption is checked once openEvent or the constructor checks
    // one, and SaveEvent reads its text.
    m_encoding = new QActionGroup(this);
    const QStringList captions = EncodingCaptions();
    for (int i = 0; i < captions.size(); ++i) {
        // The actions are named encoding0, encoding1 and so on in the order of EncodingCaptions;
        // buildMenus and the indexes from EncodingIndex rely on that order.
        QAction *act = makeAction(QStringLiteral("encoding%1").arg(i).toLatin1().constData(), captions.at(i));
        act->setCheckable(true);
        m_encoding->addAction(act);
    }
    m_priority = new QActionGroup(this);
    // The three priority actions form an exclusive group; SaveEvent maps Low and High, and
    // anything else becomes Normal.
    for (const auto &[name, text] : {std::pair{"priorityLow", "&Low"}, std::pair{"priorityNormal", "&Normal"},
                                     std::pair{"priorityHigh", "&High"}}) {
        QAction *act = makeAction(name, QLatin1String(text));
        act->setCheckable(true);
        m_priority->addAction(act);
    }
    // An encoding choice both marks the message as changed and refreshes the warning under the
    // header.
    connect(m_encoding, &QActionGroup::triggered, this, &ComposerWindow::setChanged);
    connect(m_encoding, &QActionGroup::triggered, this, &ComposerWindow::showEncodingWarning);
    connect(m_priority, &QActionGroup::triggered, this, &ComposerWindow::setChanged);

    QAction *help = makeAction("helpContents", QStringLiteral("Help &Contents"), QKeySequence(Qt::Key_F1));
    connect(help, &QAction::triggered, this, [this] { ShowHelpTopic(this, HelpTopicComposer); });
    QAction *about = makeAction("about", QStringLiteral("&About Brumel Ostrivane"));
    connect(about, &QAction::triggered, this, [this] {
        AboutDialog dialog(this);
        dialog.exec();
    });

    QToolBar *bar = addToolBar(QStringLiteral("Message"));
    bar->setObjectName(QStringLiteral("composerToolBar"));
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    for (QAction *act : {queue, undo, cut, copy, paste, attach})
        bar->addAction(act);
    // The send mode reads as a check box: a pressed tool button does not look pressed in every
    // style, and "BCC" alone said nothing about the series.
    bar->addSeparator();
    m_bccBox = new QCheckBox(QStringLiteral("&BCC series"), bar);
    m_bccBox->setObjectName(QStringLiteral("bccSeries"));
    m_bccBox->setToolTip(bcc->toolTip());
    m_bccBox->setChecked(bcc->isChecked());
    // The box and the action follow each other both ways; setting an already equal checked state
    // emits nothing, so the pair does not loop.
    connect(m_bccBox, &QCheckBox::toggled, bcc, &QAction::setChecked);
    connect(bcc, &QAction::toggled, m_bccBox, &QCheckBox::setChecked);
    bar->addWidget(m_bccBox);
}

void ComposerWindow::buildMenus()
{
    // A name starting with '-' becomes a separator; any other name must be an action created in
    // buildActions.
    auto add = [this](const QString &title, std::initializer_list<const char *> names) {
        QMenu *menu = menuBar()->addMenu(title);
        for (const char *name : names) {
            if (*name == '-')
                menu->addSeparator();
            else
                menu->addAction(action(name));
        }
    };
    add(QStringLiteral("&File"), {"sendMessage", "saveChanges", "-", "preview", "-", "close"});
    add(QStringLiteral("&Edit"), {"cut", "copy", "paste", "selectAll", "-", "find", "replace"});
    add(QStringLiteral("&Insert"), {"insertTextFile", "insertVariable", "attachFile", "removeAttachments"});
    // Alt+E is Edit, and the window's labels hold n, c, d: Encoding takes its last letter.
    add(QStringLiteral("Encodin&g"), {"encoding0", "encoding1", "encoding2", "encoding3"});
    add(QStringLiteral("&Priority"), {"priorityLow", "priorityNormal", "priorityHigh"});
    add(QStringLiteral("&Help"), {"helpContents", "about"});
}

QWidget *ComposerWindow::buildHeader()
{
    auto *header = new QWidget(this);
    auto *grid = new QGridLayout(header);
    grid->setContentsMargins(0, 0, 0, 0);
    // The three indexes are the timing options that m_sendOption holds and runTimingExchange sets
    // back after the dialog.
    m_sendChoice = new QComboBox(header);
    m_sendChoice->addItems({QStringLiteral("On Queue / Auto Responder"), QStringLiteral("On Specific Date, Time"),
                            QStringLiteral("When Condition(s) are Met")});
    m_toChoice = new QComboBox(header);
    // Index 1, "Selected Recipients", is what the To connect and SaveEvent test for.
    m_toChoice->addItems({QStringLiteral("Everyone on Database"), QStringLiteral("Selected Recipients")});
    m_cc = new QLineEdit(header);
    m_subject = new QLineEdit(header);
    m_subject->setPlaceholderText(NoSubjectText());
    m_attachments = new QLineEdit(header);
    // Read-only: only attachFile and Remove Attachments change the line, both through
    // setAttachments.
    m_attachments->setReadOnly(true);
    // Returns the label, so the Attached label can be hidden and shown together with its field.
    auto row = [grid, header](int r, const QString &text, QWidget *field) {
        auto *label = new QLabel(text, header);
        label->setBuddy(field);
        grid->addWidget(label, r, 0);
        grid->addWidget(field, r, 1);
        return label;
    };
    row(0, QStringLiteral("Se&nd:"), m_sendChoice);
    row(1, QStringLiteral("&To:"), m_toChoice);
    row(2, QStringLiteral("&CC:"), m_cc);
    row(3, QStringLiteral("&Subject:"), m_subject);
    m_attachedLabel = row(4, QStringLiteral("&Attached:"), m_attachments);
    m_encodingWarning = new QLabel(header);
    m_encodingWarning->setObjectName(QStringLiteral("encodingWarning"));
    m_encodingWarning->setWordWrap(true);
    m_encodingWarning->setTextFormat(Qt::PlainText);
    m_encodingWarning->hide();
    grid->addWidget(m_encodingWarning, 5, 1);
    grid->setColumnStretch(1, 1);
    // The Attached row stays hidden until setAttachments gets a non-empty line.
    m_attachedLabel->hide();
    m_attachments->hide();
    return header;
}

QWidget *ComposerWindow::buildFindPanel()
{
    auto *panel = new QWidget(this);
    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    m_findBox = new QLineEdit(panel);
    m_replaceBox = new QLineEdit(panel);
    // Alt+F opens the File menu.
    auto *findLabel = new QLabel(QStringLiteral("Find Wh&at:"), panel);
    findLabel->setBuddy(m_findBox);
    m_replaceLabel = new QLabel(QStringLiteral("Replace &With:"), panel);
    m_replaceLabel->setBuddy(m_replaceBox);
    m_wholeWord = new QCheckBox(QStringLiteral("Find Whole Word &Only"), panel);
    m_matchCase = new QCheckBox(QStringLiteral("Match &Case"), panel);
    m_findNext = new QPushButton(QStringLiteral("Find &Next"), panel);
    // The default button, so Enter in the panel runs Find Next.
    m_findNext->setDefault(true);
    m_replace = new QPushButton(QStringLiteral("&Replace"), panel);
    m_replaceAll = new QPushButton(QStringLiteral("Rep&lace All"), panel);
    auto *close = new QPushButton(QStringLiteral("Close"), panel);
    grid->addWidget(findLabel, 0, 0);
    grid->addWidget(m_findBox, 0, 1);
    grid->addWidget(m_replaceLabel, 1, 0);
    grid->addWidget(m_replaceBox, 1, 1);
    auto *checks = new QHBoxLayout;
    checks->addWidget(m_wholeWord);
    checks->addWidget(m_matchCase);
    checks->addStretch();
    grid->addLayout(checks, 2, 1);
    auto *buttons = new QVBoxLayout;
    for (QPushButton *b : {m_findNext, m_replace, m_replaceAll, close})
        buttons->addWidget(b);
    buttons->addStretch();
    grid->addLayout(buttons, 0, 2, 4, 1);
    grid->setColumnStretch(1, 1);

    // Find Next is enabled only while there is text to search for.
    connect(m_findBox, &QLineEdit::textChanged, this, [this](const QString &text) { m_findNext->setEnabled(!text.isEmpty()); });
    connect(m_findBox, &QLineEdit::returnPressed, m_findNext, &QPushButton::click);
    // While replace-all mode is on, a match Find Next finds is replaced at once.
    connect(m_findNext, &QPushButton::clicked, this, [this] {
        if (findStep() && m_replaceAllMode)
            replaceMatch();
    });
    connect(m_replace, &QPushButton::clicked, this, &ComposerWindow::replaceMatch);
    connect(m_replaceAll, &QPushButton::clicked, this, &ComposerWindow::replaceAll);
    connect(close, &QPushButton::clicked, this, &ComposerWindow::closeFindPanel);
    return panel;
}

void ComposerWindow::fillDatabases()
{
    // Both lists are cleared and filled together, so entry i of the combo box is always the
    // database at m_databasePaths[i].
    m_databaseChoice->clear();
    m_databasePaths.clear();
    for (const store::DatabaseEntry &entry : store::DatabaseFileList(m_workspace.settings().databasesFolder())) {
        m_databaseChoice->addItem(decodeStoredText(entry.name));
        m_databasePaths << entry.definitionPath;
    }
    // With no databases, no database is chosen and the variables list is not rebuilt.
    if (!m_databasePaths.isEmpty()) {
        m_databaseChoice->setCurrentIndex(0);
        chooseDatabase(0);
    }
}

// A database made, changed or removed while the message is open: the list follows, the chosen
// database stays chosen with its fields read again, and a message whose database went away
// takes the first one and counts as changed, so closing asks.
void ComposerWindow::refreshDatabases()
{
    // Read before the refill, because fillDatabases chooses index 0 and choosing a database clears
    // the selection.
    const QString chosen = definitionPath();
    const QByteArray selection = m_selectionText;
    fillDatabases();
    const qsizetype index = m_databasePaths.indexOf(chosen);
    // Index 0 is already chosen by fillDatabases; for example a database that moved to index 2 is
    // chosen again here and its fields are read anew.
    if (index > 0) {
        m_databaseChoice->setCurrentIndex(int(index));
        chooseDatabase(int(index));
    }
    // The selection is kept while the database still exists; index -1 with a path chosen before
    // means the database went away.
    if (index >= 0)
        m_selectionText = selection;
    else if (!chosen.isEmpty())
        setChanged();
}

void ComposerWindow::chooseDatabase(int index)
{
    m_variables->clear();
    // value() gives an empty path for an index outside the list; raw names go into UserRole for
    // fieldNames, decoded text is what the list shows.
    for (const QByteArray &name : store::ReadDefinition(m_databasePaths.value(index)).recordedFieldNames()) {
        auto *item = new QListWidgetItem(decodeStoredText(name), m_variables);
        item->setData(Qt::UserRole, name);
    }
    // Record numbers of another database mean other people.
    m_selectionText.clear();
}

QString ComposerWindow::definitionPath() const
{
    // With nothing chosen (index -1), the path is empty.
    return m_databasePaths.value(m_databaseChoice->currentIndex());
}

QList<QByteArray> ComposerWindow::fieldNames() const
{
    QList<QByteArray> names;
    for (int i = 0; i < m_variables->count(); ++i)
        names << m_variables->item(i)->data(Qt::UserRole).toByteArray();
    return names;
}

void ComposerWindow::updateCaption()
{
    setWindowTitle(ComposerCaption(m_editing, m_subject->text()));
}

Status ComposerWindow::openEvent(const QString &eventPath)
{
    // On failure the widgets are left as they were and the message names the path.
    const std::optional<MessageEvent> event = ReadEventFile(eventPath);
    if (!event)
        return Status::failure(QStringLiteral("The file %1 cannot be read as a message event.").arg(eventPath));
    m_timingText = ComposerTimingText(event->timingText);
    // The send choice shows the option that belongs to the event's kind.
    m_sendOption = TimingOptionForKind(event->kind());
    m_sendChoice->setCurrentIndex(m_sendOption);
    m_filePath = eventPath;
    m_deactivate = event->value(EventKey::EventStatus) == StatusNextDeactivate;
    m_subject->setText(SubjectBoxText(event->value(EventKey::Subject)));
    m_cc->setText(decodeStoredText(event->value(EventKey::CC)));
    m_message->setPlainText(shownMessage(event->value(EventKey::MessageText)));
    setAttachments(decodeStoredText(event->value(EventKey::Attachments)));
    // An event whose database is not in the list keeps the database already chosen.
    if (const std::optional<int> index = DatabaseIndexOfPath(m_databasePaths, event->value(EventKey::Database))) {
        m_databaseChoice->setCurrentIndex(*index);
        chooseDatabase(*index);
    }
    // After the database: choosing one empties the selection.
    if (event->value(EventKey::To) != AllDatabaseRecipients) {
        m_toChoice->setCurrentIndex(1);
        // Set only after the database is chosen, or chooseDatabase would clear it at once.
        m_selectionText = SelectionTextOfTo(event->value(EventKey::To));
    }
    m_encoding->actions().at(EncodingIndex(event->value(EventKey::Encoding)))->setChecked(true);
    showEncodingWarning();
    switch (PriorityOfStored(event->value(EventKey::Priority))) {
    case EventDraft::Priority::High: action("priorityHigh")->setChecked(true); break;
    case EventDraft::Priority::Low: action("priorityLow")->setChecked(true); break;
    case EventDraft::Priority::Normal: action("priorityNormal")->setChecked(true); break;
    }
    // Any send mode other than MultipleRecipientMode opens as a BCC series.
    action("bcc")->setChecked(event->value(EventKey::SendMode) != MultipleRecipientMode);
    m_editing = true;
    updateCaption();
    // Last of all: the setText and setPlainText calls above fired setChanged through the message
    // box.
    m_changed = false;
    return Status::success();
}

void ComposerWindow::runTimingExchange()
{
    // Prevents a second timing dialog from opening while one is already running.
    if (m_exchangeRunning)
        return;
    m_exchangeRunning = true;
    QStringList fields;
    // The dialog gets the field names as the list shows them, decoded.
    for (int i = 0; i < m_variables->count(); ++i)
        fields << m_variables->item(i)->text();
    SendTimingDialog dialog(fields, definitionPath(), m_workspace.clock(), this);
    dialog.setOption(m_sendChoice->currentIndex());
    dialog.setDeactivate(m_deactivate);
    dialog.loadTimingText(m_timingText);
    if (dialog.exec() == QDialog::Accepted) {
        const QByteArray timing = dialog.form().BuildTimingText();
        // Only a new timing text or a new deactivate flag marks the message as changed.
        if (timing != m_timingText || dialog.form().deactivate() != m_deactivate)
            setChanged();
        m_timingText = timing;
        m_sendOption = dialog.form().option();
        m_deactivate = dialog.form().deactivate();
    }
    // Cancelled: the choice goes back to the timing the message keeps.
    m_sendChoice->setCurrentIndex(m_sendOption);
    m_exchangeRunning = false;
}

void ComposerWindow::chooseRecipients()
{
    // The chooser opens with the current selection already marked.
    RecipientChooser chooser(definitionPath(), m_selectionText, this);
    if (chooser.exec() != QDialog::Accepted)
        return;
    if (chooser.selectionText() != m_selectionText)
        setChanged();
    m_selectionText = chooser.selectionText();
}

void ComposerWindow::insertVariable()
{
    const QListWidgetItem *item = m_variables->currentItem();
    if (!item)
        return;
    // One BCC series carries one text, so a message with variables goes one mail per recipient.
    action("bcc")->setChecked(false);
    // The variable goes in as %name%, using the name the list shows, at the message cursor.
    m_message->insertPlainText(QLatin1Char('%') + item->text() + QLatin1Char('%'));
    m_message->setFocus();
    setChanged();
}

void ComposerWindow::setAttachments(const QString &line)
{
    m_attachments->setText(line);
    // Label and field are shown only for a non-empty line; SaveEvent relies on this visibility to
    // decide whether to store the attachments.
    m_attachedLabel->setVisible(!line.isEmpty());
    m_attachments->setVisible(!line.isEmpty());
    showEncodingWarning();
}

void ComposerWindow::showEncodingWarning()
{
    // Said before sending: some encodings reach today's readers as files that do not open.
    if (!m_encodingWarning)
        return;
    // Guards against the group or its checked action not existing yet; without a chosen encoding
    // no warning is shown.
    const QAction *chosen = m_encoding ? m_encoding->checkedAction() : nullptr;
    const QString warning = chosen ? EncodingWarning(encodeStoredText(chosen->text()), encodeStoredText(m_attachments->text()))
                                   : QString();
    m_encodingWarning->setText(warning);
    m_encodingWarning->setVisible(!warning.isEmpty());
}

void ComposerWindow::attachFile()
{
    const QString path = m_chooseFile(QStringLiteral("Attach File"), QStringLiteral("All Files (*)"));
    if (path.isEmpty())
        return;
    // AppendAttachment adds the new path to the line already shown.
    setAttachments(AppendAttachment(m_attachments->text(), path));
    setChanged();
}

void ComposerWindow::insertTextFile()
{
    const QString path = m_chooseFile(QStringLiteral("Insert Text File"), QStringLiteral("Text Files (*.txt);;All Files (*)"));
    if (path.isEmpty())
        return;
    // The text ends up in the event file, which has a size limit of its own.
    if (const Status size = CheckFileSize(path, MaxEventFileBytes, QStringLiteral("text file")); !size) {
        warn(this, size.message());
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        warn(this, QStringLiteral("The file %1 cannot be read.").arg(path));
        return;
    }
    // Inserted at the message cursor; the textChanged connection marks the message as changed.
    m_message->insertPlainText(TextFileInsertion(file.readAll()));
}

bool ComposerWindow::SaveEvent(bool closeAfter)
{
    QAction *bcc = action("bcc");
    // A BCC series whose subject or text holds a record variable cannot carry one text to all: OK
    // turns the series off, and Cancel stops the save and returns false.
    if (bcc->isChecked() && RecordVariableIn(StoredSubject(m_subject->text()), storedMessage(m_message->toPlainText()), fieldNames())) {
        QMessageBox question(QMessageBox::Information, SendModeIssueTitle(), SendModeIssueText(),
                             QMessageBox::Ok | QMessageBox::Cancel, this);
        if (question.exec() != QMessageBox::Ok)
            return false;
        bcc->setChecked(false);
    }
    // A message without timing opens the timing dialog first; if it is cancelled there is still no
    // timing, and nothing is saved.
    if (m_timingText.isEmpty()) {
        runTimingExchange();
        if (m_timingText.isEmpty())
            return false;
    }

    EventDraft draft;
    draft.filePath = m_filePath;
    draft.timingText = m_timingText;
    draft.recipients = m_toChoice->currentIndex() == 1 ? EventDraft::Recipients::SelectedRecipients
                                                       : EventDraft::Recipients::EveryoneOnDatabase;
    draft.selectionText = m_selectionText;
    draft.cc = encodeStoredText(m_cc->text());
    draft.subject = StoredSubject(m_subject->text());
    // The row is visible only for a non-empty line, so a hidden row stores an empty list.
    draft.attachments = m_attachments->isVisibleTo(this) ? encodeStoredText(m_attachments->text()) : QByteArray();
    draft.messageText = storedMessage(m_message->toPlainText());
    // The path is stored in the file system's own encoding.
    draft.databasePath = QFile::encodeName(definitionPath());
    draft.encodingCaption = encodeStoredText(m_encoding->checkedAction()->text());
    draft.priority = action("priorityLow")->isChecked()    ? EventDraft::Priority::Low
                     : action("priorityHigh")->isChecked() ? EventDraft::Priority::High
                                                           : EventDraft::Priority::Normal;
    draft.sendMode = bcc->isChecked() ? EventDraft::SendMode::Bcc : EventDraft::SendMode::MultipleRecipient;
    draft.deactivate = m_deactivate;
    const Result<QString> written = m_workspace.writeEvent(draft);
    if (!written) {
        warn(this, written.message());
        return false;
    }
    // The next save passes this path in draft.filePath.
    m_filePath = written.value();
    // Hidden before close, so closeEvent sees a window that is not visible and accepts without
    // asking again.
    if (closeAfter)
        hide();
    Q_EMIT eventSaved(m_filePath);
    m_changed = false;
    if (closeAfter)
        close();
    return true;
}

void ComposerWindow::closeEvent(QCloseEvent *event)
{
    // Unchanged or already hidden: the window closes without a question.
    if (!m_changed || !isVisible()) {
        event->accept();
        return;
    }
    QMessageBox question(QMessageBox::Warning, ProgramTitle, QStringLiteral("Do you want to save changes to this message?"),
                         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    switch (question.exec()) {
    case QMessageBox::Yes:
        // Saved: the window closes; a save that was ended keeps it open.
        if (SaveEvent(false))
            event->accept();
        else
            event->ignore();
        break;
    case QMessageBox::No:
        event->accept();
        break;
    default:
        event->ignore();
        break;
    }
}

bool ComposerWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Deferred to the event loop, so the select-all runs after the focus change has been handled
    // in full.
    if (watched == m_subject && event->type() == QEvent::FocusIn)
        QTimer::singleShot(0, m_subject, &QLineEdit::selectAll);
    return QMainWindow::eventFilter(watched, event);
}

void ComposerWindow::openFindPanel(bool replace)
{
    // In find-only mode the replace box is disabled, and findStep then leaves Replace and Replace
    // All disabled too.
    m_replaceBox->setEnabled(replace);
    m_replaceLabel->setEnabled(replace);
    // A new panel searches from the top: m_lastMatch -1 makes the next search start at 0.
    m_lastMatch = -1;
    m_replacements = 0;
    m_replaceAllMode = false;
    m_header->hide();
    m_findPanel->show();
    m_findNext->setEnabled(!m_findBox->text().isEmpty());
    m_replace->setEnabled(false);
    m_replaceAll->setEnabled(false);
    m_findBox->setFocus();
    // The splitter handle stays locked while the panel is open; closeFindPanel frees it.
    m_splitter->handle(1)->setEnabled(false);
}

void ComposerWindow::closeFindPanel()
{
    m_findPanel->hide();
    m_header->show();
    m_splitter->handle(1)->setEnabled(true);
}

bool ComposerWindow::findStep()
{
    const QString text = m_message->toPlainText();
    // Searches from one past the last match: after a match at 10 the next search starts at 11.
    const qsizetype at = FindInText(text, m_findBox->text(), m_lastMatch + 1,
                                    m_wholeWord->isChecked() ? FindWord::Whole : FindWord::Part,
                                    m_matchCase->isChecked() ? FindCase::Match : FindCase::Ignore);
    if (at >= 0) {
        QTextCursor cursor(m_message->document());
        cursor.setPosition(int(at));
        // The selection covers exactly the search text's length, which replaceMatch then
        // overwrites.
        cursor.setPosition(int(at + m_findBox->text().size()), QTextCursor::KeepAnchor);
        m_message->setTextCursor(cursor);
        m_lastMatch = at;
        m_replace->setEnabled(m_replaceBox->isEnabled());
        m_replaceAll->setEnabled(m_replaceBox->isEnabled());
        return true;
    }
    // At the end of the text, replace-all reports its count and a plain find says nothing was
    // found; the state is reset, so the next Find Next starts again from the top.
    if (m_replaceAllMode)
        QMessageBox::information(this, ProgramTitle, FinishedReplacingText(m_replacements));
    else
        QMessageBox::warning(this, ProgramTitle, QStringLiteral("Search text is not found"));
    m_lastMatch = -1;
    m_findBox->setFocus();
    m_replace->setEnabled(false);
    m_replaceAll->setEnabled(false);
    m_replaceAllMode = false;
    m_replacements = 0;
    return false;
}

void ComposerWindow::replaceMatch()
{
    // Nothing is replaced without a current match whose selection is still there.
    if (m_lastMatch < 0 || !m_message->textCursor().hasSelection())
        return;
    ++m_replacements;
    const QString replacement = m_replaceBox->text();
    m_message->textCursor().insertText(replacement);
    // The search goes on after the inserted text, so a replacement holding the searched text
    // is never found again.
    m_lastMatch += replacement.size() - 1;
    // A single replace disables both buttons until Find Next finds another match.
    if (!m_replaceAllMode) {
        m_replace->setEnabled(false);
        m_replaceAll->setEnabled(false);
    }
}

void ComposerWindow::replaceAll()
{
    // Replaces the match already selected, if there is one, then finds and replaces until findStep
    // fails and reports the count.
    m_replaceAllMode = true;
    replaceMatch();
    while (findStep())
        replaceMatch();
}

void ComposerWindow::markCc()
{
    // Marked as the user types, so a bad address is seen before the event is saved; the mails
    // leave out exactly what is marked here.
    const QString problem = CcProblemText(encodeStoredText(m_cc->text()));
    const bool bad = !problem.isEmpty();
    // An unchanged state and tooltip skip restyling, which would otherwise happen on every key.
    if (m_cc->property("unusable").toBool() == bad && m_cc->toolTip() == problem)
        return;
    m_cc->setProperty("unusable", bad);
    m_cc->setToolTip(problem);
    // A red border marks an unusable CC; an empty style sheet puts back the normal look.
    m_cc->setStyleSheet(bad ? QStringLiteral("QLineEdit { border: 2px solid #c62828; border-radius: 2px; padding: 1px; }") : QString());
    // The status bar shows the problem while it lasts and clears once the CC is fine.
    if (bad)
        statusBar()->showMessage(problem);
    else
        statusBar()->clearMessage();
}

void ComposerWindow::showPreview()
{
    const QString database = definitionPath();
    // The record count is read with the chosen database's number of fields.
    const qint64 count = store::RecordCount(store::RecordFilePath(database), int(fieldNames().size()));
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Preview Merge"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *pick = new QHBoxLayout;
    auto *record = new QSpinBox(&dialog);
    // An empty database gives the range 0 to 0; otherwise 1 to count, capped at 2^30 so the value
    // fits in an int.
    record->setRange(count > 0 ? 1 : 0, int(std::min<qint64>(count, 1 << 30)));
    auto *recordLabel = new QLabel(QStringLiteral("&Record:"), &dialog);
    recordLabel->setBuddy(record);
    pick->addWidget(recordLabel);
    pick->addWidget(record);
    pick->addWidget(new QLabel(QStringLiteral("of %1").arg(count), &dialog));
    pick->addStretch();
    layout->addLayout(pick);
    auto *shown = new QPlainTextEdit(&dialog);
    shown->setReadOnly(true);
    layout->addWidget(shown, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // Subject and text are taken once as the dialog opens; the lambda holds copies of them.
    const QByteArray subject = StoredSubject(m_subject->text());
    const QByteArray text = storedMessage(m_message->toPlainText());
    auto refresh = [=](int r) {
        const MergePreview preview = PreviewRecord(database, r, subject, text);
        // A record that is not found, such as 0 in an empty database, shows the no-records text.
        if (!preview.found) {
            shown->setPlainText(QStringLiteral("The database has no records."));
            return;
        }
        const QString address = preview.address + (preview.addressValid ? QString() : QStringLiteral("   (not a valid address: not mailed)"));
        shown->setPlainText(QStringLiteral("To: %1\nSubject: %2\n\n%3").arg(address, preview.subject, shownMessage(preview.text.toUtf8())));
    };
    // The preview is rebuilt each time the record number changes, and once before the dialog
    // shows.
    connect(record, &QSpinBox::valueChanged, &dialog, refresh);
    refresh(record->value());
    FitAndCentre(&dialog, QSize(560, 420));
    dialog.exec();
}

} // namespace ostrivane::ui
