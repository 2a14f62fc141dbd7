#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>

namespace ostrivane {

class AppendCache;
class Clock;
class StatusSink;
struct FiledFormPost;
struct Settings;

/// Counts of one import run.
struct ImportCounts
{
    int forms = 0;  // messages filed
    int others = 0; // messages not filed
    bool stopped = false;
    QString error; // a record that could not be written ends the run; this says why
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
    /// A message was filed (the "Last Form" values).
    virtual void filed(const FiledFormPost &post) { Q_UNUSED(post); }
};

/// Progress shown as status texts, one per message.
class StatusTextProgress : public ImportProgress
{
public:
    explicit StatusTextProgress(StatusSink &sink) : m_sink(sink) {}
    void loading() override;
    void parsed(const ImportCounts &counts) override;

private:
    StatusSink &m_sink;
};

/// "Loading Mailbox. . ."
QString ImportLoadingText();
/// "Databased F form(s) of M message(s). Parsing. . ."
QString ImportStatusText(const ImportCounts &counts);

/// The file an import reads for the one chosen: a Netscape summary "X.snm" means the mailbox "X".
QString MailboxPathToImport(const QString &chosenPath);

/// File every form post of a mailbox file, reporting to progress. The stop flag is checked
/// before every message; a set flag ends the run and is cleared. The append cache is cleared at
/// the end.
ImportCounts ImportMailbox(const QString &mailboxPath, const Settings &settings, AppendCache &cache,
                           const Clock &clock, ImportProgress &progress, std::atomic<bool> &stop);

/// "Import Complete" message text of a run that filed forms.
QString ImportCompleteText(const ImportCounts &counts);
/// The "No Forms/Messages Found" message without its question.
QString NoFormsFoundStatement();
/// The "No Forms/Messages Found" question.
QString NoFormsFoundText();

} // namespace ostrivane
