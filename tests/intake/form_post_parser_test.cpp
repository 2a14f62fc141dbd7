#include "intake/form_post_parser.h"

#include "intake/form_post_log.h"
#include "intake_fixture.h"

#include <QFileInfo>

using namespace ostrivane;

namespace {

using Fields = std::vector<FieldDefinition>;
using Rows = QList<QList<QByteArray>>;

class ParseFormPostTest : public IntakeFixture
{
protected:
    std::optional<FiledFormPost> parse(const QByteArray &mail, const std::optional<QString> &logPath = std::nullopt)
    {
        Result<std::optional<FiledFormPost>> result = ParseFormPost(settings, cache, mail, logPath, clock);
        EXPECT_TRUE(result.ok()) << result.message().toStdString();
        return result.ok() ? result.value() : std::nullopt;
    }
};

const QByteArray Post = "From: a@b.example\r\nSubject: form\r\n\r\nname=Ann&city=Paris&comments=Hi\r\n";

TEST_F(ParseFormPostTest, FilesIntoTheDatabaseWhoseFileSortsFirst)
{
    const QString zeta = addDatabase("Zeta", {{"Name", 0}, {"City", 0}});
    const QString alpha = addDatabase("alpha", {{"City", 0}, {"Name", 0}});

    std::optional<FiledFormPost> filed = parse(Post);
    ASSERT_TRUE(filed);
    EXPECT_EQ(filed->databaseName, "alpha");
    EXPECT_EQ(filed->definitionPath, alpha);
    EXPECT_EQ(filed->recordedFields, 2);
    EXPECT_EQ(filed->recordNumber, 1);
    EXPECT_EQ(parse(Post)->recordNumber, 2);
    EXPECT_EQ(records(alpha), (Rows{{"Paris", "Ann"}, {"Paris", "Ann"}}));
    EXPECT_FALSE(QFileInfo::exists(RecordFilePath(zeta)));
}

TEST_F(ParseFormPostTest, FieldsThatAreNotRecordedNeedNotOccur)
{
    const QString db = addDatabase("Clients", {{"Name", 0}, {"Submit", 7}, {"Email", 1}});
    std::optional<FiledFormPost> filed = parse("Subject: x\r\n\r\nName: Ann\r\nEmail: ann@x.example\r\n");
    ASSERT_TRUE(filed);
    EXPECT_EQ(filed->recordedFields, 2);
    EXPECT_EQ(records(db), (Rows{{"Ann", "ann@x.example"}}));
}

TEST_F(ParseFormPostTest, ADatabaseWithoutRecordedFieldsNeverMatches)
{
    addDatabase("Buttons", {{"Submit", 7}});
    EXPECT_FALSE(parse("Subject: x\r\n\r\nSubmit: go\r\n"));
}

TEST_F(ParseFormPostTest, NotAFormPostWritesNothing)
{
    const QString db = addDatabase("Clients", {{"Name", 0}, {"City", 0}});
    const QString log = settings.mailTempFolder() + QStringLiteral("00000000.msg");
    writeFile(log, "Subject: hello\r\n\r\nJust a note.\r\n");
    EXPECT_FALSE(parse("Subject: hello\r\n\r\nJust a note.\r\n", log));
    EXPECT_FALSE(QFileInfo::exists(RecordFilePath(db)));
    EXPECT_EQ(readFile(log), "Subject: hello\r\n\r\nJust a note.\r\n");
}

TEST_F(ParseFormPostTest, LogHeaderOnlyWhenTheFileExists)
{
    addDatabase("Clients", {{"Name", 0}, {"City", 0}});
    const QString log = settings.mailTempFolder() + QStringLiteral("00000000.msg");
    writeFile(log, Post);

    std::optional<FiledFormPost> filed = parse(Post, log);
    ASSERT_TRUE(filed);
    EXPECT_TRUE(filed->logHeaderWritten);
    EXPECT_EQ(readFile(log), "Database: Clients\r\nDatabaseFields: 2\r\nTimeReceived: " + clock.timeText()
                                 + "\r\nDateReceived: 16/12/2026\r\nMessageState: Normal\r\n" + Post);

    filed = parse(Post, settings.mailTempFolder() + QStringLiteral("missing.msg"));
    ASSERT_TRUE(filed);
    EXPECT_FALSE(filed->logHeaderWritten);
    EXPECT_FALSE(QFileInfo::exists(settings.mailTempFolder() + QStringLiteral("missing.msg")));
    EXPECT_FALSE(parse(Post, std::nullopt)->logHeaderWritten);
}

TEST_F(ParseFormPostTest, ValuesAreCutTo120Bytes)
{
    const QString db = addDatabase("Notes", {{"Note", 0}});
    // 119 ASCII bytes then a two-byte letter: the cut never splits it.
    const QByteArray value = QByteArray(119, 'n') + "\xC3\xA9" + "tail";
    ASSERT_TRUE(parse("Subject: x\r\n\r\nnote=" + value));
    EXPECT_EQ(records(db), (Rows{{QByteArray(119, 'n')}}));
}

TEST_F(ParseFormPostTest, TheMethodAndSeparatorComeFromTheSettings)
{
    const QString db = addDatabase("Clients", {{"Name", 0}});
    settings.ParserMethod = 3;
    settings.ValueSeparator = "-";
    EXPECT_FALSE(parse("Subject: x\r\n\r\nName: Ann\r\n"));
    ASSERT_TRUE(parse("Subject: x\r\n\r\nName - Ann\r\n"));
    EXPECT_EQ(records(db), (Rows{{"Ann"}}));
}

TEST_F(ParseFormPostTest, ReprocessFilesALogAgainAndLeavesItAsItWas)
{
    const QString db = addDatabase("Clients", {{"Name", 0}, {"City", 0}});
    const QString log = settings.formPostsFolder() + QStringLiteral("00000000.msg");
    // The header's own "Database" key must not be read as a form field.
    writeFile(log, "Database: Clients\r\nDatabaseFields: 2\r\nTimeReceived: t\r\nDateReceived: d\r\nMessageState: Normal\r\n"
                   "Message-ID: <1@x>\r\nSubject: f\r\n\r\nname=Ann&city=Rome\r\n");
    const QByteArray before = readFile(log);
    EXPECT_EQ(ReprocessFormPosts({log, log}, settings, cache, clock), 2);
    EXPECT_EQ(records(db), (Rows{{"Ann", "Rome"}, {"Ann", "Rome"}}));
    EXPECT_EQ(readFile(log), before);
}

} // namespace
