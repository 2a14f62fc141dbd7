#pragma once

#include "htmlforms/form_reader.h"

#include <QWizard>

#include <functional>
#include <vector>

class QLineEdit;
class QRadioButton;
class QTextBrowser;

namespace ostrivane::workspace {
class Workspace;
}

namespace ostrivane::ui {

class FieldListView;

/// "New Database Wizard": a field list imported from an HTML form or built by hand, the e-mail
/// field, the fields not recorded, the title, and a last page that sums up what Finish will make;
/// Finish saves the database through the core, and a main window it belongs to shows the new
/// database in its Databases view. Not modal; deletes itself when closed.
class DatabaseWizard : public QWizard
{
    Q_OBJECT
public:
    enum Page { Welcome = 0, CreateNew, CreateEditFields, SelectEmailField, SelectHiddenFields, DatabaseName, Congratulations };

    explicit DatabaseWizard(workspace::Workspace &workspace, QWidget *parent = nullptr);
    ~DatabaseWizard() override;

    /// The HTML document to import: a file name, or empty when the user cancelled. The default
    /// asks with an open-file dialog ("Import HTML Document").
    using DocumentChooser = std::function<QString(QWidget *parent)>;
    void setDocumentChooser(DocumentChooser chooser) { m_chooseDocument = std::move(chooser); }
    /// Which form of a document holding several to import (from 0), -1 for none. The default
    /// lists them with their field counts.
    using FormChooser = std::function<int(QWidget *parent, const std::vector<htmlforms::DocumentForm> &forms)>;
    void setFormChooser(FormChooser chooser) { m_chooseForm = std::move(chooser); }

    FieldListView *fieldsList() const { return m_fields; }
    FieldListView *emailList() const { return m_email; }
    FieldListView *hiddenList() const { return m_hidden; }
    QLineEdit *titleBox() const { return m_title; }
    QRadioButton *fromScratchChoice() const { return m_fromScratch; }
    QRadioButton *fromHtmlChoice() const { return m_fromHtml; }
    /// The last page's account of what Finish will make.
    QTextBrowser *summaryView() const { return m_summary; }
    /// The definition Finish saved (empty before).
    const QString &savedDefinition() const { return m_saved; }

    bool validateCurrentPage() override;
    void accept() override;
    void reject() override;
    /// Shown sized to the screen's available area, never beyond it.
    void setVisible(bool visible) override;

Q_SIGNALS:
    /// Finish saved a new database (its definition's path); sent once the wizard has closed.
    void databaseCreated(const QString &definitionPath);

private:
    void enterPage(int id);
    /// The last page's text: title, files, where posts go, fields and types, the e-mail field,
    /// the hidden fields and those a browser may leave out.
    QString summaryHtml() const;
    /// Size and place the window within the screen's available area.
    void fitToScreen();
    bool importDocument();
    bool finish();
    void information(const QString &text, const QString &title = {});

    workspace::Workspace &m_workspace;
    FieldListView *m_fields = nullptr;
    FieldListView *m_email = nullptr;
    FieldListView *m_hidden = nullptr;
    QLineEdit *m_title = nullptr;
    QRadioButton *m_fromScratch = nullptr;
    QRadioButton *m_fromHtml = nullptr;
    QTextBrowser *m_summary = nullptr;
    QString m_documentPath; // the HTML document the fields came from, if any
    DocumentChooser m_chooseDocument;
    FormChooser m_chooseForm;
    QString m_saved;
};

} // namespace ostrivane::ui
