#include "foundation/text_helpers.h"

#include "foundation/text_codec.h"
#include "foundation/vocabulary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

namespace ostrivane {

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
    return found < 0 ? text : text.mid(found + 1);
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
    for (qsizetype at = out.indexOf(find); at >= 0;) {
        out.replace(at, find.size(), replacement);
        at = out.indexOf(find, qMax<qsizetype>(0, at - find.size() + 1));
    }
    return out;
}

QByteArray ReplaceChars(const QByteArray &text, const QByteArray &chars, const QByteArray &replacements)
{
    QByteArray out = text;
    for (qsizetype k = 0; k < chars.size(); ++k) {
        QByteArray with = k < replacements.size() ? replacements.mid(k, 1).trimmed() : QByteArray();
        out = ReplaceAll(out, chars.mid(k, 1), with);
    }
    return out;
}

QByteArray SafeFileName(const QByteArray &name)
{
    return ReplaceChars(cutToBytes(name, 256), QByteArrayLiteral("\"/\\:*?<>|."), QByteArray(10, ' '));
}

QByteArray FileNameOfPath(const QByteArray &path)
{
    const qsizetype at = qMax(path.lastIndexOf('\\'), path.lastIndexOf('/'));
    return at < 0 ? path : path.mid(at + 1);
}

QString FileNameOfPath(const QString &path)
{
    const qsizetype at = qMax(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return at < 0 ? path : path.mid(at + 1);
}

QByteArray ChangeExtension(const QByteArray &name, const QByteArray &extension)
{
    const qsizetype dot = name.lastIndexOf('.');
    return dot < 0 ? QByteArray() : name.left(dot + 1) + extension;
}

QString ChangeExtension(const QString &name, const QString &extension)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.left(dot + 1) + extension;
}

QByteArray ReadWholeTextFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = file.readAll();
    // Lines end at CR LF, LF or a lone CR; they are joined again by CR LF.
    QByteArray out;
    out.reserve(all.size() + all.size() / 32);
    qsizetype i = 0;
    const qsizetype n = all.size();
    while (i < n) {
        const char c = all[i];
        if (c == '\r' || c == '\n') {
            ++i;
            if (c == '\r' && i < n && all[i] == '\n')
                ++i;
            if (i < n)
                out += "\r\n";
        } else {
            out += c;
            ++i;
        }
    }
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
    for (int n = 0; n <= 99999999; ++n) {
        const QString name = QStringLiteral("%1").arg(n, 8, 10, QLatin1Char('0')) + extension;
        if (!QFileInfo::exists(JoinPath(folder, name)))
            return name;
    }
    return {};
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

Status WriteFileAtomically(const QString &path, const QByteArray &bytes, FileAccess access)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Status::failure(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    if (access == FileAccess::OwnerOnly)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size() || !file.commit())
        return Status::failure(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    return Status::success();
}

} // namespace ostrivane
