#pragma once

#include "foundation/connection_settings.h"
#include "foundation/settings.h"

#include <QDialog>
#include <QHash>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTabWidget;
class QToolButton;
class QTreeWidget;

namespace ostrivane::workspace {
class Workspace;
}
namespace ostrivane::transport {
class AccountProbe;
struct ProbeResult;
}

namespace ostrivane::ui {

/// The questions the settings dialog asks. Each defaults to the real dialog; tests script answers.
struct SettingsDialogPrompts
{
    /// An input box: the answer, or nothing for Cancel.
    std::function<std::optional<QString>(QWidget *parent, const QString &title, const QString &label)> askText;
    /// A file-open dialog: the chosen existing file, or empty for Cancel.
    std::function<QString(QWidget *parent, const QString &title, const QString &start, const QString &filter)> openFile;
    /// A folder browser: the chosen folder, or empty for Cancel.
    std::function<QString(QWidget *parent, const QString &title, const QString &start)> chooseFolder;
    /// A refusal to tell the user about.
    std::function<void(QWidget *parent, const QString &title, const QString &text)> showError;

    /// The real dialogs.
    static SettingsDialogPrompts standard();
};

/// The settings dialog: the settings record and the connection settings on seven tabs. OK and
/// Apply hand an edited copy to Workspace::applySettings, which takes all of it or nothing.
class SettingsDialog : public QDialog
{
    Q_OBJECT
public:
    /// The tabs, in their order; a failed check or send run opens the dialog on its account's page.
    enum class Page { MailSettings = 0, Sending, Checking, HeaderFooter, Forms, Folders, Security };

    SettingsDialog(workspace::Workspace &workspace, QWidget *parent = nullptr);
    ~SettingsDialog() override;

    /// Show one tab (the dialog opens on the first).
    void showPage(Page page);
    Page currentPage() const;

    /// The caption of the very first run.
    void setFirstRunCaption();
    /// Replace the questions (all of them; a member left empty keeps the real dialog).
    void setPrompts(SettingsDialogPrompts prompts);

    /// Copy the controls into the settings and save them; false (the dialog told the user and
    /// shows the control at fault) when the workspace refused.
    bool applyChanges();

    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildMailPage();
    void buildSendingPage();
    void buildCheckingPage();
    void buildHeaderFooterPage();
    void buildFormsPage();
    void buildFoldersPage();
    void buildSecurityPage();
    void addPage(QWidget *page, const QString &title);
    void fitToScreen();
    void focusFirstField();

    // The account tests use the values as typed, not the saved ones.
    void testPop3();
    void testSmtp();
    void startProbe(QPushButton *button, QLabel *result, const QString &busyText,
                    const std::function<void(transport::AccountProbe &)> &start);
    void showProbeResult(QPushButton *button, QLabel *result, const transport::ProbeResult &outcome);

    void settingsToDialog();
    void watchChanges();
    void markChanged();
    void updateDependentControls();
    void refuse(const QString &message, QWidget *control);

    QLineEdit *addNumberBox(const char *member);
    QLineEdit *addTextBox(const char *member, QByteArray foundation::Settings::*text);
    QCheckBox *addCheckBox(const QString &text, const char *member, bool foundation::Settings::*flag);
    QByteArray storedText(QWidget *control, const QString &shown) const;
    QToolButton *browseButton(const QString &tooltip);
    void pickFile(QLineEdit *box, const QString &title, const QString &filter);
    void pickFolder(QLineEdit *box, const QLabel *label);

    void createHeader();
    void editHeaderValue();
    void deleteHeaders();
    void moveHeader(int step);

    workspace::Workspace &m_workspace;
    // What the controls were filled from: only what the user changed is written, so a setting
    // changed by another program while the dialog is open is not put back.
    foundation::Settings m_shown;
    foundation::ConnectionSettings m_shownConnection;
    SettingsDialogPrompts m_prompts;
    QTabWidget *m_tabs = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    QPushButton *m_apply = nullptr;

    // Mail Settings
    QLineEdit *m_senderName = nullptr;
    QLineEdit *m_senderAddress = nullptr;
    QLineEdit *m_replyAddress = nullptr;
    QLineEdit *m_smtpHost = nullptr;
    QLineEdit *m_smtpPort = nullptr;
    QLineEdit *m_smtpTimeout = nullptr;
    QLineEdit *m_pop3Host = nullptr;
    QLineEdit *m_pop3Port = nullptr;
    QLineEdit *m_pop3Timeout = nullptr;
    QLineEdit *m_pop3Account = nullptr;
    QLineEdit *m_pop3Password = nullptr;
    QPushButton *m_testSmtp = nullptr;
    QLabel *m_smtpResult = nullptr;
    QCheckBox *m_sendTestMail = nullptr;
    QPushButton *m_testPop3 = nullptr;
    QLabel *m_pop3Result = nullptr;
    // Sending
    QLineEdit *m_retries = nullptr;
    QLineEdit *m_bccPerSeries = nullptr;
    QCheckBox *m_testOnStartup = nullptr;
    QCheckBox *m_testOnSend = nullptr;
    QCheckBox *m_refreshAfterSend = nullptr;
    QCheckBox *m_removeDeletedEvents = nullptr;
    // Checking
    QCheckBox *m_checkPeriodically = nullptr;
    QLineEdit *m_checkInterval = nullptr;
    QCheckBox *m_checkOnStartup = nullptr;
    QCheckBox *m_launchProgram = nullptr;
    QLabel *m_programLabel = nullptr;
    QLineEdit *m_programPath = nullptr;
    QToolButton *m_locateProgram = nullptr;
    QCheckBox *m_removeDeletedForms = nullptr;
    QCheckBox *m_notifications = nullptr;
    QComboBox *m_separator = nullptr;
    // Header/Footer
    QButtonGroup *m_signatureModes = nullptr;
    QPlainTextEdit *m_signatureText = nullptr;
    QLineEdit *m_signatureFile = nullptr;
    QToolButton *m_locateSignature = nullptr;
    QTreeWidget *m_headers = nullptr;
    // Forms
    QButtonGroup *m_parserMethods = nullptr;
    // Folders
    QLineEdit *m_databasesFolder = nullptr;
    QLineEdit *m_formPostsFolder = nullptr;
    QLineEdit *m_mailTempFolder = nullptr;
    QLineEdit *m_eventsFolder = nullptr;
    // Security
    QComboBox *m_pop3Security = nullptr;
    QComboBox *m_smtpSecurity = nullptr;
    QLineEdit *m_caFile = nullptr;
    QLineEdit *m_smtpUser = nullptr;
    QLineEdit *m_smtpPassword = nullptr;

    std::vector<QWidget *> m_pages; // the pages themselves, inside their scroll areas
    // The test running for each button; a test still running when the dialog goes is abandoned.
    QHash<QPushButton *, transport::AccountProbe *> m_probes;
    QHash<QPushButton *, QString> m_buttonTexts;

    std::vector<std::pair<QByteArray foundation::Settings::*, QLineEdit *>> m_textBoxes;
    std::vector<std::pair<const char *, QLineEdit *>> m_numberBoxes;
    std::vector<std::pair<bool foundation::Settings::*, QCheckBox *>> m_checkBoxes;
    /// The control that edits each member or connection key, to show the one at fault.
    QHash<QString, QWidget *> m_controls;
    /// The stored bytes each text control was filled from: an untouched text keeps them exactly.
    QHash<QWidget *, QByteArray> m_filledFrom;
};

} // namespace ostrivane::ui
