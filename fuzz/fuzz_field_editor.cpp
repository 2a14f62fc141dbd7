// Feeds arbitrary element descriptions to the field editor's rules and rebuilds what they read.

#include "htmlforms/attribute_rules.h"
#include "htmlforms/field_editor.h"

#include <cstddef>
#include <cstdint>

using namespace ostrivane::foundation;
using namespace ostrivane::htmlforms;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray element(reinterpret_cast<const char *>(data), qsizetype(size));
    FieldEditorValues values = ParseFieldEntry(element);
    const QByteArray rebuilt = BuildFieldEntry(values);
    (void)ParseFieldEntry(rebuilt);
    // Every input type from the same values, as the editor's type list allows.
    for (int type = 0; type <= 7; ++type) {
        values.inputType = InputType(type);
        values.valueTicked = (type % 2) == 0;
        (void)ParseFieldEntry(BuildFieldEntry(values));
    }
    (void)GetSpacedAttribute(element, "value");
    (void)OptionText(element, 2);
    (void)TrimWhitespace(element);
    (void)FieldEditorCaption(element);
    return 0;
}
