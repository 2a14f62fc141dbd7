#pragma once

#include <QDialog>

#include <array>
#include <atomic>
#include <memory>
#include <optional>

class QComboBox;
class QItemSelectionModel;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QScrollBar;
class QTabWidget;
class QThread;

namespace ostrivane::foundation {
struct Settings;
}

namespace ostrivane::intake {
struct RecordPostFound;
}

namespace ostrivane::workspace {
class RecordTableModel;
}

namespace ostrivane::ui {

/// "Database Record": edits the records of the database view one field at a time, with a panel
/// for each data type. It works on the view's model and selection; the current record is the
/// first selected row. Values go into the model (setting it modified); the view saves them.
class RecordEditor : public QDialog
{
    Q_OBJECT
public:
    RecordEditor(workspace::RecordTableModel &model, QItemSelectionModel &selection, QWidget *parent = nullptr);
    ~RecordEditor() override;

    /// With the settings (where the form posts lie, how they are read), a shown value that may
    /// have been cut to fit its slot is marked, with a button that looks for it whole in the form
    /// post the record came from.
    void setFormPostSettings(const foundation::Settings &settings);
    /// The mark beside a value that may have been cut, and its button.
    QLabel *cutMark() const { return m_cutMark; }
    QPushButton *wholeValueButton() const { return m_wholeValue; }

    /// The row of the current record; -1 when none is selected.
    int currentRow() const;
    QListWidget *fieldList() const { return m_fields; }
    QTabWidget *tabs() const { return m_tabs; }
    QString counterText() const;
    /// The text box (tabs 1-3) or combo box (tabs 4-7) of a tab.
    QWidget *input(int tab) const;
    QScrollBar *scroller(int tab) const { return m_scrollers[size_t(tab)]; }
    /// The value a tab's scroller stands at.
    int scrollerValue(int tab) const;

    void MoveRecord(int step);
    void NewRecord();
    void DeleteRecord();

    void accept() override;

Q_SIGNALS:
    /// A look for a whole value ended and its answer was shown.
    void wholeValueLookedUp();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool altKey(QKeyEvent *event);
    QWidget *buildPanel(int tab);
    void selectField(int position);
    void ShowField(int row);
    void StoreField(int position);
    /// The panel of a field's own data type.
    int fieldTab(int position) const;
    QString panelValue(int tab) const;
    void keepOnOneLine(QLineEdit *box);
    void setPanelValue(int tab, const QString &text);
    void UpdateCounter(int row);
    void selectOnly(int row);
    void connectScrollers();
    void moveField(int step);
    void updateCutMark(int row, int field);
    void lookUpWholeValue();
    void showWholeValue(const std::optional<intake::RecordPostFound> &found, const QString &field, qint64 record,
                        qsizetype keptBytes);

    workspace::RecordTableModel &m_model;
    QItemSelectionModel &m_selection;
    QListWidget *m_fields = nullptr;
    QTabWidget *m_tabs = nullptr;
    QLabel *m_counter = nullptr;
    QPushButton *m_previous = nullptr;
    QPushButton *m_next = nullptr;
    QPushButton *m_ok = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QLineEdit *m_email = nullptr;
    QLineEdit *m_number = nullptr;
    std::array<QComboBox *, 7> m_combos{};
    std::array<QScrollBar *, 7> m_scrollers{};
    int m_shownField = -1; // the field whose value the panel shows; -1 for none
    bool m_syncing = false;
    std::unique_ptr<foundation::Settings> m_settings;
    QLabel *m_cutMark = nullptr;
    QPushButton *m_wholeValue = nullptr;
    QWidget *m_cutRow = nullptr;
    QThread *m_search = nullptr;
    std::shared_ptr<std::atomic_bool> m_cancelSearch;
};

} // namespace ostrivane::ui
