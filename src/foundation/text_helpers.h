#pragma once

#include "foundation/result.h"

#include <QByteArray>
#include <QSet>
#include <QString>

// Small text and file operations shared by most of the program. Texts are bytes; positions in
// the comments count from 1 as users see them, the code counts from 0. Separators are searched
// with case unless a function says otherwise.

namespace ostrivane::foundation {

/// Carriage return and line feed.
inline QByteArray CrLf()
{
    return QByteArrayLiteral("\r\n");
}
/// The text n times in a row; empty when n < 1.
QByteArray RepeatText(const QByteArray &text, int n);
/// The text between double quotes.
QByteArray Quoted(const QByteArray &text);
/// Equal ignoring case (ASCII fast path; other text compared as Unicode).
bool SameText(const QByteArray &a, const QByteArray &b);
/// Index of the first FieldTypeNames entry equal to the name ignoring case; 0 when none.
int FieldTypeIndex(const QByteArray &typeName);
/// Overlapping occurrences of part (each search starts one byte after the previous find).
int CountOccurrences(const QByteArray &text, const QByteArray &part);
/// The first character in upper case, the rest unchanged.
QByteArray CapitaliseFirst(const QByteArray &text);
/// Text before the first separator; the whole text when there is none.
QByteArray TextBefore(const QByteArray &text, const QByteArray &separator);
/// Text after the first character of the first separator; the whole text when there is none.
QByteArray TextAfter(const QByteArray &text, const QByteArray &separator);
/// Text after the n-th find (a failed search restarts at the start); the whole text when it fails.
QByteArray TextAfterNth(const QByteArray &text, const QByteArray &separator, int n);
/// Strip the affix from the start while it starts with it, then from the end likewise.
QByteArray StripAffix(const QByteArray &text, const QByteArray &affix);
/// Replace the first occurrence, searching again from the start, until none is left. An empty
/// find leaves the text; a replacement holding the find resumes after the inserted text.
QByteArray ReplaceAll(const QByteArray &text, const QByteArray &find, const QByteArray &replacement);
/// For each k: ReplaceAll of chars[k] by replacements[k] trimmed (a space or none removes it).
QByteArray ReplaceChars(const QByteArray &text, const QByteArray &chars, const QByteArray &replacements);
/// A database name made fit for a file name: first 256 bytes, without "/\:*?<>|. characters.
QByteArray SafeFileName(const QByteArray &name);
/// The part after the last '/' or '\'; the whole path when it has none.
QByteArray FileNameOfPath(const QByteArray &path);
QString FileNameOfPath(const QString &path);
/// Up to and including the last '.' of the file name, then the new extension; empty when the
/// file name has no '.'.
QByteArray ChangeExtension(const QByteArray &name, const QByteArray &extension);
QString ChangeExtension(const QString &name, const QString &extension);

/// Line breaks (CR LF, CR, LF, U+2028, U+2029) each replaced by one space: a record value is one
/// line, as the parser files it.
QString LineBreaksToSpaces(QStringView text);
/// Where VisibleText is used: Escape for a value that must stay on one line of the output (TAB,
/// CR and LF shown as "\t", "\r", "\n"), KeepTabsAndLineFeeds for a block of text (TAB, LF and
/// CR LF kept, a lone CR shown as "\r").
enum class OutputLines { Escape, KeepTabsAndLineFeeds };
/// Text from outside for a terminal: every control character (C0, DEL, C1) shown as "\x1b",
/// every bidirectional control (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) as
/// "\u202e", so a value cannot move the cursor, retitle or clear the terminal or reorder what
/// follows it. All other characters are kept.
QString VisibleText(QStringView text, OutputLines lines);

/// All lines of a file joined by CR LF, no break after the last; empty when there is no file.
QByteArray ReadWholeTextFile(const QString &path);
/// First free name 00000000<ext> .. 99999999<ext> in the folder; empty when all are taken.
QString NextFreeNumberedName(const QString &folder, const QString &extension);

/// Numbered names of one folder and extension, each taken by an exclusive create: two writers
/// never end up with the same name, and no file is ever replaced. The first claim looks for the
/// lowest free number; later ones go on from the last number taken, so a claim costs one create
/// however many files the folder holds. Every file is made 0600.
class NumberedNames
{
public:
    NumberedNames(QString folder, QString extension);
    /// A name also counts as taken while a file of that name plus this suffix is there (a
    /// companion file that outlived its owner).
    void alsoTakenWith(QString companionSuffix) { m_companionSuffix = std::move(companionSuffix); }
    /// These bare file names count as taken though no file has them (names a journal still
    /// refers to).
    void alsoTaken(const QSet<QString> &fileNames);

    /// Create an empty file under the next free name; its path.
    Result<QString> claimEmpty();
    /// Give the file at source the next free name (the name appears with the whole file) and
    /// remove it from its old place; the new path.
    Result<QString> moveIn(const QString &source);
    /// Write a new file of these bytes under the next free name, synced to disk; its path.
    Result<QString> writeNew(const QByteArray &bytes);

private:
    QString nameOf(qint64 number) const;
    bool takenWithoutFile(const QString &path) const;
    /// Hard-link the file at source to the next free name.
    Result<QString> linkIn(const QByteArray &source);

    QString m_folder;
    QString m_extension;
    QString m_companionSuffix;
    QSet<QString> m_taken; // paths
    qint64 m_next = -1; // -1: not looked for yet
};
/// Move a file, replacing the target (rename when possible, else copy and delete).
Status MoveFileTo(const QString &source, const QString &target);
/// Who may read a file written by WriteFileAtomically. Private (the user's data): a new file is
/// 0600 from the moment its temporary file exists, a file that exists keeps its mode. OwnerOnly
/// (files holding passwords): always 0600. Shared (pages and copies the user saves to publish or
/// hand on): a new file as the umask allows, an existing file keeps its mode.
enum class FileAccess { Private, OwnerOnly, Shared };
/// Whether a write waits until its bytes are on disk (Now), or leaves that to the caller, who
/// flushes a group of files at once before anything depends on them (Later). Either way a crash
/// of the program leaves the old file or the new one.
enum class DiskSync { Now, Later };
/// Write a whole file through a temporary file and a rename: the old or the new, never half.
Status WriteFileAtomically(const QString &path, const QByteArray &bytes, FileAccess access = FileAccess::Private,
                           DiskSync sync = DiskSync::Now);
/// Join a folder path and a bare file name, with exactly one '/' between them.
QString JoinPath(const QString &folder, const QString &fileName);

} // namespace ostrivane::foundation
