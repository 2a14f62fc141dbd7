#include "events/sent_journal.h"

#include "foundation/clock.h"
#include "foundation/durable_io.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ostrivane::events {

using namespace foundation;

QString SentJournalPath(const QString &eventPath)
{
    return eventPath + QStringLiteral(".sent");
}

QByteArray ReadSentJournal(const QString &eventPath)
{
    QFile file(SentJournalPath(eventPath));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray records = file.readAll();
    // A kill while appending can leave a number without its comma: that mail's acceptance was
    // never confirmed on disk, so the piece is dropped.
    const qsizetype lastComma = records.lastIndexOf(',');
    records.truncate(lastComma + 1);
    return records;
}

void RemoveSentJournal(const QString &eventPath)
{
    QFile::remove(SentJournalPath(eventPath));
}

SentJournal::~SentJournal()
{
    (void)close();
}

Status SentJournal::open(const QString &eventPath)
{
    close();
    m_path = SentJournalPath(eventPath);
    const QByteArray native = QFile::encodeName(m_path);
    m_fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return Status::failure(QStringLiteral("Cannot open %1: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(errno))));
    // A torn last piece from a killed run is cut off, so it cannot glue onto the first new number.
    const QByteArray kept = ReadSentJournal(eventPath);
    if (::lseek(m_fd, 0, SEEK_END) != off_t(kept.size()) && ::ftruncate(m_fd, off_t(kept.size())) != 0)
        return Status::failure(QStringLiteral("Cannot write %1").arg(m_path));
    if (!SyncFolder(m_path.left(m_path.lastIndexOf(QLatin1Char('/')) + 1)))
        return Status::failure(QStringLiteral("Cannot sync %1").arg(m_path));
    m_dirty = m_closing = m_flushFailed = m_idle = false;
    m_flusher = std::thread(&SentJournal::flushLoop, this);
    return Status::success();
}

// Flushes while appends go on: whatever was written meanwhile goes to the disk with the next
// flush, so a run never waits for the disk between two mails. After a flush the appends of a
// few milliseconds are gathered for the next one: a flush per mail would keep a core busy.
void SentJournal::flushLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_idle = true;
        m_wake.wait(lock, [this] { return m_dirty || m_closing; });
        m_idle = false;
        if (!m_dirty)
            return;
        m_dirty = false;
        lock.unlock();
        const bool flushed = ::fdatasync(m_fd) == 0;
        lock.lock();
        if (!flushed)
            m_flushFailed = true;
        m_wake.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_closing; });
    }
}

Status SentJournal::append(const QByteArray &records)
{
    if (m_fd < 0)
        return Status::failure(QStringLiteral("The sent journal is not open"));
    if (!WriteAll(m_fd, records))
        return Status::failure(QStringLiteral("Cannot write %1: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(errno))));
    bool wake = false;
    {
        const std::lock_guard lock(m_mutex);
        if (m_flushFailed)
            return Status::failure(QStringLiteral("Cannot write %1 to disk").arg(m_path));
        m_dirty = true;
        wake = m_idle; // a flusher that is busy or gathering picks this up by itself
    }
    if (wake)
        m_wake.notify_one();
    return Status::success();
}

bool SentJournal::close()
{
    if (m_fd < 0)
        return true;
    if (m_flusher.joinable()) {
        {
            const std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_wake.notify_one();
        m_flusher.join();
    }
    const bool flushed = !m_flushFailed && ::fdatasync(m_fd) == 0;
    ::close(m_fd);
    m_fd = -1;
    return flushed;
}

} // namespace ostrivane::events

#include "events/event_file.h"
#include "events/record_numbers.h"
#include "foundation/text_helpers.h"

#include <functional>

namespace ostrivane::events {

namespace {

// A read-modify-write of an event file under the events lock: change gets the file's bytes and
// the event they read as, and returns the new bytes, or nothing to leave the file as it is.
Status ChangeEventFile(const QString &eventPath,
                       const std::function<std::optional<QByteArray>(const QByteArray &, const MessageEvent &)> &change)
{
    const Result<NestedLock> lock = LockEvents(eventPath);
    if (!lock)
        return lock.status();
    if (Status size = CheckEventFileSize(eventPath); !size)
        return size;
    QFile file(eventPath);
    if (!file.open(QIODevice::ReadOnly))
        return Status::failure(QStringLiteral("Cannot read the event file %1").arg(eventPath));
    const QByteArray bytes = file.readAll();
    file.close();
    const std::optional<MessageEvent> event = ParseEventText(bytes);
    if (!event)
        return Status::failure(QStringLiteral("Cannot read the event file %1").arg(eventPath));
    const std::optional<QByteArray> text = change(bytes, *event);
    return text ? WriteFileAtomically(eventPath, *text) : Status::success();
}

} // namespace

Status FoldSentJournal(const QString &eventPath, const QByteArray &historyLine)
{
    // A status or sent-to change made meanwhile by the pane or the command line is kept.
    const Status written = ChangeEventFile(eventPath, [&](const QByteArray &bytes, const MessageEvent &event) {
        const QByteArray &sent = event.value(EventKey::EMailList);
        QByteArray text = SetEventValueInText(bytes, EventKey::EMailList,
                                              sent + RemoveSentRecords(ReadSentJournal(eventPath), sent));
        if (!historyLine.isEmpty()) {
            const QByteArray &history = event.value(EventKey::EventHistory);
            text = SetEventValueInText(text, EventKey::EventHistory,
                                       historyLine + CrLf() + history);
            if (event.value(EventKey::EventStatus) == StatusNextDeactivate)
                text = SetEventValueInText(text, EventKey::EventStatus, StatusInactive);
        }
        return std::optional<QByteArray>(text);
    });
    if (!written)
        return written;
    RemoveSentJournal(eventPath);
    return Status::success();
}

namespace {

const QByteArray NotSentMark = QByteArrayLiteral(" - Not sent: ");

} // namespace

QByteArray NotSentHistoryLine(const Clock &clock, const QByteArray &reason)
{
    return clock.shortDateText() + ' ' + clock.now().time().toString(QStringLiteral("HH:mm:ss")).toLatin1() + NotSentMark
        + reason;
}

bool IsNotSentLine(const QByteArray &historyLine)
{
    const qsizetype mark = historyLine.indexOf(NotSentMark);
    // The mark follows the date and the time, never the text of a note.
    return mark > 0 && historyLine.left(mark).count(' ') == 1;
}

Status NoteNotSent(const QString &eventPath, const QByteArray &historyLine)
{
    return ChangeEventFile(eventPath, [&](const QByteArray &bytes, const MessageEvent &event) {
        const QByteArray &history = event.value(EventKey::EventHistory);
        const qsizetype end = history.indexOf('\n');
        const QByteArray newest = (end < 0 ? history : history.left(end)).trimmed();
        // Each pass finds the event due again: one line says it until something changes.
        const auto reason = [](const QByteArray &line) { return line.mid(line.indexOf(NotSentMark)); };
        if (IsNotSentLine(newest) && reason(newest) == reason(historyLine))
            return std::optional<QByteArray>();
        return std::optional<QByteArray>(SetEventValueInText(bytes, EventKey::EventHistory, historyLine + CrLf() + history));
    });
}

} // namespace ostrivane::events
