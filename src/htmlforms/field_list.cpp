#include "htmlforms/field_list.h"

#include "foundation/text_helpers.h"
#include "foundation/vocabulary.h"

namespace ostrivane::htmlforms {

using namespace foundation;
using namespace store;

QByteArray CapitalisedTypeName(int typeIndex)
{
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

} // namespace ostrivane::htmlforms
