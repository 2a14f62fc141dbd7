#pragma once

#include "store/definition_file.h"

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

} // namespace ostrivane::htmlforms
