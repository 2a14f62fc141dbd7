/*
 * Keeps the designers' field rows and converts them to and from "HTML=digit" field entries and
 * definition fields. Rows hold the data type as its capitalised name, so RowFieldEntry and
 * DefinitionFields turn it back into an index through FieldTypeIndex, while NewFieldRow and
 * ApplyFieldEntry go the other way through CapitalisedTypeName.
 */
#include "htmlforms/field_list.h"

#include "htmlforms/form_compiler.h"

#include "foundation/text_helpers.h"
#include "foundation/vocabulary.h"

namespace ostrivane::htmlforms {

using namespace foundation;
using namespace store;

QByteArray CapitalisedTypeName(int typeIndex)
{
    // An index of 9 or -1 falls back to entry 0, so a bad digit still names a type.
    if (typeIndex < 0 || typeIndex >= int(FieldTypeNames.size()))
        typeIndex = 0;
    return CapitaliseFirst(QByteArray(FieldTypeNames[size_t(typeIndex)]));
}

std::vector<FieldDefinition> DefinitionFields(const FieldList &list)
{
    std::vector<FieldDefinition> fields;
    fields.reserve(list.rows.size());
    for (const FieldRow &row : list.rows)
        fields.push_back({row.field, FieldTypeIndex(row.dataType)});
    return fields;
}

Status CheckNewFieldName(const FieldList &list, const QByteArray &name)
{
    if (name.isEmpty())
        return Status::failure(QString(), int(FieldNameRefusal::Empty));
    // The uniqueness check runs before the other checks, so a duplicate name that also holds '='
    // is refused as NotUnique.
    for (const FieldRow &row : list.rows)
        if (SameText(row.field, name))
            return Status::failure(QStringLiteral("That Name is not unique. Pleas enter an alternate Name."),
                                   int(FieldNameRefusal::NotUnique));
    // Readers split a field entry at its first '='.
    if (name.contains('='))
        return Status::failure(QStringLiteral("A Field name cannot contain '='. Please enter an alternate Name."),
                               int(FieldNameRefusal::Unusable));
    // The uchar cast keeps bytes from 0x80 up (UTF-8 letters) from reading as negative where char
    // is signed, so only 0x00-0x1f and 0x7f are refused.
    for (const char c : name)
        if (uchar(c) < 0x20 || c == 0x7f)
            return Status::failure(QStringLiteral("A Field name cannot contain a control character. Please enter an "
                                                  "alternate Name."),
                                   int(FieldNameRefusal::Unusable));
    // "Name=7" must fit one definition slot.
    if (name.size() + 2 > MaxFieldEntryBytes)
        return Status::failure(QStringLiteral("That Name is too long (at most %1 bytes). Please enter an alternate "
                                              "Name.")
                                   .arg(MaxFieldEntryBytes - 2),
                               int(FieldNameRefusal::Unusable));
    return Status::success();
}

FieldRow NewFieldRow(const QByteArray &name)
{
    return {name, DefaultFieldHtml(name), CapitalisedTypeName(0)};
}

QByteArray RowFieldEntry(const FieldRow &row)
{
    return row.html + '=' + QByteArray::number(FieldTypeIndex(row.dataType));
}

bool ApplyFieldEntry(FieldRow &row, const QByteArray &entry)
{
    // An empty entry fails the size test. "<input ...>=5" passes: the '=' is second to last and
    // '5' lies within 0-7.
    if (entry.size() < 2 || entry[entry.size() - 2] != '=' || entry.back() < '0' || entry.back() > '7')
        return false;
    row.html = entry.chopped(2);
    row.dataType = CapitalisedTypeName(entry.back() - '0');
    return true;
}

int MoveFieldRow(FieldList &list, int row, int delta)
{
    const int target = row + delta;
    // With 3 rows, moving row 2 down gives target 3, which is out of range, so the result is -1.
    if (row < 0 || row >= int(list.rows.size()) || target < 0 || target >= int(list.rows.size()))
        return -1;
    std::swap(list.rows[size_t(row)], list.rows[size_t(target)]);
    return target;
}

} // namespace ostrivane::htmlforms
