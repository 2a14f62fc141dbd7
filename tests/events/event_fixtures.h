#pragma once

// A data folder in a temporary directory with one database and hand-written event files.

#include "events/event_file.h"
#include "foundation/settings.h"
#include "foundation/text_helpers.h"
#include "store/definition_file.h"
#include "store/record_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ostrivane::testing {

/// The file text of an event as the program writes it: kind, parameter lines, then the 13
/// values (one per key, in key order). Values may hold CR LF.
inline QByteArray eventText(const QByteArray &kind, const QByteArray &parameters,
                            const std::array<QByteArray, EventValueCount> &values)
{
    return EventFileText(kind + "\r\n" + parameters, values);
}

/// Values of an active send-now event for everyone on a database.
inline std::array<QByteArray, EventValueCount> eventValues(const QByteArray &databasePath)
{
    return {AllDatabaseRecipients, "", "Thank you", "", "Dear %Name%,\r\nthanks.", databasePath,
            "x-UUencode", "3", "Multiple-Recipient", "", "Check on Demand", "Active", ""};
}

inline void setValue(std::array<QByteArray, EventValueCount> &values, EventKey key, QByteArray text)
{
    values[static_cast<int>(key)] = std::move(text);
}

class DataFolder
{
public:
    DataFolder()
    {
        EXPECT_TRUE(m_dir.isValid());
        SetDefaultSettings(settings, m_dir.path());
        EXPECT_TRUE(CreateDataFolders(settings).isEmpty());
    }

    QString path() const { return m_dir.path(); }

    /// A database "Clients" with fields Name, Email, Month, Day (and a not-recorded Submit).
    QString makeClients()
    {
        const Result<QString> saved = SaveStructure(settings.databasesFolder(), "Clients",
                                                    {{"Name", 0}, {"Email", 1}, {"Submit", 7}, {"Month", 4}, {"Day", 3}});
        EXPECT_TRUE(saved.ok()) << saved.message().toStdString();
        definition = saved.value();
        return definition;
    }

    void addRecord(const QList<QByteArray> &values)
    {
        const Result<qint64> added = AppendRecord(RecordFilePath(definition), 4, values, cache);
        EXPECT_TRUE(added.ok());
    }

    /// Write an event file by hand into the events folder.
    QString writeEvent(const QString &name, const QByteArray &bytes) const
    {
        const QString file = JoinPath(settings.eventsFolder(), name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        return file;
    }

    Settings settings;
    QString definition;
    AppendCache cache;

private:
    QTemporaryDir m_dir;
};

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace ostrivane::testing
