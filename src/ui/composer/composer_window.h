#pragma once

#include "foundation/result.h"

#include <QMainWindow>

#include <functional>

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QWidget;

namespace ostrivane::workspace {
class Workspace;
}

namespace ostrivane::ui {

/// The message composer: writes a new message event or edits one. Not modal; several may be
/// open at once.
class ComposerWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit ComposerWindow(workspace::Workspace &workspace, QWidget *parent = nullptr);
    ~ComposerWindow() override;

    /// Load an existing event into the window; refused when the file does not read as an event.
    [[nodiscard]] foundation::Status openEvent(const QString &eventPath);
    /// Save the event (after the send-mode question and, when no timing was chosen yet, the
    /// send-timing dialog); closeAfter hides and closes the window once saved. False when the
    /// save was ended or failed.
    bool SaveEvent(bool closeAfter);

    /// Where the file dialogs' choice comes from (a test answers without a dialog). Gets the
    /// title and the filter; returns a path, or empty for Cancel.
    using FileChooser = std::function<QString(const QString &title, const QString &filter)>;
    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }

    // What a user looks at and works with.
    const QString &eventPath() const { return m_filePath; }
    const QByteArray &timingText() const { return m_timingText; }
    const QByteArray &selectionText() const { return m_selectionText; }
    bool isChanged() const { return m_changed; }
    bool deactivate() const { return m_deactivate; }
    QComboBox *databaseChoice() const { return m_databaseChoice; }
    QListWidget *variablesList() const { return m_variables; }
    QComboBox *sendChoice() const { return m_sendChoice; }
    QComboBox *toChoice() const { return m_toChoice; }
    QLineEdit *ccBox() const { return m_cc; }
    QLineEdit *subjectBox() const { return m_subject; }
    QLineEdit *attachmentsLine() const { return m_attachments; }
    QPlainTextEdit *messageBox() const { return m_message; }
    QWidget *findPanel() const { return m_findPanel; }
    QWidget *headerBlock() const { return m_header; }
    QLineEdit *findBox() const { return m_findBox; }
    QLineEdit *replaceBox() const { return m_replaceBox; }
    QPushButton *findNextButton() const { return m_findNext; }
    QPushButton *replaceButton() const { return m_replace; }
    QPushButton *replaceAllButton() const { return m_replaceAll; }
    QCheckBox *wholeWordBox() const { return m_wholeWord; }
    QCheckBox *matchCaseBox() const { return m_matchCase; }
    QCheckBox *bccBox() const { return m_bccBox; }
    QAction *action(const char *name) const;

Q_SIGNALS:
    /// An event file was written (the events list and, when the settings say so, a test follow).
    void eventSaved(const QString &path);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildActions();
    void buildMenus();
    QWidget *buildHeader();
    QWidget *buildFindPanel();
    void fillDatabases();
    void refreshDatabases();
    void chooseDatabase(int index);
    QString definitionPath() const;
    QList<QByteArray> fieldNames() const;
    void setChanged() { m_changed = true; }
    void updateCaption();
    void runTimingExchange();
    void chooseRecipients();
    void insertVariable();
    void attachFile();
    void setAttachments(const QString &line);
    void showEncodingWarning();
    void insertTextFile();
    void openFindPanel(bool replace);
    void closeFindPanel();
    bool findStep();
    void replaceMatch();
    void replaceAll();
    void showPreview();
    /// Mark the CC box while it holds a piece the mails cannot use.
    void markCc();
    QAction *makeAction(const char *name, const QString &text, const QKeySequence &shortcut = {});

    workspace::Workspace &m_workspace;
    QString m_filePath;
    QStringList m_databasePaths;
    QByteArray m_selectionText;
    QByteArray m_timingText;
    bool m_deactivate = false;
    int m_sendOption = 0; // the Send choice of the timing text kept
    bool m_changed = false;
    bool m_editing = false;
    bool m_exchangeRunning = false;
    qsizetype m_lastMatch = -1;
    int m_replacements = 0;
    bool m_replaceAllMode = false;
    FileChooser m_chooseFile;

    QSplitter *m_splitter = nullptr;
    QComboBox *m_databaseChoice = nullptr;
    QListWidget *m_variables = nullptr;
    QLabel *m_tip = nullptr;
    QWidget *m_header = nullptr;
    QComboBox *m_sendChoice = nullptr;
    QComboBox *m_toChoice = nullptr;
    QLineEdit *m_cc = nullptr;
    QLineEdit *m_subject = nullptr;
    QLabel *m_attachedLabel = nullptr;
    QLineEdit *m_attachments = nullptr;
    QLabel *m_encodingWarning = nullptr; // what recipients meet with the chosen encoding
    QPlainTextEdit *m_message = nullptr;
    QWidget *m_findPanel = nullptr;
    QLineEdit *m_findBox = nullptr;
    QLabel *m_replaceLabel = nullptr;
    QLineEdit *m_replaceBox = nullptr;
    QPushButton *m_findNext = nullptr;
    QPushButton *m_replace = nullptr;
    QPushButton *m_replaceAll = nullptr;
    QCheckBox *m_wholeWord = nullptr;
    QCheckBox *m_matchCase = nullptr;
    QCheckBox *m_bccBox = nullptr;
    QActionGroup *m_encoding = nullptr;
    QActionGroup *m_priority = nullptr;
    QLabel *m_clock = nullptr;
};

} // namespace ostrivane::ui
