// ostrivane-cli commands of the HTML forms: reading a form document, compiling a database's
// form, and creating a database as the New Database Wizard does.

#include "app/cli_command.h"

#include "events/record_renumbering.h"
#include "htmlforms/database_design.h"
#include "htmlforms/field_editor.h"
#include "htmlforms/form_compiler.h"
#include "htmlforms/form_reader.h"

#include "store/definition_file.h"

#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"
#include "foundation/vocabulary.h"

#include <QFileInfo>

#include <cstdio>
#include <optional>

namespace ostrivane::cli {

using namespace foundation;
using namespace store;
using namespace events;
using namespace htmlforms;
using namespace transport;
using namespace workspace;

namespace {

constexpr char CompileFormSyntax[] = "compile-form DATABASE [--page FILE]";
constexpr char NewDatabaseSyntax[] = "new-database NAME FIELD:TYPE... [--replace] | new-database [NAME] --from-html "
                                     "HTML-FILE [--email FIELD] [--hidden FIELD...] [--replace]";

// Program texts and field values are bytes: write them to standard output unchanged.
void writeBytes(cli::Context &context, const QByteArray &bytes)
{
    // The text stream is flushed before the raw write and stdout after it, so text sent through
    // either path reaches the output in the order it was written.
    context.out->flush();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

QByteArray argBytes(const QString &arg)
{
    // Command-line text goes through the same codec as stored text, so names typed on the command
    // line compare byte for byte with field names read from definitions and forms.
    return encodeStoredText(arg);
}

// "read-form HTML-FILE": prints the form tag on the first line, then one line per field as name
// TAB html TAB data type.
int runReadForm(cli::Context &context, const QStringList &args)
{
    if (args.size() != 1)
        return context.fail(QStringLiteral("usage: read-form HTML-FILE"));
    const QString &path = args.first();
    if (!QFileInfo(path).isFile())
        return context.fail(QStringLiteral("No such HTML document: %1").arg(path));
    FieldList list;
    const Status read = ImportFormFields(path, list, ImportMode::Import);
    // A document without a form is a "no" answer rather than an error, so it is tested before the
    // general failure check: the message goes to standard error and the exit status is ExitNo.
    if (read.code() == int(FormImportError::NoForm)) {
        *context.err << read.message() << Qt::endl;
        return cli::ExitNo;
    }
    if (!read)
        return context.fail(read.message());
    QByteArray text = list.formTag + '\n';
    for (const FieldRow &row : list.rows)
        text += row.field + '\t' + row.html + '\t' + row.dataType + '\n';
    writeBytes(context, text);
    return cli::ExitOk;
}

int runCompileForm(cli::Context &context, const QStringList &args)
{
    QString databaseArg;
    QString pagePath;
    for (qsizetype i = 0; i < args.size(); ++i) {
        // The first argument not starting with "--" is the database. A second one, any other
        // option, or a "--page" with nothing after it prints the usage.
        if (args[i] == QLatin1String("--page") && i + 1 < args.size())
            pagePath = args[++i];
        else if (databaseArg.isEmpty() && !args[i].startsWith(QLatin1String("--")))
            databaseArg = args[i];
        else
            return context.fail(QStringLiteral("usage: ") + QLatin1String(CompileFormSyntax));
    }
    if (databaseArg.isEmpty())
        return context.fail(QStringLiteral("usage: ") + QLatin1String(CompileFormSyntax));
    // The argument may be the database's title or its file name.
    const auto database = FindDatabaseByTitleOrFile(context.settings.databasesFolder(), databaseArg);
    if (!database)
        return context.fail(QStringLiteral("No database named %1").arg(databaseArg));

    // As the structure editor's compile command: the fields with their HTML read back from the
    // stored form, and the default form tag when the database has none.
    FieldList list;
    OpenDatabaseFields(database->definitionPath, list);
    DefaultFormTag(list, context.settings.SenderAddress, database->name);
    const QByteArray compiled = CompileFormText(list, FormTargetOf(context.settings));
    // Without --page the compiled form text goes to standard output as raw bytes. With it, the
    // text is wrapped as a web page, written atomically, and the page path is printed.
    if (pagePath.isEmpty()) {
        writeBytes(context, compiled);
        return cli::ExitOk;
    }
    const Status written = WriteFileAtomically(pagePath, WebPageText(compiled, database->name),
                                                FileAccess::Shared); // a page to publish
    if (!written)
        return context.fail(written.message());
    *context.out << pagePath << Qt::endl;
    return cli::ExitOk;
}

// new-database's arguments.
struct NewDatabaseArgs
{
    QStringList positional;
    bool replace = false;
    // The optionals tell "not given" apart from "given". For example, "--hidden" followed by no
    // names leaves an empty list, so no field is hidden and detection is skipped.
    std::optional<QString> fromHtml;
    std::optional<QString> email;
    std::optional<QStringList> hidden;
};

const QString NewDatabaseUsage = QStringLiteral("usage: ") + QLatin1String(NewDatabaseSyntax);

// On a bad option or a missing value, it returns nullopt with the reason in error. Positional
// arguments are kept in order for the caller to interpret.
std::optional<NewDatabaseArgs> parseNewDatabaseArgs(const QStringList &args, QString &error)
{
    NewDatabaseArgs parsed;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg == QLatin1String("--replace")) {
            parsed.replace = true;
        } else if (arg == QLatin1String("--from-html") || arg == QLatin1String("--email")) {
            if (i + 1 >= args.size()) {
                error = arg + QStringLiteral(" needs a value");
                return std::nullopt;
            }
            (arg == QLatin1String("--email") ? parsed.email : parsed.fromHtml) = args[++i];
        } else if (arg == QLatin1String("--hidden")) {
            if (!parsed.hidden)
                parsed.hidden = QStringList();
            // "--hidden" takes every following argument up to the next option. So in "--hidden a b
            // Title", Title is also taken as a hidden field name.
            while (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--")))
                parsed.hidden->append(args[++i]);
        } else if (arg.startsWith(QLatin1String("--"))) {
            error = QStringLiteral("Unknown option %1").arg(arg);
            return std::nullopt;
        } else {
            parsed.positional.append(arg);
        }
    }
    return parsed;
}

// "FIELD:TYPE", TYPE an index 0-7 or a type name (without case); split at the last ':'.
std::optional<FieldRow> parseFieldArg(const QString &arg, QString &error)
{
    // The split is at the last colon, so "a:b:3" gives the name "a:b" and type 3. A position of -1
    // (no colon) or 0 (empty name) is rejected.
    const qsizetype colon = arg.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) {
        error = QStringLiteral("'%1' is not FIELD:TYPE (a name, a colon, a data type)").arg(arg);
        return std::nullopt;
    }
    const QByteArray name = argBytes(arg.left(colon));
    const QByteArray typeText = argBytes(arg.mid(colon + 1));
    std::optional<int> type;
    // Only a single digit 0 to 7 is read as an index. "8" or "07" fall through to the type-name
    // lookup and fail unless a name matches.
    if (typeText.size() == 1 && typeText[0] >= '0' && typeText[0] <= '7')
        type = typeText[0] - '0';
    // The lookup stops at the first case-insensitive match and does not run once the digit form
    // has already set the type.
    for (size_t k = 0; !type && k < FieldTypeNames.size(); ++k)
        if (SameText(typeText, QByteArray(FieldTypeNames[k])))
            type = int(k);
    if (!type) {
        error = QStringLiteral("Unknown data type '%1' for the field '%2' (use 0 to 7 or a type name)")
                    .arg(arg.mid(colon + 1), arg.left(colon));
        return std::nullopt;
    }
    // Each row gets the default HTML for its name and type, plus the capitalised type name.
    return FieldRow{name, DefaultFieldHtmlFor(name, *type), CapitalisedTypeName(*type)};
}

// The rows of the list named by a command-line field name (without case); empty when none is.
std::vector<int> rowsNamed(const FieldList &list, const QString &name)
{
    // The result can hold several rows when the form repeats a name. It is empty when the name
    // matches none.
    const QByteArray field = argBytes(name);
    std::vector<int> rows;
    for (size_t k = 0; k < list.rows.size(); ++k)
        if (SameText(list.rows[k].field, field))
            rows.push_back(int(k));
    return rows;
}

int runNewDatabase(cli::Context &context, const QStringList &args)
{
    QString error;
    const auto parsed = parseNewDatabaseArgs(args, error);
    if (!parsed)
        return context.fail(error);

    FieldList list;
    QByteArray title;
    int emailRow = -1;
    std::vector<int> hiddenRows;

    // Field-list mode: the first positional argument is the title and each later one is a
    // FIELD:TYPE.
    if (!parsed->fromHtml) {
        if (parsed->email || parsed->hidden)
            return context.fail(QStringLiteral("--email and --hidden go with --from-html"));
        if (parsed->positional.isEmpty())
            return context.fail(NewDatabaseUsage);
        title = argBytes(parsed->positional.first());
        for (const QString &fieldArg : parsed->positional.mid(1)) {
            const auto row = parseFieldArg(fieldArg, error);
            if (!row)
                return context.fail(error);
            // As when fields are created one by one in the designers: names are unique.
            for (const FieldRow &existing : list.rows)
                if (SameText(existing.field, row->field))
                    return context.fail(QStringLiteral("That Name is not unique. Pleas enter an alternate Name.")
                                        + QStringLiteral(" (") + fieldArg + QLatin1Char(')'));
            list.rows.push_back(*row);
        }
        // A title with no fields is refused, just as a form with no fields is.
        if (list.rows.empty())
            return context.fail(NoFieldsMessage());
    } else {
        // HTML mode: at most one positional argument, the optional title.
        if (parsed->positional.size() > 1)
            return context.fail(NewDatabaseUsage);
        const QString &document = *parsed->fromHtml;
        if (!QFileInfo(document).isFile())
            return context.fail(QStringLiteral("No such HTML document: %1").arg(document));
        if (const Status read = ImportFormFields(document, list, ImportMode::Import); !read)
            return context.fail(read.message());
        if (list.rows.empty())
            return context.fail(NoFieldsMessage());

        if (parsed->email) {
            const std::vector<int> rows = rowsNamed(list, *parsed->email);
            if (rows.empty())
                return context.fail(QStringLiteral("The form has no field named '%1'").arg(*parsed->email));
            // When the name matches several rows, only the first becomes the email field.
            emailRow = rows.front();
        } else {
            // Without --email or --hidden, the email and hidden rows are detected from the form
            // itself.
            emailRow = DetectEmailField(list);
        }
        if (parsed->hidden) {
            for (const QString &name : *parsed->hidden) {
                const std::vector<int> rows = rowsNamed(list, name);
                if (rows.empty())
                    return context.fail(QStringLiteral("The form has no field named '%1'").arg(name));
                // Every row matching a hidden name is hidden, so a repeated name hides all of its
                // rows.
                hiddenRows.insert(hiddenRows.end(), rows.begin(), rows.end());
            }
        } else {
            hiddenRows = DetectHiddenFields(list);
        }
        // The chosen email and hidden rows are checked together before anything is written.
        if (const Status choices = CheckWizardChoices(list, emailRow, hiddenRows); !choices)
            return context.fail(choices.message());

        // The title is taken from the command line first, then from the form's own name, then from
        // the wizard's proposal.
        if (!parsed->positional.isEmpty()) {
            title = argBytes(parsed->positional.first());
        } else {
            // The form's own name, else what the wizard proposes: the page's <title>, else its
            // file name (with a number when that is taken).
            title = FormTitle(list);
            if (title.isEmpty())
                title = ProposeDatabaseTitle(context.settings.databasesFolder(), document);
        }
    }

    const QString folder = context.settings.databasesFolder();
    // An existing title is only allowed with --replace. A new title must first pass the new-title
    // checks.
    if (const auto existing = FindDatabase(folder, title)) {
        if (!parsed->replace)
            return context.fail(TitleInUseMessage(title));
        // Re-saved as the structure editor saves it: under the title it already has.
        title = existing->name;
    } else {
        if (const Status usable = CheckNewDatabaseTitle(folder, title); !usable)
            return context.fail(usable.message());
    }

    // The wizard's choices are applied to the list before it is saved, so the saved design carries
    // the title, sender address, email field and hidden fields.
    ApplyWizardChoices(list, title, context.settings.SenderAddress, emailRow, hiddenRows);
    // Replacing a database starts its records afresh: its events' sent-to lists start afresh too.
    const Result<StructureSaved> saved = SaveStructureSettingRecordsAside(
        context.settings, context.programFolder, DefinitionPath(folder, title),
        [&] { return SaveDatabaseDesign(folder, title, list, FormTargetOf(context.settings)); });
    if (!saved)
        return context.fail(saved.message());
    // The output is one line such as "saved Members TAB /path/to/definition". The title and path
    // are written as stored bytes.
    writeBytes(context, "saved " + title + '\t' + encodeStoredText(saved->definitionPath) + '\n');
    return cli::ExitOk;
}

} // namespace

// Each command is registered with its name, its syntax text (also used in usage messages) and its
// handler.
OSTRIVANE_CLI_COMMAND("read-form", "read-form HTML-FILE", runReadForm);
OSTRIVANE_CLI_COMMAND("compile-form", CompileFormSyntax, runCompileForm);
OSTRIVANE_CLI_COMMAND("new-database", NewDatabaseSyntax, runNewDatabase);

} // namespace ostrivane::cli
