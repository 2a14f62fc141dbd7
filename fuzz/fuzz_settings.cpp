// Feeds arbitrary bytes to the settings record and to the settings and connection files: a record
// that decodes encodes and decodes to the same; a loaded file saves and loads back the same; a
// corrupt settings file is kept, byte for byte, before a save replaces it.

#include "fuzz_support.h"

#include "foundation/connection_settings.h"
#include "foundation/settings.h"

#include <QDir>
#include <QTemporaryDir>

using namespace ostrivane::foundation;
using namespace ostrivane::fuzz;

namespace {

QByteArray StoredRecord(const Settings &settings, const QString &program)
{
    const Result<QByteArray> encoded = EncodeStoredSettingsRecord(settings, program);
    return encoded.ok() ? encoded.value() : QByteArray("not encodable");
}

QList<QByteArray> ConnectionValues(const ConnectionSettings &settings)
{
    QList<QByteArray> values;
    for (const QByteArray &key : ConnectionSettingsKeys())
        values.append(ConnectionSettingText(settings, key));
    values.append(settings.SmtpPassword); // shown as "***"
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir folder;
    const QString program = folder.path();
    const QByteArray bytes = InputBytes(data, size);

    // The record alone.
    if (const Result<Settings> decoded = DecodeSettingsRecord(bytes); decoded.ok()) {
        const Result<QByteArray> encoded = EncodeSettingsRecord(decoded.value());
        if (encoded.ok()) {
            const Result<Settings> again = DecodeSettingsRecord(encoded.value());
            FUZZ_CHECK(again.ok());
            const Result<QByteArray> twice = EncodeSettingsRecord(again.value());
            FUZZ_CHECK(twice.ok() && twice.value() == encoded.value());
        }
    }

    // The settings file.
    for (const QString &name : QDir(program).entryList(QDir::Files | QDir::Hidden))
        QFile::remove(QDir(program).filePath(name));
    FUZZ_CHECK(WriteBytes(SettingsFilePath(program), bytes));
    Settings settings;
    SetDefaultSettings(settings, program);
    const SettingsLoad load = LoadSettings(settings, program);
    FUZZ_CHECK(load.outcome != SettingsLoad::Outcome::FirstRun);
    const Status saved = SaveSettings(settings, program);
    if (load.outcome == SettingsLoad::Outcome::Corrupt) {
        // The defaults replace it only once it is kept.
        if (saved)
            FUZZ_CHECK(ReadBytes(CorruptSettingsFilePath(program)) == bytes);
        else
            FUZZ_CHECK(ReadBytes(SettingsFilePath(program)) == bytes);
    }
    if (saved) {
        Settings back;
        SetDefaultSettings(back, program);
        FUZZ_CHECK(LoadSettings(back, program).outcome == SettingsLoad::Outcome::Loaded);
        FUZZ_CHECK(StoredRecord(back, program) == StoredRecord(settings, program));
    }

    // The connection file.
    FUZZ_CHECK(WriteBytes(ConnectionSettingsFilePath(program), bytes));
    ConnectionSettings connection;
    const ConnectionSettingsLoad connectionLoad = LoadConnectionSettings(connection, program);
    FUZZ_CHECK(connectionLoad.fileFound);
    if (SaveConnectionSettings(connection, program)) {
        ConnectionSettings back;
        const ConnectionSettingsLoad again = LoadConnectionSettings(back, program);
        FUZZ_CHECK(again.fileFound && again.messages.isEmpty());
        FUZZ_CHECK(ConnectionValues(back) == ConnectionValues(connection));
    }
    return 0;
}
