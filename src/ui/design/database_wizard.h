#pragma once

#include "htmlforms/form_reader.h"

#include <QWizard>

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QRadioButton;

namespace ostrivane::workspace {
class Workspace;
}

namespace ostrivane::ui {

class FieldListView;

/// "New Database Wizard": a field list imported from an HTML form or built by hand, the e-mail
/// field, the fields not recorded, the title; Finish saves the database through the core and
/// tells the views. Not modal; deletes itself when closed.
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
    QRadioButton *fromHtmlChoice() const { return m_fromHtml; }
    /// The definition Finish saved (empty before).
    const QString &savedDefinition() const { return m_saved; }

    bool validateCurrentPage() override;
    void reject() override;

private:
    void enterPage(int id);
    /// Which recorded fields a post may leave out, for the last page.
    QString optionalFieldsNote() const;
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
    QLabel *m_optionalNote = nullptr;
    DocumentChooser m_chooseDocument;
    FormChooser m_chooseForm;
    QString m_saved;
};

} // namespace ostrivane::ui
