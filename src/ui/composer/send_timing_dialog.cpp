/*
 * Asks when a message event is sent: now and queued, at a date and time, or when up to
 * TimingForm::RowCount field conditions hold. Every user handler writes one change into m_form and
 * calls sync, which blocks the signals of all child widgets and sets every widget from the form.
 * The form decides which controls are enabled and what they hold, and the widgets only show it.
 * Each sync restarts a zero-interval single-shot timer, so showMatchCount runs once per turn of
 * the event loop and counts the records that now meet the conditions. buildDate and
 * buildConditions must create their widgets before the first sync, which the constructor runs once
 * they exist.
 */
#include "ui/composer/send_timing_dialog.h"

#include "events/composer_rules.h"
#include "foundation/clock.h"
#include "ui/shell/screen_fit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace ostrivane::ui {

using namespace events;

namespace {

QComboBox *choice(const QStringList &entries, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->addItems(entries);
    return box;
}

// Zero-padded numbers from 0 to count - 1: 24 gives "00" to "23", so each entry's index is its
// value.
QStringList twoDigitNumbers(int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
    return out;
}

// Replacing text that is already there would reset the line edit while it is being typed into, so
// only a different text is set.
void setEditText(QComboBox *box, const QString &text)
{
    if (box->currentText() != text)
        box->setEditText(text);
}

} // namespace

SendTimingDialog::SendTimingDialog(const QStringList &fields, const QString &definitionPath, const foundation::Clock &clock,
                                   QWidget *parent)
    : QDialog(parent),
      m_form(fields, clock.now().date().year(), clock.now().date().month(), clock.now().date().day(),
             clock.now().time().hour(), clock.now().time().minute()),
      m_definitionPath(definitionPath), m_clock(clock)
{
    setWindowTitle(QStringLiteral("Message Event"));
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("When do you want to send this message?"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);

    // Option 0 keeps its first caption until the deactivate box changes it.
    const QStringList captions = {QStringLiteral("&Send Now and Queue as Auto Responder"), QStringLiteral("Send This Message On &Date/Time:"),
                                  QStringLiteral("Send to Recipients When &Condition(s) are met:")};
    for (int i = 0; i < 3; ++i) {
        // Button i stands for form option i, in the order of the captions.
        m_options[size_t(i)] = new QRadioButton(captions.at(i), this);
        // Toggled, not clicked: arrow keys move the choice between the options too.
        connect(m_options[size_t(i)], &QRadioButton::toggled, this, [this, i](bool on) {
            // Toggling one button also toggles the one it turns off; only the button turned on
            // updates the form.
            if (!on)
                return;
            m_form.setOption(i);
            sync();
        });
    }
    layout->addWidget(m_options[0]);
    layout->addWidget(m_options[1]);
    layout->addWidget(buildDate());
    layout->addWidget(m_options[2]);
    layout->addWidget(buildConditions());

    m_deactivate = new QCheckBox(QStringLiteral("Deactivate After First &Execution"), this);
    connect(m_deactivate, &QCheckBox::toggled, this, [this](bool on) {
        m_form.setDeactivate(on);
        sync();
    });
    layout->addWidget(m_deactivate);
    // Long text wraps inside the bottom row beside the label that follows.
    auto *tip = new QLabel(QStringLiteral("Conditional and Queued Events are executed as many times as necessary. "
                                          "Date Events are only executed once."), this);
    tip->setWordWrap(true);
    auto *feature = new QLabel(QStringLiteral("Vantrule"), this);
    QFont big = feature->font();
    big.setBold(true);
    big.setItalic(true);
    big.setPointSizeF(big.pointSizeF() * 1.6);
    feature->setFont(big);
    feature->setForegroundRole(QPalette::Mid);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(tip, 1);
    bottom->addWidget(feature);
    layout->addLayout(bottom);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // The first sync sets every widget from the form built from the clock, and starts the first
    // match count.
    sync();
    // The dialog is sized from its own size hint, which is only known once every widget exists.
    FitAndCentre(this, sizeHint());
    ShowFocusFrameOnOpen(this);
}

void SendTimingDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The dialog opens on its first field: the timing option the message has.
    if (QRadioButton *chosen = m_options[size_t(std::clamp(m_form.option(), 0, 2))])
        chosen->setFocus(Qt::ActiveWindowFocusReason);
}

