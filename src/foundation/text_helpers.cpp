#include "foundation/text_helpers.h"

#include "foundation/durable_io.h"
#include "foundation/text_codec.h"
#include "foundation/vocabulary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrivane::foundation {

namespace {

bool isAscii(const QByteArray &s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

QByteArray RepeatText(const QByteArray &text, int n)
{
    return n < 1 ? QByteArray() : text.repeated(n);
}

QByteArray Quoted(const QByteArray &text)
{
    return '"' + text + '"';
}

bool SameText(const QByteArray &a, const QByteArray &b)
{
    if (isAscii(a) && isAscii(b))
        return a.size() == b.size() && qstrnicmp(a.constData(), b.constData(), a.size()) == 0;
    return decodeStoredText(a).compare(decodeStoredText(b), Qt::CaseInsensitive) == 0;
}

int FieldTypeIndex(const QByteArray &typeName)
{
    for (int i = 0; i < int(FieldTypeNames.size()); ++i)
        if (SameText(typeName, QByteArray(FieldTypeNames[i])))
            return i;
    return 0;
}

int CountOccurrences(const QByteArray &text, const QByteArray &part)
{
    if (part.isEmpty())
        return 0;
    int count = 0;
    for (qsizetype at = text.indexOf(part); at >= 0; at = text.indexOf(part, at + 1))
        ++count;
    return count;
}

QByteArray CapitaliseFirst(const QByteArray &text)
{
    if (text.isEmpty())
        return text;
    const auto first = static_cast<unsigned char>(text[0]);
    if (first < 0x80) {
        QByteArray out = text;
        out[0] = char(QChar::toUpper(char16_t(first)));
        return out;
    }
    if (!isValidUtf8(text))
        return text;
    QString s = QString::fromUtf8(text);
    const qsizetype firstLen = s.at(0).isHighSurrogate() ? 2 : 1;
    return (s.left(firstLen).toUpper() + s.mid(firstLen)).toUtf8();
}

QByteArray TextBefore(const QByteArray &text, const QByteArray &separator)
{
    const qsizetype at = text.indexOf(separator);
    return at < 0 || separator.isEmpty() ? text : text.left(at);
}

QByteArray TextAfter(const QByteArray &text, const QByteArray &separator)
{
    const qsizetype at = text.indexOf(separator);
    return at < 0 || separator.isEmpty() ? text : text.mid(at + 1);
}

QByteArray TextAfterNth(const QByteArray &text, const QByteArray &separator, int n)
{
    if (separator.isEmpty() || n < 1)
        return text;
    qsizetype found = -1;
    for (int i = 0; i < n; ++i)
        found = text.indexOf(separator, found < 0 ? 0 : found + 1);
    return found < 0 ? text : text.mid(found + separator.size());
}

QByteArray StripAffix(const QByteArray &text, const QByteArray &affix)
{
    if (affix.isEmpty())
        return text;
    QByteArrayView v(text);
    while (v.startsWith(affix))
        v = v.sliced(affix.size());
    while (v.endsWith(affix))
        v.chop(affix.size());
    return v.toByteArray();
}

QByteArray ReplaceAll(const QByteArray &text, const QByteArray &find, const QByteArray &replacement)
{
    if (find.isEmpty())
        return text;
    QByteArray out = text;
    if (replacement.contains(find)) {
        // Searching from the start again would find the inserted text forever.
        for (qsizetype at = out.indexOf(find); at >= 0; at = out.indexOf(find, at + replacement.size()))
            out.replace(at, find.size(), replacement);
        return out;
    }
    // The first occurrence after a replacement cannot start earlier than find.size() - 1 bytes
    // before it, so resuming there gives the same result as searching from the start.
    // A replacement no shorter than the find can, in odd cases, keep rebuilding it across the
    // boundary; past a generous number of rounds, resume after the inserted text so it ends.
    const qsizetype rounds = replacement.size() < find.size() ? -1 : text.size() * text.size() / 2 + 1024;
    qsizetype done = 0;
    for (qsizetype at = out.indexOf(find); at >= 0;) {
        out.replace(at, find.size(), replacement);
        const qsizetype resume = rounds >= 0 && ++done > rounds ? at + replacement.size()
                                                                : qMax<qsizetype>(0, at - find.size() + 1);
        at = out.indexOf(find, resume);
    }
    return out;
}

QByteArray ReplaceChars(const QByteArray &text, const QByteArray &chars, const QByteArray &replacements)
{
    QByteArray out = text;
    for (qsizetype k = 0; k < chars.size(); ++k) {
        // A space, or no k-th replacement at all, removes the character.
        QByteArray with = k < replacements.size() && replacements[k] != ' ' ? replacements.mid(k, 1) : QByteArray();
        out = ReplaceAll(out, chars.mid(k, 1), with);
    }
    return out;
}

QByteArray SafeFileName(const QByteArray &name)
{
    return ReplaceChars(cutToBytes(name, 256), QByteArrayLiteral("\"/\\:*?<>|."), QByteArray(10, ' '));
}

namespace {

// Paths split at '/' and, for paths from Windows, at '\'; both text types share one rule.
qsizetype lastSeparator(const QByteArray &path)
{
    return qMax(path.lastIndexOf('/'), path.lastIndexOf('\\'));
}
qsizetype lastSeparator(const QString &path)
{
    return qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
}
qsizetype lastDot(const QByteArray &name)
{
    return name.lastIndexOf('.');
}
qsizetype lastDot(const QString &name)
{
    return name.lastIndexOf(QLatin1Char('.'));
}

template<typename Text>
Text fileNameOf(const Text &path)
{
    const qsizetype at = lastSeparator(path);
    return at < 0 ? path : path.mid(at + 1);
}

// Only a dot in the file name counts: folders such as ~/.local must not lend theirs to a name
// that has no extension.
template<typename Text>
Text changeExtension(const Text &name, const Text &extension)
{
    const qsizetype dot = lastDot(name);
    return dot <= lastSeparator(name) ? Text() : name.left(dot + 1) + extension;
}

} // namespace

QByteArray FileNameOfPath(const QByteArray &path) { return fileNameOf(path); }
QString FileNameOfPath(const QString &path) { return fileNameOf(path); }
QByteArray ChangeExtension(const QByteArray &name, const QByteArray &extension) { return changeExtension(name, extension); }
QString ChangeExtension(const QString &name, const QString &extension) { return changeExtension(name, extension); }

QString LineBreaksToSpaces(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            continue; // the LF that follows gives the one space
        out += (c == u'\r' || c == u'\n' || c == 0x2028 || c == 0x2029) ? QChar(u' ') : text[i];
    }
    return out;
}

namespace {

// The characters a terminal, or the bidirectional algorithm, acts on instead of showing them.
bool isBidiControl(char16_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace

QString VisibleText(QStringView text, OutputLines lines)
{
    const bool keep = lines == OutputLines::KeepTabsAndLineFeeds;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        const char16_t c = ch.unicode();
        if (!isControl(c) && !isBidiControl(c)) {
            out += ch;
        } else if (c == u'\t') {
            out += keep ? QStringLiteral("\t") : QStringLiteral("\\t");
        } else if (c == u'\n') {
            out += keep ? QStringLiteral("\n") : QStringLiteral("\\n");
        } else if (c == u'\r') {
            // A CR LF line end is harmless; a lone CR would let the text overwrite its own line.
            const bool lineEnd = keep && i + 1 < text.size() && text[i + 1] == u'\n';
            out += lineEnd ? QStringLiteral("\r") : QStringLiteral("\\r");
        } else if (isControl(c)) {
            out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        } else {
            out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        }
    }
    return out;
}

QByteArray ReadWholeTextFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = file.readAll();
    // Lines end at CR LF, LF or a lone CR; they are joined again by CR LF, and the break after
    // the last line is dropped.
    QByteArray out;
    out.reserve(all.size() + all.size() / 32);
    const qsizetype n = all.size();
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = all[i];
        if (c != '\r' && c != '\n')
            continue;
        out.append(all.constData() + lineStart, i - lineStart);
        if (c == '\r' && i + 1 < n && all[i + 1] == '\n')
            ++i;
        lineStart = i + 1;
        if (lineStart < n)
            out += "\r\n";
    }
    out.append(all.constData() + lineStart, n - lineStart);
    return out;
}

