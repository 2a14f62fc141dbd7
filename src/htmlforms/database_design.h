#pragma once

#include "htmlforms/field_list.h"
#include "htmlforms/form_compiler.h"
#include "htmlforms/form_reader.h"

#include "foundation/result.h"

#include <QByteArray>
#include <QString>

#include <vector>

// The designers' rules that need no window: the New Database Wizard's detections and Finish,
// and the structure editor's loading and saving of a database's field list.

namespace ostrivane::store {
class AppendCache;
} // namespace ostrivane::store

namespace ostrivane::htmlforms {

/// The first row (from 0) whose Field contains text without case; -1 when none does.
int SelectFirstByName(const FieldList &list, const QByteArray &text);
/// Every row whose HTML has GetAttributeValue(attribute) equal to value without case.
std::vector<int> SelectByAttribute(const FieldList &list, const QByteArray &attribute, const QByteArray &value);
/// The wizard's proposal for the e-mail field: a name holding "mail", else "address"; -1.
int DetectEmailField(const FieldList &list);
/// The wizard's proposal for the fields not recorded: the inputs of type hidden, image, submit,
/// reset and button.
std::vector<int> DetectHiddenFields(const FieldList &list);
/// The form's own title: the name attribute of its form tag.
QByteArray FormTitle(const FieldList &list);
/// The title the wizard proposes for a new database: the document's <title>, else its file name
/// without extension; for no document (or neither usable) the first free "Database1",
/// "Database2"... A title already in use gets " 2", " 3"... so that the proposal can be taken
/// as it is.
QByteArray ProposeDatabaseTitle(const QString &databasesFolder, const QString &documentPath = {});

/// The wizard's refusals, as it words them.
QString NoFieldsMessage();
QString NoEmailFieldMessage();
QString AllFieldsHiddenMessage();
QString TitleInUseMessage(const QByteArray &title);

/// Which of the wizard's refusals a check gave (the Status code).
enum class WizardRefusal : int { NoFields = 1, NoEmailField, AllFieldsHidden, UnusableTitle, TitleInUse, FileNameTaken };

/// Check the wizard's choices as its pages do; success, or the refusal and its text.
foundation::Status CheckWizardChoices(const FieldList &list, int emailRow, const std::vector<int> &hiddenRows);
/// Whether a title may name a new database in the folder: success, or the refusal and its text.
/// Besides a title in use (without case), refuses an empty title, one holding a control
/// character, and one whose file name is already taken by a database of another title (saving
/// would overwrite it).
foundation::Status CheckNewDatabaseTitle(const QString &databasesFolder, const QByteArray &title);

/// Finish's choices applied to the list: the default form tag for the title when it has none,
/// the default action when the document's form tag has none (FormTagWithDefaultAction), a
/// document's own tag that reads exactly like the default one given method="post" so that no
/// compile takes it for the program's, the e-mail row typed "email address", then the hidden
/// rows typed not recorded.
void ApplyWizardChoices(FieldList &list, const QByteArray &title, const QByteArray &senderAddress, int emailRow,
                        const std::vector<int> &hiddenRows);

/// Save a database's structure as the designers do: the definition, the record file set aside
/// as the backup, and the compiled form beside them. Returns the definition's path.
foundation::Result<QString> SaveDatabaseDesign(const QString &databasesFolder, const QByteArray &title, const FieldList &list,
                                   const FormTarget &target, store::AppendCache *cache = nullptr);

/// The fields of a definition with their default HTML (a definition keeps names and types only;
/// an entry splits at its last '='). Returns false, the list unchanged, when the file holds no
/// database.
bool LoadFieldList(const QString &definitionPath, FieldList &list);
/// LoadFieldList, then the element HTML read back from the form beside the definition.
bool OpenDatabaseFields(const QString &definitionPath, FieldList &list, FormImportProgress *progress = nullptr);

} // namespace ostrivane::htmlforms
