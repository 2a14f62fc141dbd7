/*
 * Provides the byte searches the form code shares, comparing ASCII letters without case, together
 * with a per-thread work meter. Each search reports the bytes it looked at through charged, but
 * only while a SearchWorkLimit on the same thread has set a limit. That object saves and restores
 * the previous counters, so limits nest. Callers poll exceeded or searchWorkExceeded to stop a
 * scan early.
 */
#include "htmlforms/text_search.h"

#include <algorithm>
#include <cstring>

namespace ostrivane::htmlforms {

namespace {

thread_local qint64 t_work = 0;
// A negative limit means no SearchWorkLimit is active, so nothing is counted.
thread_local qint64 t_workLimit = -1; // none

inline char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// The search looked at text[from, end) where end is the find or the end of the text.
inline qsizetype charged(qsizetype from, qsizetype found, qsizetype size)
{
    // Charges the bytes from from up to the find, or up to the end when nothing was found; e.g.
    // from 10 with a find at 25 charges 15.
    if (t_workLimit >= 0)
        t_work += (found < 0 ? size : found) - from;
    return found;
}

} // namespace

// Starting at zero measures only this scope; the saved values let an outer limit resume its own
// count when this one is destroyed.
SearchWorkLimit::SearchWorkLimit(qint64 limit) : m_savedWork(t_work), m_savedLimit(t_workLimit)
{
    t_work = 0;
    t_workLimit = limit;
}

SearchWorkLimit::~SearchWorkLimit()
{
    t_work = m_savedWork;
    t_workLimit = m_savedLimit;
}

bool SearchWorkLimit::exceeded() const
{
    return t_work > t_workLimit;
}

void chargeSearchWork(qint64 bytes)
{
    if (t_workLimit >= 0)
        t_work += bytes;
}

bool searchWorkExceeded()
{
    return t_workLimit >= 0 && t_work > t_workLimit;
}

namespace {

qsizetype unchargedIndexOfIgnoringCase(QByteArrayView text, QByteArrayView needle, qsizetype from)
{
    if (from < 0)
        from = 0;
    const qsizetype n = text.size();
    const qsizetype m = needle.size();
    if (m == 0)
        return from <= n ? from : -1;
    // No room is left for the whole needle at or after from.
    if (from > n - m)
        return -1;
    const char first = lowerAscii(needle[0]);
    const char firstUpper = (first >= 'a' && first <= 'z') ? char(first - 'a' + 'A') : first;
    const char *data = text.data();
    const qsizetype last = n - m; // the last index where a find can start
    // Next index of the first byte in each case; recomputed only when passed, so a byte that
    // never occurs is looked for once.
    auto nextOf = [&](char c, qsizetype at) -> qsizetype {
        // The length stops memchr at last, so every candidate leaves room for the whole needle.
        const void *hit = std::memchr(data + at, c, size_t(last - at + 1));
        return hit ? static_cast<const char *>(hit) - data : -1;
    };
    qsizetype lo = nextOf(first, from);
    qsizetype up = first == firstUpper ? -1 : nextOf(firstUpper, from);
    while (lo >= 0 || up >= 0) {
        // Tries the earlier of the two candidates; e.g. needle "form" in "xFoRM" gives lo -1 and
        // up 1, and matches at 1.
        const qsizetype i = lo < 0 ? up : up < 0 ? lo : std::min(lo, up);
        qsizetype k = 1;
        while (k < m && lowerAscii(data[i + k]) == lowerAscii(needle[k]))
            ++k;
        if (k == m)
            return i;
        // Only the candidate just tried moves on; the other one is still the next occurrence of
        // its case.
        if (i == lo)
            lo = i + 1 <= last ? nextOf(first, i + 1) : -1;
        if (i == up)
            up = i + 1 <= last ? nextOf(firstUpper, i + 1) : -1;
    }
    return -1;
}

} // namespace

qsizetype indexOfIgnoringCase(QByteArrayView text, QByteArrayView needle, qsizetype from)
{
    if (from < 0)
        from = 0;
    const qsizetype found = unchargedIndexOfIgnoringCase(text, needle, from);
    // When from lies beyond the text, nothing was looked at, and charging it would add a negative
    // amount.
    return from > text.size() ? found : charged(from, found, text.size());
}

bool containsIgnoringCase(QByteArrayView text, QByteArrayView needle)
{
    return indexOfIgnoringCase(text, needle) >= 0;
}

qsizetype indexOfChar(QByteArrayView text, char c, qsizetype from)
{
    if (from < 0)
        from = 0;
    // From equal to the size leaves nothing to search, and this also keeps memchr from being given
    // a pointer past the data.
    if (from >= text.size())
        return -1;
    const void *hit = std::memchr(text.data() + from, c, size_t(text.size() - from));
    return charged(from, hit ? static_cast<const char *>(hit) - text.data() : -1, text.size());
}

QByteArrayView stripCharFromEnds(QByteArrayView text, char c)
{
    while (!text.isEmpty() && text.front() == c)
        text = text.sliced(1);
    while (!text.isEmpty() && text.back() == c)
        text.chop(1);
    return text;
}

QByteArrayView trimSpaces(QByteArrayView text)
{
    return stripCharFromEnds(text, ' ');
}

} // namespace ostrivane::htmlforms