QWidget *SendTimingDialog::buildDate()
{
    auto *box = new QWidget(this);
    auto *grid = new QHBoxLayout(box);
    // The 24-pixel left margin indents the date fields under their option.
    grid->setContentsMargins(24, 0, 0, 0);
    // The day list starts empty; sync fills it with as many days as the form's current month has.
    m_day = choice({}, box);
    m_month = choice(MonthChoiceEntries(), box);
    const int thisYear = m_clock.now().date().year();
    QStringList years;
    // Sixteen years, from five before the current one to ten after it.
    for (int y = thisYear - 5; y <= thisYear + 10; ++y)
        years << QString::number(y);
    m_year = choice(years, box);
    m_year->setEditable(true);
    m_year->setInsertPolicy(QComboBox::NoInsert);
    // The year may also be typed: up to four digits, or nothing while editing. NoInsert keeps a
    // typed year out of the list.
    m_year->lineEdit()->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), m_year));
    m_hour = choice(twoDigitNumbers(24), box);
    m_minute = choice(twoDigitNumbers(60), box);
    const std::pair<const char *, QComboBox *> parts[] = {
        {"Day:", m_day}, {"Month:", m_month}, {"Year:", m_year}, {"Hour:", m_hour}, {"Minute:", m_minute}};
    for (const auto &[text, widget] : parts) {
        auto *label = new QLabel(QLatin1String(text), box);
        label->setBuddy(widget);
        m_dateLabels << label;
        grid->addWidget(label);
        grid->addWidget(widget);
    }
    grid->addStretch();
    // activated is emitted for the user's choices only. Entry index + 1 gives the 1-based day, and
    // the same goes for the month.
    connect(m_day, &QComboBox::activated, this, [this](int index) {
        m_form.setDay(index + 1);
        sync();
    });
    connect(m_month, &QComboBox::activated, this, [this](int index) {
        m_form.setMonth(index + 1);
        sync();
    });
    // Every keystroke goes to the form; sync puts back whatever year the form keeps, and
    // setEditText leaves the text alone when the two match.
    connect(m_year, &QComboBox::editTextChanged, this, [this](const QString &text) {
        m_form.setYear(text);
        sync();
    });
    // Hour and minute entries are their own values, so the index is passed as it is.
    connect(m_hour, &QComboBox::activated, this, [this](int index) {
        m_form.setHour(index);
        sync();
    });
    connect(m_minute, &QComboBox::activated, this, [this](int index) {
        m_form.setMinute(index);
        sync();
    });
    return box;
}

QWidget *SendTimingDialog::buildConditions()
{
    auto *box = new QWidget(this);
    auto *outer = new QVBoxLayout(box);
    outer->setContentsMargins(24, 0, 0, 0);
    m_whenIf = new QLabel(QStringLiteral("When/If:"), box);
    outer->addWidget(m_whenIf);
    auto *grid = new QGridLayout;
    outer->addLayout(grid);
    // Each row is a field, a relation, a value, an operator and a number with step buttons. Every
    // row but the last also has a join to the next row.
    for (int r = 0; r < TimingForm::RowCount; ++r) {
        RowWidgets &row = m_rows[size_t(r)];
        row.field = choice(m_form.fields(), box);
        row.field->setMinimumContentsLength(10);
        row.relation = choice(RelationChoiceEntries(), box);
        // The value can be picked from the list or typed, and typed text is not added to the list.
        row.value = choice(ValueListEntries(), box);
        row.value->setEditable(true);
        row.value->setInsertPolicy(QComboBox::NoInsert);
        row.value->setMinimumContentsLength(14);
        row.op = choice(OperatorChoiceEntries(), box);
        row.number = new QLineEdit(box);
        // At most six characters, an optional leading minus and digits; the box is as wide as
        // "-000000" plus 12 pixels of padding.
        row.number->setMaxLength(6);
        row.number->setMaximumWidth(row.number->fontMetrics().horizontalAdvance(QStringLiteral("-000000")) + 12);
        row.number->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]*")), row.number));
        row.up = new QToolButton(box);
        row.up->setArrowType(Qt::UpArrow);
        row.up->setToolTip(QStringLiteral("Increase"));
        row.down = new QToolButton(box);
        row.down->setArrowType(Qt::DownArrow);
        row.down->setToolTip(QStringLiteral("Decrease"));
        if (r < TimingForm::RowCount - 1) {
            row.join = choice(JoinChoiceEntries(), box);
            // The join of row r stands at the start of the row it joins.
            grid->addWidget(row.join, r + 1, 0);
            connect(row.join, &QComboBox::activated, this, [this, r](int index) {
                m_form.setJoin(r, index);
                sync();
            });
        }
        grid->addWidget(row.field, r, 1);
        grid->addWidget(row.relation, r, 2);
        grid->addWidget(row.value, r, 3);
        grid->addWidget(row.op, r, 4);
        grid->addWidget(row.number, r, 5);
        auto *arrows = new QHBoxLayout;
        arrows->setSpacing(0);
        arrows->addWidget(row.up);
        arrows->addWidget(row.down);
        grid->addLayout(arrows, r, 6);

        connect(row.field, &QComboBox::activated, this, [this, r](int index) {
            m_form.setField(r, index);
            sync();
        });
        connect(row.relation, &QComboBox::activated, this, [this, r](int index) {
            m_form.setRelation(r, index);
            sync();
        });
        connect(row.value, &QComboBox::editTextChanged, this, [this, r](const QString &text) {
            m_form.setValue(r, text);
            sync();
        });
        connect(row.op, &QComboBox::activated, this, [this, r](int index) {
            m_form.setOperator(r, index);
            sync();
        });
        // textEdited comes from the user's typing only, not from setText in sync.
        connect(row.number, &QLineEdit::textEdited, this, [this, r](const QString &text) {
            m_form.setNumber(r, text);
            sync();
        });
        // The form does the stepping, then sync shows the new number.
        connect(row.up, &QToolButton::clicked, this, [this, r] {
            m_form.stepNumber(r, 1);
            sync();
        });
        connect(row.down, &QToolButton::clicked, this, [this, r] {
            m_form.stepNumber(r, -1);
            sync();
        });
    }
    // The value column takes the spare width.
    grid->setColumnStretch(3, 1);
    m_matchCount = new QLabel(box);
    m_matchCount->setObjectName(QStringLiteral("matchCount"));
    // Plain text, so the count text is never read as markup.
    m_matchCount->setTextFormat(Qt::PlainText);
    outer->addWidget(m_matchCount);
    m_countLater = new QTimer(this);
    m_countLater->setSingleShot(true);
    // Zero interval: the count runs once control returns to the event loop, after the current
    // handler ends.
    m_countLater->setInterval(0);
    connect(m_countLater, &QTimer::timeout, this, &SendTimingDialog::showMatchCount);
    return box;
}

