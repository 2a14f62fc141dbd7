/*
 * A tool dialog that edits one record at a time of a RecordTableModel, the record being the lowest
 * selected row of a selection model it shares with the list. The field list on the left picks a
 * field; the field's type picks one of seven panels, and the other tabs are disabled. The value in
 * the panel is written back into the model each time the field or the record changes and when OK
 * is pressed, so StoreField always runs before the selection moves. Number, day, month and year
 * boxes are paired with scrollers over negated values, kept in step under the m_syncing guard. For
 * a value that may have been cut when its post was filed, a background thread searches the
 * form-post logs for the whole value; the destructor cancels that thread and waits for it to end.
 */
#include "ui/panes/record_editor.h"

#include "foundation/settings.h"
#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"
#include "intake/record_form_post.h"
#include "store/definition_file.h"
#include "store/record_edits.h"
#include "ui/panes/pane_helpers.h"
#include "workspace/record_table_model.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QMessageBox>
#include <QThread>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QKeyEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>

namespace ostrivane::ui {

using namespace workspace;

namespace {

// Longest value, in characters, that the text and e-mail boxes hold.
constexpr int TextLimit = 120;
// Eleven characters fit "-2147483648", the longest value the number range allows.
constexpr int NumberLimit = 11;
// Bound, in both directions, of the number and year scrollers.
constexpr int ScrollerLimit = 32767;

// The tab indices follow the order of Panels and are also the field-type numbers that fieldTab
// accepts; any other type uses NormalTab.
enum Tab { NormalTab = 0, EmailTab, NumberTab, DayTab, MonthTextTab, MonthTab, YearTab };

struct PanelText
{
    const char *tab;
    const char *label;
    const char *description;
};
// One entry per Tab, in enum order: tab title, label with its mnemonic, and description.
constexpr std::array<PanelText, 7> Panels = {{
    {"Normal", "&Text:", "This is normal text, and should be treated literally."},
    {"Email Address", "&Email Address:",
     "This type is only for valid e-mail addresses, for example jane.doe@example.com."},
    {"Number", "&Value:",
     "For numerical values only, between -2,147,483,648 and 2,147,483,647. Decimals are allowed."},
    {"Day", "&Day:", "For Day values, ie. between 1 and 31. Use the scrollers to find the specific day."},
    {"Month (Text)", "&Month:",
     "For Month values, ie. between January and December. If you want to use month numbers, use the next tab."},
    {"Month", "&Month:",
     "For Month values, ie. between 1 and 12. If you want to use month names, use the previous tab."},
    {"Year", "&Year:", "For year numbers. Use the scroller to reach the desired year."},
}};

QStringList monthNames()
{
    return {QStringLiteral("January"), QStringLiteral("February"), QStringLiteral("March"), QStringLiteral("April"),
            QStringLiteral("May"),     QStringLiteral("June"),     QStringLiteral("July"),  QStringLiteral("August"),
            QStringLiteral("September"), QStringLiteral("October"), QStringLiteral("November"),
            QStringLiteral("December")};
}

QStringList numbers(int from, int to)
{
    QStringList list;
    for (int n = from; n <= to; ++n)
        list << QString::number(n);
    return list;
}

// Every ten years from 1900, each year from 1995 to 1999, then every ten years up to 2100: 26
// choices.
QStringList yearChoices()
{
    QStringList list;
    for (int year : {1900, 1910, 1920, 1930, 1940, 1950, 1960, 1970, 1980, 1990, 1995, 1996, 1997, 1998, 1999, 2000,
                     2010, 2020, 2030, 2040, 2050, 2060, 2070, 2080, 2090, 2100})
        list << QString::number(year);
    return list;
}

// The leading number of a text ("12.6 kg" gives 12.6), rounded to a whole number; none when the
// text does not start with one.
std::optional<double> leadingNumber(const QString &text)
{
    // Optional leading spaces and sign, then digits with an optional fraction, or a bare fraction:
    // "-.5x" matches "-.5", and "abc" matches nothing.
    static const QRegularExpression number(QStringLiteral("^\\s*[-+]?(\\d+\\.?\\d*|\\.\\d+)"));
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // The match includes any leading spaces, which are trimmed first; std::round rounds halves
    // away from zero, so " 2.5" gives 3 and "-.5" gives -1.
    return std::round(match.captured(0).trimmed().toDouble());
}

} // namespace

// Tool-window flags and a fixed-size hint; the layout later fixes the dialog's size.
RecordEditor::RecordEditor(RecordTableModel &model, QItemSelectionModel &selection, QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::MSWindowsFixedSizeDialogHint), m_model(model), m_selection(selection)
{
    setObjectName(QStringLiteral("frmEditField"));
    setWindowTitle(QStringLiteral("Database Record"));

    // A heading bar painted in the palette's selection colours, holding an icon, the title and the
    // record counter.
    auto *bar = new QWidget;
    bar->setAutoFillBackground(true);
    QPalette barPalette = bar->palette();
    barPalette.setColor(QPalette::Window, barPalette.color(QPalette::Highlight));
    barPalette.setColor(QPalette::WindowText, barPalette.color(QPalette::HighlightedText));
    bar->setPalette(barPalette);
    auto *barRow = new QHBoxLayout(bar);
    auto *icon = new QLabel;
    icon->setPixmap(PaneIcon("x-office-address-book", QStyle::SP_FileDialogDetailedView).pixmap(24, 24));
    auto *title = new QLabel(QStringLiteral("Database Record"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    // The text stays "(0 of 0)" until UpdateCounter runs, which needs a selected row.
    m_counter = new QLabel(QStringLiteral("(0 of 0)"));
    m_counter->setObjectName(QStringLiteral("counter"));
    barRow->addWidget(icon);
    barRow->addWidget(title);
    barRow->addStretch(1);
    barRow->addWidget(m_counter);

    m_fields = new QListWidget;
    m_fields->setObjectName(QStringLiteral("lstVar"));
    m_fields->setMinimumWidth(140);
    m_fields->setMaximumWidth(200);
    auto *fieldsLabel = new QLabel(QStringLiteral("&Fields:"));
    fieldsLabel->setBuddy(m_fields);
    auto *left = new QVBoxLayout;
    left->addWidget(fieldsLabel);
    left->addWidget(m_fields, 1);

    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("tabMain"));
    m_tabs->tabBar()->setUsesScrollButtons(false); // all seven tabs in sight
    // buildPanel creates m_text, m_email, m_number, m_combos and m_scrollers, all of which
    // connectScrollers and the field methods use.
    for (int tab = 0; tab < int(Panels.size()); ++tab)
        m_tabs->addTab(buildPanel(tab), QLatin1String(Panels[size_t(tab)].tab));

    auto *middle = new QHBoxLayout;
    middle->addLayout(left);
    middle->addWidget(m_tabs, 1);

    // Shown only under a value that may have been cut to fit its slot when its post was filed.
    m_cutRow = new QWidget;
    auto *cutLine = new QHBoxLayout(m_cutRow);
    cutLine->setContentsMargins(0, 0, 0, 0);
    m_cutMark = new QLabel;
    m_cutMark->setObjectName(QStringLiteral("cutMark"));
    m_cutMark->setWordWrap(true);
    m_wholeValue = new QPushButton(QStringLiteral("&Whole Value..."));
    m_wholeValue->setObjectName(QStringLiteral("wholeValue"));
    // With autoDefault off, Enter in the dialog presses OK and not this button.
    m_wholeValue->setAutoDefault(false);
    cutLine->addWidget(m_cutMark, 1);
    cutLine->addWidget(m_wholeValue);
    m_cutRow->hide();
    connect(m_wholeValue, &QPushButton::clicked, this, &RecordEditor::lookUpWholeValue);

    auto *tools = new QToolBar;
    tools->setObjectName(QStringLiteral("tbaForm"));
    tools->setIconSize(QSize(16, 16));
    QAction *add = tools->addAction(PaneIcon("list-add", QStyle::SP_FileIcon), QStringLiteral("New Record"));
    add->setObjectName(QStringLiteral("newRecord"));
    QAction *remove =
        tools->addAction(PaneIcon("edit-delete", QStyle::SP_TrashIcon), QStringLiteral("Delete this Record"));
    remove->setObjectName(QStringLiteral("deleteRecord"));
    connect(add, &QAction::triggered, this, &RecordEditor::NewRecord);
    connect(remove, &QAction::triggered, this, &RecordEditor::DeleteRecord);

    m_previous = new QPushButton(QStringLiteral("<<  &Previous"));
    m_next = new QPushButton(QStringLiteral("&Next  >>"));
    // OK is the default button, so Enter in a one-line box or a combo accepts the dialog.
    auto *ok = m_ok = new QPushButton(QStringLiteral("OK"));
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    for (QPushButton *button : {m_previous, m_next, cancel})
        button->setAutoDefault(false);
    ok->setDefault(true);
    connect(m_previous, &QPushButton::clicked, this, [this] { MoveRecord(-1); });
    connect(m_next, &QPushButton::clicked, this, [this] { MoveRecord(1); });
    connect(ok, &QPushButton::clicked, this, &RecordEditor::accept);
    connect(cancel, &QPushButton::clicked, this, &RecordEditor::reject);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(tools);
    bottom->addStretch(1);
    bottom->addWidget(m_previous);
    bottom->addWidget(m_next);
    bottom->addSpacing(12);
    bottom->addWidget(ok);
    bottom->addWidget(cancel);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->addWidget(bar);
    auto *body = new QVBoxLayout;
    body->setContentsMargins(8, 4, 8, 0);
    body->addLayout(middle, 1);
    body->addWidget(m_cutRow);
    body->addLayout(bottom);
    column->addLayout(body, 1);
    // The dialog takes its layout's size hint and cannot be resized by the user.
    column->setSizeConstraint(QLayout::SetFixedSize);

    // Alt with the arrows moves between records and fields before any box sees the keys.
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);

    // This needs the boxes and scrollers that the tab loop built above.
    connectScrollers();
    // Connected before the items are added, so setCurrentRow(0) runs selectField and shows the
    // first field.
    connect(m_fields, &QListWidget::currentRowChanged, this, &RecordEditor::selectField);
    m_fields->addItems(m_model.fieldCaptions());
    if (m_fields->count() > 0)
        m_fields->setCurrentRow(0);
    // Reselects the current record alone, shows the field and sets the counter and the
    // Previous/Next buttons; with nothing selected it returns early and the counter keeps "(0 of
    // 0)".
    MoveRecord(0);
}

RecordEditor::~RecordEditor()
{
    // A look still running reads files only; it is stopped between two logs.
    if (m_search) {
        // The flag is shared with the thread's lambda, which passes it to FindRecordFormPost.
        m_cancelSearch->store(true);
        // Disconnecting first keeps the finished handler from running on an editor that is being
        // destroyed.
        m_search->disconnect(this);
        // Blocks until the search has stopped, so the thread is never deleted while it is running.
        m_search->wait();
        delete m_search;
    }
}

void RecordEditor::setFormPostSettings(const foundation::Settings &settings)
{
    // The settings are copied; until this is called, no value is marked and no look-up can start.
    m_settings = std::make_unique<foundation::Settings>(settings);
    updateCutMark(currentRow(), m_fields->currentRow());
}

void RecordEditor::updateCutMark(int row, int field)
{
    // A value the user added here came from no form post; one filed from a post has at most the
    // parser's length, and the lengths it cuts to are the ones marked.
    const bool mark = m_settings && row >= 0 && field >= 0 && row < m_model.rowCount()
                      && m_model.origins().value(row, store::AddedRow) != store::AddedRow
                      && intake::MayBeCutValue(m_model.table().value(row, field));
    // While a search runs, the mark keeps its progress text; only its visibility is updated.
    if (mark && !m_search)
        m_cutMark->setText(QStringLiteral("This value may have been cut to fit: a value from a form post is filed with "
                                          "at most %1 bytes, and this one has %2.")
                               .arg(store::MaxAppendedValueBytes)
                               .arg(m_model.table().value(row, field).size()));
    m_cutRow->setVisible(mark);
}

void RecordEditor::lookUpWholeValue()
{
    const int row = currentRow();
    const int field = m_fields->currentRow();
    // Only one search runs at a time, and none can run without settings or a shown field.
    if (!m_settings || m_search || row < 0 || field < 0)
        return;
    // The record as it stands in the view, edits included: the post is known by these values.
    const intake::RecordPostQuery query{m_model.definitionPath(), m_model.table().row(row), field};
    const QString caption = m_fields->item(field)->text();
    const qint64 record = m_model.recordNumber(row);
    // The length of the value as the record keeps it, reported beside the whole value's length.
    const qsizetype kept = query.values.value(field).size();
    // Thousands of logs may have to be read: the window stays responsive meanwhile.
    m_cancelSearch = std::make_shared<std::atomic_bool>(false);
    auto found = std::make_shared<std::optional<intake::RecordPostFound>>();
    // The lambda copies the settings and the query, so edits made during the search do not reach
    // it; `found` and `cancel` are shared pointers that both the thread and the finished handler
    // keep alive.
    m_search = QThread::create([settings = *m_settings, query, cancel = m_cancelSearch, found] {
        *found = intake::FindRecordFormPost(settings, query, cancel.get());
    });
    m_wholeValue->setEnabled(false);
    m_cutMark->setText(QStringLiteral("Looking through the form posts. . ."));
    // The editor is the context, so the handler runs in the editor's thread and may touch widgets;
    // the thread object is deleted later through the event loop.
    connect(m_search, &QThread::finished, this, [this, found, caption, record, kept] {
        m_search->deleteLater();
        m_search = nullptr;
        m_wholeValue->setEnabled(true);
        // m_search is already null here, so the normal mark text comes back for whichever field is
        // now shown.
        updateCutMark(currentRow(), m_fields->currentRow());
        showWholeValue(*found, caption, record, kept);
        Q_EMIT wholeValueLookedUp();
    });
    m_search->start();
}

void RecordEditor::showWholeValue(const std::optional<intake::RecordPostFound> &found, const QString &field,
                                  qint64 record, qsizetype keptBytes)
{
    const QString title = QStringLiteral("Whole Value");
    if (!found) {
        // Reads the definition file only to name the database in the message.
        const QString database = foundation::decodeStoredText(store::ReadDefinition(m_model.definitionPath()).name);
        QMessageBox::information(this, title,
                                 QStringLiteral("No form post of the '%1' database holds the values of record %2, so "
                                                "the whole %3 cannot be shown. The value may have been typed here, "
                                                "or the form post's log deleted.")
                                     .arg(database)
                                     .arg(record)
                                     .arg(field));
        return;
    }
    const QString log = QFileInfo(found->logPath).fileName();
    // A post was found, but its value is no longer than the one the record keeps.
    if (!found->cut) {
        QMessageBox::information(this, title,
                                 QStringLiteral("The form post %1 holds the %2 of record %3 as it is: it was not cut.")
                                     .arg(log, field)
                                     .arg(record));
        return;
    }
    QStringList notes{QStringLiteral("The %1 of record %2 as the form post %3 holds it: %4 bytes, of which the "
                                     "record keeps %5.")
                          .arg(field)
                          .arg(record)
                          .arg(log)
                          .arg(found->whole.size())
                          .arg(keptBytes)};
    // The agreement tells which values identified the post when the record no longer matches it
    // entirely.
    if (found->agreement == intake::RecordPostAgreement::FieldAndEmail)
        notes << QStringLiteral("The record's other values were changed since: the post was known by this value and "
                                "the e-mail address.");
    else if (found->agreement == intake::RecordPostAgreement::FieldOnly)
        notes << QStringLiteral("The record's other values were changed since: the post was known by this value "
                                "alone.");
    if (found->otherWholeValues > 0)
        notes << QStringLiteral("%1 other form post(s) with the same values hold a different whole text.")
                     .arg(found->otherWholeValues);
    // A local modal window; exec() returns once it is closed.
    QDialog box(this);
    box.setObjectName(QStringLiteral("wholeValueWindow"));
    box.setWindowTitle(title);
    auto *column = new QVBoxLayout(&box);
    auto *label = new QLabel(notes.join(QLatin1Char(' ')));
    label->setWordWrap(true);
    column->addWidget(label);
    auto *text = new QPlainTextEdit(foundation::decodeStoredText(found->whole));
    text->setObjectName(QStringLiteral("wholeText"));
    text->setReadOnly(true);
    column->addWidget(text, 1);
    auto *buttons = new QHBoxLayout;
    auto *copy = new QPushButton(QStringLiteral("&Copy"));
    copy->setObjectName(QStringLiteral("copyWholeValue"));
    copy->setAutoDefault(false);
    auto *close = new QPushButton(QStringLiteral("Close"));
    close->setDefault(true);
    // Copies the whole decoded text, not the shorter one the record keeps.
    connect(copy, &QPushButton::clicked, &box, [text] { QApplication::clipboard()->setText(text->toPlainText()); });
    connect(close, &QPushButton::clicked, &box, &QDialog::reject);
    buttons->addStretch(1);
    buttons->addWidget(copy);
    buttons->addWidget(close);
    column->addLayout(buttons);
    box.resize(480, 300);
    box.exec();
}

// Builds one tab's panel and stores its box, and any scroller, in the members that the tab number
// selects.
QWidget *RecordEditor::buildPanel(int tab)
{
    auto *panel = new QWidget;
    auto *grid = new QGridLayout(panel);
    const PanelText &text = Panels[size_t(tab)];
    auto *label = new QLabel(QLatin1String(text.label));
    QWidget *box = nullptr;
    switch (tab) {
    case NormalTab:
        m_text = new QPlainTextEdit;
        m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_text->setTabChangesFocus(true);
        m_text->setFixedHeight(m_text->fontMetrics().height() * 5);
        // The box is tall so that a long value wraps in sight, but a value is one line: a line
        // break pasted or dropped in becomes a space (Enter presses OK, see eventFilter). A slot
        // holds no more than the limit; the box stops there as a text box with a limit does.
        connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
            const QString value = m_text->toPlainText();
            const QString fitting = foundation::LineBreaksToSpaces(value).left(TextLimit);
            if (fitting == value)
                return;
            // The cursor keeps its place, clipped to the new length: text typed at position 121
            // leaves the cursor at 120.
            const int cursor = m_text->textCursor().position();
            m_text->setPlainText(fitting);
            QTextCursor moved = m_text->textCursor();
            moved.setPosition(qMin(cursor, int(fitting.size())));
            m_text->setTextCursor(moved);
        });
        box = m_text;
        break;
    case EmailTab:
        m_email = new QLineEdit;
        m_email->setMaxLength(TextLimit);
        keepOnOneLine(m_email);
        box = m_email;
        break;
    case NumberTab:
        // Starts at "0", matching the number scroller's starting value.
        m_number = new QLineEdit(QStringLiteral("0"));
        m_number->setMaxLength(NumberLimit);
        keepOnOneLine(m_number);
        box = m_number;
        break;
    default: {
        auto *combo = new QComboBox;
        combo->setEditable(true);
        // Typed text is not added to the list, so the box holds any text and not only the listed
        // items.
        combo->setInsertPolicy(QComboBox::NoInsert);
        if (tab == DayTab)
            combo->addItems(numbers(1, 31));
        else if (tab == MonthTextTab)
            combo->addItems(monthNames());
        else if (tab == MonthTab)
            combo->addItems(numbers(1, 12));
        else
            combo->addItems(yearChoices());
        // The year starts at 1998; the others start at their first item: 1, January or 1.
        combo->setCurrentText(tab == YearTab ? QStringLiteral("1998") : combo->itemText(0));
        keepOnOneLine(combo->lineEdit());
        m_combos[size_t(tab)] = combo;
        box = combo;
        break;
    }
    }
    box->setObjectName(QStringLiteral("input%1").arg(tab));
    label->setBuddy(box);
    grid->addWidget(label, 0, 0, 1, 2);
    grid->addWidget(box, 1, 0);
    // The Number, Day, Month (Text), Month and Year panels get a scroller; Normal and E-mail do
    // not.
    if (tab >= NumberTab) {
        auto *scroller = new QScrollBar(Qt::Vertical);
        scroller->setObjectName(QStringLiteral("scroller%1").arg(tab));
        scroller->setFixedHeight(box->sizeHint().height() + 4);
        // The bar runs over the negated values, so that its upper arrow increases the value.
        if (tab == NumberTab || tab == YearTab)
            scroller->setRange(-ScrollerLimit, ScrollerLimit);
        else
            scroller->setRange(-(tab == DayTab ? 31 : 12), -1);
        // The starting positions match the boxes' starting text: 0, 1998, or 1 (January).
        scroller->setValue(-(tab == NumberTab ? 0 : tab == YearTab ? 1998 : 1));
        m_scrollers[size_t(tab)] = scroller;
        grid->addWidget(scroller, 1, 1);
    }
    auto *description = new QLabel(QLatin1String(text.description));
    description->setWordWrap(true);
    description->setMinimumWidth(280);
    grid->addWidget(description, 2, 0, 1, 2);
    // The empty fourth row takes the spare height, keeping the controls at the top.
    grid->setRowStretch(3, 1);
    return panel;
}

