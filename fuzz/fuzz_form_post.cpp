// Feeds arbitrary mail texts to the form-post parser with field names, a method and a separator
// from the input: the one-pass name index finds exactly what a plain search finds, and a filed
// post's values are those matched, each within its slot.

#include "fuzz_support.h"

#include "foundation/clock.h"
#include "intake/field_name_index.h"
#include "intake/form_post_matcher.h"
#include "intake/form_post_parser.h"
#include "store/definition_file.h"
#include "store/record_file.h"

#include <QDir>
#include <QTemporaryDir>

using namespace ostrivane::foundation;
using namespace ostrivane::intake;
using namespace ostrivane::store;
using namespace ostrivane::fuzz;

namespace {

QByteArray Folded(QByteArrayView text)
{
    QByteArray out = text.toByteArray();
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// The first position where the folded text holds the folded pattern with the anchor byte at
// anchor within it; the position of that byte, or -1.
qsizetype Find(const QByteArray &text, const QByteArray &pattern, qsizetype anchor)
{
    const qsizetype at = text.indexOf(pattern);
    return at < 0 ? -1 : at + anchor;
}

// What scan() must find, by plain searches over the whole text.
PatternHits PlainHits(const QByteArray &text, const QByteArray &name, const QByteArray &separator)
{
    const QByteArray t = Folded(text);
    const QByteArray n = Folded(name);
    const QByteArray s = Folded(separator);
    PatternHits hits;
    hits.mailtoEquals = Find(t, n + '=', n.size());
    hits.formMail = Find(t, '\n' + n + s, 0);
    hits.variant = Find(t, '\n' + n + ' ' + s, 0);
    hits.geocities = Find(t, '(' + n + ')', 0);
    return hits;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir folder;
    // Parts: the method byte and the separator, the mail text, then the field names.
    const Parts parts(data, size);
    const int method = parts.byte(0) % 5;
    const QByteArray separator = parts.rest(0);
    const QByteArray text = parts.at(1);
    std::vector<QByteArray> names;
    for (qsizetype i = 2; i < parts.size() && names.size() < 8; ++i)
        if (!parts.at(i).isEmpty())
            names.push_back(parts.at(i));

    // The index against plain searches.
    FieldNameIndex index(separator);
    std::vector<int> ids;
    for (const QByteArray &name : names)
        ids.push_back(index.add(name));
    std::vector<PatternHits> hits;
    bool bareLineFeed = false;
    for (qsizetype i = 1; i < text.size() && !bareLineFeed; ++i)
        bareLineFeed = text.at(i) == '\n' && text.at(i - 1) != '\r';
    FUZZ_CHECK(index.scan(text, hits) == bareLineFeed);
    FUZZ_CHECK(hits.size() == size_t(index.size()));
    for (size_t k = 0; k < names.size(); ++k) {
        const PatternHits &found = hits[size_t(ids[k])];
        const PatternHits plain = PlainHits(text, names[k], separator);
        FUZZ_CHECK(found.mailtoEquals == plain.mailtoEquals);
        FUZZ_CHECK(found.formMail == plain.formMail);
        FUZZ_CHECK(found.variant == plain.variant);
        FUZZ_CHECK(found.geocities == plain.geocities);
    }
    if (names.empty())
        return 0;

    // The matcher and the parser over one database of those fields (the first one optional).
    const QString definitionPath = QDir(folder.path()).filePath(QStringLiteral("Db.ddb"));
    const QString recordPath = RecordFilePath(definitionPath);
    std::vector<FieldDefinition> fields;
    for (const QByteArray &name : names)
        fields.push_back({name, 0});
    FUZZ_CHECK(WriteBytes(definitionPath, EncodeDefinition("Db", fields)));
    QFile::remove(recordPath);
    const QList<QByteArray> optional = {names.front()};
    FormPostMatcher whole(method, separator);
    whole.addCandidate(definitionPath, "Db", names, optional);
    whole.setWholeValues(true);
    const std::optional<FormPostMatch> wholeMatch = whole.match(text);

    FormPostMatcher matcher(method, separator);
    matcher.addCandidate(definitionPath, "Db", names, optional);
    const std::optional<FormPostMatch> match = matcher.match(text);
    FUZZ_CHECK(match.has_value() == wholeMatch.has_value());
    if (!match) {
        (void)matcher.nearestMiss();
        return 0;
    }
    FUZZ_CHECK(match->values.size() == qsizetype(names.size()));
    FUZZ_CHECK(wholeMatch->values.size() == qsizetype(names.size()));
    for (qsizetype j = 0; j < match->values.size(); ++j) {
        FUZZ_CHECK(match->values.at(j).size() <= MaxAppendedValueBytes);
        FUZZ_CHECK(wholeMatch->values.at(j).startsWith(match->values.at(j)));
    }
    for (const CutValue &cut : match->cuts) {
        FUZZ_CHECK(cut.field >= 0 && cut.field < qsizetype(names.size()));
        FUZZ_CHECK(cut.keptBytes == match->values.at(cut.field).size());
        FUZZ_CHECK(cut.fullBytes == wholeMatch->values.at(cut.field).size());
        FUZZ_CHECK(cut.keptBytes < cut.fullBytes);
    }

    // Filing checks the definition still has the fields: only names it stores as given.
    if (ReadDefinition(definitionPath).recordedFieldNames() != QList<QByteArray>(names.begin(), names.end()))
        return 0;
    AppendCache cache;
    const FixedClock clock(QDateTime(QDate(2026, 12, 17), QTime(9, 30)));
    const Result<std::optional<FiledFormPost>> filed = ParseFormPost(matcher, cache, text, std::nullopt, clock);
    FUZZ_CHECK(filed.ok() && filed.value().has_value());
    cache.clear();
    const RecordReader reader(recordPath, int(names.size()));
    FUZZ_CHECK(reader.recordCount() == 1);
    for (qsizetype j = 0; j < match->values.size(); ++j)
        FUZZ_CHECK(reader.value(1, int(j) + 1) == match->values.at(j));
    return 0;
}
