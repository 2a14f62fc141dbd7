#pragma once

#include "foundation/result.h"

#include <QString>
#include <QtGlobal>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace ostrivane::store {
class AppendCache;
} // namespace ostrivane::store

namespace ostrivane::foundation {
class Clock;
class StatusSink;
struct Settings;
} // namespace ostrivane::foundation

namespace ostrivane::intake {

class MailboxReader;
struct FiledFormPost;

/// Counts of one import run.
struct ImportCounts
{
    int forms = 0;    // messages filed
    int others = 0;   // messages not filed (the skipped ones among them)
    int tooLarge = 0; // messages over the size limit, skipped
    int cutValues = 0; // values filed cut to fit their slots
    std::vector<std::pair<QByteArray, int>> cutsByField; // field name, values cut (first cut first)
    bool stopped = false;
    /// Failure when a record could not be written or the mailbox could not be read: the run ended
    /// there, and the message says why.
    foundation::Status outcome;
    /// Messages are numbered from 1 in the mailbox; the run began at firstMessage, and
    /// nextMessage is the first it did not get to (where a stopped run goes on).
    qint64 firstMessage = 1;
    qint64 nextMessage = 1;
    /// The message last read (its number in the mailbox), and where a run cut off right now
    /// (killed, the machine down) must go on: the first message whose post is not yet written.
    qint64 reached = 0;
    qint64 resumeFrom = 1;
    int messages() const { return forms + others; }
};

/// What an import run reports while it works. The status line is ImportLoadingText() at first,
/// then ImportStatusText(counts) after every message.
class ImportProgress
{
public:
    virtual ~ImportProgress() = default;
    /// The mailbox is being opened.
    virtual void loading() {}
    /// A message was parsed; the counts so far.
    virtual void parsed(const ImportCounts &counts) { Q_UNUSED(counts); }
    /// A message before the first one asked for was passed over unread; the counts so far.
    virtual void passedOver(const ImportCounts &counts) { Q_UNUSED(counts); }
    /// A message was filed (the "Last Form" values).
    virtual void filed(const FiledFormPost &post) { Q_UNUSED(post); }
    /// Message number (from 1) of size bytes was over the limit and skipped.
    virtual void skipped(qint64 number, qint64 size) { Q_UNUSED(number); Q_UNUSED(size); }
    /// Asked before every message: true ends the run there, as the stop flag does.
    virtual bool stopRequested() { return false; }
};

/// Lets the user's thread hold an import between two messages (while it asks whether to stop)
/// and then let it go on or end it there. The import calls pass() before every message.
class ImportGate
{
public:
    /// The import waits before its next message until release.
    void hold();
    /// Go on, or (stop) end the run before the next message.
    void release(bool stop);
    /// Before a message: wait while held; true when the run is to end here.
    bool pass();
    /// The import is waiting at the gate.
    bool waiting() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_stop = false;
    bool m_waiting = false;
};

/// Progress shown as status texts, one per message.
class StatusTextProgress : public ImportProgress
{
public:
    explicit StatusTextProgress(foundation::StatusSink &sink) : m_sink(sink) {}
    void loading() override;
    void parsed(const ImportCounts &counts) override;

private:
    foundation::StatusSink &m_sink;
};

/// The mail programs whose mailbox files can be imported, by menu index; the filter is an open
/// dialog's caption and pattern separated by "|".
struct MailboxType
{
    const char *name;
    const char *filter;
};
inline constexpr std::array<MailboxType, 3> MailboxTypes = {{
    {"Outlook Express", "Outlook Express Mailbox (*.mbx)|*.mbx"},
    {"Eudora Lite/Pro", "Eudora Mailbox (*.mbx)|*.mbx"},
    {"Netscape Communicator", "Netscape Mailbox (*.snm)|*.snm"},
}};
/// The menu index that lets the user choose the type in the dialog.
inline constexpr int ChooseMailboxType = 3;
/// Title of the open dialog for a menu index (0-2: one type, ChooseMailboxType: any).
QString ImportDialogTitle(int menuIndex);
/// Filter of that dialog: the type's filter (or all three), then "All Files (*.*)|*.*".
QString ImportDialogFilter(int menuIndex);
/// The question the import window's Stop button asks, and its title.
QString StopImportQuestion();
QString StopImportTitle();
/// Titles of the summary after a run (ImportCompleteText) and of the question after a run that
/// filed none (NoFormsFoundText).
QString ImportCompleteTitle();
QString NoFormsFoundTitle();

/// "Loading Mailbox. . ."
QString ImportLoadingText();
/// "Databased F form(s) of M message(s). Parsing. . ."
QString ImportStatusText(const ImportCounts &counts);
/// The command line's progress: "Message N: databased F form(s) of M message(s); cut off now,
/// go on with --from R".
QString ImportProgressLine(const ImportCounts &counts);

/// The file an import reads for the one chosen: a Netscape summary "X.snm" means the mailbox "X".
QString MailboxPathToImport(const QString &chosenPath);

/// File every form post of a mailbox file from message firstMessage on (the ones before it are
/// passed over unparsed), reporting to progress. The stop flag is checked before every message;
/// a set flag ends the run and is cleared. What was buffered is written before it returns, and
/// the append cache is cleared at the end.
ImportCounts ImportMailbox(const QString &mailboxPath, const foundation::Settings &settings, store::AppendCache &cache,
                           const foundation::Clock &clock, ImportProgress &progress, std::atomic<bool> &stop,
                           qint64 firstMessage = 1);
/// The same over a reader of the caller's (not yet opened).
ImportCounts ImportMailbox(MailboxReader &reader, const foundation::Settings &settings, store::AppendCache &cache, const foundation::Clock &clock,
                           ImportProgress &progress, std::atomic<bool> &stop, qint64 firstMessage = 1);
/// "Message N (S bytes) is over the 64 MB a message may have and was skipped."
QString MessageTooLargeText(qint64 number, qint64 size, qint64 limit);

/// "cut 1 value to fit", "cut 3 values to fit"
QString CutValuesText(int cutValues);
/// Title and text of the summary after a run the user stopped: where it stopped, the counts,
/// the cut values, and the command that goes on from there ("To go on: ostrivane-cli import
/// FILE --from N").
QString ImportStoppedTitle();
QString ImportStoppedText(const ImportCounts &counts, const QString &mailboxPath);

/// "Cut 3 values to fit (Message 2, Comments 1)", or empty when none was cut.
QString ImportCutsText(const ImportCounts &counts);

/// "Import Complete" message text of a run that filed forms (with ImportCutsText when values
/// were cut).
QString ImportCompleteText(const ImportCounts &counts);
/// The "No Forms/Messages Found" message without its question.
QString NoFormsFoundStatement();
/// The "No Forms/Messages Found" question.
QString NoFormsFoundText();

} // namespace ostrivane::intake