void RecordEditor::keepOnOneLine(QLineEdit *box)
{
    // A line break pasted into a one-line box would otherwise be stored with the value.
    connect(box, &QLineEdit::textChanged, this, [box](const QString &text) {
        const QString oneLine = foundation::LineBreaksToSpaces(text);
        if (oneLine != text)
            box->setText(oneLine);
    });
}

// m_syncing breaks the loop in which a box moves its scroller and the scroller then rewrites the
// box.
void RecordEditor::connectScrollers()
{
    QScrollBar *numberScroller = m_scrollers[NumberTab];
    connect(m_number, &QLineEdit::textChanged, this, [this, numberScroller](const QString &text) {
        const std::optional<double> value = leadingNumber(text);
        // Text that does not start with a number, or whose value is beyond ±32767, leaves the
        // scroller in place: "40000" does not move it.
        if (m_syncing || !value || std::abs(*value) > ScrollerLimit)
            return;
        m_syncing = true;
        numberScroller->setValue(-int(*value));
        m_syncing = false;
    });
    connect(numberScroller, &QScrollBar::valueChanged, this, [this](int value) {
        if (m_syncing)
            return;
        m_syncing = true;
        // The scroller writes a whole number, so decimals typed earlier are replaced once the
        // scroller moves.
        m_number->setText(QString::number(-value));
        m_syncing = false;
    });
    for (int tab : {int(DayTab), int(MonthTextTab), int(MonthTab), int(YearTab)}) {
        QComboBox *combo = m_combos[size_t(tab)];
        QScrollBar *scroller = m_scrollers[size_t(tab)];
        connect(scroller, &QScrollBar::valueChanged, this, [this, tab, combo](int value) {
            if (m_syncing)
                return;
            m_syncing = true;
            // For month names, -value - 1 is the item index: -3 picks item 2, "March"; other boxes
            // take the number itself, so -3 writes "3".
            combo->setCurrentText(tab == MonthTextTab ? combo->itemText(-value - 1) : QString::number(-value));
            m_syncing = false;
        });
        if (tab == MonthTextTab)
            continue; // a month name does not move its scroller
        connect(combo, &QComboBox::editTextChanged, this, [this, scroller](const QString &text) {
            bool whole = false;
            const int value = text.trimmed().toInt(&whole);
            // Only a whole number inside the scroller's range moves it: a day of "40" or "abc"
            // leaves it in place.
            if (m_syncing || !whole || -value < scroller->minimum() || -value > scroller->maximum())
                return;
            m_syncing = true;
            scroller->setValue(-value);
            m_syncing = false;
        });
    }
}

