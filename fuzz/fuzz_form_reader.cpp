// Feeds arbitrary documents to the form reader, and its results to the compiler and the
// attribute rules: none of them may crash, hang or read out of bounds.

#include "htmlforms/attribute_rules.h"
#include "htmlforms/form_compiler.h"
#include "htmlforms/form_reader.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

using namespace ostrivane::foundation;
using namespace ostrivane::store;
using namespace ostrivane::htmlforms;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir folder;
    static const QString path = folder.path() + QStringLiteral("/form.htm");

    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(bytes);
    }

    FieldList list;
    (void)ImportFormFields(path, list, ImportMode::Import, nullptr);
    FormTarget target;
    target.parserMethod = size > 0 ? data[0] % 5 : 0;
    target.senderAddress = QByteArrayLiteral("me@example.com");
    target.pop3Account = QByteArrayLiteral("me");
    const QByteArray compiled = CompileFormText(list, target);
    (void)WebPageText(compiled, WebPageTitle(compiled));

    // Read the compiled form back over the same rows, as the structure editor does.
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(compiled);
    }
    (void)ImportFormFields(path, list, ImportMode::Refresh, nullptr);

    (void)ExtractElementText(bytes, "select");
    (void)NormaliseElementText(bytes);
    (void)CollectRadioGroup(bytes);
    (void)GetAttributeValue(bytes, "name");
    (void)GetAttributeValue(bytes, "type");
    (void)GetNameValue(bytes);
    return 0;
}
