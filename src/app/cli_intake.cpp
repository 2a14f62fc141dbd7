// Form-post intake commands: parse one mail, import a mailbox, list the form-post logs.

#include "app/cli_command.h"
#include "app/cli_interrupt.h"

#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"
#include "intake/form_post_log.h"
#include "intake/form_post_parser.h"
#include "intake/mailbox_import.h"
#include "intake/mailbox_reader.h"
#include "store/record_file.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <utility>

#include <unistd.h>

namespace ostrivane::cli {

using namespace foundation;
using namespace store;
using namespace intake;
using namespace events;
using namespace transport;
using namespace workspace;

namespace {

// A stored value on one line: the line breaks and TABs a mailto value may decode to, and the
// characters a terminal would act on, are shown escaped, so every field keeps its own line and
// a visitor's value cannot rewrite the screen.
QString oneLine(const QByteArray &stored)
{
    return VisibleText(decodeStoredText(stored), OutputLines::Escape);
}

QString cutSuffix(const std::vector<CutValue> &cuts)
{
    return cuts.empty() ? QString() : QStringLiteral(", ") + CutValuesText(int(cuts.size()));
}

// "parse --dry-run": the database and the values as they would be filed, one field a line
// (name TAB value, and TAB "cut from F to K bytes" for a value that does not fit).
int previewParse(Context &context, const QByteArray &text)
{
    const std::optional<FormPostPreview> preview = PreviewFormPost(context.settings, text);
    if (!preview) {
        *context.out << "not a form post" << Qt::endl;
        return ExitNo;
    }
    *context.out << "would file " << oneLine(preview->databaseName) << " record " << preview->recordNumber
                 << cutSuffix(preview->cuts) << Qt::endl;
    for (qsizetype k = 0; k < preview->values.size(); ++k) {
        *context.out << oneLine(preview->fieldNames.value(k)) << '\t' << oneLine(preview->values.at(k));
        for (const CutValue &cut : preview->cuts)
            if (cut.field == k)
                *context.out << "\tcut from " << cut.fullBytes << " to " << cut.keptBytes << " bytes";
        *context.out << Qt::endl;
    }
    return ExitOk;
}

int runParse(Context &context, const QStringList &args)
{
    QStringList rest = args;
    const bool dryRun = rest.removeAll(QStringLiteral("--dry-run")) > 0;
    if (rest.size() > 1)
        return context.fail(QStringLiteral("usage: parse [--dry-run] [FILE|-]"));
    QFile in;
    const bool fromStdin = rest.isEmpty() || rest.first() == QLatin1String("-");
    const bool opened = fromStdin ? in.open(stdin, QIODevice::ReadOnly)
                                  : (in.setFileName(rest.first()), in.open(QIODevice::ReadOnly));
    if (!opened)
        return context.fail(QStringLiteral("Cannot read %1: %2").arg(fromStdin ? QStringLiteral("standard input") : rest.first(),
                                                                     in.errorString()));
    const QByteArray text = in.readAll();
    if (dryRun)
        return previewParse(context, text);

    AppendCache cache;
    const Result<std::optional<FiledFormPost>> result = ParseFormPost(context.settings, cache, text, std::nullopt, *context.clock);
    if (!result)
        return context.fail(result.message());
    if (!result.value()) {
        *context.out << "not a form post" << Qt::endl;
        return ExitNo;
    }
    const FiledFormPost &filed = *result.value();
    *context.out << "filed " << oneLine(filed.databaseName) << " record " << filed.recordNumber
                 << cutSuffix(filed.cuts) << Qt::endl;
    for (const CutValue &cut : filed.cuts)
        *context.out << oneLine(CutValueText(cut)) << Qt::endl;
    return ExitOk;
}

// An import's progress. Each line names the message reached and where a run cut off there
// (killed, the machine down: no summary) goes on. On a terminal one line, rewritten at most four
// times a second; otherwise (a log, a pipe) a line every two seconds. Ctrl-C asks the run to stop
// before its next message.
class ImportPrinter : public ImportProgress
{
public:
    ImportPrinter(QTextStream &out, bool terminal) : m_out(out), m_terminal(terminal) {}
    void loading() override { printLine(ImportLoadingText()); }
    void parsed(const ImportCounts &counts) override { note(counts); }
    void passedOver(const ImportCounts &counts) override { note(counts); }
    void skipped(qint64 number, qint64 size) override
    {
        flush();
        printLine(MessageTooLargeText(number, size, MailboxReader::MaxMessageSize));
    }
    bool stopRequested() override { return InterruptWatcher::requested(); }
    /// The last counts not shown yet, and the end of a progress line left open.
    void flush()
    {
        if (m_pending)
            show(ImportProgressLine(m_last));
        m_pending = false;
        endLine();
    }

private:
    void note(const ImportCounts &counts)
    {
        m_last = counts;
        m_pending = true;
        if (m_timer.elapsed() >= (m_terminal ? 250 : 2000)) {
            show(ImportProgressLine(m_last));
            m_pending = false;
        }
    }
    void show(const QString &text)
    {
        if (!m_terminal) {
            printLine(text);
            return;
        }
        // Back to the line's start, the text, the rest of the old line cleared.
        m_out << '\r' << text << "\x1b[K";
        m_out.flush();
        m_lineOpen = true;
        m_timer.start();
    }
    void printLine(const QString &text)
    {
        endLine();
        m_out << text << Qt::endl;
        m_timer.start();
    }
    void endLine()
    {
        if (std::exchange(m_lineOpen, false))
            m_out << Qt::endl;
    }
    QTextStream &m_out;
    const bool m_terminal;
    QElapsedTimer m_timer;
    ImportCounts m_last;
    bool m_pending = false;
    bool m_lineOpen = false;
};

int runImport(Context &context, const QStringList &args)
{
    const QString usage = QStringLiteral("usage: import FILE [--from N]");
    QStringList rest = args;
    qint64 from = 1;
    if (const qsizetype at = rest.indexOf(QStringLiteral("--from")); at >= 0) {
        bool ok = false;
        from = at + 1 < rest.size() ? rest.at(at + 1).toLongLong(&ok) : 0;
        if (!ok || from < 1)
            return context.fail(usage);
        rest.remove(at, 2);
    }
    if (rest.size() != 1)
        return context.fail(usage);
    const QString chosen = rest.first();
    if (!QFileInfo(chosen).isFile())
        return context.fail(QStringLiteral("No mailbox file at %1").arg(chosen));

    // Ctrl-C stops before the next message; what was filed is written, and the summary says
    // where to go on.
    InterruptWatcher interrupts;
    ImportPrinter progress(*context.out, ::isatty(STDOUT_FILENO) == 1);
    AppendCache cache;
    std::atomic<bool> stop = false;
    const ImportCounts counts =
        ImportMailbox(MailboxPathToImport(chosen), context.settings, cache, *context.clock, progress, stop, from);
    progress.flush();
    const QString summary =
        QStringLiteral("Processed %1 message(s)\nDatabased %2 form(s)").arg(counts.messages()).arg(counts.forms);
    const QString goOn = QStringLiteral("To go on: import %1 --from %2").arg(chosen).arg(counts.nextMessage);
    const auto printCuts = [&context, &counts] {
        if (counts.cutValues > 0)
            *context.out << ImportCutsText(counts) << Qt::endl;
    };
    if (counts.stopped) {
        *context.out << "Stopped before message " << counts.nextMessage << Qt::endl << summary << Qt::endl;
        printCuts();
        *context.out << goOn << Qt::endl;
        return 128 + SIGINT;
    }
    if (!counts.outcome) {
        *context.out << summary << Qt::endl;
        printCuts();
        *context.out << goOn << Qt::endl;
        return context.fail(counts.outcome.message());
    }
    if (counts.forms > 0)
        *context.out << summary << Qt::endl;
    else
        *context.out << NoFormsFoundStatement() << Qt::endl;
    printCuts();
    return ExitOk;
}

int runPosts(Context &context, const QStringList &args)
{
    static const QStringList lists = {QStringLiteral("todays"), QStringLiteral("old"), QStringLiteral("deleted")};
    if (args.size() > 1)
        return context.fail(QStringLiteral("usage: posts [todays|old|deleted]"));
    const qsizetype list = args.isEmpty() ? 0 : lists.indexOf(args.first());
    if (list < 0)
        return context.fail(QStringLiteral("Unknown list %1: use todays, old or deleted").arg(args.first()));
    QStringList skipped;
    const std::vector<FormPostRow> rows =
        ListFormPosts(context.settings.formPostsFolder(), FormPostList(list), *context.clock, &skipped);
    for (const QString &reason : std::as_const(skipped))
        *context.err << reason << Qt::endl;
    for (const FormPostRow &row : rows) {
        *context.out << row.fileName;
        for (LogKey key : {LogKey::Database, LogKey::DatabaseFields, LogKey::TimeReceived, LogKey::DateReceived})
            *context.out << '\t' << oneLine(row.header[key]);
        *context.out << Qt::endl;
    }
    return ExitOk;
}

} // namespace

OSTRIVANE_CLI_COMMAND("parse", "parse [--dry-run] [FILE|-]   (--dry-run: show the database and values, file nothing)", runParse);
OSTRIVANE_CLI_COMMAND("import", "import FILE [--from N]   (N: the message to begin at, from 1)", runImport);
OSTRIVANE_CLI_COMMAND("posts", "posts [todays|old|deleted]", runPosts);

} // namespace ostrivane::cli
