// Loading and saving the settings file.

#include "common/test_files.h"

#include "foundation/settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

using namespace ostrivane;
using namespace ostrivane::foundation;
using namespace ostrivane::test;

namespace {

// The same text is expected for a short or garbled file and for a file that cannot be read at all.
const QString kCorrupt = QStringLiteral("There was a problem loading settings. Defaults will be used.");

// Each test gets a fresh temporary folder. file() is the settings file inside it, built the same
// way LoadSettings and SaveSettings build it.
class SettingsFile : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString folder() const { return dir.path(); }
    QString file() const { return SettingsFilePath(dir.path()); }

    // A complete record from settings that differ from the defaults in a few members.
    QByteArray changedRecord() const
    {
        Settings s;
        SetDefaultSettings(s, folder());
        s.SmtpHost = "smtp.example.org";
        s.SmtpPort = 2525;
        s.ParserMethod = 2;
        // value() relies on the encode succeeding. The changed members are in range, and SmtpPort
        // 2525 and ParserMethod 2 later tell a loaded record apart from the defaults.
        return EncodeSettingsRecord(s).value();
    }
};

} // namespace

TEST_F(SettingsFile, IsOstrivaneDatInTheProgramFolder)
{
    // The file name is joined to the program folder with one slash.
    EXPECT_EQ(SettingsFilePath(QStringLiteral("/p")), QStringLiteral("/p/Ostrivane.dat"));
}