QString JoinPath(const QString &folder, const QString &fileName)
{
    if (folder.isEmpty())
        return fileName;
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        return folder + fileName;
    return folder + QLatin1Char('/') + fileName;
}

QString NextFreeNumberedName(const QString &folder, const QString &extension)
{
    constexpr int kLastNumber = 99999999;
    // One read of the folder instead of a lookup per number: folders of form posts grow to
    // thousands of logs. The lowest free number is at most the count of names taken, so a table
    // of that size finds it.
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    std::vector<bool> taken(size_t(names.size()) + 1, false);
    for (const QString &name : names) {
        if (name.size() != 8 + extension.size() || !name.endsWith(extension))
            continue;
        bool digits = true;
        for (int i = 0; i < 8 && digits; ++i)
            digits = name.at(i) >= QLatin1Char('0') && name.at(i) <= QLatin1Char('9');
        if (!digits)
            continue;
        const int n = QStringView(name).left(8).toInt();
        if (size_t(n) < taken.size())
            taken[size_t(n)] = true;
    }
    for (size_t n = 0; n < taken.size() && n <= size_t(kLastNumber); ++n)
        if (!taken[n])
            return QStringLiteral("%1").arg(qulonglong(n), 8, 10, QLatin1Char('0')) + extension;
    return {};
}

