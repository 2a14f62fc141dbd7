#include "intake/mailbox_reader.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ostrivane {

MailboxReader::MailboxReader(const QString &path, qsizetype chunkSize)
    : m_file(path)
    , m_chunkSize(qMax<qsizetype>(chunkSize, 16))
{
}

bool MailboxReader::readMore(qsizetype keepFrom, qsizetype &dropped)
{
    dropped = 0;
    if (m_atEnd)
        return false;
    // Keep the current message (before the first one: from where the search goes on); the
    // buffer itself is reused so that its pages stay mapped.
    if (m_start >= 0)
        keepFrom = qMin(keepFrom, m_start);
    std::memmove(m_buffer.data(), m_buffer.data() + keepFrom, size_t(m_end - keepFrom));
    m_end -= keepFrom;
    if (m_start >= 0)
        m_start -= keepFrom;
    dropped = keepFrom;
    if (qsizetype(m_buffer.size()) < m_end + m_chunkSize)
        m_buffer.resize(size_t(qMax(m_end + m_chunkSize, qsizetype(m_buffer.size()) * 2)));
    const qint64 got = m_file.read(m_buffer.data() + m_end, m_chunkSize);
    if (got <= 0) {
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
    if (!m_file.open(QIODevice::ReadOnly))
        return false;
    m_start = -1;
    m_start = findStart(0);
    return true;
}

std::optional<QByteArrayView> MailboxReader::next()
{
    if (m_start < 0)
        return std::nullopt;
    const qsizetype nextStart = findStart(m_start + 1);
    const qsizetype start = m_start;
    if (nextStart < 0) {
        m_start = -1;
        return QByteArrayView(m_buffer.data() + start, m_end - start);
    }
    m_start = nextStart;
    return QByteArrayView(m_buffer.data() + start, nextStart - start);
}

} // namespace ostrivane
