#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Searches shared by the form reader, compiler and field editor rules. Every search works on views
// so that scanning a large document never copies the rest of it.

namespace ostrivane::htmlforms {

/// Index (from 0) of needle in text at or after from, comparing ASCII letters without case; -1.
qsizetype indexOfIgnoringCase(QByteArrayView text, QByteArrayView needle, qsizetype from = 0);
/// True when text holds needle, comparing ASCII letters without case.
bool containsIgnoringCase(QByteArrayView text, QByteArrayView needle);
/// Index of c at or after from; -1 when absent or from is past the end.
qsizetype indexOfChar(QByteArrayView text, char c, qsizetype from = 0);
/// The text with c removed from its start while it begins with it, then from its end likewise.
QByteArrayView stripCharFromEnds(QByteArrayView text, char c);
/// The text without leading and trailing spaces (spaces only, not other white space).
QByteArrayView trimSpaces(QByteArrayView text);
/// Counts the bytes the searches below look at on this thread while it lives, so that a scan
/// whose rules turn quadratic on a malicious document can stop instead of hanging.
class SearchWorkLimit
{
public:
    explicit SearchWorkLimit(qint64 limit);
    ~SearchWorkLimit();
    SearchWorkLimit(const SearchWorkLimit &) = delete;
    SearchWorkLimit &operator=(const SearchWorkLimit &) = delete;
    /// True once the work done passed the limit.
    bool exceeded() const;

private:
    qint64 m_savedWork;
    qint64 m_savedLimit;
};
/// Add work done outside the searches (copies of element text).
void chargeSearchWork(qint64 bytes);
/// True when a SearchWorkLimit is in force on this thread and was passed.
bool searchWorkExceeded();

} // namespace ostrivane::htmlforms
