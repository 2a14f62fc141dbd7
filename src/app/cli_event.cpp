// "event": write and change one message event from the command line, with the composer's rules.

#include "app/cli_command.h"

#include "events/event_editing.h"
#include "events/event_file.h"
#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"
#include "foundation/vocabulary.h"
#include "store/definition_file.h"

#include <QFile>
#include <QFileInfo>

namespace ostrivane::cli {

using namespace foundation;
using namespace store;
using namespace events;
using namespace transport;
using namespace workspace;

namespace {

// Shared by the "needs a value" and unknown-option errors in newEvent, the usage failures in
// runEvent and the command's registration, so its text is the one place the syntax is described.
const char *const kUsage =
    "event new --database DB --subject S (--text T | --text-file F) [--when now|\"YYYY-MM-DD HH:MM\" | "
    "--condition CLAUSE ...] [--to all | --records 3,5,7] [--cc ADDRESSES] [--attach FILE ...] "
    "[--encoding Base64|Binhex40|Quoted-Printable|x-UUencode] [--priority low|normal|high] "
    "[--bcc | --one-per-recipient] [--deactivate-after-first]\n"
    "  event show FILE | event set FILE KEY VALUE | event activate|deactivate|delete FILE | event clear-sent FILE";

// Reads the options in one pass, then hands the request to BuildEventDraft for the composer's
// checks and writes the event file. A repeated --subject, --text, --when or --cc keeps the last
// value, while --condition, --records and --attach add to what came before.
int newEvent(Context &context, const QStringList &args)
{
    EventRequest request;
    bool textGiven = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &option = args.at(i);
        // Advances i past the value it returns, so the loop does not read that value again as an
        // option; gives nullopt when the option is the last argument.
        auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args.at(++i);
        };
        std::optional<QString> v;
        if (option == QLatin1String("--bcc")) {
            request.sendMode = EventDraft::SendMode::Bcc;
        } else if (option == QLatin1String("--one-per-recipient")) {
            request.sendMode = EventDraft::SendMode::MultipleRecipient;
        } else if (option == QLatin1String("--deactivate-after-first")) {
            request.deactivateAfterFirst = true;
        } else if (!(v = value())) {
            return context.fail(QStringLiteral("%1 needs a value.\nusage: ostrivane-cli %2").arg(option, QLatin1String(kUsage)));
        } else if (option == QLatin1String("--database")) {
            const auto database = FindDatabaseByTitleOrFile(context.settings.databasesFolder(), *v);
            if (!database)
                return context.fail(QStringLiteral("No database named %1 (ostrivane-cli databases lists them).").arg(*v));
            request.definitionPath = database->definitionPath;
        } else if (option == QLatin1String("--subject")) {
            // Subject, text, conditions and CC pass through encodeStoredText, while --text-file
            // bytes are stored as read.
            request.subject = encodeStoredText(*v);
        } else if (option == QLatin1String("--text")) {
            request.text = encodeStoredText(*v);
            textGiven = true;
        } else if (option == QLatin1String("--text-file")) {
            // CR LF is folded to LF before LF is widened, so "a\nb\r\n" becomes "a\r\nb\r\n" and
            // not "a\r\nb\r\r\n".
            QFile file(*v);
            if (!file.open(QIODevice::ReadOnly))
                return context.fail(QStringLiteral("Cannot read the text file %1").arg(*v));
            // Mail text lines end in CR LF.
            request.text = file.readAll().replace("\r\n", "\n").replace('\n', "\r\n");
            textGiven = true;
        } else if (option == QLatin1String("--when")) {
            request.when = v->toUtf8();
        } else if (option == QLatin1String("--condition")) {
            request.conditions.append(encodeStoredText(*v));
        } else if (option == QLatin1String("--to")) {
            // Only "all" is accepted, and it changes nothing in the request.
            if (*v != QLatin1String("all"))
                return context.fail(QStringLiteral("--to takes all; choose records with --records 3,5,7"));
        } else if (option == QLatin1String("--records")) {
            // Pieces are split at commas with empty ones dropped and each trimmed, so " 3, 5,,7"
            // gives 3, 5 and 7; "0", "-2" or "x" fails.
            for (const QString &piece : v->split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                bool ok = false;
                const int r = piece.trimmed().toInt(&ok);
                if (!ok || r < 1)
                    return context.fail(QStringLiteral("Not a record number: %1").arg(piece));
                request.records.append(r);
            }
            // A value of commas alone leaves no record, and this check catches it. It tests all
            // records gathered so far, so it cannot fail after an earlier --records succeeded.
            if (request.records.isEmpty())
                return context.fail(QStringLiteral("--records needs at least one record number."));
        } else if (option == QLatin1String("--cc")) {
            request.cc = encodeStoredText(*v);
        } else if (option == QLatin1String("--attach")) {
            // Made absolute against the current folder now, so a relative name still points at the
            // same file when the event is sent later.
            request.attachments.append(QFile::encodeName(QFileInfo(*v).absoluteFilePath()));
        } else if (option == QLatin1String("--encoding")) {
            request.encoding = v->toUtf8();
        } else if (option == QLatin1String("--priority")) {
            if (*v == QLatin1String("low"))
                request.priority = EventDraft::Priority::Low;
            else if (*v == QLatin1String("normal"))
                request.priority = EventDraft::Priority::Normal;
            else if (*v == QLatin1String("high"))
                request.priority = EventDraft::Priority::High;
            else
                return context.fail(QStringLiteral("--priority takes low, normal or high."));
        } else {
            return context.fail(QStringLiteral("Unknown option %1\nusage: ostrivane-cli %2").arg(option, QLatin1String(kUsage)));
        }
    }
    // textGiven, not an empty text, is tested, so --text "" is accepted while a missing text
    // option is not.
    if (request.definitionPath.isEmpty() || request.subject.isEmpty() || !textGiven)
        return context.fail(QStringLiteral("event new needs --database, --subject and --text or --text-file."));
    const Result<EventDraft> draft = BuildEventDraft(request);
    // The hint is added only when the draft failed with exactly the send-mode message.
    if (!draft)
        return context.fail(draft.message() + (draft.message() == SendModeIssueText()
                                                    ? QStringLiteral(" (use --one-per-recipient)") : QString()));
    // On success the written file's path is printed, then what EventDueText reports for it under
    // the current clock.
    const Result<QString> written = WriteEventFile(draft.value(), context.settings.eventsFolder());
    if (!written)
        return context.fail(written.message());
    *context.out << "Wrote " << written.value() << Qt::endl;
    *context.out << EventDueText(context.settings, *context.clock, written.value()) << Qt::endl;
    return ExitOk;
}

