#pragma once

#include "store/definition_file.h"

#include "foundation/result.h"

#include <QByteArray>

#include <vector>

// The editable list of a database's fields as the designers show it, with the form's opening
// tag. It travels between the form reader, the form compiler and the structure save.

namespace ostrivane::htmlforms {

/// One row: the columns "Field", "HTML" and "Data Type".
struct FieldRow
{
    QByteArray field;    // the name as written in the form (case kept)
    QByteArray html;     // the element's HTML
    QByteArray dataType; // a FieldTypeNames entry, first letter capitalised ("Ordinary text")
};

/// Rows in field order, and the form's opening tag (empty when no form was read).
struct FieldList
{
    std::vector<FieldRow> rows;
    QByteArray formTag;
};

/// The FieldTypeNames entry of a type index with its first letter made upper case; the entry
/// of index 0 for an index outside 0-7.
QByteArray CapitalisedTypeName(int typeIndex);
/// The rows as definition fields: name and FieldTypeIndex of the Data Type column.
std::vector<store::FieldDefinition> DefinitionFields(const FieldList &list);

/// Why a new field's name was refused (the Status code).
enum class FieldNameRefusal : int { Empty = 1, NotUnique, Unusable };
/// Whether a new field may take the name: refuses an empty name (the user cancelled), one that
/// a row already has without case ("That Name is not unique. Pleas enter an alternate Name."),
/// and one that a definition cannot hold ('=', a control character, too long).
foundation::Status CheckNewFieldName(const FieldList &list, const QByteArray &name);
/// A new row for the name: the default text input, typed "Ordinary text".
FieldRow NewFieldRow(const QByteArray &name);
/// The field entry of a row: its HTML, "=", the index of its Data Type.
QByteArray RowFieldEntry(const FieldRow &row);
/// Take an edited field entry into the row: HTML and Data Type. An empty entry (cancelled) or one
/// without its "=digit" end changes nothing and gives false.
bool ApplyFieldEntry(FieldRow &row, const QByteArray &entry);
/// Exchange row with its neighbour delta (-1 up, +1 down); the moved row's new index, or -1
/// when the row cannot move that way (first up, last down, no such row).
int MoveFieldRow(FieldList &list, int row, int delta);

} // namespace ostrivane::htmlforms
