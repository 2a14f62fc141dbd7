#pragma once

#include "events/timing_form.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTimer;
class QToolButton;

namespace ostrivane::foundation {
class Clock;
}

namespace ostrivane::ui {

/// "Message Event": when a message event is sent. A view over events::TimingForm, which holds
/// the rules; a line under the conditions says how many records meet them now.
class SendTimingDialog : public QDialog
{
    Q_OBJECT
public:
    /// fields: the database's recorded field names; definitionPath: the database the match
    /// count reads (none when empty).
    SendTimingDialog(const QStringList &fields, const QString &definitionPath, const foundation::Clock &clock,
                     QWidget *parent = nullptr);

    events::TimingForm &form() { return m_form; }
    /// Choose an option, the deactivate box, then load a composer's timing text.
    void setOption(int option);
    void setDeactivate(bool on);
    void loadTimingText(const QByteArray &timingText);

    QRadioButton *optionButton(int option) const { return m_options[size_t(option)]; }
    QComboBox *dayChoice() const { return m_day; }
    QComboBox *monthChoice() const { return m_month; }
    QComboBox *yearBox() const { return m_year; }
    QComboBox *hourChoice() const { return m_hour; }
    QComboBox *minuteChoice() const { return m_minute; }
    /// The join of row r to row r + 1 (r 0-2).
    QComboBox *joinChoice(int r) const { return m_rows[size_t(r)].join; }
    QComboBox *fieldChoice(int r) const { return m_rows[size_t(r)].field; }
    QComboBox *relationChoice(int r) const { return m_rows[size_t(r)].relation; }
    QComboBox *valueBox(int r) const { return m_rows[size_t(r)].value; }
    QComboBox *operatorChoice(int r) const { return m_rows[size_t(r)].op; }
    QLineEdit *numberBox(int r) const { return m_rows[size_t(r)].number; }
    QToolButton *numberUp(int r) const { return m_rows[size_t(r)].up; }
    QCheckBox *deactivateBox() const { return m_deactivate; }
    QLabel *matchCountLine() const { return m_matchCount; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct RowWidgets
    {
        QComboBox *join = nullptr;
        QComboBox *field = nullptr;
        QComboBox *relation = nullptr;
        QComboBox *value = nullptr;
        QComboBox *op = nullptr;
        QLineEdit *number = nullptr;
        QToolButton *up = nullptr;
        QToolButton *down = nullptr;
    };
    QWidget *buildDate();
    QWidget *buildConditions();
    /// Show the form's state in the widgets.
    void sync();
    void showMatchCount();

    events::TimingForm m_form;
    QString m_definitionPath;
    const foundation::Clock &m_clock;
    std::array<QRadioButton *, 3> m_options{};
    QComboBox *m_day = nullptr;
    QComboBox *m_month = nullptr;
    QComboBox *m_year = nullptr;
    QComboBox *m_hour = nullptr;
    QComboBox *m_minute = nullptr;
    QList<QLabel *> m_dateLabels;
    QLabel *m_whenIf = nullptr;
    std::array<RowWidgets, events::TimingForm::RowCount> m_rows{};
    QCheckBox *m_deactivate = nullptr;
    QLabel *m_matchCount = nullptr;
    QTimer *m_countLater = nullptr;
    bool m_captionDeactivate = false; // the deactivate state option 0's caption shows
};

} // namespace ostrivane::ui
