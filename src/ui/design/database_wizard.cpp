/*
 * Builds the seven-page new-database wizard and drives it through two hooks. enterPage, connected
 * to currentIdChanged, sets the focus and pre-selects detected fields each time a page is reached.
 * validateCurrentPage gates every Next and Finish, and it is the step that copies the field list
 * forward: from the fields view to the e-mail view, then from the e-mail view to the hidden view.
 * The summary and finish each apply the wizard's choices to their own copy of that list, and
 * accept sends databaseCreated once the window has closed, and only after a successful save.
 */
#include "ui/design/database_wizard.h"

#include "ui/design/field_list_view.h"
#include "ui/design/html_import_window.h"
#include "ui/panes/database_view.h"
#include "ui/shell/desktop_shell.h"
#include "ui/shell/help_topics.h"
#include "ui/shell/main_window.h"

#include "htmlforms/attribute_rules.h"
#include "htmlforms/database_design.h"
#include "htmlforms/form_compiler.h"

#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"
#include "foundation/vocabulary.h"
#include "intake/optional_fields.h"
#include "store/definition_file.h"
#include "workspace/workspace.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace ostrivane::ui {

using namespace foundation;
using namespace htmlforms;

namespace {

// The title box selects its whole text when it receives the focus.
class TitleBox : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

protected:
    // The selection is deferred with a zero timer so that it runs after this focus event, and
    // after any mouse click that gave the focus, has been handled; a selection made at once could
    // be undone when that click places the cursor.
    void focusInEvent(QFocusEvent *event) override
    {
        QLineEdit::focusInEvent(event);
        // An empty box has nothing to select, so no timer is started.
        if (!text().isEmpty())
            QTimer::singleShot(0, this, &QLineEdit::selectAll);
    }
};

// Plain text keeps any '<' or '&' in the text literal, and word wrap keeps long sentences within
// the page width.
QLabel *pageText(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A text with the tip icon before it.
QWidget *tipText(const QString &text, QWidget *parent)
{
    // Zero margins line the tip up with the page's other widgets. The icon is top-aligned so it
    // stays beside the first line of wrapped text, and the text takes all the remaining width
    // (stretch 1).
    auto *box = new QWidget(parent);
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *icon = new QLabel(box);
    icon->setPixmap(box->style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(24, 24));
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(pageText(text, box), 1);
    return box;
}

// Browsers send nothing for an unticked check box or an unchosen radio group: the parser lets
// such fields be missing, and the user should know which ones they are.
QString OptionalFieldsRule()
{
    // The general rule shown on the fields page; summaryHtml later names the fields it applies to
    // in the database being made.
    return QStringLiteral("Check boxes and radio buttons are optional: a browser sends nothing for a box left "
                          "unticked or a group left unchosen, so a post is recognised without them and filed with "
                          "them empty. Every other field must be in a post for it to be recognised.");
}

// Stored bytes are decoded first, then escaped, so that field names and titles can go straight
// into the summary's HTML.
QString escaped(const QByteArray &stored)
{
    return decodeStoredText(stored).toHtmlEscaped();
}

// For example, {"a", "b"} gives "a, b" and an empty list gives "none"; the result is still plain
// text and callers escape it.
QString joinedOrNone(const QStringList &names)
{
    return names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "));
}

// Every page gets a QVBoxLayout here, which layoutOf depends on.
QWizardPage *makePage(const QString &title, QWidget *parent)
{
    auto *page = new QWizardPage(parent);
    page->setTitle(title);
    new QVBoxLayout(page);
    return page;
}

// The static_cast holds only for pages made by makePage.
QVBoxLayout *layoutOf(QWizardPage *page)
{
    return static_cast<QVBoxLayout *>(page->layout());
}

// The picture strip down the left side.
QPixmap stripPicture()
{
    // The 140 by 360 strip is used as the classic-style watermark. After translating to (40,
    // height - 24) and rotating by -90 degrees, the title reads bottom to top, starting 24 pixels
    // above the lower edge.
    QPixmap picture(140, 360);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 0, picture.height());
    gradient.setColorAt(0, QColor(0x1f, 0x3f, 0x7a));
    gradient.setColorAt(1, QColor(0x5a, 0x8f, 0xd0));
    painter.fillRect(picture.rect(), gradient);
    painter.setPen(QColor(255, 255, 255, 200));
    QFont font = painter.font();
    font.setBold(true);
    font.setPointSize(16);
    painter.setFont(font);
    painter.translate(40, picture.height() - 24);
    painter.rotate(-90);
    painter.drawText(0, 0, QStringLiteral("Database Wizard"));
    return picture;
}

