#pragma once

// A data folder in a temporary directory: settings, the database "Orders" (Name, Email, City),
// event files written as the program writes them, and canned mails.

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
class RecordingSink : public StatusSink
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
        SetDefaultSettings(settings, m_dir.path());
        EXPECT_TRUE(CreateDataFolders(settings).isEmpty());
        settings.SenderName = "Shop";
        settings.SenderAddress = "shop@example.com";
        settings.ReplyAddress = "orders@example.com";
    }

    QString path() const { return m_dir.path(); }

    /// The database "Orders": Name, Email, City.
    void makeOrders()
    {
        const Result<QString> saved = SaveStructure(settings.databasesFolder(), "Orders", {{"Name", 0}, {"Email", 1}, {"City", 0}});
        ASSERT_TRUE(saved.ok()) << saved.message().toStdString();
        definition = saved.value();
    }

    void addRecord(const QList<QByteArray> &values)
    {
        ASSERT_TRUE(AppendRecord(RecordFilePath(definition), 3, values, cache).ok());
    }

    /// Values of an active send-now event for everyone on Orders.
    std::array<QByteArray, EventValueCount> sendNowEvent(const QByteArray &sendMode = MultipleRecipientMode) const
    {
        return {AllDatabaseRecipients, "", "Thank you %Name%", "", "Thank you %Name%", definition.toUtf8(),
                "Base64", "3", sendMode, "", CheckOnDemand, StatusActive, ""};
    }

    QString writeEvent(const QString &name, const std::array<QByteArray, EventValueCount> &values) const
    {
        const QString file = JoinPath(settings.eventsFolder(), name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(EventFileText(SendNowKind + "\r\n", values));
        return file;
    }

    MessageEvent readEvent(const QString &name) const
    {
        const std::optional<MessageEvent> event = ReadEventFile(JoinPath(settings.eventsFolder(), name));
        EXPECT_TRUE(event.has_value());
        return event.value_or(MessageEvent());
    }

    QStringList filesIn(const QString &folder) const
    {
        return QDir(folder).entryList(QDir::Files, QDir::Name);
    }

    Settings settings;
    QString definition;
    AppendCache cache;

private:
    QTemporaryDir m_dir;
};

} // namespace ostrivane::testing
