// ostrivane-cli databases | records DATABASE [--csv]

#include "app/cli_command.h"

#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"
#include "store/definition_file.h"
#include "store/record_file.h"

#include <QTextStream>

namespace ostrivane::cli {

using namespace foundation;
using namespace store;
using namespace events;
using namespace transport;
using namespace workspace;

namespace {

// A value on one TAB-separated line: TABs, line breaks and the characters a terminal would act
// on are written as escapes.
QString tabCell(const QByteArray &bytes)
{
    // Escape mode turns TABs and line breaks into escapes, so each record stays on one line and
    // its columns cannot shift.
    return VisibleText(decodeStoredText(bytes), OutputLines::Escape);
}

// RFC 4180: a field holding a comma, a quote or a line break is quoted, quotes doubled. Control
// characters other than TAB, LF and a CR LF pair are written as escapes.
QString csvCell(const QByteArray &bytes)
{
    // Tabs and line feeds are kept here because quoting carries them. Only then is quoting
    // decided: a"b becomes "a""b", while abc is returned as it is.
    QString text = VisibleText(decodeStoredText(bytes), OutputLines::KeepTabsAndLineFeeds);
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\r'))
        && !text.contains(QLatin1Char('\n')))
        return text;
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

int listDatabases(Context &context, const QStringList &args)
{
    if (!args.isEmpty())
        return context.fail(QStringLiteral("usage: databases"));
    QTextStream &out = *context.out;
    QStringList skipped;
    // Files that could not be listed add a reason to skipped; the reasons go to standard error and
    // the listing goes on.
    const std::vector<DatabaseEntry> databases = DatabaseFileList(context.settings.databasesFolder(), &skipped);
    for (const QString &reason : std::as_const(skipped))
        *context.err << reason << Qt::endl;
    for (const DatabaseEntry &entry : databases) {
        const DatabaseDefinition definition = ReadDefinition(entry.definitionPath);
        // Columns: file name, title, defined fields, recorded fields, then the record count, which
        // is worked out with the recorded field count.
        const int p = definition.recordedCount();
        out << entry.fileName << '\t' << tabCell(entry.name) << '\t' << definition.fields.size() << '\t' << p
            << '\t' << RecordCount(RecordFilePath(entry.definitionPath), p) << '\n';
    }
    return ExitOk;
}

int listRecords(Context &context, const QStringList &args)
{
    QStringList rest = args;
    // --csv is taken out wherever it stands, so "records --csv Orders" and "records Orders --csv"
    // both work.
    const bool csv = rest.removeAll(QStringLiteral("--csv")) > 0;
    if (rest.size() != 1)
        return context.fail(QStringLiteral("usage: records DATABASE [--csv]"));
    const std::optional<DatabaseEntry> database = FindDatabaseByTitleOrFile(context.settings.databasesFolder(), rest.first());
    if (!database)
        return context.fail(QStringLiteral("No database is named '%1'.").arg(rest.first()));

    const RecordTable table = LoadDatabaseRecords(database->definitionPath);
    // Warnings go to standard error so the table on standard output stays parsable; the warning's
    // blank line is folded into one space.
    if (table.damaged)
        *context.err << CorruptRecordsWarning().replace(QStringLiteral("\r\n\r\n"), QStringLiteral(" ")) << Qt::endl;
    if (table.incompleteRecord > 0)
        *context.err << IncompleteRecordWarning(table) << Qt::endl;

    QTextStream &out = *context.out;
    // The cell function, separator and line end are picked once. CSV uses commas and CR LF as RFC
    // 4180 asks, while TAB output uses LF.
    const auto cell = csv ? csvCell : tabCell;
    const QChar separator = csv ? QLatin1Char(',') : QLatin1Char('\t');
    const QString lineEnd = csv ? QStringLiteral("\r\n") : QStringLiteral("\n");
    out << RecordNumberHeading();
    for (const QByteArray &name : table.fieldNames)
        out << separator << cell(name);
    out << lineEnd;
    for (qsizetype row = 0; row < table.rowCount(); ++row) {
        // Row numbers start at 1 under the heading's first column.
        out << row + 1;
        for (int column = 0; column < table.columnCount(); ++column)
            out << separator << cell(table.value(row, column));
        out << lineEnd;
    }
    return ExitOk;
}

} // namespace

OSTRIVANE_CLI_COMMAND("databases", "databases   (file, name, fields, recorded fields, records; TAB-separated)",
                      listDatabases);
OSTRIVANE_CLI_COMMAND("records", "records DATABASE [--csv]   (DATABASE: its name or its .ddb file name)",
                      listRecords);

} // namespace ostrivane::cli
