#pragma once

#include "events/event_pane.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;

namespace ostrivane::foundation {
struct Settings;
}

namespace ostrivane::ui {

/// "Event Information": the values of one event as label texts, and its history.
class EventInformationDialog : public QDialog
{
    Q_OBJECT
public:
    explicit EventInformationDialog(const events::EventInformation &info, QWidget *parent = nullptr);

    /// The value shown beside a label ("To:", "Status:", ...); the history for "History:".
    QString shown(const QString &label) const;

private:
    QList<QPair<QString, QLabel *>> m_values;
    QPlainTextEdit *m_history = nullptr;
};

/// "Form Post Information": the header values of one log and its original message.
class FormPostInformationDialog : public QDialog
{
    Q_OBJECT
public:
    /// For a log whose header reads; the caller checks that first.
    explicit FormPostInformationDialog(const QString &logPath, QWidget *parent = nullptr);
    /// The same, and with the settings each value cut to fit its slot is marked, with a button
    /// that shows it whole as the mail holds it.
    FormPostInformationDialog(const QString &logPath, const foundation::Settings &settings, QWidget *parent = nullptr);

    QString shown(const QString &label) const;
    QString originalMessage() const;
    /// "Filed as record 12 of Contacts" when the log names its record, else empty.
    QString filedAs() const;

private:
    void checkFiledRecord(const QString &logPath, const foundation::Settings &settings);

    QList<QPair<QString, QLabel *>> m_values;
    QPlainTextEdit *m_message = nullptr;
    QLabel *m_filedAs = nullptr;
};

} // namespace ostrivane::ui