TEST_F(SettingsFile, MissingFileIsAFirstRunThatWritesNothing)
{
    Settings s;
    SetDefaultSettings(s, folder());
    bool hookRan = false;
    // The third argument is called on a first run. The checks below show that it runs, that no
    // settings file is written, and that the folder stays empty.
    const SettingsLoad load = LoadSettings(s, folder(), [&](const Settings &) { hookRan = true; });
    EXPECT_EQ(load.outcome, SettingsLoad::Outcome::FirstRun);
    EXPECT_TRUE(load.message.isEmpty());
    EXPECT_TRUE(hookRan);
    EXPECT_FALSE(QFile::exists(file()));
    EXPECT_TRUE(QDir(folder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(SettingsFile, SaveThenLoadGivesTheSameSettings)
{
    Settings s;
    SetDefaultSettings(s, folder());
    s.Pop3Password = "secret";
    s.SmtpPort = 2525;
    ASSERT_TRUE(SaveSettings(s, folder()).ok());
    // The record always has the fixed size of 2522 bytes, whatever texts it holds.
    EXPECT_EQ(readFile(file()).size(), 2522);

    Settings loaded;
    SetDefaultSettings(loaded, folder());
    EXPECT_EQ(LoadSettings(loaded, folder()).outcome, SettingsLoad::Outcome::Loaded);
    EXPECT_EQ(loaded.Pop3Password, "secret");
    EXPECT_EQ(loaded.SmtpPort, 2525);
}

// A failed load must not touch the caller's Settings. The non-default SenderName survives, and
// none of the changed members (SmtpHost, SmtpPort 2525, ParserMethod 2) leaks in from a partly
// read record.
TEST_F(SettingsFile, CorruptOrShortFilesLeaveEveryDefault)
{
    const QByteArray good = changedRecord();
    QByteArray lengthPastEnd = good;
    // The first two bytes are DatabasesFolder's little-endian length prefix. 0xFFFF asks for far
    // more bytes than the 2522-byte record has.
    lengthPastEnd[0] = char(0xFF); // DatabasesFolder claims 65,535 bytes
    lengthPastEnd[1] = char(0xFF);
    // ParserMethod (2) is the last non-zero pair: cut the file in its middle.
    const qsizetype parserAt = good.lastIndexOf(QByteArray("\x02\x00", 2));

    struct Case { const char *name; QByteArray bytes; };
    const Case cases[] = {
        {"empty file", {}},
        {"one byte", QByteArray(1, '\0')},
        {"ends inside the first text", good.left(5)},
        {"ends inside ParserMethod", good.left(parserAt + 1)},
        {"a length running past the end", lengthPastEnd},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(file(), c.bytes);
        Settings s;
        SetDefaultSettings(s, folder());
        s.SenderName = "kept"; // what the caller held before loading must survive
        const SettingsLoad load = LoadSettings(s, folder());
        EXPECT_EQ(load.outcome, SettingsLoad::Outcome::Corrupt);
        EXPECT_EQ(load.message, kCorrupt);
        EXPECT_EQ(s.SenderName, "kept");
        EXPECT_EQ(s.SmtpPort, 25);
        EXPECT_EQ(s.SmtpHost, QByteArray());
        EXPECT_EQ(s.ParserMethod, 0);
    }
}

// An out-of-range number does not make the file corrupt. The load succeeds and each bad value is
// replaced by its default. The message lists member, old value and new value in member order:
// Pop3Port, then MaxBccPerSeries, then ParserMethod.
TEST_F(SettingsFile, NumbersOutOfRangeTakeTheirDefaultsOnLoadAndSaveAgain)
{
    // As an older installation wrote it: numbers that are no longer allowed.
    Settings old;
    SetDefaultSettings(old, folder());
    old.SmtpHost = "smtp.example.org";
    old.MaxBccPerSeries = 0;
    old.Pop3Port = 0;
    old.ParserMethod = 9;
    // EncodeSettingsRecord writes these values without the range check that SaveSettings applies,
    // so it can produce the file an older installation left.
    writeFile(file(), EncodeSettingsRecord(old).value());

    Settings s;
    SetDefaultSettings(s, folder());
    const SettingsLoad load = LoadSettings(s, folder());
    EXPECT_EQ(load.outcome, SettingsLoad::Outcome::Loaded);
    EXPECT_EQ(load.message, QStringLiteral("The settings file holds numbers out of range; their defaults are used: "
                                           "Pop3Port 0 (now 110), MaxBccPerSeries 0 (now 99), ParserMethod 9 (now 0)."));
    EXPECT_EQ(s.SmtpHost, "smtp.example.org");
    EXPECT_EQ(s.MaxBccPerSeries, 99);
    EXPECT_EQ(s.Pop3Port, 110);
    EXPECT_EQ(s.ParserMethod, 0);

    // The save rewrites the mended values, so the next load has nothing to report.
    ASSERT_TRUE(SaveSettings(s, folder()).ok());
    Settings again;
    EXPECT_TRUE(LoadSettings(again, folder()).message.isEmpty()); // told once: the file is mended
}

TEST_F(SettingsFile, ACorruptFileIsKeptBeforeTheFirstSaveReplacesIt)
{
    // With umask 0, a 0600 mode on the kept copy can only come from the code.
    ScopedUmask open(0);
    const QByteArray corrupt = changedRecord().left(300); // ends inside a member
    writeFile(file(), corrupt);
    Settings s;
    SetDefaultSettings(s, folder());
    ASSERT_EQ(LoadSettings(s, folder()).outcome, SettingsLoad::Outcome::Corrupt);

    // The kept copy's path is the settings path with ".corrupt" appended.
    const QString kept = CorruptSettingsFilePath(folder());
    EXPECT_EQ(kept, file() + QStringLiteral(".corrupt"));
    QString notice;
    ASSERT_TRUE(SaveSettings(s, folder(), &notice).ok());
    EXPECT_EQ(notice, QStringLiteral("The settings file could not be read; it was kept as %1 before saving.").arg(kept));
    EXPECT_EQ(readFile(kept), corrupt);
    EXPECT_EQ(fileMode(kept), 0600); // it may hold passwords

    // The file now reads: later saves keep nothing more.
    QString later;
    // The second save finds a readable file, so it sets no notice and leaves the earlier copy byte
    // for byte as it was.
    ASSERT_TRUE(SaveSettings(s, folder(), &later).ok());
    EXPECT_TRUE(later.isEmpty());
    EXPECT_EQ(readFile(kept), corrupt);
}

// A file is accepted as long as it holds every member. Shorter than the full record is fine, and
// longer than 2522 bytes is fine too.
TEST_F(SettingsFile, BytesAfterTheLastMemberAreIgnored)
{
    Settings s;
    SetDefaultSettings(s, folder());
    const QByteArray good = changedRecord();
    // Exactly the members, nothing more.
    const int folders = int(s.DatabasesFolder.size() + s.MailTempFolder.size() + s.EventsFolder.size()
                            + s.FormPostsFolder.size());
    // 1288 is what the record takes when every text is empty. Add the four folder texts, 16 bytes
    // for "smtp.example.org" and 1 byte for ":". For example, if the folders take 100 bytes, used
    // is 1405.
    const int used = 1288 + folders + 16 + 1; // SmtpHost, ValueSeparator ":"
    // The three tails give a file that ends at the last member, one padded to exactly 2522 bytes,
    // and one that runs 5000 bytes past the record.
    const QByteArray tails[] = {{}, QByteArray(2522 - used, 'z'), QByteArray(5000, '\xAB')};
    for (const QByteArray &tail : tails) {
        writeFile(file(), good.left(used) + tail);
        Settings loaded;
        SetDefaultSettings(loaded, folder());
        ASSERT_EQ(LoadSettings(loaded, folder()).outcome, SettingsLoad::Outcome::Loaded) << tail.size();
        EXPECT_EQ(loaded.SmtpPort, 2525);
        EXPECT_EQ(loaded.ParserMethod, 2);
    }
    // One byte fewer than the members need is corrupt.
    writeFile(file(), good.left(used - 1));
    Settings loaded;
    EXPECT_EQ(LoadSettings(loaded, folder()).outcome, SettingsLoad::Outcome::Corrupt);
}

TEST_F(SettingsFile, UnreadableFileIsReportedLikeACorruptOne)
{
    // A folder at the file's path cannot be read as a file. The outcome is Corrupt, not a first
    // run, so a folder in the way is not mistaken for a missing file.
    ASSERT_TRUE(QDir(folder()).mkdir(QStringLiteral("Ostrivane.dat"))); // a folder in the way
    Settings s;
    const SettingsLoad load = LoadSettings(s, folder());
    EXPECT_EQ(load.outcome, SettingsLoad::Outcome::Corrupt);
    EXPECT_EQ(load.message, kCorrupt);
}

// The mode is checked under umask 0 and again after the file was set to 0644. Both times the save
// leaves 0600. The final listing includes hidden entries, so a leftover dot-named temporary file
// would show up.
TEST_F(SettingsFile, SavedFileIsOwnerOnlyWhateverTheUmaskAndTheOldMode)
{
    ScopedUmask open(0);
    Settings s;
    SetDefaultSettings(s, folder());
    ASSERT_TRUE(SaveSettings(s, folder()).ok());
    EXPECT_EQ(fileMode(file()), 0600);

    ASSERT_TRUE(QFile::setPermissions(file(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                  | QFileDevice::ReadOther | QFileDevice::ReadGroup));
    ASSERT_TRUE(SaveSettings(s, folder()).ok());
    EXPECT_EQ(fileMode(file()), 0600);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Ostrivane.dat")});
}

TEST_F(SettingsFile, RefusedSaveLeavesTheOldFileAlone)
{
    const QByteArray good = changedRecord();
    writeFile(file(), good);
    Settings s;
    SetDefaultSettings(s, folder());

    Settings tooLong = s;
    // 2000 bytes of signature alone exceed the 1234 bytes left after the fixed part of the record.
    tooLong.SignatureText = QByteArray(2000, 'x');
    const Status saved = SaveSettings(tooLong, folder());
    ASSERT_FALSE(saved.ok());
    EXPECT_TRUE(saved.message().contains(QLatin1String("bytes too long")));

    Settings outOfRange = s;
    outOfRange.MaxConnectionRetries = 0;
    const Status refused = SaveSettings(outOfRange, folder());
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.message().contains(QLatin1String("MaxConnectionRetries")));

    // Neither refused save touched the file, so a failed validation or encode happens before
    // anything is written.
    EXPECT_EQ(readFile(file()), good);
}

TEST_F(SettingsFile, SaveIntoAMissingFolderFailsWithAMessage)
{
    const Status saved = SaveSettings(Settings(), folder() + QStringLiteral("/no/such"));
    ASSERT_FALSE(saved.ok());
    // The failure message holds the full path of the file it tried to write.
    EXPECT_TRUE(saved.message().contains(QLatin1String("/no/such/Ostrivane.dat")));
}
