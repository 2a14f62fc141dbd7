#include "intake/mailbox_reader.h"

#include <QFile>

#include <cstring>
#include <limits>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ostrivane::intake {

MailboxReader::MailboxReader(const QString &path, qsizetype chunkSize, qint64 maxMessageSize)
    : MailboxReader(std::make_unique<QFile>(path), chunkSize, maxMessageSize)
{
}

MailboxReader::MailboxReader(std::unique_ptr<QIODevice> device, qsizetype chunkSize, qint64 maxMessageSize)
    : m_device(std::move(device))
    , m_chunkSize(qMax<qsizetype>(chunkSize, 16))
    , m_maxMessageSize(qMax<qint64>(maxMessageSize, 1))
{
}

MailboxReader::~MailboxReader() = default;

QString MailboxReader::errorString() const
{
    return m_device->errorString();
}

bool MailboxReader::readMore(qsizetype keepFrom, qsizetype &dropped)
{
    dropped = 0;
    if (m_atEnd)
        return false;
    // Keep the current message (before the first one: from where the search goes on); the
    // buffer itself is reused so that its pages stay mapped. A message past the limit is not
    // kept: only where the search for its end goes on.
    // Only bytes before keepFrom surely belong to it: those after may be the next "LF To:".
    if (m_start >= 0 && !m_dropping && keepFrom - m_start > m_maxMessageSize)
        m_dropping = true;
    const bool keepMessage = m_start >= 0 && !m_dropping;
    if (keepMessage)
        keepFrom = qMin(keepFrom, m_start);
    if (m_end > keepFrom) // the first read has no buffer yet
        std::memmove(m_buffer.data(), m_buffer.data() + keepFrom, size_t(m_end - keepFrom));
    m_end -= keepFrom;
    m_bufferOffset += keepFrom;
    if (keepMessage)
        m_start -= keepFrom;
    dropped = keepFrom;
    // The buffer doubles as a kept message grows, but never beyond what the longest message
    // needs, so a huge one costs no more than the limit.
    const qsizetype needed = m_end + m_chunkSize;
    if (qsizetype(m_buffer.size()) < needed) {
        const qsizetype ceiling = qsizetype(qMin<qint64>(m_maxMessageSize, std::numeric_limits<qsizetype>::max() / 4))
                                  + 2 * m_chunkSize + 16;
        m_buffer.resize(size_t(qMax(needed, qMin(qsizetype(m_buffer.size()) * 2, ceiling))));
    }
    const qint64 got = m_device->read(m_buffer.data() + m_end, m_chunkSize);
    if (got <= 0) {
        m_failed = got < 0;
        m_atEnd = true;
        return false;
    }
    m_end += got;
    return true;
}

namespace {

// The first "\nTo:" in [p, end): found is set and the line feed returned. Otherwise the point
// where the search must go on once more bytes are read (a line feed too close to the end to tell,
// or end itself).
const char *searchStart(const char *p, const char *end, bool &found)
{
    found = false;
    auto check = [&](const char *lf) -> bool {
        if (end - lf < 4)
            return true; // undecided
        found = lf[1] == 'T' && lf[2] == 'o' && lf[3] == ':';
        return found;
    };
#ifdef __SSE2__
    // Sixteen positions at a time: a line feed with a "T" after it is rare enough to check alone.
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i capitalT = _mm_set1_epi8('T');
    for (; end - p >= 17; p += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 1));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, lineFeed), _mm_cmpeq_epi8(next, capitalT))));
        for (; mask != 0; mask &= mask - 1)
            if (const char *lf = p + __builtin_ctz(mask); check(lf))
                return lf;
    }
#endif
    for (; p < end; ++p)
        if (*p == '\n' && check(p))
            return p;
    return end;
}

} // namespace

// The first start at or after from, reading on as needed; -1 at the end of the file. Reading
// moves the bytes, so callers take m_start again afterwards.
qsizetype MailboxReader::findStart(qsizetype from)
{
    for (;;) {
        const char *data = m_buffer.data();
        bool found = false;
        const qsizetype resume = searchStart(data + from, data + m_end, found) - data;
        if (found)
            return resume;
        qsizetype dropped = 0;
        if (!readMore(resume, dropped))
            return -1;
        from = resume - dropped;
    }
}

bool MailboxReader::open()
{
    if (!m_device->isOpen() && !m_device->open(QIODevice::ReadOnly))
        return false;
    m_start = -1;
    qsizetype dropped = 0;
    while (m_end < 3 && readMore(0, dropped)) {
    }
    // The start of the file is the start of a line.
    if (m_end >= 3 && std::memcmp(m_buffer.data(), "To:", 3) == 0)
        m_start = 0;
    else
        m_start = findStart(0);
    m_startOffset = m_bufferOffset + qMax<qsizetype>(m_start, 0);
    return true;
}

std::optional<QByteArrayView> MailboxReader::next()
{
    m_tooLarge = false;
    m_messageSize = 0;
    if (m_start < 0)
        return std::nullopt;
    const qsizetype nextStart = findStart(m_start + 1);
    const qsizetype end = nextStart < 0 ? m_end : nextStart;
    m_messageSize = m_bufferOffset + end - m_startOffset;
    m_tooLarge = std::exchange(m_dropping, false) || m_messageSize > m_maxMessageSize;
    const qsizetype start = m_start;
    if (nextStart < 0) {
        m_start = -1;
        // A read error cut this message short: it is not handed out.
        if (m_failed)
            return std::nullopt;
    } else {
        m_start = nextStart;
        m_startOffset = m_bufferOffset + nextStart;
    }
    if (m_tooLarge)
        return QByteArrayView();
    return QByteArrayView(m_buffer.data() + start, end - start);
}

} // namespace ostrivane::intake