// Returns the lowest selected row, or -1 when nothing is selected; selectOnly selects m_model's
// own indexes, so the selection model must be over m_model.
int RecordEditor::currentRow() const
{
    int first = -1;
    for (const QModelIndex &index : m_selection.selectedRows())
        if (first < 0 || index.row() < first)
            first = index.row();
    return first;
}

int RecordEditor::scrollerValue(int tab) const
{
    // Undoes the negation, so it returns the value shown in the box.
    return -m_scrollers[size_t(tab)]->value();
}

QString RecordEditor::counterText() const
{
    return m_counter->text();
}

QWidget *RecordEditor::input(int tab) const
{
    switch (tab) {
    case NormalTab:
        return m_text;
    case EmailTab:
        return m_email;
    case NumberTab:
        return m_number;
    default:
        return m_combos[size_t(tab)];
    }
}

void RecordEditor::selectField(int position)
{
    // Saves the field shown until now before showing the new one; position is -1 when the list has
    // no current item.
    if (m_shownField >= 0)
        StoreField(m_shownField);
    m_shownField = position;
    ShowField(currentRow());
}

void RecordEditor::ShowField(int row)
{
    const int field = m_fields->currentRow();
    if (row < 0 || field < 0)
        return;
    // Only the field's own panel can be chosen: a value taken from another type's panel (its
    // "0" or "January") would replace the field's value by accident.
    const int tab = fieldTab(field);
    m_tabs->setTabEnabled(tab, true);
    m_tabs->setCurrentIndex(tab);
    for (int other = 0; other < m_tabs->count(); ++other)
        if (other != tab)
            m_tabs->setTabEnabled(other, false);
    // Setting the value runs the box's change handlers, so the scroller follows and text is fitted
    // to its limits.
    setPanelValue(tab, m_model.value(row, field));
    QWidget *box = input(tab);
    box->setFocus();
    // Selecting the whole value means typing replaces it.
    if (auto *line = qobject_cast<QLineEdit *>(box))
        line->selectAll();
    else if (auto *combo = qobject_cast<QComboBox *>(box))
        combo->lineEdit()->selectAll();
    else
        m_text->selectAll();
    updateCutMark(row, field);
}