// Prints every stored value under its key, decoded and made visible, then the event's due state.
int showEvent(Context &context, const QString &path)
{
    const std::optional<MessageEvent> event = ReadEventFile(path);
    if (!event)
        return context.fail(QStringLiteral("%1 does not read as an event file.").arg(path));
    QTextStream &out = *context.out;
    const QByteArray timing = event->timingText;
    // The timing's lines are joined with " | " so the whole timing fits on one output line.
    out << "Timing: " << VisibleText(decodeStoredText(QByteArray(timing).replace("\r\n", " | ")), OutputLines::Escape)
        << '\n';
    // Walks EventKeys in index order, so the output order follows that table.
    for (int i = 0; i < EventValueCount; ++i) {
        const QByteArray value = event->values[size_t(i)];
        out << EventKeys[size_t(i)] << ": ";
        // Values of several lines are indented under their key; what a visitor's value or a
        // server's answer holds for the terminal to act on is shown escaped.
        out << VisibleText(decodeStoredText(QByteArray(value).replace("\r\n", "\n    ")),
                           OutputLines::KeepTabsAndLineFeeds)
            << '\n';
    }
    out << "Now: " << EventDueText(context.settings, *context.clock, path) << Qt::endl;
    return ExitOk;
}

// "new" takes all the remaining arguments; every other action needs a file as its second argument,
// resolved by EventFilePath against the settings and required to exist before the action is
// checked.
int runEvent(Context &context, const QStringList &args)
{
    const QString action = args.value(0);
    if (action == QLatin1String("new"))
        return newEvent(context, args.mid(1));
    if (args.size() < 2)
        return context.fail(QStringLiteral("usage: ostrivane-cli %1").arg(QLatin1String(kUsage)));
    const QString path = EventFilePath(context.settings, args.at(1));
    if (!QFileInfo(path).isFile())
        return context.fail(QStringLiteral("No event file %1").arg(path));
    if (action == QLatin1String("show") && args.size() == 2)
        return showEvent(context, path);
    // Starts as the usage failure, so an unknown action or a wrong argument count for a known one
    // falls through to that message.
    Status done = Status::failure(QStringLiteral("usage: ostrivane-cli %1").arg(QLatin1String(kUsage)));
    if (action == QLatin1String("set") && args.size() == 4) {
        const std::optional<EventKey> key = EventKeyNamed(args.at(2));
        if (!key)
            return context.fail(QStringLiteral("Unknown event key %1 (To, CC, Subject, Attachments, MessageText, ...)").arg(args.at(2)));
        // The value is stored as typed, passed through encodeStoredText; the key name must be one
        // EventKeyNamed knows.
        done = SetEventValue(path, *key, encodeStoredText(args.at(3)));
    } else if (args.size() == 2 && (action == QLatin1String("activate") || action == QLatin1String("deactivate")
                                    || action == QLatin1String("delete"))) {
        // Each of the three actions only rewrites EventStatus, with the matching status constant.
        const QByteArray status = action == QLatin1String("activate") ? StatusActive
                                : action == QLatin1String("deactivate") ? StatusInactive
                                                                          : StatusDeleted;
        done = SetEventValue(path, EventKey::EventStatus, status);
    } else if (action == QLatin1String("clear-sent") && args.size() == 2) {
        // Empties the event's sent list through ClearSentList; the file's other values are left to
        // that call.
        done = ClearSentList(path);
    }
    if (!done)
        return context.fail(done.message());
    *context.out << EventDueText(context.settings, *context.clock, path) << Qt::endl;
    return ExitOk;
}

} // namespace

// Adds "event" to the command table at static initialisation, with kUsage as its usage line.
OSTRIVANE_CLI_COMMAND("event", kUsage, runEvent);

} // namespace ostrivane::cli
