/*
 * Gives each intake test its own data folder, databases saved through the store, and a fixed
 * clock. addDatabase makes a database, and records reads its rows back in table order.
 */
#pragma once

#include "common/data_folder.h"
#include "common/test_files.h"
#include "foundation/clock.h"
#include "store/definition_file.h"
#include "store/record_file.h"

#include <QDir>

#include <gtest/gtest.h>

// A fresh data folder with databases made through the store, for the intake tests.
class IntakeFixture : public ::testing::Test
{
protected:
    QString addDatabase(const QByteArray &name, const std::vector<ostrivane::store::FieldDefinition> &fields)
    {
        const ostrivane::foundation::Result<QString> saved = ostrivane::store::SaveStructure(settings.databasesFolder(), name, fields);
        EXPECT_TRUE(saved.ok()) << saved.message().toStdString();
        // The check is EXPECT rather than ASSERT because gtest's ASSERT cannot be used in a
        // function that returns a value; on a failed save the test carries on with an empty path.
        return saved.ok() ? saved.value() : QString();
    }

    static QList<QList<QByteArray>> records(const QString &definitionPath)
    {
        const ostrivane::store::RecordTable table = ostrivane::store::LoadDatabaseRecords(definitionPath);
        QList<QList<QByteArray>> rows;
        for (qsizetype r = 0; r < table.rowCount(); ++r)
            rows.append(table.row(r));
        return rows;
    }

    ostrivane::testing::DataFolder data;
    // These members all read from data, so data must stay declared first, since members are built
    // in declaration order.
    const QDir dir{data.path()};
    ostrivane::foundation::Settings &settings = data.settings;
    ostrivane::store::AppendCache &cache = data.cache;
    ostrivane::foundation::FixedClock clock{QDateTime(QDate(2026, 12, 16), QTime(10, 15))};
};
