#include "intake/mailbox_import.h"

#include "foundation/settings.h"
#include "foundation/status_sink.h"
#include "intake/form_post_parser.h"
#include "intake/mailbox_reader.h"
#include "store/record_file.h"

#include <QFileInfo>

#include <memory>
#include <vector>

namespace ostrivane {

QString MailboxPathToImport(const QString &chosenPath)
{
    const QFileInfo info(chosenPath);
    if (info.suffix().compare(QLatin1String("snm"), Qt::CaseInsensitive) != 0)
        return chosenPath;
    return chosenPath.left(chosenPath.size() - 4);
}

QString ImportLoadingText()
{
    return QStringLiteral("Loading Mailbox") + QStringLiteral(". . .");
}

QString ImportStatusText(const ImportCounts &counts)
{
    return QStringLiteral("Databased %1 form(s) of %2 message(s). Parsing").arg(counts.forms).arg(counts.messages())
           + QStringLiteral(". . .");
}

void StatusTextProgress::loading()
{
    m_sink.SetStatusText(ImportLoadingText());
}

void StatusTextProgress::parsed(const ImportCounts &counts)
{
    m_sink.SetStatusText(ImportStatusText(counts));
}

ImportCounts ImportMailbox(const QString &mailboxPath, const Settings &settings, AppendCache &cache,
                           const Clock &clock, ImportProgress &progress, std::atomic<bool> &stop)
{
    ImportCounts counts;
    progress.loading();

    // The databases are read once for the run, not once per message. Each keeps its own record
    // file open for the run, as the one shared cache does for a run of posts to one database;
    // nothing else writes record files meanwhile.
    FormPostMatcher matcher = LoadFormPostMatcher(settings);
    std::vector<std::unique_ptr<AppendCache>> caches(size_t(matcher.candidateCount()));
    // Records are written in blocks: the mailbox stays as it was, so an import that fails can
    // be run again, and a 100,000-message mailbox costs a few hundred writes instead of one each.
    for (auto &c : caches) {
        c = std::make_unique<AppendCache>();
        c->setMode(AppendCache::Mode::Buffered);
    }
    MailboxReader reader(mailboxPath);
    if (reader.open()) {
        while (const std::optional<QByteArrayView> message = reader.next()) {
            if (stop.load()) {
                counts.stopped = true;
                break;
            }
            const QByteArrayView text = *message;
            bool isForm = false;
            if (const std::optional<FormPostMatch> match = matcher.match(text)) {
                AppendCache &own = *caches[size_t(match->candidate)];
                const Result<FiledFormPost> filed = FileFormPost(matcher, *match, own, NoLogPath(), clock);
                if (!filed.ok()) {
                    counts.error = filed.message();
                    break;
                }
                isForm = true;
                progress.filed(filed.value());
            }
            ++(isForm ? counts.forms : counts.others);
            progress.parsed(counts);
        }
    }
    for (auto &c : caches) {
        const Status flushed = c->flush();
        if (!flushed && counts.error.isEmpty())
            counts.error = flushed.message();
    }
    caches.clear();
    cache.clear();
    if (stop.load()) {
        counts.stopped = true;
        stop.store(false);
    }
    return counts;
}

QString ImportCompleteText(const ImportCounts &counts)
{
    return QStringLiteral("Done!\r\n\r\nProcessed %1 message(s)\r\nDatabased %2 form(s)").arg(counts.messages()).arg(counts.forms);
}

QString NoFormsFoundStatement()
{
    return QStringLiteral("Ostrivane did not find any forms and/or messages.");
}

QString NoFormsFoundText()
{
    return NoFormsFoundStatement()
           + QStringLiteral(" Would you like to view the Mailbox Importer Questions and Answers document for "
                            "assistance with this problem?");
}

} // namespace ostrivane