// Choose one form of several: its name (or action) and field count.
int chooseForm(QWidget *parent, const std::vector<DocumentForm> &forms)
{
    // Each form's label falls back from its name to its form tag's action, and then to "(no
    // name)". The returned value is the chosen row, counted from 0, or -1 when the dialog is
    // cancelled.
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Choose Form"));
    auto *list = new QListWidget(&dialog);
    int fullest = 0;
    for (size_t k = 0; k < forms.size(); ++k) {
        const DocumentForm &form = forms[k];
        QString name = decodeStoredText(form.name);
        if (name.isEmpty())
            name = decodeStoredText(GetAttributeValue(form.formTag, "action"));
        if (name.isEmpty())
            name = QStringLiteral("(no name)");
        // For example, "Form 1: contact (1 field)" or "Form 2: /post (3 fields)": the plural "s"
        // is left out only for a count of one.
        list->addItem(QStringLiteral("Form %1: %2 (%3 field%4)")
                          .arg(k + 1)
                          .arg(name)
                          .arg(form.fieldCount)
                          .arg(form.fieldCount == 1 ? QString() : QStringLiteral("s")));
        // The strict '>' keeps the first of any tied forms. With field counts 2, 5 and 5, row 1
        // (the second form) starts selected.
        if (form.fieldCount > forms[size_t(fullest)].fieldCount)
            fullest = int(k);
    }
    list->setCurrentRow(fullest);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // A double-click accepts, and the row clicked is already current, so it is the one returned.
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(pageText(QStringLiteral("This HTML Document holds several forms. Which one should the "
                                              "Database receive?"),
                               &dialog));
    layout->addWidget(list);
    layout->addWidget(buttons);
    return dialog.exec() == QDialog::Accepted ? list->currentRow() : -1;
}

} // namespace