void SendTimingDialog::setOption(int option)
{
    m_form.setOption(option);
    sync();
}

void SendTimingDialog::setDeactivate(bool on)
{
    m_form.setDeactivate(on);
    sync();
}

void SendTimingDialog::loadTimingText(const QByteArray &timingText)
{
    m_form.LoadTimingDialog(timingText);
    sync();
}

void SendTimingDialog::sync()
{
    // Widgets are set from the form without their signals: a change here is no user's choice.
    std::vector<QSignalBlocker> blockers;
    // findChildren goes down through every descendant widget; each blocker restores its widget's
    // signals when sync returns. The timer is not a widget and the dialog not its own child, so
    // neither is blocked.
    for (QObject *child : findChildren<QWidget *>())
        blockers.emplace_back(child);

    for (int i = 0; i < 3; ++i)
        m_options[size_t(i)]->setChecked(m_form.option() == i);
    // The caption of option 0 is set only when the deactivate state it shows differs from the
    // form's.
    if (m_form.deactivate() != m_captionDeactivate) {
        m_captionDeactivate = m_form.deactivate();
        m_options[0]->setText(SendNowOptionCaption(m_captionDeactivate));
    }
    m_deactivate->setChecked(m_form.deactivate());

    const bool date = m_form.dateEnabled();
    // The date controls and their labels are enabled only while the form says the date applies.
    for (QWidget *w : std::initializer_list<QWidget *>{m_day, m_month, m_year, m_hour, m_minute})
        w->setEnabled(date);
    for (QLabel *label : m_dateLabels)
        label->setEnabled(date);
    // The day list is rebuilt only when its length changes, say from 31 days to 28, and then set
    // to the form's day.
    if (m_day->count() != m_form.dayCount()) {
        m_day->clear();
        for (int d = 1; d <= m_form.dayCount(); ++d)
            m_day->addItem(QString::number(d));
    }
    m_day->setCurrentIndex(m_form.day() - 1);
    m_month->setCurrentIndex(m_form.month() - 1);
    setEditText(m_year, m_form.year());
    m_hour->setCurrentIndex(m_form.hour());
    m_minute->setCurrentIndex(m_form.minute());

    // The "When/If:" heading is enabled only while option 2 is chosen; each row's own state comes
    // from rowEnabled.
    m_whenIf->setEnabled(m_form.option() == 2);
    for (int r = 0; r < TimingForm::RowCount; ++r) {
        const RowWidgets &w = m_rows[size_t(r)];
        const TimingRow &row = m_form.row(r);
        const bool on = m_form.rowEnabled(r);
        w.field->setEnabled(on);
        w.field->setCurrentIndex(row.field);
        w.relation->setEnabled(on);
        w.relation->setCurrentIndex(row.relation);
        w.value->setEnabled(on);
        setEditText(w.value, row.value);
        w.op->setEnabled(m_form.operatorEnabled(r));
        w.op->setCurrentIndex(row.op);
        const bool number = m_form.numberEnabled(r);
        w.number->setEnabled(number);
        w.up->setEnabled(number);
        w.down->setEnabled(number);
        // As for setEditText above, equal text is not set again.
        if (w.number->text() != row.number)
            w.number->setText(row.number);
        // The last row has no join, so its pointer stays null.
        if (w.join) {
            w.join->setEnabled(m_form.joinEnabled(r));
            w.join->setCurrentIndex(row.join);
        }
    }

    // Counted once the edits of this turn of the event loop are in: a large database is read
    // once, not once per control set.
    m_countLater->start();
}

void SendTimingDialog::showMatchCount()
{
    // Counting reads the database, so it runs only while option 2 is chosen and a database path
    // was given. Otherwise the line is empty.
    if (m_form.option() == 2 && !m_definitionPath.isEmpty())
        m_matchCount->setText(MatchCountText(CountMatchingRecords(m_definitionPath, m_form.StoredTimingText(), m_clock)));
    else
        m_matchCount->clear();
}

} // namespace ostrivane::ui
