#pragma once

#include "foundation/result.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

// What the mailbox checks of a data folder have done with the messages still on the server,
// by the server's UIDL (or the Message-ID when the server gives none). POP3 deletes only at
// QUIT, so a check cut before it leaves filed posts on the server; the journal keeps the next
// check from filing them again, and lets it skip ordinary mail it has already read.
//
// A text file of lines "<state> <key> [fields]" appended as the check goes, later lines winning;
// a line cut by a kill is ignored. A check rewrites it whole once it knows what the server holds.

namespace ostrivane::foundation {
struct Settings;
} // namespace ostrivane::foundation

namespace ostrivane::transport {

class ReceiveJournal
{
public:
    enum class State {
        Filing, // the record may be written; tempName, definitionName and recordsBefore say where
        Filed,  // record and log are on disk: delete from the server, never file again
        Kept,   // ordinary mail, read under the databases of the stamp
    };
    struct Entry
    {
        State state = State::Kept;
        QByteArray tempName;       // Filing: the mail file in MailTempFolder
        QByteArray definitionName; // Filing: the definition file of the database
        qint64 recordsBefore = 0;  // Filing: the database's record count before the append
    };

    /// The journal file in the program folder.
    static QString FileName() { return QStringLiteral("receive.journal"); }

    explicit ReceiveJournal(const QString &programFolder);
    ~ReceiveJournal();
    ReceiveJournal(const ReceiveJournal &) = delete;
    ReceiveJournal &operator=(const ReceiveJournal &) = delete;

    /// Read the file; a missing file is an empty journal.
    foundation::Status load();
    /// The entry of a key, or none.
    const Entry *find(const QByteArray &key) const;
    /// The stamp of the databases the Kept entries were read under.
    QByteArray databasesStamp() const { return m_stamp; }
    /// The mail files that Filing entries still need.
    QSet<QByteArray> tempNamesInUse() const;

    /// Keep only the keys the server still holds (all when present is null); when the stamp
    /// differs, drop the Kept entries and take the new stamp. The file is rewritten whole.
    foundation::Status reconcile(const QSet<QByteArray> *present, const QByteArray &stamp);

    /// A post is about to be filed (written at once; a kill after it is recovered).
    foundation::Status noteFiling(const QByteArray &key, const Entry &entry);
    /// The post's record and log are written: held back until commit(), which the caller makes
    /// only once they are flushed to disk, so the line never reaches the disk before them.
    foundation::Status noteFiled(const QByteArray &key);
    /// Append the held-back lines and flush the journal to disk (every line noted so far).
    foundation::Status commit();
    /// Lines noted since the last flush to disk.
    bool hasUnsynced() const { return m_unsynced; }
    /// Ordinary mail read and left on the server.
    foundation::Status noteKept(const QByteArray &key);
    /// Forget the key (a filing that wrote nothing).
    foundation::Status forget(const QByteArray &key);

private:
    foundation::Status append(const QByteArray &lines);
    foundation::Status note(const QByteArray &line);
    void apply(const QByteArray &line);

    QString m_path;
    QByteArray m_heldBack; // "filed" lines waiting for commit()
    bool m_unsynced = false;
    QHash<QByteArray, Entry> m_entries;
    QByteArray m_stamp;
    int m_fd = -1;
};

/// A stamp of what decides whether a mail is a form post: the definition files (names, sizes,
/// times), ParserMethod and ValueSeparator. Another stamp means a database was added or changed.
QByteArray DatabasesStamp(const foundation::Settings &settings);

/// The journal key of a mail without a UIDL: its Message-ID; empty when it has none.
QByteArray MessageIdKey(const QByteArray &mailText);

} // namespace ostrivane::transport
