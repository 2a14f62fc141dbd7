#pragma once

// Event texts and values written by hand, for a data folder of the test's own.

#include "common/data_folder.h"
#include "common/test_files.h"
#include "events/event_file.h"

namespace ostrivane::testing {

/// The file text of an event as the program writes it: kind, parameter lines, then the 13
/// values (one per key, in key order). Values may hold CR LF.
inline QByteArray eventText(const QByteArray &kind, const QByteArray &parameters,
                            const std::array<QByteArray, events::EventValueCount> &values)
{
    return events::EventFileText(kind + "\r\n" + parameters, values);
}

/// Values of an active send-now event for everyone on a database.
inline std::array<QByteArray, events::EventValueCount> eventValues(const QByteArray &databasePath)
{
    return {events::AllDatabaseRecipients, "", "Thank you", "", "Dear %Name%,\r\nthanks.", databasePath,
            "x-UUencode", "3", "Multiple-Recipient", "", "Check on Demand", "Active", ""};
}

inline void setValue(std::array<QByteArray, events::EventValueCount> &values, events::EventKey key, QByteArray text)
{
    values[static_cast<int>(key)] = std::move(text);
}

} // namespace ostrivane::testing
