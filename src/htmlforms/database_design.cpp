#include "htmlforms/database_design.h"

#include "htmlforms/attribute_rules.h"
#include "htmlforms/text_search.h"

#include "store/definition_file.h"

#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"
#include "foundation/vocabulary.h"

#include <QFileInfo>

#include <algorithm>

namespace ostrivane::htmlforms {

using namespace foundation;
using namespace store;

int SelectFirstByName(const FieldList &list, const QByteArray &text)
{
    for (size_t k = 0; k < list.rows.size(); ++k)
        if (htmlforms::containsIgnoringCase(list.rows[k].field, text))
            return int(k);
    return -1;
}

std::vector<int> SelectByAttribute(const FieldList &list, const QByteArray &attribute, const QByteArray &value)
{
    std::vector<int> selected;
    for (size_t k = 0; k < list.rows.size(); ++k)
        if (SameText(GetAttributeValue(list.rows[k].html, attribute), value))
            selected.push_back(int(k));
    return selected;
}

int DetectEmailField(const FieldList &list)
{
    // One selection: a later find replaces an earlier one, so "mail" wins over "address".
    int selected = -1;
    for (const char *word : {"address", "mail"}) {
        const int found = SelectFirstByName(list, word);
        if (found >= 0)
            selected = found;
    }
    return selected;
}

std::vector<int> DetectHiddenFields(const FieldList &list)
{
    // Buttons are posted only when pressed, and an image input arrives as NAME.x and NAME.y:
    // recorded, either would make the parser refuse posts of the form.
    std::vector<int> selected;
    for (size_t k = 0; k < list.rows.size(); ++k) {
        const QByteArray type = GetAttributeValue(list.rows[k].html, "type").toLower();
        if (type == "hidden" || type == "image" || type == "submit" || type == "reset" || type == "button")
            selected.push_back(int(k));
    }
    return selected;
}

QByteArray FormTitle(const FieldList &list)
{
    return GetAttributeValue(list.formTag, "name");
}

QByteArray ProposeDatabaseTitle(const QString &databasesFolder, const QString &documentPath)
{
    QList<QByteArray> candidates;
    if (!documentPath.isEmpty()) {
        candidates << DocumentTitle(documentPath);
        candidates << encodeStoredText(QFileInfo(documentPath).completeBaseName());
    }
    for (const QByteArray &candidate : std::as_const(candidates)) {
        const QByteArray title = cutToBytes(candidate, MaxDatabaseNameBytes).trimmed();
        const Status usable = CheckNewDatabaseTitle(databasesFolder, title);
        if (usable)
            return title;
        if (usable.code() == int(WizardRefusal::UnusableTitle))
            continue;
        // Taken: the same page made into a second database gets a number.
        for (int number = 2; number < 1000; ++number) {
            const QByteArray suffix = ' ' + QByteArray::number(number);
            const QByteArray numbered = cutToBytes(title, MaxDatabaseNameBytes - suffix.size()).trimmed() + suffix;
            if (CheckNewDatabaseTitle(databasesFolder, numbered))
                return numbered;
        }
    }
    for (int number = 1;; ++number) {
        const QByteArray numbered = "Database" + QByteArray::number(number);
        if (number >= 100000 || CheckNewDatabaseTitle(databasesFolder, numbered))
            return numbered;
    }
}

QString NoFieldsMessage()
{
    return QStringLiteral("Please add at least one Field before choosing to continue.");
}

QString NoEmailFieldMessage()
{
    return QStringLiteral("Please select a Field for the person's e-mail address before choosing to continue.");
}

QString AllFieldsHiddenMessage()
{
    return QStringLiteral("You must at least have one Field visible to incoming Form Posts. Please unselect at "
                          "least one Field before continuing.");
}

QString TitleInUseMessage(const QByteArray &title)
{
    return QStringLiteral("The Database name '") + decodeStoredText(title)
           + QStringLiteral("' is already in use by another Ostrivane Database. Please type an alternate name "
                            "before continuing.");
}

namespace {

Status refusal(WizardRefusal why, const QString &message)
{
    return Status::failure(message, int(why));
}

} // namespace

Status CheckWizardChoices(const FieldList &list, int emailRow, const std::vector<int> &hiddenRows)
{
    if (list.rows.empty())
        return refusal(WizardRefusal::NoFields, NoFieldsMessage());
    if (emailRow < 0 || emailRow >= int(list.rows.size()))
        return refusal(WizardRefusal::NoEmailField, NoEmailFieldMessage());
    std::vector<int> distinct = hiddenRows;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    if (distinct.size() >= list.rows.size())
        return refusal(WizardRefusal::AllFieldsHidden, AllFieldsHiddenMessage());
    return Status::success();
}

Status CheckNewDatabaseTitle(const QString &databasesFolder, const QByteArray &title)
{
    if (title.isEmpty() || SafeFileName(title).isEmpty())
        return refusal(WizardRefusal::UnusableTitle,
                       QStringLiteral("A database title must hold a character that can stand in a file name."));
    if (const Status characters = CheckDatabaseTitleCharacters(title); !characters)
        return refusal(WizardRefusal::UnusableTitle, characters.message());
    if (FindDatabase(databasesFolder, title))
        return refusal(WizardRefusal::TitleInUse, TitleInUseMessage(title));
    // Titles that differ only in the characters a file name cannot hold share one file.
    const QString path = DefinitionPath(databasesFolder, title);
    const QByteArray owner = OpenDefinition(path);
    if (!owner.isEmpty())
        return refusal(WizardRefusal::FileNameTaken,
                       QStringLiteral("The Database name '") + decodeStoredText(title)
                           + QStringLiteral("' would use the file of the Ostrivane Database '")
                           + decodeStoredText(owner)
                           + QStringLiteral("'. Please type an alternate name before continuing."));
    return Status::success();
}

void ApplyWizardChoices(FieldList &list, const QByteArray &title, const QByteArray &senderAddress, int emailRow,
                        const std::vector<int> &hiddenRows)
{
    const bool fromDocument = !list.formTag.isEmpty();
    const bool ownAction = !FormTagAttribute(list.formTag, "action").trimmed().isEmpty();
    DefaultFormTag(list, senderAddress, title);
    // A document's form without an action would post to its own page: the posts are to reach
    // the mailbox, as those of a form designed here do.
    if (fromDocument)
        list.formTag = FormTagWithDefaultAction(list.formTag, senderAddress);
    // A document's own tag written exactly as the default one would be taken for it, and its
    // action would follow the settings on every compile. The method in lower case, the same to
    // a browser, keeps it the user's.
    static const QByteArray defaultHead = QByteArrayLiteral("<form method=\"POST\"");
    if (fromDocument && ownAction && IsDefaultFormTag(list.formTag))
        list.formTag.replace(0, defaultHead.size(), QByteArrayLiteral("<form method=\"post\""));
    const int rowCount = int(list.rows.size());
    if (emailRow >= 0 && emailRow < rowCount)
        list.rows[size_t(emailRow)].dataType = CapitalisedTypeName(EmailAddressType);
    // After the e-mail row, so a field chosen on both pages ends up not recorded.
    for (int row : hiddenRows)
        if (row >= 0 && row < rowCount)
            list.rows[size_t(row)].dataType = CapitalisedTypeName(DontRecordType);
    // A field made here and left as it was becomes an input that takes a whole address; a
    // document's own element, or one the user edited, stays as written.
    if (!fromDocument && emailRow >= 0 && emailRow < rowCount) {
        FieldRow &email = list.rows[size_t(emailRow)];
        if (FieldTypeIndex(email.dataType) == EmailAddressType && email.html == DefaultFieldHtml(email.field))
            email.html = DefaultEmailFieldHtml(email.field);
    }
}

Result<QString> SaveDatabaseDesign(const QString &databasesFolder, const QByteArray &title, const FieldList &list,
                                   const FormTarget &target, AppendCache *cache)
{
    return SaveStructure(databasesFolder, title, DefinitionFields(list), CompileFormText(list, target), cache);
}

bool LoadFieldList(const QString &definitionPath, FieldList &list)
{
    DefinitionHandle handle;
    if (OpenDefinition(definitionPath, handle).isEmpty())
        return false;
    list.rows.clear();
    const int count = CountFields(definitionPath);
    for (int k = 1; k <= count; ++k) {
        const QByteArray entry = ReadFieldEntry(k, handle);
        // Split at the last '=': a name is everything before it.
        const qsizetype equals = entry.lastIndexOf('=');
        const QByteArray name = equals < 0 ? entry : entry.left(equals);
        bool whole = false;
        const int type = equals < 0 ? 0 : entry.mid(equals + 1).toInt(&whole);
        list.rows.push_back({name, DefaultFieldHtml(name), CapitalisedTypeName(whole ? type : 0)});
    }
    handle.close();
    return true;
}

bool OpenDatabaseFields(const QString &definitionPath, FieldList &list, FormImportProgress *progress)
{
    if (!LoadFieldList(definitionPath, list))
        return false;
    // The reader's message is not shown here: a database without a form keeps default HTML.
    (void)ImportFormFields(FormDocumentPath(definitionPath), list, ImportMode::Refresh, progress);
    return true;
}

} // namespace ostrivane::htmlforms