// Pages are built in the order of the Page enum. The choosers have defaults here, which
// setDocumentChooser and setFormChooser can replace.
DatabaseWizard::DatabaseWizard(workspace::Workspace &workspace, QWidget *parent)
    : QWizard(parent), m_workspace(workspace)
{
    setObjectName(QStringLiteral("DatabaseWizard"));
    // The wizard deletes itself when closed, so no holder should keep its pointer past that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("New Database Wizard"));
    // CustomizeWindowHint with only WindowTitleHint asks for a title bar without the other
    // title-bar buttons the platform would add.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWizardStyle(QWizard::ClassicStyle);
    setPixmap(QWizard::WatermarkPixmap, stripPicture());
    setOption(QWizard::HaveHelpButton);
    setOption(QWizard::HelpButtonOnRight, false);
    // With this option off, Back is shown, disabled, on the Welcome page too.
    setOption(QWizard::NoBackButtonOnStartPage, false);
    setButtonText(QWizard::HelpButton, QStringLiteral("&Help"));
    setButtonText(QWizard::BackButton, QStringLiteral("< &Back"));
    setButtonText(QWizard::NextButton, QStringLiteral("&Next >"));
    setButtonText(QWizard::FinishButton, QStringLiteral("Finish"));
    setButtonText(QWizard::CancelButton, QStringLiteral("Cancel"));

    QWizardPage *welcome = makePage(QStringLiteral("Welcome"), this);
    layoutOf(welcome)->addWidget(pageText(
        QStringLiteral("Welcome to the Ostrivane Database Wizard, which will guide you through the process of "
                       "creating a database from scratch. Once the Wizard is complete, you will be immediately able "
                       "to begin using Ostrivane to its potential!"),
        welcome));
    layoutOf(welcome)->addWidget(pageText(
        QStringLiteral("Using this Wizard you will be able to set up a database by simply selecting an HTML Document "
                       "containing a Form. Ostrivane will automatically import the file and extract all of the "
                       "contained fields."),
        welcome));
    layoutOf(welcome)->addStretch();

    QWizardPage *createNew = makePage(QStringLiteral("Create New"), this);
    layoutOf(createNew)->addWidget(pageText(QStringLiteral("How would you like to create your New Database?"), createNew));
    m_fromScratch = new QRadioButton(QStringLiteral("Create New Database from &Scratch"), createNew);
    m_fromScratch->setObjectName(QStringLiteral("fromScratch"));
    m_fromScratch->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
    m_fromScratch->setChecked(true);
    m_fromHtml = new QRadioButton(QStringLiteral("Create from &Existing HTML Document"), createNew);
    m_fromHtml->setObjectName(QStringLiteral("fromHtml"));
    m_fromHtml->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    m_fromHtml->setIconSize(QSize(32, 32));
    m_fromScratch->setIconSize(QSize(32, 32));
    layoutOf(createNew)->addSpacing(12);
    layoutOf(createNew)->addWidget(m_fromScratch);
    layoutOf(createNew)->addWidget(m_fromHtml);
    layoutOf(createNew)->addStretch();

    QWizardPage *fields = makePage(QStringLiteral("Create/Edit Fields"), this);
    layoutOf(fields)->addWidget(
        pageText(QStringLiteral("Please add/remove the fields you would like to include in the Database."), fields));
    layoutOf(fields)->addWidget(tipText(OptionalFieldsRule(), fields));
    m_fields = new FieldListView(fields);
    m_fields->setObjectName(QStringLiteral("lvuAR"));
    auto *fieldsRow = new QHBoxLayout;
    fieldsRow->addWidget(m_fields, 1);
    fieldsRow->addWidget(m_fields->buildFieldButtons(fields));
    layoutOf(fields)->addLayout(fieldsRow, 1);

    QWizardPage *email = makePage(QStringLiteral("Select Email Field"), this);
    layoutOf(email)->addWidget(pageText(
        QStringLiteral("Please select the designated Field for the person's (submittor) e-mail address. The Wizard "
                       "has attempted to detect this Field for you."),
        email));
    m_email = new FieldListView(email);
    m_email->setObjectName(QStringLiteral("lvuDB"));
    m_email->setFieldOperationsByKey(false);
    layoutOf(email)->addWidget(m_email, 1);
    layoutOf(email)->addWidget(tipText(
        QStringLiteral("The Field you select for e-mail is vital, because when sending messages this is the Field "
                       "that is referenced. However, only one Field is required for e-mail addresses."),
        email));

    QWizardPage *hidden = makePage(QStringLiteral("Select Hidden Field(s)"), this);
    layoutOf(hidden)->addWidget(pageText(
        QStringLiteral("Please select any Field(s) that you would like to have 'Hidden' in the Database. That is, "
                       "they will exist but they will not be recorded in the Database. The Wizard has attempted to "
                       "select some Fields for you."),
        hidden));
    m_hidden = new FieldListView(hidden);
    m_hidden->setObjectName(QStringLiteral("lvuHD"));
    m_hidden->setFieldOperationsByKey(false);
    // Extended selection lets several fields be hidden at once, matching the CTRL and SHIFT tip
    // below.
    m_hidden->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layoutOf(hidden)->addWidget(m_hidden, 1);
    layoutOf(hidden)->addWidget(tipText(QStringLiteral("Use CTRL-LEFT MOUSE to make a series of multiple selections. "
                                                       "Use SHIFT-LEFT MOUSE to make one continuous series."),
                                        hidden));

    QWizardPage *name = makePage(QStringLiteral("Database Name"), this);
    layoutOf(name)->addWidget(pageText(
        QStringLiteral("Please give your New Database a title. This title will be useful for referencing the "
                       "Database later on, but it doesn't have any association with the Form Name."),
        name));
    // The first proposal depends only on the databases folder. When the fields come from a
    // document, enterPage replaces it on each arrival at the name page.
    m_title = new TitleBox(decodeStoredText(ProposeDatabaseTitle(m_workspace.settings().databasesFolder())), name);
    m_title->setObjectName(QStringLiteral("txtName"));
    auto *titleLabel = new QLabel(QStringLiteral("Database &Title:"), name);
    titleLabel->setBuddy(m_title);
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(titleLabel);
    titleRow->addWidget(m_title, 1);
    layoutOf(name)->addSpacing(12);
    layoutOf(name)->addLayout(titleRow);
    layoutOf(name)->addStretch();

    QWizardPage *done = makePage(QStringLiteral("Congratulations!"), this);
    layoutOf(done)->addWidget(pageText(
        QStringLiteral("Congratulations! You've just set up a brand new Database, which you can start using straight "
                       "away. As soon as you finish the process, you will be able to start receiving your new Web "
                       "Form Posts, so make sure you test out your new Database."),
        done));
    layoutOf(done)->addWidget(pageText(QStringLiteral("The Wizard now must complete the process, and create the "
                                                      "physical files on your system to store some information about "
                                                      "the Database. Click 'Finish' when ready!"),
                                       done));
    m_summary = new QTextBrowser(done);
    m_summary->setObjectName(QStringLiteral("summary"));
    m_summary->setOpenLinks(false);
    m_summary->setMinimumHeight(80);
    layoutOf(done)->addWidget(m_summary, 1);

    // Page ids are list positions, so this order must match the Page enum (Welcome = 0 through
    // Congratulations = 6); the switches in validateCurrentPage and enterPage rely on it.
    const QList<QWizardPage *> pages = {welcome, createNew, fields, email, hidden, name, done};
    for (int id = 0; id < pages.size(); ++id)
        setPage(id, pages[id]);
    setStartId(Welcome);

    // currentIdChanged also fires on Back, so each page's focus and detection steps run again on
    // every arrival.
    connect(this, &QWizard::currentIdChanged, this, &DatabaseWizard::enterPage);
    connect(this, &QWizard::helpRequested, this,
            [this] { ShowHelpTopic(this, HelpTopicWizardFirstPage + std::max(currentId(), 0)); });

    m_chooseDocument = [](QWidget *owner) {
        return QFileDialog::getOpenFileName(owner, QStringLiteral("Import HTML Document"), QString(),
                                            QStringLiteral("HTML Documents (*.htm *.html);;All files (*)"));
    };
    m_chooseForm = chooseForm;

    // Whichever window opened it, the main window shows what Finish made.
    if (auto *main = qobject_cast<MainWindow *>(parent))
        connect(this, &DatabaseWizard::databaseCreated, main, [main](const QString &definitionPath) {
            if (DatabaseView *view = main->databaseView())
                view->showDatabase(definitionPath);
        });
}

