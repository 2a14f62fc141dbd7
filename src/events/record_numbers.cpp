#include "events/record_numbers.h"

#include <QHash>

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

namespace ostrivane::events {

namespace {

// Calls fn(piece, closed) for every piece of a list between commas; closed: a comma follows it.
// The empty text after a final comma is no piece.
template<typename Fn>
void forEachPiece(const QByteArray &list, const Fn &fn)
{
    for (qsizetype start = 0; start < list.size();) {
        const qsizetype comma = list.indexOf(',', start);
        const qsizetype end = comma < 0 ? list.size() : comma;
        fn(QByteArrayView(list).sliced(start, end - start), comma >= 0);
        start = end + 1;
    }
}

void appendPiece(QByteArray &out, QByteArrayView piece, bool closed)
{
    out += piece;
    if (closed)
        out += ',';
}

// The number a piece stands for when it is written as the program writes numbers (digits, no
// leading zero); -1 otherwise.
int canonicalNumber(QByteArrayView piece)
{
    if (piece.isEmpty() || piece.size() > 9 || piece.front() == '0')
        return -1;
    int n = 0;
    for (char c : piece) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// The common case, a sent list of plain record numbers: a count per number. Walking the list in
// order and removing a number while its count lasts removes its first occurrences, as the search
// by text does; a piece not written as a plain number ("03") equals no sent number's text.
std::optional<QByteArray> removeNumbers(const QByteArray &list, const QByteArray &sentList)
{
    std::vector<int> counts;
    bool plain = true;
    forEachPiece(sentList, [&](QByteArrayView piece, bool) {
        const int n = piece.isEmpty() ? 0 : canonicalNumber(piece);
        if (n < 0 || n > 100000000)
            plain = false;
        else if (n > 0 && plain) {
            if (size_t(n) >= counts.size())
                counts.resize(size_t(n) + 1, 0);
            ++counts[size_t(n)];
        }
    });
    if (!plain)
        return std::nullopt;
    QByteArray out;
    out.reserve(list.size());
    forEachPiece(list, [&](QByteArrayView piece, bool closed) {
        const int n = canonicalNumber(piece);
        if (closed && n >= 0 && size_t(n) < counts.size() && counts[size_t(n)] > 0)
            --counts[size_t(n)];
        else
            appendPiece(out, piece, closed);
    });
    return out;
}

// Calls fn(n) for every piece of a list written as a plain record number, in one walk over the
// bytes: sent-to lists run to millions of numbers.
template<typename Fn>
void forEachPlainNumber(const QByteArray &list, const Fn &fn)
{
    const char *p = list.constData();
    const char *const end = p + list.size();
    while (p < end) {
        const char *const start = p;
        qint64 n = 0;
        bool digits = true;
        while (p < end && *p != ',') {
            const char c = *p++;
            if (c < '0' || c > '9')
                digits = false;
            else if (digits)
                n = n * 10 + (c - '0');
        }
        const qsizetype length = p - start;
        if (digits && length > 0 && length <= 9 && *start != '0')
            fn(int(n));
        ++p; // the comma
    }
}

// How many pieces of the sent list read exactly as the number, counted up to enough, by
// searching for its text: the sent list's other numbers are never read one by one.
int countPieces(QByteArrayView sent, int n, int enough)
{
    char buffer[16];
    buffer[0] = ',';
    char *const end = std::to_chars(buffer + 1, buffer + sizeof buffer - 1, n).ptr;
    *end = ',';
    const QByteArrayView digits(buffer + 1, end - buffer - 1);
    const QByteArrayView between(buffer, end - buffer + 1); // ",n,"
    int count = 0;
    if (sent.startsWith(digits) && (sent.size() == digits.size() || sent.at(digits.size()) == ','))
        ++count;
    for (qsizetype from = 0; count < enough;) {
        const qsizetype at = sent.indexOf(between, from);
        if (at < 0)
            break;
        ++count;
        from = at + between.size() - 1; // its comma may open the next piece
    }
    // A last piece without its comma.
    if (count < enough && sent.size() > digits.size() && sent.endsWith(between.chopped(1)))
        ++count;
    return count;
}

// A short list of plain numbers, each with its comma, against a long sent list: the list's own
// numbers are counted and the sent list only read. Nothing when the list holds another piece.
std::optional<QByteArray> removeFromShortList(const QByteArray &list, const QByteArray &sentList)
{
    std::vector<int> numbers;
    bool plain = true;
    forEachPiece(list, [&](QByteArrayView piece, bool closed) {
        const int n = canonicalNumber(piece);
        if (n < 1 || !closed)
            plain = false;
        else
            numbers.push_back(n);
    });
    if (!plain)
        return std::nullopt;
    std::vector<int> distinct = numbers;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    std::vector<int> counts(distinct.size(), 0);
    if (distinct.size() <= 16) {
        // A few new records: their texts are searched for, many bytes at a time.
        for (size_t k = 0; k < distinct.size(); ++k)
            counts[k] = countPieces(sentList, distinct[k], int(std::count(numbers.begin(), numbers.end(), distinct[k])));
    } else {
        forEachPlainNumber(sentList, [&](int n) {
            const auto found = std::lower_bound(distinct.begin(), distinct.end(), n);
            if (found != distinct.end() && *found == n)
                ++counts[size_t(found - distinct.begin())];
        });
    }
    std::vector<int> kept;
    for (const int n : numbers) {
        int &count = counts[size_t(std::lower_bound(distinct.begin(), distinct.end(), n) - distinct.begin())];
        if (count > 0)
            --count;
        else
            kept.push_back(n);
    }
    return RecordNumberListText(kept);
}

// Any other sent list: the first unremoved piece of the same text, through an index.
QByteArray removeTexts(const QByteArray &list, const QByteArray &sentList)
{
    struct Piece
    {
        QByteArrayView text;
        bool closed;
        bool removed = false;
    };
    std::vector<Piece> pieces;
    QHash<QByteArrayView, std::vector<size_t>> byText;
    forEachPiece(list, [&](QByteArrayView piece, bool closed) {
        pieces.push_back({piece, closed});
        if (closed)
            byText[piece].push_back(pieces.size() - 1);
    });
    QHash<QByteArrayView, size_t> nextOf;
    forEachPiece(sentList, [&](QByteArrayView number, bool) {
        const auto found = byText.constFind(number);
        if (number.isEmpty() || found == byText.constEnd())
            return;
        size_t &next = nextOf[number];
        if (next < found->size())
            pieces[(*found)[next++]].removed = true;
    });
    QByteArray out;
    out.reserve(list.size());
    for (const Piece &piece : pieces) {
        if (!piece.removed)
            appendPiece(out, piece.text, piece.closed);
    }
    return out;
}

} // namespace

QList<int> RecordNumbers(const QByteArray &list)
{
    QList<int> numbers;
    forEachPiece(list, [&numbers](QByteArrayView piece, bool) {
        bool ok = false;
        const int n = piece.toInt(&ok);
        if (ok && n > 0)
            numbers.append(n);
    });
    return numbers;
}

void AppendRecordNumber(QByteArray &list, qint64 number)
{
    char buffer[24];
    const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer - 1, number);
    *end.ptr = ',';
    list.append(buffer, end.ptr + 1 - buffer);
}

QByteArray AllRecordNumbers(int count)
{
    QByteArray out;
    out.reserve(count > 0 ? qsizetype(count) * 7 : 0);
    for (int r = 1; r <= count; ++r)
        AppendRecordNumber(out, r);
    return out;
}

QByteArray RemoveSentRecords(const QByteArray &list, const QByteArray &sentList)
{
    // Each number of the sent list removes the first ",n," still left in ",list". Both ways
    // below do that in linear time, so a list of 100,000 records against a long sent list is fast.
    if (sentList.isEmpty() || list.isEmpty())
        return list;
    // A short list against a long sent list (one new record against a sent-to list of a million):
    // index the list, and only read the sent list, rather than count every number it holds.
    if (list.size() * 4 < sentList.size()) {
        if (std::optional<QByteArray> shortList = removeFromShortList(list, sentList))
            return *shortList;
        return removeTexts(list, sentList);
    }
    if (std::optional<QByteArray> plain = removeNumbers(list, sentList))
        return *plain;
    return removeTexts(list, sentList);
}

std::vector<int> UnsentRecords(int count, const QByteArray &sentList)
{
    if (count < 1)
        return {};
    // One flag per record: the sent list is read once and no text of all records is written.
    std::vector<char> sent(size_t(count) + 1, 0);
    qsizetype sentCount = 0;
    forEachPlainNumber(sentList, [&](int n) {
        if (n <= count && !sent[size_t(n)]) {
            sent[size_t(n)] = 1;
            ++sentCount;
        }
    });
    std::vector<int> out;
    out.reserve(size_t(count - sentCount));
    for (int r = 1; r <= count; ++r) {
        if (!sent[size_t(r)])
            out.push_back(r);
    }
    return out;
}

void RemoveSentNumbers(std::vector<int> &numbers, const QByteArray &sentList)
{
    if (numbers.empty() || sentList.isEmpty())
        return;
    // A count per number the list can hold; each removes that many first occurrences, as the
    // search by text does. A sent piece not written as a plain number matches no number's text.
    const int largest = *std::max_element(numbers.begin(), numbers.end());
    if (largest < 1)
        return;
    std::vector<int> counts(size_t(largest) + 1, 0);
    bool any = false;
    forEachPlainNumber(sentList, [&](int n) {
        if (n <= largest) {
            ++counts[size_t(n)];
            any = true;
        }
    });
    if (!any)
        return;
    size_t kept = 0;
    for (const int n : numbers) {
        if (n >= 1 && counts[size_t(n)] > 0)
            --counts[size_t(n)];
        else
            numbers[kept++] = n;
    }
    numbers.resize(kept);
}

QByteArray RecordNumberListText(const std::vector<int> &numbers)
{
    // Written straight into one buffer: the queue entry of a whole database is a long text.
    QByteArray out(qsizetype(numbers.size()) * 12, Qt::Uninitialized);
    char *write = out.data();
    char *const end = write + out.size();
    for (const int n : numbers) {
        write = std::to_chars(write, end, n).ptr;
        *write++ = ',';
    }
    out.truncate(write - out.data());
    return out;
}

} // namespace ostrivane::events
