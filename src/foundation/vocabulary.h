#pragma once

#include <QByteArray>

#include <array>

// The program's fixed words. Files store some of them by index, so every index order is fixed.
// Texts are compared case-sensitively. Value columns of the original tables (clock values, the
// values of the log and event read last) live with the code that fills them.

namespace ostrivane::foundation {

/// Data types of a database field; definition files store the index.
inline constexpr std::array<const char *, 8> FieldTypeNames = {
    "ordinary text", "email address", "number", "day", "month (string)", "month (numerical)",
    "year", "(form specific - don't record)",
};
/// The field type whose values are never stored in a record.
inline constexpr int DontRecordType = 7;
/// The field type of an e-mail address.
inline constexpr int EmailAddressType = 1;

/// Operator characters of the condition engine.
inline constexpr std::array<const char *, 5> ArithmeticOperators = {"*", "-", "+", "/", "\\"};

/// Relations of a condition clause.
inline constexpr std::array<const char *, 18> RelationNames = {
    "is equal to",      "is not equal to",     "contains",          "doesn't contain",
    "is contained in",  "is not contained in", "begins with",       "doesn't begin with",
    "ends with",        "doesn't end with",    "first word is",     "first word isn't",
    "last word is",     "last word isn't",     "is less than",      "is greater than",
    "less or equal to", "greater or equal to",
};

/// Words that join condition clauses.
inline constexpr std::array<const char *, 6> JoinWords = {"AND", "OR", "XOR", "NOT", "EQV", "IMP"};

/// Clock variable names usable between percent signs in conditions.
inline constexpr std::array<const char *, 7> ClockVariables = {
    "CurrentDay", "CurrentMonth", "CurrentYear", "FullDate", "CurrentMinute", "CurrentHour", "FullTime",
};

/// Event statuses: the list name and the stored status are the same text.
inline constexpr std::array<const char *, 3> EventStatusNames = {"Active", "Inactive", "Deleted"};
/// Indexes into EventStatusNames.
enum class EventStatusIndex : int { Active = 0, Inactive, Deleted };

struct FormPostState
{
    const char *listName;
    const char *storedState;
};
/// Form-post lists and the MessageState each shows.
inline constexpr std::array<FormPostState, 3> FormPostStates = {{
    {"Today's", "Normal"},
    {"Old", "Normal"},
    {"Deleted", "Deleted"},
}};

/// Key names of a form-post log's header.
inline constexpr std::array<const char *, 5> FormPostKeys = {
    "Database", "DatabaseFields", "TimeReceived", "DateReceived", "MessageState",
};
/// The header keys, in FormPostKeys order.
enum class LogKey { Database = 0, DatabaseFields, TimeReceived, DateReceived, MessageState };

/// Key names of a message event file, in file order.
inline constexpr std::array<const char *, 13> EventKeys = {
    "To",       "CC",       "Subject",   "Attachments",   "MessageText", "Database",     "Encoding",
    "Priority", "SendMode", "EMailList", "TestFrequency", "EventStatus", "EventHistory",
};

/// HTML element names scanned by the form reader, one-based (entry 0 unused).
inline constexpr std::array<const char *, 4> HtmlTagNames = {"", "input", "textarea", "select"};

/// An entry as bytes.
inline QByteArray vocab(const char *text)
{
    return QByteArray(text);
}

/// The stored text of an event status.
inline QByteArray EventStatusName(EventStatusIndex status)
{
    return QByteArray(EventStatusNames[size_t(status)]);
}

/// The key name of a form-post log header line.
inline QByteArray FormPostKey(LogKey key)
{
    return QByteArray(FormPostKeys[size_t(key)]);
}

} // namespace ostrivane::foundation