void RecordEditor::setPanelValue(int tab, const QString &text)
{
    switch (tab) {
    case NormalTab:
        m_text->setPlainText(text);
        break;
    case EmailTab:
        m_email->setText(text);
        break;
    case NumberTab:
        m_number->setText(text);
        break;
    default:
        m_combos[size_t(tab)]->setCurrentText(text);
        break;
    }
}

int RecordEditor::fieldTab(int position) const
{
    const int type = m_model.fieldType(position);
    // A type outside the seven tabs is shown and stored as normal text.
    return type < NormalTab || type > YearTab ? int(NormalTab) : type;
}

QString RecordEditor::panelValue(int tab) const
{
    switch (tab) {
    case NormalTab:
        return m_text->toPlainText();
    case EmailTab:
        return m_email->text();
    case NumberTab:
        return m_number->text();
    default:
        return m_combos[size_t(tab)]->currentText();
    }
}

void RecordEditor::StoreField(int position)
{
    const int row = currentRow();
    if (row >= 0 && position >= 0)
        m_model.setValue(row, position, foundation::LineBreaksToSpaces(panelValue(fieldTab(position))));
}

void RecordEditor::selectOnly(int row)
{
    m_selection.clearSelection();
    const QModelIndex index = m_model.index(row, 0);
    m_selection.select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    m_selection.setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

// The step is -1, 0 or +1; a disabled Previous or Next button also blocks the Alt+arrow keys at
// either end.
void RecordEditor::MoveRecord(int step)
{
    if ((step < 0 && !m_previous->isEnabled()) || (step > 0 && !m_next->isEnabled()))
        return;
    // The shown value must be stored before the selection moves, because StoreField writes into
    // currentRow().
    if (m_shownField >= 0)
        StoreField(m_shownField);
    const int row = currentRow();
    if (row < 0)
        return;
    selectOnly(row + step);
    // Resetting this keeps selectField from storing the old panel's value into the new row.
    m_shownField = -1;
    // When no field is current, setting row 0 emits currentRowChanged and so runs selectField;
    // otherwise the row does not change and no signal comes, so selectField is called directly.
    if (m_fields->currentRow() < 0 && m_fields->count() > 0)
        m_fields->setCurrentRow(0);
    else if (m_fields->currentRow() >= 0)
        selectField(m_fields->currentRow());
    // On row 4 of 10, a step of 1 gives row 5 and the counter "(6 of 10)".
    UpdateCounter(row + step);
}

void RecordEditor::UpdateCounter(int row)
{
    const int rows = m_model.rowCount();
    // On the only row of one, both buttons are disabled and the counter reads "(1 of 1)".
    m_previous->setEnabled(row > 0);
    m_next->setEnabled(row + 1 < rows);
    m_counter->setText(QStringLiteral("(%1 of %2)").arg(row + 1).arg(rows));
}

void RecordEditor::NewRecord()
{
    if (m_shownField >= 0)
        StoreField(m_shownField);
    m_shownField = -1;
    // appendRecord returns the new row, which becomes the only selected one; since m_shownField is
    // -1, MoveRecord stores nothing into it.
    selectOnly(m_model.appendRecord());
    MoveRecord(0);
    if (m_fields->count() > 0)
        m_fields->setCurrentRow(0);
}

void RecordEditor::DeleteRecord()
{
    int row = currentRow();
    if (row < 0)
        return;
    // The record is removed without asking first, and an unsaved edit on it is lost with it.
    m_model.removeRecords({row});
    const int rows = m_model.rowCount();
    if (rows == 0) {
        // Once the last record is gone, the dialog closes through QDialog::accept, skipping this
        // class's accept and its storing.
        QDialog::accept();
        return;
    }
    // Removing row 4 of 5 leaves 4 rows and shows row 3; removing row 1 shows the row that moved
    // up into place 1.
    row = qMin(row, rows - 1);
    selectOnly(row);
    ShowField(row);
    UpdateCounter(row);
}

void RecordEditor::moveField(int step)
{
    const int field = m_fields->currentRow() + step;
    // At the first or last field, nothing happens; otherwise the change of current row runs
    // selectField.
    if (field >= 0 && field < m_fields->count())
        m_fields->setCurrentRow(field);
}

bool RecordEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // Alt shortcuts are handled here, before the watched box can act on the key.
    if (altKey(key))
        return true;
    // The text box is the one box that would take Enter as a line break; Enter presses OK there
    // as in every other box of the window.
    if (watched == m_text && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        m_ok->click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void RecordEditor::keyPressEvent(QKeyEvent *event)
{
    // Keys that reach the dialog itself get the same Alt shortcuts.
    if (!altKey(event))
        QDialog::keyPressEvent(event);
}

bool RecordEditor::altKey(QKeyEvent *event)
{
    // Only Alt alone counts, with the keypad flag ignored so keypad arrows work too; Alt+Shift and
    // Ctrl+Alt pass through.
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::AltModifier)
        return false;
    switch (event->key()) {
    case Qt::Key_Left:
        MoveRecord(-1);
        return true;
    case Qt::Key_Right:
        MoveRecord(1);
        return true;
    case Qt::Key_Up:
        moveField(-1);
        return true;
    case Qt::Key_Down:
        moveField(1);
        return true;
    case Qt::Key_Insert:
        NewRecord();
        return true;
    case Qt::Key_Delete:
        DeleteRecord();
        return true;
    default:
        return false;
    }
}

void RecordEditor::accept()
{
    // MoveRecord(0) stores the shown field before closing; with no fields there is nothing to
    // store.
    if (m_fields->count() > 0)
        MoveRecord(0);
    QDialog::accept();
}

} // namespace ostrivane::ui