DatabaseWizard::~DatabaseWizard() = default;

// Messages are shown as plain text, and an empty title falls back to the program's name.
void DatabaseWizard::information(const QString &text, const QString &title)
{
    QMessageBox box(QMessageBox::Information, title.isEmpty() ? QStringLiteral("Brumel Ostrivane") : title, text,
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// Loops until the user cancels the file dialog (returns false, and the wizard stays on Create New)
// or a read succeeds (returns true). Cancelling the form chooser asks for a document again. A
// failed read shows its message and then asks again.
bool DatabaseWizard::importDocument()
{
    for (;;) {
        const QString path = m_chooseDocument(this);
        if (path.isEmpty())
            return false;
        int formIndex = 0;
        // With a single form, or with none, index 0 is imported without asking.
        const std::vector<DocumentForm> forms = RunFormListing(this, path);
        if (forms.size() > 1) {
            formIndex = m_chooseForm(this, forms);
            if (formIndex < 0)
                continue;
        }
        // Nothing may change the page while the reader works.
        for (QWizard::WizardButton which : {QWizard::BackButton, QWizard::NextButton, QWizard::CancelButton})
            button(which)->setEnabled(false);
        // The import reads into a copy of the view's list, and the copy is written back whether or
        // not the read succeeded.
        FieldList list = m_fields->fieldList();
        const Status read = RunFormImport(this, path, list, ImportMode::Import, formIndex);
        for (QWizard::WizardButton which : {QWizard::BackButton, QWizard::NextButton, QWizard::CancelButton})
            button(which)->setEnabled(true);
        m_fields->setFieldList(list);
        if (read) {
            // The path is kept only after a successful read; enterPage uses it to propose the
            // title on the name page.
            m_documentPath = path;
            return true;
        }
        information(read.message(), QStringLiteral("Error"));
    }
}

// Returning false keeps the wizard on the current page. Each later view gets its field list only
// here, so edits made on one page reach the next only through Next.
bool DatabaseWizard::validateCurrentPage()
{
    switch (currentId()) {
    case CreateNew:
        // Building from scratch needs no import; the HTML choice advances only once a document has
        // been read.
        return !m_fromHtml->isChecked() || importDocument();
    case CreateEditFields:
        if (m_fields->fieldList().rows.empty()) {
            information(NoFieldsMessage());
            return false;
        }
        m_email->setFieldList(m_fields->fieldList());
        return true;
    case SelectEmailField:
        if (m_email->firstSelectedRow() < 0) {
            information(NoEmailFieldMessage());
            return false;
        }
        m_hidden->setFieldList(m_email->fieldList());
        return true;
    case SelectHiddenFields:
        // The hidden list must leave at least one field recorded: with 3 rows, 3 selected rows are
        // refused while 2 pass.
        if (m_hidden->selectedRows().size() >= m_hidden->fieldList().rows.size()) {
            information(AllFieldsHiddenMessage());
            m_hidden->setFocus();
            return false;
        }
        return true;
    case DatabaseName:
        // The title is checked against the databases folder, in the same stored encoding that
        // finish uses.
        if (const Status usable = CheckNewDatabaseTitle(m_workspace.settings().databasesFolder(),
                                                        encodeStoredText(m_title->text()));
            !usable) {
            information(usable.message());
            return false;
        }
        return true;
    case Congratulations:
        // Finish runs validation on the last page, so a failed save returns false here and the
        // wizard stays open.
        return finish();
    default:
        return true;
    }
}

void DatabaseWizard::enterPage(int id)
{
    switch (id) {
    case Welcome:
        button(QWizard::NextButton)->setFocus();
        break;
    case CreateNew:
        m_fromScratch->setFocus();
        break;
    case CreateEditFields:
        m_fields->setFocus();
        break;
    case SelectEmailField:
        m_email->setFocus();
        // When nothing fits, the selection stays as it was.
        if (const int detected = DetectEmailField(m_email->fieldList()); detected >= 0)
            m_email->selectRow(detected);
        break;
    case SelectHiddenFields:
        m_hidden->setFocus();
        // Every row that DetectHiddenFields returns is selected on each arrival at this page.
        for (const int row : DetectHiddenFields(m_hidden->fieldList()))
            m_hidden->selectRow(row, true);
        break;
    case DatabaseName:
        // Fields read from a document: its title is proposed on every arrival. Built by hand,
        // the box keeps what it holds.
        if (!m_documentPath.isEmpty())
            m_title->setText(
                decodeStoredText(ProposeDatabaseTitle(m_workspace.settings().databasesFolder(), m_documentPath)));
        m_title->setFocus();
        break;
    case Congratulations:
        // The summary is rebuilt on each arrival, so it reflects whatever was changed on the
        // earlier pages.
        m_summary->setHtml(summaryHtml());
        button(QWizard::FinishButton)->setFocus();
        break;
    default:
        break;
    }
}

// Works on a copy of the designed list with the same ApplyWizardChoices call that finish makes, so
// the page describes what Finish would save with the current settings. Only file names are listed;
// the folder is shown once, with native separators.
QString DatabaseWizard::summaryHtml() const
{
    const Settings &settings = m_workspace.settings();
    const QString folder = settings.databasesFolder();
    const QByteArray title = encodeStoredText(m_title->text());
    const FieldList &designed = m_fields->fieldList();
    FieldList list = designed;
    ApplyWizardChoices(list, title, settings.SenderAddress, m_email->firstSelectedRow(), m_hidden->selectedRows());

    const QString definition = store::DefinitionPath(folder, title);
    const auto fileName = [](const QString &path) { return QFileInfo(path).fileName().toHtmlEscaped(); };
    QString html = QStringLiteral("<p><b>Title:</b> %1</p>").arg(escaped(title));
    html += QStringLiteral("<p><b>Files</b> in %1:<br>%2 &ndash; the definition: the fields and their types<br>"
                           "%3 &ndash; the records, one for each form post filed<br>"
                           "%4 &ndash; the form to publish on your web site</p>")
                .arg(QDir::toNativeSeparators(folder).toHtmlEscaped(), fileName(definition),
                     fileName(store::RecordFilePath(definition)), fileName(store::FormDocumentPath(definition)));

    // Where the published form sends its posts: the document's own action, else the default.
    const QByteArray compiledTag = RewriteFormTag(list.formTag, FormTargetOf(settings)).split('\r').first();
    const QByteArray action = FormTagAttribute(compiledTag, "action");
    const bool ownAction = !FormTagAttribute(designed.formTag, "action").trimmed().isEmpty() && compiledTag == designed.formTag;
    html += QStringLiteral("<p><b>The form sends its posts to:</b> %1 (%2)</p>")
                .arg(action.isEmpty() ? QStringLiteral("its own page") : escaped(action),
                     ownAction ? QStringLiteral("the action of your document, kept as it is")
                               : QStringLiteral("made from the settings: Email Address and Form Parser Method"));

    // The fields a browser may leave out: check boxes and radio groups.
    QByteArray elements;
    for (const FieldRow &row : list.rows)
        elements += row.html + '\n';
    const QList<QByteArray> boxes = intake::OptionalFieldNames(elements);
    const std::vector<store::FieldDefinition> fields = DefinitionFields(list);
    const store::FieldDefinition *emailField = nullptr;
    QStringList hidden;
    QStringList optional;
    QString rows;
    // Definition fields and list rows are walked in step, stopping at whichever runs out first.
    for (size_t k = 0; k < fields.size() && k < list.rows.size(); ++k) {
        const store::FieldDefinition &field = fields[k];
        const FieldRow &row = list.rows[k];
        QString note;
        // A hidden field gets only the "not recorded" note; it is never taken as the e-mail field
        // and never listed as optional.
        if (!field.isRecorded()) {
            hidden << decodeStoredText(field.name);
            note = QStringLiteral("hidden: not recorded");
        } else {
            // Only the first recorded field of the e-mail type is named.
            if (!emailField && field.type == EmailAddressType) {
                emailField = &field;
                note = QStringLiteral("the e-mail field");
            }
            bool box = false;
            for (const QByteArray &name : boxes)
                box = box || SameText(name, field.name);
            if (box) {
                // A row whose type attribute matches "radio" is a radio group; any other matched
                // field is reported as a check box.
                const QString kind = SameText(GetAttributeValue(row.html, "type"), "radio")
                                         ? QStringLiteral("radio group")
                                         : QStringLiteral("check box");
                optional << QStringLiteral("%1 (%2)").arg(decodeStoredText(field.name), kind);
                // The e-mail note, when present, takes precedence over the optional-field note.
                if (note.isEmpty())
                    note = QStringLiteral("may be left out (%1)").arg(kind);
            }
        }
        rows += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                    .arg(escaped(field.name), escaped(row.dataType), note);
    }
    html += QStringLiteral("<p><b>Fields (%1):</b></p><table cellspacing=\"0\" cellpadding=\"2\">"
                           "<tr><th align=\"left\">Field</th><th align=\"left\">Data Type</th>"
                           "<th align=\"left\">Note</th></tr>%2</table>")
                .arg(fields.size())
                .arg(rows);
    // When no recorded field has the e-mail type, the summary says the chosen field is hidden.
    html += QStringLiteral("<p><b>E-mail field:</b> %1</p>")
                .arg(emailField ? escaped(emailField->name)
                                : QStringLiteral("none (the field chosen for it is hidden, so messages cannot "
                                                 "reach the senders)"));
    html += QStringLiteral("<p><b>Hidden fields (not recorded):</b> %1</p>").arg(joinedOrNone(hidden).toHtmlEscaped());
    html += QStringLiteral("<p><b>A browser may leave out:</b> %1. %2</p>")
                .arg(joinedOrNone(optional).toHtmlEscaped(),
                     optional.isEmpty()
                         ? QStringLiteral("Every recorded field must be in a post for it to be recognised.")
                         : QStringLiteral("A post without them is recognised all the same and they are filed "
                                          "empty; every other recorded field must be in a post."));
    return html;
}

// Applies the wizard's choices to a copy of the list, so the fields view keeps its own list. On
// success the definition path goes into m_saved, which accept checks; on failure the wizard stays
// open.
bool DatabaseWizard::finish()
{
    const Settings &settings = m_workspace.settings();
    const QString folder = settings.databasesFolder();
    const QByteArray title = encodeStoredText(m_title->text());
    // Checked again: another window may have made a database of that name meanwhile.
    if (const Status usable = CheckNewDatabaseTitle(folder, title); !usable) {
        information(usable.message());
        return false;
    }
    FieldList list = m_fields->fieldList();
    ApplyWizardChoices(list, title, settings.SenderAddress, m_email->firstSelectedRow(), m_hidden->selectedRows());
    const Result<QString> saved = m_workspace.saveDatabaseDesign(title, list);
    if (!saved) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Brumel Ostrivane"),
                        QStringLiteral("The Database could not be saved: %1").arg(saved.message()), QMessageBox::Ok,
                        this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return false;
    }
    m_saved = saved.value();
    return true;
}

// QWizard::accept hides the window first, so the signal's receivers run after the wizard has
// closed. An empty m_saved means nothing was saved, so no signal is sent.
void DatabaseWizard::accept()
{
    QWizard::accept();
    if (!m_saved.isEmpty())
        Q_EMIT databaseCreated(m_saved);
}

// Resizing happens only on the change from hidden to shown, so hiding or re-showing a window that
// is already visible keeps any size the user gave it.
void DatabaseWizard::setVisible(bool visible)
{
    if (visible && !isVisible())
        fitToScreen();
    QWizard::setVisible(visible);
}

void DatabaseWizard::fitToScreen()
{
    // Falls back to the primary screen, and leaves the size unchanged when there is none. With a
    // 1366 by 728 available area, room is 1350 by 688, so the window gets 760 by 600. With 800 by
    // 600, room is 784 by 560 and the result is 760 by 560. Room never drops below 200 by 150.
    QScreen *where = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!where)
        return;
    const QRect available = where->availableGeometry();
    // Room for the window frame, which is known only once the window is shown.
    const QSize frame(16, 40);
    const QSize room = (available.size() - frame).expandedTo(QSize(200, 150));
    resize(QSize(760, 600).expandedTo(minimumSizeHint()).boundedTo(room));
}

// On Welcome the wizard closes without asking; on any other page, answering No keeps it open.
void DatabaseWizard::reject()
{
    if (currentId() != Welcome) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Exit Wizard"),
                        QStringLiteral("The Database Wizard is not yet complete. Really Exit?"),
                        QMessageBox::Yes | QMessageBox::No, this);
        if (box.exec() == QMessageBox::No)
            return;
    }
    QWizard::reject();
}

} // namespace ostrivane::ui
