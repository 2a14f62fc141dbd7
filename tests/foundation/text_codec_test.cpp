// The one pair of conversions between stored bytes and Unicode, and the cut to N bytes.

#include "foundation/text_codec.h"

#include <gtest/gtest.h>

using namespace ostrivane;
using namespace ostrivane::foundation;

// Each case is checked three ways: decoding the stored bytes, converting them straight to UTF-8
// bytes, and encoding the expected text then decoding it again. The cases show that the reading is
// all or nothing: one sequence that is not valid UTF-8 (overlong, surrogate, past U+10FFFF, or cut
// short) makes every byte of the text read as Windows-1252, even bytes that would form valid UTF-8
// on their own, as in the mixed case.
TEST(TextCodec, ValidUtf8ReadsAsUtf8AnythingElseAsWindows1252)
{
    struct Case { const char *name; QByteArray bytes; QString expected; };
    const Case cases[] = {
        {"ASCII", "Orders", QStringLiteral("Orders")},
        {"UTF-8", "caf\xC3\xA9 \xE2\x82\xAC", QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC")},
        {"UTF-8 four bytes", "\xF0\x9F\x98\x80", QString::fromUtf8("\xF0\x9F\x98\x80")},
        {"Windows-1252 letter", "caf\xE9", QString::fromUtf8("caf\xC3\xA9")},
        {"Windows-1252 euro and quotes", "\x80\x93\x94", QString::fromUtf8("\xE2\x82\xAC\xE2\x80\x9C\xE2\x80\x9D")},
        {"undefined 1252 byte", "\x81", QString(QChar(0x81))},
        {"mixed: the whole text is 1252", "\xC3\xA9\xE9", QString::fromUtf8("\xC3\x83\xC2\xA9\xC3\xA9")},
        {"overlong form", "\xC0\xAF", QString::fromUtf8("\xC3\x80\xC2\xAF")},
        {"surrogate", "\xED\xA0\x80", QString::fromUtf8("\xC3\xAD\xC2\xA0\xE2\x82\xAC")},
        {"past U+10FFFF", "\xF4\x90\x80\x80", QString::fromUtf8("\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC")},
        {"truncated sequence", "ab\xE2\x82", QString::fromUtf8("ab\xC3\xA2\xE2\x80\x9A")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeStoredText(c.bytes), c.expected);
        EXPECT_EQ(toUtf8Bytes(c.bytes), c.expected.toUtf8());
        // The round trip must hold for every case, so encodeStoredText has to give bytes that
        // decode back to the same text, including texts that were first read as Windows-1252.
        EXPECT_EQ(decodeStoredText(encodeStoredText(c.expected)), c.expected);
    }
    EXPECT_TRUE(isValidUtf8("caf\xC3\xA9"));
    EXPECT_FALSE(isValidUtf8("caf\xE9"));
    EXPECT_EQ(encodeStoredText(QString::fromUtf8("Ren\xC3\xA9")), QByteArray("Ren\xC3\xA9"));
}

// A count of zero or less gives an empty result. When the cut would fall inside a UTF-8 sequence,
// it moves back to where that sequence starts: cutting the four-byte letter at 1 or 3 gives
// nothing, and at 4 keeps it whole. Bytes that cannot start a sequence, such as Windows-1252
// letters or a stray continuation byte, are cut where they stand.
TEST(TextCodec, CutToBytesNeverSplitsASequence)
{
    struct Case { const char *name; QByteArray text; int n; QByteArray expected; };
    const Case cases[] = {
        {"short text", "abc", 5, "abc"},
        {"ASCII", "abcdef", 3, "abc"},
        {"zero", "abc", 0, ""},
        {"negative", "abc", -1, ""},
        {"inside a two-byte letter", "h\xC3\xA9llo", 2, "h"},
        {"after a two-byte letter", "h\xC3\xA9llo", 3, "h\xC3\xA9"},
        {"inside four bytes, 1", "\xF0\x9F\x98\x80x", 1, ""},
        {"inside four bytes, 3", "\xF0\x9F\x98\x80x", 3, ""},
        {"after four bytes", "\xF0\x9F\x98\x80x", 4, "\xF0\x9F\x98\x80"},
        {"Windows-1252 bytes", "ab\xE9\xE9", 3, "ab\xE9"},
        {"stray continuation byte", "\xC3\xA9\xA9z", 2, "\xC3\xA9"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cutToBytes(c.text, c.n), c.expected) << c.name;
}

// Backslashes become forward slashes and a trailing separator is kept; a path that already uses
// slashes comes back unchanged.
TEST(TextCodec, StoredPathsFromWindowsUseSlashes)
{
    EXPECT_EQ(storedPathToLocal("C:\\ostrivane\\db\\"), QStringLiteral("C:/ostrivane/db/"));
    EXPECT_EQ(storedPathToLocal("/home/u/db/"), QStringLiteral("/home/u/db/"));
}