namespace {

constexpr qint64 kLastNumberedName = 99999999;

QString claimError(const QString &folder, int error)
{
    return QStringLiteral("No numbered file can be created in %1: %2")
        .arg(folder, QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

NumberedNames::NumberedNames(QString folder, QString extension)
    : m_folder(std::move(folder)), m_extension(std::move(extension))
{
}

QString NumberedNames::nameOf(qint64 number) const
{
    return JoinPath(m_folder, QStringLiteral("%1").arg(number, 8, 10, QLatin1Char('0')) + m_extension);
}

bool NumberedNames::takenWithoutFile(const QString &path) const
{
    return m_taken.contains(path) || (!m_companionSuffix.isEmpty() && QFileInfo::exists(path + m_companionSuffix));
}

void NumberedNames::alsoTaken(const QSet<QString> &fileNames)
{
    for (const QString &name : fileNames)
        m_taken.insert(JoinPath(m_folder, name));
}

Result<QString> NumberedNames::claimEmpty()
{
    if (m_next < 0) {
        const QString lowest = NextFreeNumberedName(m_folder, m_extension);
        m_next = lowest.isEmpty() ? kLastNumberedName + 1 : QStringView(lowest).left(8).toLongLong();
    }
    // O_EXCL settles a race with another writer: the loser goes on to the next number.
    for (; m_next <= kLastNumberedName; ++m_next) {
        const QString path = nameOf(m_next);
        if (takenWithoutFile(path))
            continue;
        // Mail, form-post logs and events hold visitors' data: the user's alone whatever the umask.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            ++m_next;
            return path;
        }
        if (errno != EEXIST)
            return Status::failure(claimError(m_folder, errno));
    }
    return Status::failure(claimError(m_folder, ENOSPC));
}

Result<QString> NumberedNames::linkIn(const QByteArray &source)
{
    if (m_next < 0) {
        const QString lowest = NextFreeNumberedName(m_folder, m_extension);
        m_next = lowest.isEmpty() ? kLastNumberedName + 1 : QStringView(lowest).left(8).toLongLong();
    }
    // A hard link is an exclusive create that brings the content with it: the name never shows
    // an empty or half-written file, and an existing file is never replaced.
    for (; m_next <= kLastNumberedName; ++m_next) {
        const QString path = nameOf(m_next);
        if (takenWithoutFile(path))
            continue;
        if (::link(source.constData(), QFile::encodeName(path).constData()) == 0) {
            ++m_next;
            return path;
        }
        if (errno != EEXIST)
            return Status::failure(claimError(m_folder, errno));
    }
    return Status::failure(claimError(m_folder, ENOSPC));
}

Result<QString> NumberedNames::writeNew(const QByteArray &bytes)
{
    const QByteArray folder = QFile::encodeName(m_folder);
    QByteArray temporary = folder + (folder.endsWith('/') ? "" : "/") + QByteArrayLiteral(".numbered.XXXXXX");
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return Status::failure(claimError(m_folder, errno));
    int error = 0;
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0 || !WriteAll(fd, bytes) || !SyncFile(fd))
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.constData());
        return Status::failure(claimError(m_folder, error));
    }
    Result<QString> linked = linkIn(temporary);
    if (!linked) {
        // A file system without hard links: claim the name, then put the file in its place.
        Result<QString> claimed = claimEmpty();
        if (!claimed) {
            ::unlink(temporary.constData());
            return claimed.status();
        }
        if (::rename(temporary.constData(), QFile::encodeName(claimed.value()).constData()) != 0) {
            error = errno;
            ::unlink(temporary.constData());
            QFile::remove(claimed.value());
            return Status::failure(claimError(m_folder, error));
        }
        (void)SyncFolder(m_folder); // the file is whole; what must outlive a crash is synced again (SyncToDisk)
        return claimed;
    }
    ::unlink(temporary.constData());
    (void)SyncFolder(m_folder); // as above
    return linked;
}

