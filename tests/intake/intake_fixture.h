/*
 * Gives each intake test its own temporary data folder, default settings pointing into it with the
 * data folders created, and helpers to add a database structure, read back its records, and read
 * or write raw files. A test's import calls share the cache and the fixed clock, so filing times
 * are the same on every run.
 */
#pragma once

#include "foundation/clock.h"
#include "foundation/settings.h"
#include "store/definition_file.h"
#include "store/record_file.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A fresh data folder with databases made through the store, for the intake tests.
class IntakeFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ostrivane::SetDefaultSettings(settings, dir.path());
        ASSERT_TRUE(ostrivane::CreateDataFolders(settings).isEmpty());
    }

    QString addDatabase(const QByteArray &name, const std::vector<ostrivane::FieldDefinition> &fields)
    {
        // Returns the definition path that records() takes. On failure the test is marked failed
        // and an empty path comes back, so the body can go on.
        const ostrivane::Result<QString> saved = ostrivane::SaveStructure(settings.databasesFolder(), name, fields);
        EXPECT_TRUE(saved.ok()) << saved.message().toStdString();
        return saved.ok() ? saved.value() : QString();
    }

    static QList<QList<QByteArray>> records(const QString &definitionPath)
    {
        const ostrivane::RecordTable table = ostrivane::LoadDatabaseRecords(definitionPath);
        QList<QList<QByteArray>> rows;
        for (qsizetype r = 0; r < table.rowCount(); ++r)
            rows.append(table.row(r));
        return rows;
    }

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Removed with everything in it when the fixture is destroyed, so each test starts with no
    // databases.
    QTemporaryDir dir;
    ostrivane::Settings settings;
    ostrivane::AppendCache cache;
    ostrivane::FixedClock clock{QDateTime(QDate(2026, 12, 16), QTime(10, 15))};
};
