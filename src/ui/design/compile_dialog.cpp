/*
 * Compiles a field list into an HTML form in a temporary folder and then asks whether to copy it
 * or save it. RunCompileCommand first sets the form's default tag and then compiles. It then opens
 * CompileQuestionDialog, which reads the compiled file once, when it is built, so the folder has
 * to outlive the dialog's construction. On OK the dialog either puts the decoded text on the
 * clipboard or writes it wrapped as a full web page to a file the user chooses.
 */
#include "ui/design/compile_dialog.h"

#include "foundation/text_codec.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QStyle>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace ostrivane::ui {

using namespace foundation;
using namespace htmlforms;

CompileQuestionDialog::CompileQuestionDialog(const QString &compiledPath, QWidget *parent)
    : QDialog(parent), m_path(compiledPath)
{
    setObjectName(QStringLiteral("CompileQuestionDialog"));
    setWindowTitle(QStringLiteral("Question"));
    // Only a title bar, with no window buttons: the choice ends with OK or Cancel.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    // If the file cannot be read, m_compiled stays empty and that empty text is what gets copied
    // or saved.
    QFile file(compiledPath);
    if (file.open(QIODevice::ReadOnly))
        m_compiled = file.readAll();

    auto *icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    auto *text = new QLabel(QStringLiteral("HTML has been generated. What would you like to do with it?"), this);
    text->setWordWrap(true);
    m_copy = new QRadioButton(QStringLiteral("Copy to &Clipboard"), this);
    m_copy->setObjectName(QStringLiteral("copyToClipboard"));
    m_copy->setChecked(true);
    m_save = new QRadioButton(QStringLiteral("&Save to Disk"), this);
    m_save->setObjectName(QStringLiteral("saveToDisk"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *choices = new QVBoxLayout;
    choices->addWidget(text);
    choices->addWidget(m_copy);
    choices->addWidget(m_save);
    auto *top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(choices, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    // Fixed at its natural size, but never narrower than 360 pixels.
    setFixedSize(sizeHint().expandedTo(QSize(360, 0)));

    // The default save-path chooser; an empty result means the user cancelled it.
    m_chooseSave = [](QWidget *owner) {
        // The dialog confirms overwriting by itself.
        return QFileDialog::getSaveFileName(owner, QStringLiteral("Save HTML Form"), QString(),
                                            QStringLiteral("HTML Files (*.htm *.html);;All files (*)"));
    };
}

void CompileQuestionDialog::accept()
{
    if (m_copy->isChecked()) {
        QApplication::clipboard()->setText(decodeStoredText(m_compiled));
        QDialog::accept();
        return;
    }
    // Copy needs no path; saving asks for one first.
    const QString path = m_chooseSave(this);
    if (path.isEmpty())
        return; // the Question stays open
    // A page title set through setPageTitle takes the place of the one WebPageTitle finds in the
    // compiled text.
    const QByteArray page = WebPageText(m_compiled, m_pageTitle.isEmpty() ? WebPageTitle(m_compiled) : m_pageTitle);
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // open, short write or failed commit leaves any existing file as it was. The error is shown
    // and the Question stays open.
    if (!file.open(QIODevice::WriteOnly) || file.write(page) != page.size() || !file.commit()) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Brumel Ostrivane"),
                        QStringLiteral("The page could not be saved to %1: %2").arg(path, file.errorString()),
                        QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return;
    }
    QDialog::accept();
}

void RunCompileCommand(QWidget *parent, FieldList &list, const QByteArray &title, const FormTarget &target,
                       const std::function<void(CompileQuestionDialog &)> &configure)
{
    DefaultFormTag(list, target.senderAddress, title);
    // A folder of its own, removed with everything in it when the dialog is done.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("compiled.htm"));
    // A folder that could not be made counts as a failed compile, with the folder's error string
    // as its message.
    const Status compiled = folder.isValid() ? CompileFormDocument(path, list, target)
                                             : Status::failure(folder.errorString());
    if (!compiled) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Brumel Ostrivane"),
                        QStringLiteral("The HTML form could not be compiled: %1").arg(compiled.message()),
                        QMessageBox::Ok, parent);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return;
    }
    CompileQuestionDialog dialog(path, parent);
    // The page is headed by the database's title, not by whatever a field happens to be called.
    dialog.setPageTitle(title);
    // The optional hook can change the dialog after its title is set and before it is shown.
    if (configure)
        configure(dialog);
    // The dialog runs while the temporary folder still exists; both are removed when this function
    // returns.
    dialog.exec();
}

} // namespace ostrivane::ui