Result<QString> NumberedNames::moveIn(const QString &source)
{
    const QByteArray from = QFile::encodeName(source);
    Result<QString> linked = linkIn(from);
    if (linked) {
        ::unlink(from.constData());
        return linked;
    }
    // Another file system, or none with hard links: a copy under a new name.
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return Status::failure(QStringLiteral("Cannot read %1: %2").arg(source, in.errorString()));
    Result<QString> written = writeNew(in.readAll());
    in.close();
    if (written)
        QFile::remove(source);
    return written;
}

Status MoveFileTo(const QString &source, const QString &target)
{
    if (!QFileInfo::exists(source))
        return Status::failure(QStringLiteral("File not found: %1").arg(source));
    if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0)
        return Status::success();
    // Another file system: copy through a temporary file, then delete the source.
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return Status::failure(QStringLiteral("Cannot read %1: %2").arg(source, in.errorString()));
    Status written = WriteFileAtomically(target, in.readAll());
    if (!written)
        return written;
    in.close();
    if (!QFile::remove(source))
        return Status::failure(QStringLiteral("Cannot remove %1").arg(source));
    return Status::success();
}

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The file a write replaces: a symbolic link is followed, as QSaveFile does, so that a data file
// the user linked elsewhere is written there and the link stays.
QString followLinks(const QString &path)
{
    QFileInfo file(path);
    for (int depth = 0; depth < 40 && file.isSymLink(); ++depth)
        file.setFile(file.symLinkTarget());
    return file.isSymLink() ? path : file.filePath();
}

// Through a temporary file created 0600 by mkostemp and given its final mode before anything is
// written, so no other user can open it at any moment (QSaveFile creates a new file with the
// umask's mode and changes it only after the open, which leaves a window for another process to
// keep a descriptor). Then a rename: the old file or the new, never half of one.
Status writeThroughTemporary(const QString &given, const QByteArray &bytes, FileAccess access, DiskSync sync)
{
    const QString path = access == FileAccess::OwnerOnly ? given : followLinks(given);
    const QByteArray target = QFile::encodeName(path);
    // Private data keeps a mode the user chose for an existing file; only a new one is made 0600.
    mode_t mode = S_IRUSR | S_IWUSR;
    struct stat existing = {};
    if (access == FileAccess::Private && ::stat(target.constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        mode = existing.st_mode & 07777;
    QByteArray temporary = target + QByteArrayLiteral(".XXXXXX");
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return Status::failure(QStringLiteral("Cannot write %1: %2").arg(given, systemError(errno)));
    int error = 0;
    if (::fchmod(fd, mode) != 0 || !WriteAll(fd, bytes) || (sync == DiskSync::Now && !SyncFile(fd)))
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.constData(), target.constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.constData());
        return Status::failure(QStringLiteral("Cannot write %1: %2").arg(given, systemError(error)));
    }
    // A password file makes the rename itself durable; a failure here leaves a good file, so it
    // is not reported. Other files are synced again where they must outlive a crash (SyncToDisk).
    if (access == FileAccess::OwnerOnly)
        (void)SyncFolder(QFileInfo(path).absolutePath());
    return Status::success();
}

} // namespace

Status WriteFileAtomically(const QString &path, const QByteArray &bytes, FileAccess access, DiskSync sync)
{
    if (access != FileAccess::Shared)
        return writeThroughTemporary(path, bytes, access, sync);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Status::failure(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    // QSaveFile buffers: a write that fails only when the buffer is flushed (a full disk, a size
    // limit) would still let commit() put a short file in place of the old one.
    if (file.write(bytes) != bytes.size() || !file.flush() || !file.commit())
        return Status::failure(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    return Status::success();
}

} // namespace ostrivane::foundation
