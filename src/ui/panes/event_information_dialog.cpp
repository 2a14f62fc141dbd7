/*
 * Builds two read-only dialogs that show stored values beside labels: one for a message event's
 * fields and history, and one for a form post log's header, its filing and its original mail. Each
 * dialog pairs its value labels with their label text in m_values, so shown() can return what a
 * label displays by looking up that pair, and callers can read the dialog without walking its
 * widgets. The form post dialog's second constructor first runs the one-argument constructor. It
 * then adds what needs the settings: a check that the filed record still holds the filed value,
 * and a row for each value that was cut to fit.
 */
#include "ui/panes/event_information_dialog.h"

#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"
#include "foundation/settings.h"
#include "intake/form_post_log.h"
#include "intake/form_post_parser.h"
#include "store/definition_file.h"
#include "store/record_file.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace ostrivane::ui {

using namespace foundation;

namespace {

// A value label: plain text (subjects and names come from outside), selectable for copying.
QLabel *valueLabel(const QString &text)
{
    // An empty value is shown as "(( none ))", and shown() returns that text, not an empty string,
    // for such a label.
    auto *label = new QLabel(text.isEmpty() ? QStringLiteral("(( none ))") : text);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

QPlainTextEdit *readOnlyText(const QString &text, const QString &name)
{
    auto *box = new QPlainTextEdit;
    box->setObjectName(name);
    box->setReadOnly(true);
    box->setPlainText(text);
    return box;
}

QDialogButtonBox *closeButton(QDialog *dialog)
{
    auto *buttons = new QDialogButtonBox;
    // Close goes through reject(), the same path as Escape, so exec() returns Rejected either way;
    // as the default button it also answers Enter.
    QPushButton *close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    close->setDefault(true);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    return buttons;
}

QString findShown(const QList<QPair<QString, QLabel *>> &values, const QString &label)
{
    // This is a linear search, so with duplicate labels, such as several "Value Cut:" rows, the
    // first match wins; it returns an empty QString when no label matches.
    for (const auto &[name, value] : values)
        if (name == label)
            return value->text();
    return {};
}

} // namespace

EventInformationDialog::EventInformationDialog(const events::EventInformation &info, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmEventInfo"));
    setWindowTitle(QStringLiteral("Event Information"));
    auto *form = new QFormLayout;
    // These are pointers into info: the table only drives the loop below, and its order is the
    // order of both the form's rows and m_values.
    const std::pair<const char *, const QString *> rows[] = {
        {"To:", &info.to},           {"CC:", &info.cc},           {"Subject:", &info.subject},
        {"Attachments:", &info.attachments}, {"Message:", &info.message}, {"Encoding:", &info.encoding},
        {"Priority:", &info.priority}, {"Database:", &info.database}, {"Send Mode:", &info.sendMode},
        {"Sent To:", &info.sentTo},   {"Test Event:", &info.testEvent}, {"Status:", &info.status},
    };
    for (const auto &[label, value] : rows) {
        QLabel *shown = valueLabel(*value);
        m_values.append({QLatin1String(label), shown});
        form->addRow(QLatin1String(label), shown);
    }
    m_history = readOnlyText(info.history, QStringLiteral("history"));
    // The box is fixed at five text lines of the current font, so a longer history scrolls inside
    // the box instead of growing the dialog.
    m_history->setFixedHeight(m_history->fontMetrics().height() * 5);
    form->addRow(QStringLiteral("History:"), m_history);

    auto *column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(closeButton(this));
    setMinimumWidth(420);
}

QString EventInformationDialog::shown(const QString &label) const
{
    // The history lives in a text box rather than in m_values, so it is answered separately.
    if (label == QStringLiteral("History:"))
        return m_history->toPlainText();
    return findShown(m_values, label);
}

FormPostInformationDialog::FormPostInformationDialog(const QString &logPath, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Form Post Information"));
    // A log whose header cannot be read yields a default summary, and every header row then shows
    // "(( none ))".
    const intake::LogSummary summary = intake::ReadLogSummary(logPath).value_or(intake::LogSummary());
    const intake::LogHeader &header = summary.header;
    auto *form = new QFormLayout;
    const std::pair<const char *, LogKey> rows[] = {
        {"Date Received:", LogKey::DateReceived},     {"Time Received:", LogKey::TimeReceived},
        {"Number of Fields:", LogKey::DatabaseFields}, {"Destination Database:", LogKey::Database},
        {"Form Post Status:", LogKey::MessageState},
    };
    for (const auto &[label, key] : rows) {
        QLabel *shown = valueLabel(decodeStoredText(header[key]));
        m_values.append({QLatin1String(label), shown});
        form->addRow(QLatin1String(label), shown);
    }
    // The filing row exists only when the log names a positive record number. filedAs() and the
    // settings constructor rely on m_filedAs staying null otherwise. For example, record 12 of
    // Contacts reads "Filed as record 12 of Contacts".
    if (summary.filing.recordNumber > 0) {
        m_filedAs = valueLabel(QStringLiteral("Filed as record %1 of %2")
                                   .arg(summary.filing.recordNumber)
                                   .arg(decodeStoredText(header[LogKey::Database])));
        m_filedAs->setObjectName(QStringLiteral("filedAs"));
        form->addRow(m_filedAs);
    }
    // The mail as it came; the notes of the filing above it are shown as the lines above.
    m_message = readOnlyText(decodeStoredText(intake::LogMail(ReadWholeTextFile(logPath))),
                             QStringLiteral("originalMessage"));
    // Long mail lines wrap at the widget's width, so they need no horizontal scrolling.
    m_message->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    auto *note = new QLabel(intake::FormPostLogNote());
    note->setWordWrap(true);

    auto *column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(new QLabel(QStringLiteral("Original Message:")));
    column->addWidget(m_message, 1);
    column->addWidget(note);
    column->addWidget(closeButton(this));
    QSize size(560, 520);
    // The size is capped to the screen's free area: with 1024×480 available, the dialog opens at
    // 560×480. Without a parent or screen, the fixed 560×520 is kept.
    if (parent && parent->screen())
        size = size.boundedTo(parent->screen()->availableGeometry().size());
    resize(size);
}

FormPostInformationDialog::FormPostInformationDialog(const QString &logPath, const Settings &settings, QWidget *parent)
    : FormPostInformationDialog(logPath, parent)
{
    // Only a log that has a filing row is checked.
    if (m_filedAs)
        checkFiledRecord(logPath, settings);
    const std::vector<intake::CutLogValue> cuts = intake::CutValuesOfLog(settings, logPath);
    // This finds the form built by the delegated constructor; findChild searches nested children,
    // and the form sits inside the dialog's column layout.
    auto *form = findChild<QFormLayout *>();
    // Without cuts nothing more is added, so the dialog is the one-argument one plus the filing
    // check.
    if (cuts.empty() || !form)
        return;
    // The record holds the value cut; the log's mail holds it whole.
    for (const intake::CutLogValue &cut : cuts) {
        const QString field = decodeStoredText(cut.fieldName);
        auto *row = new QHBoxLayout;
        // For example, a field "Notes" whose mail value is 5000 bytes, of which 255 were kept in
        // the record, reads "Notes: 5000 bytes, 255 kept"; the size counts the raw bytes before
        // decoding.
        QLabel *shown = valueLabel(QStringLiteral("%1: %2 bytes, %3 kept").arg(field).arg(cut.whole.size()).arg(cut.keptBytes));
        // Every cut row shares the label "Value Cut:", so shown("Value Cut:") reports only the
        // first of them.
        m_values.append({QStringLiteral("Value Cut:"), shown});
        row->addWidget(shown, 1);
        auto *whole = new QPushButton(QStringLiteral("Whole Value..."));
        // Putting the field name in the object name lets each row's button be found on its own.
        whole->setObjectName(QStringLiteral("wholeValue_") + field);
        row->addWidget(whole);
        form->addRow(QStringLiteral("Value Cut:"), row);
        const QString text = decodeStoredText(cut.whole);
        // field and text are captured by value, so the button still works after cuts goes out of
        // scope at the end of the constructor.
        connect(whole, &QPushButton::clicked, this, [this, field, text] {
            // This is a modal child dialog on the stack: its text box and button belong to it and
            // go away when exec() returns.
            QDialog box(this);
            box.setWindowTitle(field);
            auto *column = new QVBoxLayout(&box);
            column->addWidget(readOnlyText(text, QStringLiteral("wholeValue")));
            column->addWidget(closeButton(&box));
            box.exec();
        });
    }
}

QString FormPostInformationDialog::shown(const QString &label) const
{
    return findShown(m_values, label);
}

void FormPostInformationDialog::checkFiledRecord(const QString &logPath, const Settings &settings)
{
    // Records are numbered by position: deleting earlier ones in the database view moves this
    // one up. Its first value tells whether the number still leads to it.
    const std::optional<intake::LogSummary> summary = intake::ReadLogSummary(logPath);
    if (!summary)
        return;
    const std::optional<store::DatabaseEntry> database =
        store::FindDatabase(settings.databasesFolder(), summary->header[LogKey::Database]);
    QString change;
    // The database is looked up in the settings' databases folder by the name in the log's header.
    if (!database) {
        change = QStringLiteral("; that database is gone");
    } else {
        // The record file is read with the definition's recorded count, at the filed record
        // number, taking value 1, the one compared with the first value noted at filing.
        const int p = store::ReadDefinition(database->definitionPath).recordedCount();
        const QByteArray now = store::ReadRecordValue(store::RecordFilePath(database->definitionPath), p,
                                                      summary->filing.recordNumber, 1);
        // Whitespace around either value is ignored, so a change in padding alone does not count
        // as a change.
        if (now.trimmed() != summary->filing.firstValue.trimmed())
            change = QStringLiteral("; that record now holds other values (records were deleted or changed since)");
    }
    // When the record still matches, change is empty and the text stays as it was; otherwise it
    // becomes, for example, "Filed as record 12 of Contacts; that database is gone".
    m_filedAs->setText(m_filedAs->text() + change);
}

QString FormPostInformationDialog::filedAs() const
{
    // This is empty when the log named no record.
    return m_filedAs ? m_filedAs->text() : QString();
}

QString FormPostInformationDialog::originalMessage() const
{
    return m_message->toPlainText();
}

} // namespace ostrivane::ui
