#include "intake/field_name_index.h"

#include <array>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define OSTRIVANE_AVX2_ANCHORS 1
#endif

namespace ostrivane::intake {

namespace {

constexpr std::array<unsigned char, 256> makeFoldTable()
{
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[size_t(c)] = (c >= 'A' && c <= 'Z') ? (unsigned char)(c - 'A' + 'a') : (unsigned char)c;
    return t;
}
constexpr std::array<unsigned char, 256> Fold = makeFoldTable();

inline unsigned char fold(char c)
{
    return Fold[static_cast<unsigned char>(c)];
}

inline size_t slotOf(quint32 key, size_t mask)
{
    return size_t(key * 0x9e3779b1u) & mask;
}

} // namespace

FieldNameIndex::Trie::Trie()
    : nameAt(1, -1)
    , m_edges(256)
    , m_secondRow(1, -1)
{
    m_root.fill(-1);
}

int FieldNameIndex::Trie::deeperChild(int node, unsigned char byte) const
{
    const quint32 key = quint32(node) * 256 + byte;
    const size_t mask = m_edges.size() - 1;
    for (size_t i = slotOf(key, mask); m_edges[i].child >= 0; i = (i + 1) & mask)
        if (m_edges[i].key == key)
            return m_edges[i].child;
    return -1;
}

void FieldNameIndex::Trie::addEdge(quint32 key, int child)
{
    const auto parent = size_t(key / 256);
    if (parent == 0) {
        m_root[key] = child;
    } else if (const int row = m_secondRow[parent]; row >= 0) {
        m_second[size_t(row) * 256 + key % 256] = child;
    }
    if (size_t(2 * (m_edgeCount + 1)) > m_edges.size()) {
        std::vector<Edge> old(m_edges.size() * 2);
        old.swap(m_edges);
        m_edgeCount = 0;
        for (const Edge &e : old)
            if (e.child >= 0)
                addEdge(e.key, e.child);
    }
    const size_t mask = m_edges.size() - 1;
    size_t i = slotOf(key, mask);
    while (m_edges[i].child >= 0)
        i = (i + 1) & mask;
    m_edges[i] = {key, child};
    ++m_edgeCount;
}

int FieldNameIndex::Trie::insert(const char *bytes, qsizetype length, qsizetype step)
{
    int node = 0;
    for (qsizetype k = 0; k < length; ++k) {
        const auto byte = static_cast<unsigned char>(bytes[k * step]);
        int next = child(node, byte);
        if (next < 0) {
            next = int(nameAt.size());
            nameAt.push_back(-1);
            m_secondRow.push_back(-1);
            // Direct rows for every node while they stay small (a few MB for hundreds of
            // fields); the hash serves the rest.
            if (m_second.size() / 256 < 8192) {
                m_secondRow[size_t(next)] = int(m_second.size() / 256);
                m_second.resize(m_second.size() + 256, -1);
            }
            addEdge(quint32(node) * 256 + byte, next);
        }
        node = next;
    }
    return node;
}

FieldNameIndex::FieldNameIndex(QByteArray separator)
    : m_separator(std::move(separator))
{
    m_foldedSeparator = m_separator;
    for (char &c : m_foldedSeparator)
        c = char(fold(c));
}

int FieldNameIndex::add(const QByteArray &name)
{
    QByteArray folded = name;
    for (char &c : folded)
        c = char(fold(c));
    const int forward = m_forward.insert(folded.constData(), folded.size(), 1);
    if (m_forward.nameAt[size_t(forward)] >= 0)
        return m_forward.nameAt[size_t(forward)];
    const int id = size();
    m_shortest = id == 0 ? folded.size() : qMin(m_shortest, folded.size());
    m_longest = qMax(m_longest, folded.size());
    m_lengths.push_back(folded.size());
    m_forward.nameAt[size_t(forward)] = id;
    const int backward = m_backward.insert(folded.constData() + folded.size() - 1, folded.size(), -1);
    m_backward.nameAt[size_t(backward)] = id;
    return id;
}

bool FieldNameIndex::separatorAt(QByteArrayView text, qsizetype at) const
{
    const qsizetype length = m_foldedSeparator.size();
    if (at + length > text.size())
        return false;
    for (qsizetype k = 0; k < length; ++k)
        if (fold(text[at + k]) != static_cast<unsigned char>(m_foldedSeparator[k]))
            return false;
    return true;
}

// The names that end right before the "=" at position at.
void FieldNameIndex::fromEquals(const char *d, qsizetype at, std::vector<PatternHits> &hits) const
{
    int node = 0;
    for (qsizetype k = at;; --k) {
        if (const int id = m_backward.nameAt[size_t(node)]; id >= 0 && hits[size_t(id)].mailtoEquals < 0)
            hits[size_t(id)].mailtoEquals = at;
        if (k == 0 || (node = m_backward.child(node, fold(d[k - 1]))) < 0)
            return;
    }
}

// The names that begin right after the line feed or "(" at position at.
void FieldNameIndex::fromLineOrParenthesis(QByteArrayView text, qsizetype at, std::vector<PatternHits> &hits) const
{
    const char *d = text.data();
    const qsizetype n = text.size();
    const bool parenthesis = d[at] == '(';
    int node = 0;
    for (qsizetype after = at + 1;; ++after) {
        if (const int id = m_forward.nameAt[size_t(node)]; id >= 0) {
            PatternHits &hit = hits[size_t(id)];
            if (parenthesis) {
                if (hit.geocities < 0 && after < n && d[after] == ')')
                    hit.geocities = at;
            } else {
                if (hit.formMail < 0 && separatorAt(text, after))
                    hit.formMail = at;
                if (hit.variant < 0 && after < n && d[after] == ' ' && separatorAt(text, after + 1))
                    hit.variant = at;
            }
        }
        if (after == n || (node = m_forward.child(node, fold(d[after]))) < 0)
            return;
    }
}

namespace {

#ifdef OSTRIVANE_AVX2_ANCHORS
// The anchors 32 bytes at a time where the processor can (every x86-64 of the last decade):
// this loop reads every byte of every message. Returns where the narrower loops go on.
template<typename Visit>
[[gnu::target("avx2")]] qsizetype visitAnchorsAvx2(const char *d, qsizetype n, Visit &visit)
{
    const __m256i equals = _mm256_set1_epi8('=');
    const __m256i lineFeed = _mm256_set1_epi8('\n');
    const __m256i parenthesis = _mm256_set1_epi8('(');
    qsizetype i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(d + i));
        const __m256i any = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(block, equals), _mm256_cmpeq_epi8(block, lineFeed)),
            _mm256_cmpeq_epi8(block, parenthesis));
        for (unsigned mask = unsigned(_mm256_movemask_epi8(any)); mask != 0; mask &= mask - 1)
            visit(i + qsizetype(__builtin_ctz(mask)));
    }
    return i;
}

bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// Whether text[from, to] (to included, both within the text) holds byte a or b.
inline bool holdsEither(const char *d, qsizetype n, qsizetype from, qsizetype to, char a, char b)
{
#ifdef __SSE2__
    if (to - from < 16 && n - from >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + from));
        const unsigned mask = unsigned(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(a)), _mm_cmpeq_epi8(block, _mm_set1_epi8(b)))));
        return (mask & ((2u << (to - from)) - 1)) != 0;
    }
#endif
    for (qsizetype q = from; q <= to; ++q)
        if (d[q] == a || d[q] == b)
            return true;
    return false;
}

} // namespace

bool FieldNameIndex::scan(QByteArrayView text, std::vector<PatternHits> &hits) const
{
    hits.assign(size_t(size()), PatternHits());
    const char *d = text.data();
    const qsizetype n = text.size();
    bool bareLineFeed = false;

    // A line pattern ends its name with the separator (after a space in the variant), and the
    // Geocities one with ")": where no such byte stands as far from the anchor as a name can
    // reach, no name can be found there, and most lines of an ordinary mail are passed over
    // without following them through the names.
    const bool lineNeedsSeparator = !m_foldedSeparator.isEmpty();
    const char separator = lineNeedsSeparator ? m_foldedSeparator[0] : '\0';
    const char separatorCase = separator >= 'a' && separator <= 'z' ? char(separator - 'a' + 'A') : separator;
    auto mayEndAName = [&](qsizetype at, char a, char b, qsizetype beyondLongest) {
        const qsizetype from = at + 1 + m_shortest;
        return from < n && holdsEither(d, n, from, qMin(at + 1 + m_longest + beyondLongest, n - 1), a, b);
    };

    // Every pattern is anchored at one of three bytes: the "=" after a name, the line feed before
    // it, or the "(" before it. From each, the tries follow only bytes that still spell some
    // name, and visiting the anchors in order meets each name's first occurrence first.
    auto visit = [&](qsizetype at) {
        if (d[at] == '=') {
            fromEquals(d, at, hits);
            return;
        }
        if (d[at] == '(') {
            if (mayEndAName(at, ')', ')', 0))
                fromLineOrParenthesis(text, at, hits);
            return;
        }
        if (at > 0 && d[at - 1] != '\r')
            bareLineFeed = true;
        if (!lineNeedsSeparator || mayEndAName(at, separator, separatorCase, 1))
            fromLineOrParenthesis(text, at, hits);
    };
    qsizetype i = 0;
#ifdef OSTRIVANE_AVX2_ANCHORS
    if (hasAvx2())
        i = visitAnchorsAvx2(d, n, visit);
#endif
#ifdef __SSE2__
    const __m128i equals = _mm_set1_epi8('=');
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i parenthesis = _mm_set1_epi8('(');
    for (; i + 16 <= n; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i));
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, equals), _mm_cmpeq_epi8(block, lineFeed)),
                                         _mm_cmpeq_epi8(block, parenthesis));
        for (unsigned mask = unsigned(_mm_movemask_epi8(any)); mask != 0; mask &= mask - 1)
            visit(i + qsizetype(__builtin_ctz(mask)));
    }
#endif
    for (; i < n; ++i)
        if (d[i] == '=' || d[i] == '\n' || d[i] == '(')
            visit(i);
    return bareLineFeed;
}

} // namespace ostrivane::intake
