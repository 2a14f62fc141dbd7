#include "intake/record_form_post.h"

#include "foundation/settings.h"
#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"
#include "foundation/vocabulary.h"
#include "intake/form_post_log.h"
#include "intake/form_post_matcher.h"
#include "intake/optional_fields.h"
#include "store/definition_file.h"
#include "store/record_file.h"

#include <QDir>

#include <array>
#include <memory>
#include <vector>

namespace ostrivane::intake {

using namespace foundation;
using namespace store;

namespace {

// The longest run of bytes the parser can leave out before a cut: a UTF-8 sequence's bytes after
// its lead byte.
constexpr qsizetype MaxContinuationBytes = 3;

// The mail of a log as the parser read it when filing: after the five header lines and the notes
// the filing put under them.
QByteArray MailOfLog(const QByteArray &logText)
{
    return LogMail(logText);
}

// A value as the record file holds it once filed from a post (cut to its slot) and once saved
// through the view (spaces around it dropped), so that both compare alike.
QByteArray AsStored(const QByteArray &value)
{
    return StoredRecordValue(cutToBytes(value, MaxAppendedValueBytes));
}

} // namespace

bool MayBeCutValue(QByteArrayView stored)
{
    return stored.size() >= MaxAppendedValueBytes - MaxContinuationBytes && stored.size() <= MaxAppendedValueBytes;
}

std::optional<RecordPostFound> FindRecordFormPost(const Settings &settings, const RecordPostQuery &query,
                                                  const std::atomic_bool *cancel)
{
    const DatabaseDefinition definition = ReadDefinition(query.definitionPath);
    const QList<QByteArray> names = definition.recordedFieldNames();
    if (definition.name.isEmpty() || names.size() != query.values.size() || query.field < 0
        || query.field >= names.size())
        return std::nullopt;
    const std::optional<int> email = EmailField(definition);
    QList<QByteArray> stored;
    for (const QByteArray &value : query.values)
        stored.append(StoredRecordValue(value));

    // One matcher per parser method, the settings' first: a post filed under another method
    // still reads as it was filed. The mailto method alone reads nothing Auto does not (Auto
    // tries that pattern first), so it is left out unless it is the settings' own.
    std::vector<std::unique_ptr<FormPostMatcher>> matchers;
    const QList<QByteArray> optional = OptionalFieldsOfDatabase(query.definitionPath);
    std::vector<int> methods{settings.ParserMethod};
    for (int method = int(ParserMethodKind::Auto); method <= int(ParserMethodKind::Geocities); ++method)
        if (method != settings.ParserMethod && method != int(ParserMethodKind::Mailto))
            methods.push_back(method);
    for (const int method : methods) {
        auto matcher = std::make_unique<FormPostMatcher>(method, settings.ValueSeparator);
        matcher->addCandidate(query.definitionPath, definition.name, std::vector<QByteArray>(names.begin(), names.end()),
                              optional);
        matcher->setWholeValues(true);
        matchers.push_back(std::move(matcher));
    }

    // Higher is better; 0: the log is not the record's.
    const auto agreement = [&](const QList<QByteArray> &values) {
        bool all = true;
        for (qsizetype k = 0; k < stored.size() && all; ++k)
            all = AsStored(values.value(k)) == stored.at(k);
        if (all)
            return 3;
        if (AsStored(values.value(query.field)) != stored.at(query.field))
            return 0;
        if (!email)
            return 1;
        return AsStored(values.value(*email)) == stored.at(*email) ? 2 : 0;
    };

    std::optional<RecordPostFound> best;
    int bestLevel = 0;
    const QDir folder(settings.formPostsFolder());
    for (const QString &name : folder.entryList({QStringLiteral("*.msg")}, QDir::Files, QDir::Name)) {
        if (cancel && cancel->load())
            return std::nullopt;
        const QString path = folder.filePath(name);
        // Most logs are of other databases: their headers alone say so.
        const std::optional<LogHeader> header = ReadLogHeader(path);
        if (!header || !SameText((*header)[LogKey::Database], definition.name))
            continue;
        const QByteArray mail = MailOfLog(ReadWholeTextFile(path));
        int level = 0;
        QByteArray whole;
        for (const std::unique_ptr<FormPostMatcher> &matcher : matchers) {
            const std::optional<FormPostMatch> match = matcher->match(mail);
            if (!match)
                continue;
            const int found = agreement(match->values);
            if (found > level) {
                level = found;
                whole = match->values.value(query.field);
            }
            if (level == 3)
                break;
        }
        if (level == 0 || level < bestLevel)
            continue;
        if (level > bestLevel) {
            bestLevel = level;
            const RecordPostAgreement how = level == 3   ? RecordPostAgreement::AllValues
                                            : level == 2 ? RecordPostAgreement::FieldAndEmail
                                                         : RecordPostAgreement::FieldOnly;
            best = RecordPostFound{path, whole, whole.size() > MaxAppendedValueBytes, how, 0};
        } else if (whole != best->whole) {
            ++best->otherWholeValues;
        }
    }
    return best;
}

} // namespace ostrivane::intake
