/*
 * Supplies the window texts of a mailbox import, a gate through which a worker can be paused or
 * stopped, and the import loop itself. ImportMailbox loads the databases once, reads messages in
 * order and skips those before firstMessage. Each post it matches is filed into a buffered
 * AppendCache of its own database, and every cache is flushed at the end. A refused append or
 * flush moves that database's buffered posts from forms to others and names the first message that
 * was not filed, while resumeFrom tracks where a run cut off could safely go on. ImportGate
 * expects hold() and release() from the controlling side and pass() from the worker between steps.
 */
#include "intake/mailbox_import.h"

#include "foundation/settings.h"
#include "foundation/text_codec.h"
#include "foundation/status_sink.h"
#include "intake/form_post_parser.h"
#include "intake/mailbox_reader.h"
#include "store/record_file.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <vector>

namespace ostrivane::intake {

using namespace foundation;
using namespace store;

QString MailboxPathToImport(const QString &chosenPath)
{
    const QFileInfo info(chosenPath);
    // The suffix is what follows the last dot, so dropping four characters removes ".snm":
    // "inbox.mbx.snm" gives "inbox.mbx".
    if (info.suffix().compare(QLatin1String("snm"), Qt::CaseInsensitive) != 0)
        return chosenPath;
    return chosenPath.left(chosenPath.size() - 4);
}

QString ImportDialogTitle(int menuIndex)
{
    // Any index outside MailboxTypes gives the generic title.
    if (menuIndex >= 0 && menuIndex < int(MailboxTypes.size()))
        return QStringLiteral("Import %1 Mailbox").arg(QLatin1StringView(MailboxTypes[size_t(menuIndex)].name));
    return QStringLiteral("Import Mailbox (select type)");
}

QString ImportDialogFilter(int menuIndex)
{
    QStringList filters;
    // ChooseMailboxType offers every type's filter, any other index only its own; "All Files"
    // always comes last, and everything is joined with '|'.
    for (int i = 0; i < int(MailboxTypes.size()); ++i)
        if (menuIndex == i || menuIndex == ChooseMailboxType)
            filters.append(QLatin1StringView(MailboxTypes[size_t(i)].filter));
    filters.append(QStringLiteral("All Files (*.*)|*.*"));
    return filters.join(QLatin1Char('|'));
}

QString StopImportQuestion()
{
    return QStringLiteral("Do you really want to stop importing?");
}

QString StopImportTitle()
{
    return QStringLiteral("Confirm");
}

QString ImportCompleteTitle()
{
    return QStringLiteral("Import Complete");
}

QString NoFormsFoundTitle()
{
    return QStringLiteral("No Forms/Messages Found");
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

QString ImportProgressLine(const ImportCounts &counts)
{
    // resumeFrom can be lower than reached + 1 while posts are still buffered, since those would
    // be lost if the run were cut off here.
    return QStringLiteral("Message %1: databased %2 form(s) of %3 message(s); cut off now, go on with --from %4")
        .arg(counts.reached)
        .arg(counts.forms)
        .arg(counts.messages())
        .arg(counts.resumeFrom);
}

void ImportGate::hold()
{
    const std::lock_guard lock(m_mutex);
    m_held = true;
}

void ImportGate::release(bool stop)
{
    {
        const std::lock_guard lock(m_mutex);
        m_held = false;
        // Stop is sticky: a release(false) after a release(true) leaves it set.
        m_stop = m_stop || stop;
    }
    // Notified after the lock is dropped, so a woken worker does not block on it at once.
    m_changed.notify_all();
}

// Blocks the worker while held and reports whether a stop was requested; m_waiting lets another
// thread see that the worker is parked.
bool ImportGate::pass()
{
    std::unique_lock lock(m_mutex);
    if (m_held) {
        m_waiting = true;
        m_changed.wait(lock, [this] { return !m_held; });
        m_waiting = false;
    }
    return m_stop;
}

bool ImportGate::waiting() const
{
    const std::lock_guard lock(m_mutex);
    return m_waiting;
}

QString ImportStoppedTitle()
{
    return QStringLiteral("Import Stopped");
}

QString ImportStoppedText(const ImportCounts &counts, const QString &mailboxPath)
{
    QString text = QStringLiteral("Stopped before message %1.\n\nProcessed %2 message(s)\nDatabased %3 form(s)")
                       .arg(counts.nextMessage)
                       .arg(counts.messages())
                       .arg(counts.forms);
    if (const QString cuts = ImportCutsText(counts); !cuts.isEmpty())
        text += QLatin1Char('\n') + cuts;
    // The command line goes on where the window stopped; the records filed so far stay.
    return text + QStringLiteral("\n\nTo go on: ostrivane-cli import %1 --from %2").arg(mailboxPath).arg(counts.nextMessage);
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
                           const Clock &clock, ImportProgress &progress, std::atomic<bool> &stop, qint64 firstMessage)
{
    MailboxReader reader(mailboxPath);
    return ImportMailbox(reader, settings, cache, clock, progress, stop, firstMessage);
}

ImportCounts ImportMailbox(MailboxReader &reader, const Settings &settings, AppendCache &cache, const Clock &clock,
                           ImportProgress &progress, std::atomic<bool> &stop, qint64 firstMessage)
{
    ImportCounts counts;
    // Any firstMessage below 1 counts as 1.
    counts.firstMessage = counts.nextMessage = qMax<qint64>(firstMessage, 1);
    progress.loading();

    // The databases are read once for the run, not once per message. Each keeps its own record
    // file open for the run, as the one shared cache does for a run of posts to one database.
    FormPostMatcher matcher = LoadFormPostMatcher(settings);
    // One cache per candidate, indexed by match->candidate; the cache passed in is not used for
    // filing here and is only cleared at the end.
    std::vector<std::unique_ptr<AppendCache>> caches(size_t(matcher.candidateCount()));
    // Records are written in blocks: the mailbox stays as it was, so an import that fails can
    // be run again, and a 100,000-message mailbox costs a few hundred writes instead of one each.
    // Every block is written under the record file's lock, so other writers may work meanwhile.
    for (auto &c : caches) {
        c = std::make_unique<AppendCache>();
        c->setMode(AppendCache::Mode::Buffered);
    }
    // Per database, the message whose record is the first one still buffered: when a block is
    // refused (its structure changed meanwhile), the user learns which posts were not filed.
    std::vector<qint64> firstPending(caches.size(), 0);
    // Example: three posts buffered for a database whose first pending post came from message 40.
    // forms drops by 3 and others rises by 3, and the message adds that 3 posts from message 40 on
    // were not filed. With none lost, the status is returned unchanged.
    auto notFiled = [&counts, &firstPending](size_t candidate, qsizetype lost, const Status &why) {
        counts.forms -= int(lost);
        counts.others += int(lost);
        if (lost == 0)
            return why;
        return Status::failure(why.message()
                                   + QStringLiteral(" The %1 form post(s) for it read from message %2 on were not "
                                                    "filed either.")
                                         .arg(lost)
                                         .arg(firstPending[candidate]),
                               why.code());
    };
    // Where a run cut off after this message goes on: the first post still held in a buffer.
    auto reachedMessage = [&counts, &caches, &firstPending](qint64 number) {
        counts.reached = number;
        counts.resumeFrom = number + 1;
        for (size_t k = 0; k < caches.size(); ++k)
            if (caches[k]->pendingRecords() > 0)
                counts.resumeFrom = qMin(counts.resumeFrom, firstPending[k]);
    };
    counts.resumeFrom = counts.firstMessage;
    const bool opened = reader.open();
    qint64 number = 0;
    while (opened) {
        // Checked before each message is read, so a stop takes effect between messages.
        if (stop.load() || progress.stopRequested()) {
            counts.stopped = true;
            break;
        }
        const std::optional<QByteArrayView> message = reader.next();
        if (!message)
            break;
        ++number;
        // Skipped messages advance reached but count neither as forms nor as others; resumeFrom is
        // held at firstMessage.
        if (number < counts.firstMessage) {
            reachedMessage(number);
            counts.resumeFrom = counts.firstMessage;
            progress.passedOver(counts);
            continue;
        }
        counts.nextMessage = number + 1;
        bool isForm = false;
        // A message that is too large is counted in tooLarge and also, below, in others.
        if (reader.tooLarge()) {
            ++counts.tooLarge;
            progress.skipped(number, reader.messageSize());
        } else if (const std::optional<FormPostMatch> match = matcher.match(*message)) {
            AppendCache &own = *caches[size_t(match->candidate)];
            // Taken before the append: when it fails, these earlier buffered posts are counted as
            // lost along with it, and nextMessage points back at the failing message.
            const qsizetype waiting = own.pendingRecords();
            const Result<FiledFormPost> filed = FileFormPost(matcher, *match, own, std::nullopt, clock);
            if (!filed.ok()) {
                counts.nextMessage = number;
                counts.outcome = notFiled(size_t(match->candidate), waiting, filed.status());
                break;
            }
            // A count of one after the append means this post began a new block, so its message is
            // where that block's loss would start.
            if (own.pendingRecords() == 1)
                firstPending[size_t(match->candidate)] = number;
            isForm = true;
            for (const CutValue &cut : filed.value().cuts) {
                ++counts.cutValues;
                // cutsByField keeps fields in the order they were first cut, one counter each.
                auto same = [&cut](const std::pair<QByteArray, int> &f) { return f.first == cut.fieldName; };
                const auto at = std::find_if(counts.cutsByField.begin(), counts.cutsByField.end(), same);
                if (at == counts.cutsByField.end())
                    counts.cutsByField.emplace_back(cut.fieldName, 1);
                else
                    ++at->second;
            }
            progress.filed(filed.value());
        }
        ++(isForm ? counts.forms : counts.others);
        reachedMessage(number);
        progress.parsed(counts);
    }
    // A Status is true on success, so a read error replaces only an outcome that is still a
    // success and never hides an earlier filing failure.
    if (opened && reader.failed() && counts.outcome)
        counts.outcome = Status::failure(QStringLiteral("The mailbox could not be read after message %1: %2")
                                             .arg(number)
                                             .arg(reader.errorString()));
    // Every cache is flushed even after a failure; a refused flush changes the counts but sets the
    // outcome only if it is still a success.
    for (size_t k = 0; k < caches.size(); ++k) {
        const qsizetype waiting = caches[k]->pendingRecords();
        const Status flushed = caches[k]->flush();
        if (flushed)
            continue;
        const Status why = notFiled(k, waiting, flushed);
        if (counts.outcome)
            counts.outcome = why;
    }
    // The per-database caches go first, then the shared cache is cleared, since record files were
    // written outside it; stop is reset so the next run starts unstopped.
    caches.clear();
    cache.clear();
    stop.store(false);
    return counts;
}

QString MessageTooLargeText(qint64 number, qint64 size, qint64 limit)
{
    // The limit is given in bytes and shown in whole megabytes by integer division: 52428800 shows
    // as 50.
    return QStringLiteral("Message %1 (%2 bytes) is over the %3 MB a message may have and was skipped.")
        .arg(number)
        .arg(size)
        .arg(limit / (1024 * 1024));
}

QString CutValuesText(int cutValues)
{
    return cutValues == 1 ? QStringLiteral("cut 1 value to fit") : QStringLiteral("cut %1 values to fit").arg(cutValues);
}

QString ImportCutsText(const ImportCounts &counts)
{
    if (counts.cutValues == 0)
        return {};
    QStringList fields;
    for (const auto &[name, cut] : counts.cutsByField)
        fields.append(QStringLiteral("%1 %2").arg(decodeStoredText(name)).arg(cut));
    QString text = CutValuesText(counts.cutValues);
    // The first letter is raised, giving e.g. "Cut 3 values to fit (Message 2, Name 1)".
    text[0] = text[0].toUpper();
    return text + QStringLiteral(" (") + fields.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString ImportCompleteText(const ImportCounts &counts)
{
    QString text = QStringLiteral("Done!\r\n\r\nProcessed %1 message(s)\r\nDatabased %2 form(s)").arg(counts.messages()).arg(counts.forms);
    if (counts.cutValues > 0)
        text += QStringLiteral("\r\n") + ImportCutsText(counts);
    return text;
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

} // namespace ostrivane::intake
