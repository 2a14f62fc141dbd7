#include "transport/receive_journal.h"

#include "foundation/durable_io.h"
#include "foundation/settings.h"
#include "foundation/text_helpers.h"
#include "store/definition_file.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ostrivane::transport {

using namespace foundation;
using namespace store;

namespace {

const QByteArray FilingWord = QByteArrayLiteral("filing");
const QByteArray FiledWord = QByteArrayLiteral("filed");
const QByteArray KeptWord = QByteArrayLiteral("kept");
const QByteArray ForgetWord = QByteArrayLiteral("forget");
const QByteArray StampWord = QByteArrayLiteral("stamp");

// Keys and names go in one word each: spaces, control bytes and '%' are written as %XX.
QByteArray escaped(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F || c == '%') {
            out += '%';
            out += QByteArray::number(b, 16).rightJustified(2, '0').toUpper();
        } else {
            out += c;
        }
    }
    return out;
}

QByteArray unescaped(const QByteArray &word)
{
    return QByteArray::fromPercentEncoding(word);
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

ReceiveJournal::ReceiveJournal(const QString &programFolder) : m_path(JoinPath(programFolder, FileName())) {}

ReceiveJournal::~ReceiveJournal()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Status ReceiveJournal::load()
{
    m_entries.clear();
    m_stamp.clear();
    QFile file(m_path);
    if (!file.exists())
        return Status::success();
    if (!file.open(QIODevice::ReadOnly))
        return Status::failure(QStringLiteral("Cannot read %1: %2").arg(m_path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // Only whole lines count: the last one may have been cut by a kill.
    const qsizetype end = bytes.lastIndexOf('\n');
    if (end < 0)
        return Status::success();
    for (const QByteArray &line : bytes.left(end).split('\n'))
        apply(line);
    return Status::success();
}

void ReceiveJournal::apply(const QByteArray &line)
{
    const QList<QByteArray> words = line.split(' ');
    if (words.size() < 2 || words.at(1).isEmpty())
        return;
    const QByteArray &word = words.at(0);
    if (word == StampWord) {
        m_stamp = words.at(1);
        return;
    }
    const QByteArray key = unescaped(words.at(1));
    if (word == FiledWord) {
        m_entries.insert(key, Entry{State::Filed, {}, {}, 0});
    } else if (word == KeptWord) {
        m_entries.insert(key, Entry{State::Kept, {}, {}, 0});
    } else if (word == ForgetWord) {
        m_entries.remove(key);
    } else if (word == FilingWord && words.size() == 5) {
        bool ok = false;
        const qint64 before = words.at(3).toLongLong(&ok);
        if (ok)
            m_entries.insert(key, Entry{State::Filing, unescaped(words.at(2)), unescaped(words.at(4)), before});
    }
}

const ReceiveJournal::Entry *ReceiveJournal::find(const QByteArray &key) const
{
    const auto it = m_entries.constFind(key);
    return it == m_entries.constEnd() ? nullptr : &it.value();
}

QSet<QByteArray> ReceiveJournal::tempNamesInUse() const
{
    QSet<QByteArray> names;
    for (const Entry &entry : m_entries)
        if (entry.state == State::Filing)
            names.insert(entry.tempName);
    return names;
}

Status ReceiveJournal::reconcile(const QSet<QByteArray> *present, const QByteArray &stamp)
{
    const bool newStamp = stamp != m_stamp;
    QByteArray text = StampWord + ' ' + stamp + '\n';
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if ((present && !present->contains(it.key())) || (newStamp && it.value().state == State::Kept)) {
            it = m_entries.erase(it);
            continue;
        }
        const Entry &entry = it.value();
        const QByteArray key = escaped(it.key());
        switch (entry.state) {
        case State::Filing:
            text += FilingWord + ' ' + key + ' ' + escaped(entry.tempName) + ' ' + QByteArray::number(entry.recordsBefore)
                  + ' ' + escaped(entry.definitionName) + '\n';
            break;
        case State::Filed:
            text += FiledWord + ' ' + key + '\n';
            break;
        case State::Kept:
            text += KeptWord + ' ' + key + '\n';
            break;
        }
        ++it;
    }
    m_stamp = stamp;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // The entries held back are in the text, which is flushed before it replaces the file.
    Status written = WriteFileAtomically(m_path, text);
    if (written) {
        m_heldBack.clear();
        m_unsynced = false;
    }
    return written;
}

Status ReceiveJournal::append(const QByteArray &lines)
{
    if (m_fd < 0) {
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            return Status::failure(QStringLiteral("Cannot write %1: %2").arg(m_path, systemError()));
    }
    // One write per line (or per block of whole lines): a kill leaves the last line whole or
    // cut, and a cut line is ignored.
    if (!WriteAll(m_fd, lines))
        return Status::failure(QStringLiteral("Cannot write %1: %2").arg(m_path, systemError()));
    m_unsynced = true;
    return Status::success();
}

Status ReceiveJournal::commit()
{
    if (!m_heldBack.isEmpty()) {
        Status written = append(m_heldBack);
        if (!written)
            return written;
        m_heldBack.clear();
    }
    if (!m_unsynced)
        return Status::success();
    if (!SyncFileData(m_fd))
        return Status::failure(QStringLiteral("Cannot write %1: %2").arg(m_path, systemError()));
    m_unsynced = false;
    return Status::success();
}

Status ReceiveJournal::noteFiling(const QByteArray &key, const Entry &entry)
{
    return note(FilingWord + ' ' + escaped(key) + ' ' + escaped(entry.tempName) + ' '
                + QByteArray::number(entry.recordsBefore) + ' ' + escaped(entry.definitionName) + '\n');
}

Status ReceiveJournal::noteFiled(const QByteArray &key)
{
    // A "filed" line on disk lets the next check delete the post unread: on disk before the
    // record and the log it could outlive them in a power cut. Until the caller has flushed
    // those, the "filing" line stands for it: a check cut meanwhile finds the mail file moved to
    // the logs and takes the post as filed (after a kill, which loses nothing written).
    const QByteArray line = FiledWord + ' ' + escaped(key) + '\n';
    m_heldBack += line;
    apply(line.chopped(1));
    return Status::success();
}

Status ReceiveJournal::noteKept(const QByteArray &key)
{
    return note(KeptWord + ' ' + escaped(key) + '\n');
}

Status ReceiveJournal::forget(const QByteArray &key)
{
    return note(ForgetWord + ' ' + escaped(key) + '\n');
}

Status ReceiveJournal::note(const QByteArray &line)
{
    Status written = append(line);
    if (written)
        apply(line.chopped(1));
    return written;
}

QByteArray DatabasesStamp(const Settings &settings)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QByteArray::number(settings.ParserMethod) + '\n' + settings.ValueSeparator + '\n');
    for (const DatabaseEntry &entry : DatabaseFileList(settings.databasesFolder())) {
        const QFileInfo info(entry.definitionPath);
        hash.addData(QFile::encodeName(entry.fileName) + ' ' + QByteArray::number(info.size()) + ' '
                     + QByteArray::number(info.lastModified().toMSecsSinceEpoch()) + '\n');
    }
    return hash.result().toHex();
}

QByteArray MessageIdKey(const QByteArray &mailText)
{
    // Only the header part, where a folded value goes on in lines that start with white space.
    const QList<QByteArray> lines = mailText.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).endsWith('\r') ? lines.at(i).chopped(1) : lines.at(i);
        if (line.isEmpty())
            break;
        if (line.size() < 11 || qstrnicmp(line.constData(), "Message-ID:", 11) != 0)
            continue;
        QByteArray value = line.mid(11);
        while (i + 1 < lines.size() && (lines.at(i + 1).startsWith(' ') || lines.at(i + 1).startsWith('\t')))
            value += lines.at(++i).trimmed();
        return value.trimmed();
    }
    return {};
}

} // namespace ostrivane::transport
