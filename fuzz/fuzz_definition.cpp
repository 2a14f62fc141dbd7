// Feeds arbitrary bytes to the definition readers, and structures made from the input to the
// structure save: the readers agree with one another, and a saved structure reads back the same.

#include "fuzz_support.h"

#include "store/definition_file.h"

#include <QDir>
#include <QTemporaryDir>

using namespace ostrivane::foundation;
using namespace ostrivane::store;
using namespace ostrivane::fuzz;

namespace {

bool SameFields(const std::vector<FieldDefinition> &a, const std::vector<FieldDefinition> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (a[k].name != b[k].name || a[k].type != b[k].type)
            return false;
    return true;
}

// Every reader of one definition file against the whole read.
void CheckReaders(const QString &path)
{
    const DatabaseDefinition definition = ReadDefinition(path);
    DefinitionHandle handle;
    FUZZ_CHECK(OpenDefinition(path, handle) == definition.name);
    FUZZ_CHECK(OpenDefinition(path) == definition.name);
    const int fields = CountFields(path);
    for (int k = 1; k <= fields + 1; ++k) {
        (void)ReadFieldEntry(k, handle, EntryPart::Whole);
        (void)ReadFieldEntry(k, handle, EntryPart::NameOnly);
    }
    (void)CountRecordedFields(path);
    (void)EmailField(definition);
    (void)definition.recordedFieldNames();
}

// The structure save and the readers on what it wrote.
void SaveAndRead(const QString &folder, const QByteArray &name, const std::vector<FieldDefinition> &fields)
{
    const Result<QString> saved = SaveStructure(folder, name, fields);
    if (!saved.ok())
        return;
    const QString path = saved.value();
    const DatabaseDefinition back = ReadDefinition(path);
    FUZZ_CHECK(back.name == name);
    FUZZ_CHECK(SameFields(back.fields, fields));
    FUZZ_CHECK(ReadBytes(path) == EncodeDefinition(name, fields));
    FUZZ_CHECK(CountFields(path) == int(fields.size()));
    int recorded = 0;
    for (const FieldDefinition &field : fields)
        recorded += field.isRecorded() ? 1 : 0;
    FUZZ_CHECK(CountRecordedFields(path) == recorded);
    FUZZ_CHECK(back.recordedCount() == recorded);
    DefinitionHandle handle;
    FUZZ_CHECK(OpenDefinition(path, handle) == name);
    for (size_t k = 0; k < fields.size(); ++k) {
        FUZZ_CHECK(ReadFieldEntry(int(k) + 1, handle, EntryPart::NameOnly) == fields[k].name);
        FUZZ_CHECK(ReadFieldEntry(int(k) + 1, handle, EntryPart::Whole)
                   == fields[k].name + '=' + QByteArray::number(fields[k].type));
    }
    CheckReaders(path);
    QFile::remove(path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("Input.ddb"));

    // The input as a definition file.
    FUZZ_CHECK(WriteBytes(path, InputBytes(data, size)));
    CheckReaders(path);
    const DatabaseDefinition read = ReadDefinition(path);
    QFile::remove(path);
    // What it holds, saved again, where the save takes it.
    SaveAndRead(folder.path(), read.name, read.fields);

    // A structure from the parts: the name, then fields as a type byte and the name.
    const Parts parts(data, size);
    std::vector<FieldDefinition> fields;
    for (qsizetype i = 1; i < parts.size(); ++i)
        fields.push_back({parts.rest(i), parts.byte(i) % 8});
    SaveAndRead(folder.path(), parts.at(0), fields);
    return 0;
}
