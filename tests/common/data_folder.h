#pragma once

// A data folder in a temporary directory: settings, a database ("Orders" or "Clients"), event
// files, and canned mails.

#include "events/event_file.h"
#include "foundation/settings.h"
#include "foundation/status_sink.h"
#include "foundation/text_helpers.h"
#include "store/definition_file.h"
#include "store/record_file.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ostrivane::testing {

/// A status sink that keeps every text.
class RecordingSink : public foundation::StatusSink
{
public:
    void SetStatusText(const QString &text) override { statusTexts << text; }
    void SetProgressText(const QString &text) override { progressTexts << text; }
    QStringList statusTexts;
    QStringList progressTexts;
};

/// A form post as a browser's mailto form sends it.
inline QByteArray mailtoPost(const QByteArray &name, const QByteArray &email, const QByteArray &city)
{
    return "From: visitor@example.net\r\nSubject: Form posted from Mozilla\r\n\r\nName=" + name + "&Email=" + email
         + "&City=" + city + "\r\n";
}

/// A form post as a FormMail script sends it.
inline QByteArray formMailPost(const QByteArray &name, const QByteArray &email, const QByteArray &city)
{
    return "From: www@example.net\r\nSubject: WWW Form Submission\r\n\r\nBelow is the result of your feedback form.\r\n\r\n"
           "Name: " + name + "\r\nEmail: " + email + "\r\nCity: " + city + "\r\n";
}

/// A mail that is no form post.
inline QByteArray ordinaryMail(int n)
{
    return "From: friend@example.com\r\nSubject: Lunch " + QByteArray::number(n) + "\r\n\r\nSee you at noon.\r\n";
}

class DataFolder
{
public:
    DataFolder()
    {
        EXPECT_TRUE(m_dir.isValid());
        foundation::SetDefaultSettings(settings, m_dir.path());
        EXPECT_TRUE(foundation::CreateDataFolders(settings).isEmpty());
        settings.SenderName = "Shop";
        settings.SenderAddress = "shop@example.com";
        settings.ReplyAddress = "orders@example.com";
    }

    QString path() const { return m_dir.path(); }

    /// The database "Orders": Name, Email, City.
    void makeOrders()
    {
        const foundation::Result<QString> saved = store::SaveStructure(settings.databasesFolder(), "Orders", {{"Name", 0}, {"Email", 1}, {"City", 0}});
        ASSERT_TRUE(saved.ok()) << saved.message().toStdString();
        definition = saved.value();
        m_recordedFields = 3;
    }

    /// A database "Clients" with fields Name, Email, Month, Day (and a not-recorded Submit).
    QString makeClients()
    {
        const foundation::Result<QString> saved = store::SaveStructure(settings.databasesFolder(), "Clients",
                                                    {{"Name", 0}, {"Email", 1}, {"Submit", 7}, {"Month", 4}, {"Day", 3}});
        EXPECT_TRUE(saved.ok()) << saved.message().toStdString();
        definition = saved.value();
        m_recordedFields = 4;
        return definition;
    }

    /// A record for the database made last.
    void addRecord(const QList<QByteArray> &values)
    {
        ASSERT_TRUE(store::AppendRecord(store::RecordFilePath(definition), m_recordedFields, values, cache).ok());
    }

    /// Values of an active send-now event for everyone on Orders.
    std::array<QByteArray, events::EventValueCount> sendNowEvent(const QByteArray &sendMode = events::MultipleRecipientMode) const
    {
        return {events::AllDatabaseRecipients, "", "Thank you %Name%", "", "Thank you %Name%", definition.toUtf8(),
                "Base64", "3", sendMode, "", events::CheckOnDemand, events::StatusActive, ""};
    }

    /// A send-now event with these values.
    QString writeEvent(const QString &name, const std::array<QByteArray, events::EventValueCount> &values) const
    {
        return writeEvent(name, events::EventFileText(events::SendNowKind + "\r\n", values));
    }

    /// Write an event file by hand into the events folder.
    QString writeEvent(const QString &name, const QByteArray &bytes) const
    {
        const QString file = foundation::JoinPath(settings.eventsFolder(), name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        return file;
    }

    events::MessageEvent readEvent(const QString &name) const
    {
        const std::optional<events::MessageEvent> event = events::ReadEventFile(foundation::JoinPath(settings.eventsFolder(), name));
        EXPECT_TRUE(event.has_value());
        return event.value_or(events::MessageEvent());
    }

    QStringList filesIn(const QString &folder) const
    {
        return QDir(folder).entryList(QDir::Files, QDir::Name);
    }

    foundation::Settings settings;
    QString definition;
    store::AppendCache cache;

private:
    QTemporaryDir m_dir;
    int m_recordedFields = 0;
};

} // namespace ostrivane::testing
