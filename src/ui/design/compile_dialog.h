#pragma once

#include "htmlforms/form_compiler.h"

#include <QDialog>

#include <functional>

class QRadioButton;

namespace ostrivane::ui {

/// "Question": what to do with a compiled form, Copy to Clipboard (as compiled) or Save to Disk
/// (as a complete web page).
class CompileQuestionDialog : public QDialog
{
    Q_OBJECT
public:
    /// compiledPath: the file the form was compiled into; its text is loaded at once.
    explicit CompileQuestionDialog(const QString &compiledPath, QWidget *parent = nullptr);

    /// Where "&Save to Disk" saves: a file name, or empty when the user cancelled. The default
    /// asks with a save-file dialog that confirms overwriting.
    using SaveChooser = std::function<QString(QWidget *parent)>;
    void setSaveChooser(SaveChooser chooser) { m_chooseSave = std::move(chooser); }

    /// The saved page's title and heading; without one, the compiled text's first name.
    void setPageTitle(const QByteArray &title) { m_pageTitle = title; }

    const QByteArray &compiledText() const { return m_compiled; }
    const QString &compiledPath() const { return m_path; }

    void accept() override;

private:
    QString m_path;
    QByteArray m_compiled;
    QByteArray m_pageTitle;
    QRadioButton *m_copy = nullptr;
    QRadioButton *m_save = nullptr;
    SaveChooser m_chooseSave;
};

/// The compile command: the default form tag for the title when the list has none (kept in
/// the list), the form compiled into a temporary file, the Question dialog, the file removed.
/// configure, when given, sees the dialog before it is shown.
void RunCompileCommand(QWidget *parent, htmlforms::FieldList &list, const QByteArray &title,
                       const htmlforms::FormTarget &target,
                       const std::function<void(CompileQuestionDialog &)> &configure = {});

} // namespace ostrivane::ui
