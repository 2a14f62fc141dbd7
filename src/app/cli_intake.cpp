// Form-post intake commands: parse one mail, import a mailbox, list the form-post logs.

#include "app/cli_command.h"

#include "foundation/text_codec.h"
#include "intake/form_post_log.h"
#include "intake/form_post_parser.h"
#include "intake/mailbox_import.h"
#include "store/record_file.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <csignal>

namespace ostrivane::cli {

namespace {

int runParse(Context &context, const QStringList &args)
{
    if (args.size() > 1)
        return context.fail(QStringLiteral("usage: parse [FILE|-]"));
    QFile in;
    const bool fromStdin = args.isEmpty() || args.first() == QLatin1String("-");
    const bool opened = fromStdin ? in.open(stdin, QIODevice::ReadOnly)
                                  : (in.setFileName(args.first()), in.open(QIODevice::ReadOnly));
    if (!opened)
        return context.fail(QStringLiteral("Cannot read %1: %2").arg(fromStdin ? QStringLiteral("standard input") : args.first(),
                                                                     in.errorString()));
    const QByteArray text = in.readAll();

    AppendCache cache;
    const Result<std::optional<FiledFormPost>> result = ParseFormPost(context.settings, cache, text, NoLogPath(), *context.clock);
    if (!result)
        return context.fail(result.message());
    if (!result.value()) {
        *context.out << "not a form post" << Qt::endl;
        return ExitNo;
    }
    *context.out << "filed " << decodeStoredText(result.value()->databaseName) << " record " << result.value()->recordNumber
                 << Qt::endl;
    return ExitOk;
}

// Status lines for a terminal: at most four a second, and the last one always.
class ThrottledProgress : public ImportProgress
{
public:
    explicit ThrottledProgress(QTextStream &out) : m_out(out) {}
    void loading() override { print(ImportLoadingText()); }
    void parsed(const ImportCounts &counts) override
    {
        m_last = counts;
        m_pending = true;
        if (m_timer.elapsed() >= 250)
            flush();
    }
    void flush()
    {
        if (m_pending)
            print(ImportStatusText(m_last));
        m_pending = false;
    }

private:
    void print(const QString &text)
    {
        m_out << text << Qt::endl;
        m_timer.start();
    }
    QTextStream &m_out;
    QElapsedTimer m_timer;
    ImportCounts m_last;
    bool m_pending = false;
};

std::atomic<bool> s_stopImport = false;

void stopImport(int)
{
    s_stopImport = true;
}

int runImport(Context &context, const QStringList &args)
{
    if (args.size() != 1)
        return context.fail(QStringLiteral("usage: import FILE"));
    if (!QFileInfo(args.first()).isFile())
        return context.fail(QStringLiteral("No mailbox file at %1").arg(args.first()));

    // Ctrl-C stops between two messages, so no record is left half written.
    s_stopImport = false;
    const auto previous = std::signal(SIGINT, stopImport);
    ThrottledProgress progress(*context.out);
    AppendCache cache;
    const ImportCounts counts = ImportMailbox(MailboxPathToImport(args.first()), context.settings, cache, *context.clock,
                                              progress, s_stopImport);
    std::signal(SIGINT, previous);
    if (counts.stopped)
        return 128 + SIGINT;
    progress.flush();
    if (!counts.error.isEmpty()) {
        *context.out << "Processed " << counts.messages() << " message(s)" << Qt::endl;
        return context.fail(counts.error);
    }
    if (counts.forms > 0)
        *context.out << "Processed " << counts.messages() << " message(s)" << Qt::endl
                     << "Databased " << counts.forms << " form(s)" << Qt::endl;
    else
        *context.out << NoFormsFoundStatement() << Qt::endl;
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
            *context.out << '\t' << decodeStoredText(row.header[key]);
        *context.out << Qt::endl;
    }
    return ExitOk;
}

} // namespace

OSTRIVANE_CLI_COMMAND("parse", "parse [FILE|-]", runParse);
OSTRIVANE_CLI_COMMAND("import", "import FILE", runImport);
OSTRIVANE_CLI_COMMAND("posts", "posts [todays|old|deleted]", runPosts);

} // namespace ostrivane::cli
