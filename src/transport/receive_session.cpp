#include "transport/receive_session.h"

#include "events/scheduler.h"
#include "foundation/clock.h"
#include "foundation/durable_io.h"
#include "foundation/settings.h"
#include "foundation/status_sink.h"
#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"
#include "foundation/vocabulary.h"
#include "intake/form_post_log.h"
#include "intake/form_post_parser.h"
#include "store/definition_file.h"
#include "store/record_file.h"
#include "transport/mail_component.h"
#include "transport/mail_error.h"
#include "transport/receive_journal.h"

#include <curl/curl.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cmath>
#include <utility>

#include <sys/stat.h>

namespace ostrivane::transport {

using namespace foundation;
using namespace store;
using namespace intake;
using namespace events;

namespace {

const QString Ellipsis = QStringLiteral(". . .");

bool isNumberedMailName(const QString &name)
{
    if (name.size() != 12 || !name.endsWith(QStringLiteral(".msg")))
        return false;
    for (int i = 0; i < 8; ++i)
        if (!name.at(i).isDigit())
            return false;
    return true;
}

// The mail file of a check has its log header once the first line is the header's first key.
bool hasLogHeader(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray first = QByteArray(FormPostKeys[0]) + ':';
    return file.read(first.size()) == first;
}

// A file that a log already links to (its move was cut before the old name was removed).
bool hasOtherName(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && info.st_nlink > 1;
}

// Whether a record with exactly these values was appended after the given count.
bool hasRecordAfter(const QString &definitionPath, qint64 before, const QList<QByteArray> &values)
{
    const int p = int(values.size());
    RecordReader reader(RecordFilePath(definitionPath), p);
    for (qint64 r = reader.recordCount(); r > before; --r) {
        bool same = true;
        for (int j = 1; j <= p && same; ++j)
            same = reader.value(r, j) == values.at(j - 1);
        if (same)
            return true;
    }
    return false;
}

LogHeader newLogHeader(const FormPostCandidate &candidate, int fields, const Clock &clock)
{
    LogHeader header;
    header[LogKey::Database] = candidate.name;
    header[LogKey::DatabaseFields] = QByteArray::number(fields);
    header[LogKey::TimeReceived] = clock.timeText();
    header[LogKey::DateReceived] = clock.shortDateText();
    header[LogKey::MessageState] = QByteArray(FormPostStates[0].storedState);
    return header;
}

} // namespace

bool LaunchProgramDetached(const QString &program, QString *error)
{
    QProcess process;
    process.setProgram(program);
    if (process.startDetached())
        return true;
    if (error)
        *error = process.errorString();
    return false;
}

void ConfigurePop3Server(MailServer &server, const Settings &settings, const ConnectionSettings &connection)
{
    server.host = settings.Pop3Host;
    server.port = settings.Pop3Port;
    server.timeoutSeconds = settings.Pop3Timeout;
    server.security = connection.Pop3Security;
    server.caFile = connection.CaFile;
    server.account = settings.Pop3Account;
    server.password = settings.Pop3Password;
}

ReceiveSession::ReceiveSession(MailComponent &component, const Settings &settings, const ConnectionSettings &connection,
                               const QString &programFolder, AppendCache &cache, Scheduler &scheduler,
                               const Clock &clock, StatusSink &status, QObject *parent)
    : QObject(parent), m_component(component), m_settings(settings), m_connection(connection), m_cache(cache),
      m_scheduler(scheduler), m_clock(clock), m_status(status), m_programFolder(programFolder),
      m_launch(&LaunchProgramDetached)
{
    m_unloadTimer.setSingleShot(true);
    m_unloadTimer.setInterval(60);
    connect(&m_unloadTimer, &QTimer::timeout, this, [this] {
        m_unloaded = true;
        makeFilingsDurable(); // done at the goodbye already, unless a failure came first
        m_journal.reset();
        m_lock.release();
        Q_EMIT finished(m_completed);
        Q_EMIT Unloaded();
    });
    connect(&m_component, &MailComponent::MailDone, this, &ReceiveSession::onMailDone);
    connect(&m_component, &MailComponent::MailError, this, &ReceiveSession::onMailError);
    connect(&m_component, &MailComponent::MailProgress, this, &ReceiveSession::onMailProgress);
}

ReceiveSession::~ReceiveSession()
{
    // A session dropped mid-check (the program closing): the component's goodbye follows.
    makeFilingsDurable();
}

void ReceiveSession::setStatusLine(const QString &text)
{
    m_statusLine = text;
    Q_EMIT StatusLineChanged(text);
}

void ReceiveSession::setMessageText(const QString &text)
{
    m_messageText = text;
    Q_EMIT MessageChanged(text);
}

void ReceiveSession::setMessageBar(int percent)
{
    if (percent == m_messageBar)
        return;
    m_messageBar = percent;
    Q_EMIT MessageProgress(percent);
}

void ReceiveSession::setOverallBar(int percent)
{
    if (percent == m_overallBar)
        return;
    m_overallBar = percent;
    Q_EMIT OverallProgress(percent);
}

int ReceiveSession::messagesLeft() const
{
    return m_listed ? std::max(0, m_component.messageCount() - m_deletions) : 0;
}

void ReceiveSession::Open()
{
    m_inStep = true;
    m_status.SetStatusText(QString());
    setMessageText(QString());
    setMessageBar(0);
    setOverallBar(0);
    m_cache.clear();
    ConfigurePop3Server(m_component.server(), m_settings, m_connection);
    if (!prepare()) {
        m_state = ReceiveState::Stopped;
        m_inStep = false;
        unloadAfterStop();
        return;
    }

    setStatusLine(QStringLiteral("Connecting to POP3 Server") + Ellipsis);
    if (m_state == ReceiveState::Stopped) { // stopped before connecting: nothing to say goodbye to
        m_inStep = false;
        unloadAfterStop();
        return;
    }
    m_component.setMessageIdentifier(0);
    m_connecting = true;
    m_inFlight = true; // the connect's MailDone or MailError follows
    m_state = ReceiveState::Ready;
    m_component.setUndoDeletionsAtDisconnect(false);
    m_component.MailConnect();
    m_inStep = false;
}

void ReceiveSession::connectFailed(int error)
{
    // A server that answered and refused (a wrong password), a closed port or a setting says
    // why; only a server that could not be reached (no route, no name) gets the advice about the
    // connection.
    const QString reason = m_component.lastFailure() == MailFailure::Unreachable || m_component.lastErrorText().isEmpty()
                               ? QStringLiteral("Probably not connected to the Internet.")
                               : m_component.lastErrorText();
    const QString text = QStringLiteral("Error %1: ").arg(error) + reason;
    const QString exact = m_component.lastErrorText().isEmpty() ? text
                        : QStringLiteral("Error %1: ").arg(error) + m_component.lastErrorText();
    Q_EMIT ErrorReported(QStringLiteral("There was an error with the POP Server. ") + exact);
    if (m_state == ReceiveState::Stopped) { // stopped while connecting: nothing to say goodbye to
        m_status.SetStatusText(QStringLiteral("There was an error with the POP Server. ") + text);
        unloadAfterStop();
        return;
    }
    m_status.SetStatusText(QStringLiteral("There was an error with the POP Server. ") + text);
    Q_EMIT ConnectFailed(error, text);
    Stop();
}

bool ReceiveSession::prepare()
{
    Result<FolderLock> lock = FolderLock::acquire(m_programFolder, CheckLockName(), LockWait::No);
    if (!lock) {
        m_busy = lock.status().code() == FolderLock::Busy;
        m_status.SetStatusText(m_busy ? QStringLiteral("A mailbox check is already running.") : lock.message());
        return false;
    }
    m_lock = std::move(lock).value();
    m_journal = std::make_unique<ReceiveJournal>(m_programFolder);
    // Without the journal a cut check could file its posts twice: better no check at all.
    const Status loaded = m_journal->load();
    if (!loaded) {
        m_status.SetStatusText(loaded.message());
        return false;
    }
    m_matcher.emplace(LoadFormPostMatcher(m_settings));
    m_stamp = DatabasesStamp(m_settings);
    m_sameDatabases = m_stamp == m_journal->databasesStamp();
    m_tempNames.emplace(m_settings.mailTempFolder(), QStringLiteral(".msg"));
    m_logNames.emplace(m_settings.formPostsFolder(), QStringLiteral(".msg"));
    m_listed = false;
    m_uids.clear();
    m_seenKeys.clear();
    return true;
}

void ReceiveSession::reconcileWithServer()
{
    m_listed = true;
    const int count = m_component.messageCount();
    m_uids = m_component.messageUids();
    if (m_uids.size() != count)
        m_uids.clear();
    QSet<QByteArray> present;
    for (const QByteArray &uid : std::as_const(m_uids))
        present.insert(uid);
    // Entries of messages gone from the server are dropped; without UIDLs that waits for the
    // end of a whole pass, when every Message-ID has been seen.
    const Status written = m_journal->reconcile(m_uids.isEmpty() ? nullptr : &present, m_stamp);
    if (!written)
        m_status.SetProgressText(written.message());

    // Mail files a killed check left behind, except those an unfinished filing still needs. The
    // numbered names belong to the checks, and only one check runs; a temporary folder that is
    // also the form-posts folder holds logs, which are never touched.
    const QDir temp(m_settings.mailTempFolder());
    if (temp.canonicalPath() != QDir(m_settings.formPostsFolder()).canonicalPath()) {
        const QSet<QByteArray> inUse = m_journal->tempNamesInUse();
        // A filing cut after its mail file became a log names a file that is gone; a new mail
        // under that name would pass for it.
        QSet<QString> names;
        for (const QByteArray &name : inUse)
            names.insert(QFile::decodeName(name));
        m_tempNames->alsoTaken(names);
        for (const QString &name : temp.entryList({QStringLiteral("*.msg")}, QDir::Files))
            if (isNumberedMailName(name) && !inUse.contains(name.toLatin1()))
                QFile::remove(temp.filePath(name));
        // The temporary file of a rewrite (the log header written into a mail file) that a kill
        // cut short: "00000012.msg.Ab3xYz". Only a check writes here, and only one check runs.
        for (const QString &name : temp.entryList({QStringLiteral("*.msg.*")}, QDir::Files))
            if (isNumberedMailName(name.left(12)) && name.at(12) == QLatin1Char('.'))
                QFile::remove(temp.filePath(name));
    }

    // The read-ahead fetches only what will be read: not the posts already filed, and not the
    // ordinary mail read before under the same databases.
    QList<int> plan;
    for (int n = 1; n <= count; ++n) {
        const ReceiveJournal::Entry *entry = m_journal->find(keyOf(n));
        const bool skipped = entry
                          && (entry->state == ReceiveJournal::State::Filed
                              || (entry->state == ReceiveJournal::State::Kept && m_sameDatabases));
        if (!skipped)
            plan << n;
    }
    m_component.setRetrievePlan(plan.size() == count ? QList<int>() : plan);
}

QByteArray ReceiveSession::keyOf(int number) const
{
    return number >= 1 && number <= m_uids.size() ? m_uids.at(number - 1) : QByteArray();
}

void ReceiveSession::onMailDone()
{
    if (m_unloaded)
        return;
    m_inFlight = false;
    m_connecting = false;
    m_inStep = true;
    switch (m_state) {
    case ReceiveState::Ready:
        readyStep();
        break;
    case ReceiveState::Fetching:
        fetchingStep();
        break;
    case ReceiveState::Saved:
        savedStep();
        break;
    case ReceiveState::Idle:
        endOfCheck();
        break;
    case ReceiveState::Stopped:
        // The operation that was under way at the Stop has finished: now say goodbye. Once that
        // is done the window goes, without the scheduler pass of a completed check.
        if (!m_quitSent)
            disconnectAfterStop();
        else
            unloadAfterStop();
        break;
    }
    m_inStep = false;
    // A Stop pressed during the step (while a status line was shown) disconnects once the step
    // has sent what it must (a deletion goes out before the goodbye).
    if (m_state == ReceiveState::Stopped && !m_inFlight && !m_quitSent && !m_unloaded)
        disconnectAfterStop();
}

void ReceiveSession::readyStep()
{
    if (!m_listed)
        reconcileWithServer();
    const int count = m_component.messageCount();
    int current = m_component.messageIdentifier();
    while (count != 0 && current != count) {
        const int m = current + 1;
        const ReceiveJournal::Entry *entry = m_journal->find(keyOf(m));
        if (entry && entry->state == ReceiveJournal::State::Filed) {
            // Filed by a check that was cut before its deletions took effect.
            m_component.setMessageIdentifier(m);
            m_inFlight = true;
            ++m_deletions;
            m_component.MailDelete();
            return;
        }
        if (entry && entry->state == ReceiveJournal::State::Kept && m_sameDatabases) {
            current = m; // read before, and the databases are as they were
            m_component.setMessageIdentifier(m);
            continue;
        }
        m_component.setMessageIdentifier(m);
        setStatusLine(QStringLiteral("Downloading Message") + Ellipsis);
        // A Stop handled while the status line was shown wins: no further download starts.
        if (m_state == ReceiveState::Stopped)
            return;
        setMessageText(QStringLiteral("%1 of %2").arg(m).arg(count));
        // Halves go to the even neighbour, as the bar's rounding did.
        setOverallBar(int(std::nearbyint(double(m - 1) / count * 100.0)));
        m_component.MailRetrieve();
        m_inFlight = true;
        m_state = ReceiveState::Fetching;
        return;
    }
    setStatusLine(QStringLiteral("Disconnecting") + Ellipsis);
    if (m_state != ReceiveState::Idle) {
        m_state = ReceiveState::Idle;
        m_inFlight = true;
        makeFilingsDurable();
        m_component.MailDisconnect();
    }
}

void ReceiveSession::fetchingStep()
{
    m_state = ReceiveState::Saved;
    if (const QByteArray *fetched = m_component.fetchedMessage()) {
        // Most mail is no form post: it is read where it is, and only a post gets its file.
        setStatusLine(QStringLiteral("Writing Message") + Ellipsis);
        m_state = ReceiveState::Ready;
        setStatusLine(QStringLiteral("Processing Message") + Ellipsis);
        processMessage(*fetched, QString());
        return;
    }
    (void)saveMessageFile(); // savedStep reads what was saved, or nothing
    savedStep();
}

QString ReceiveSession::saveMessageFile()
{
    const Result<QString> claimed = m_tempNames->claimEmpty();
    if (!claimed)
        m_status.SetProgressText(claimed.message());
    m_component.setMessageFile(claimed ? claimed.value() : QString());
    if (m_state == ReceiveState::Saved)
        setStatusLine(QStringLiteral("Writing Message") + Ellipsis);
    // A failed save leaves no file: the mail reads as no form post and stays for the next check.
    const bool saved = m_component.MailSaveToFile() == MailOk;
    if (!saved && claimed)
        m_status.SetProgressText(m_component.lastErrorText());
    return saved && claimed ? claimed.value() : QString();
}

void ReceiveSession::savedStep()
{
    m_state = ReceiveState::Ready;
    setStatusLine(QStringLiteral("Processing Message") + Ellipsis);
    const QString messageFile = m_component.messageFile();
    if (messageFile.isEmpty() || !QFileInfo::exists(messageFile)) {
        // Not saved: it reads as no form post, and nothing is noted, so the next check reads it.
        continueAfterMessage();
        return;
    }
    processMessage(ReadWholeTextFile(messageFile), messageFile);
}

void ReceiveSession::processMessage(const QByteArray &text, QString messageFile)
{
    QByteArray key = keyOf(m_component.messageIdentifier());
    if (m_uids.isEmpty()) {
        key = MessageIdKey(text);
        if (!key.isEmpty())
            m_seenKeys.insert(key);
    }
    const ReceiveJournal::Entry *entry = key.isEmpty() ? nullptr : m_journal->find(key);
    if (entry && entry->state == ReceiveJournal::State::Filed) { // known only after reading it
        if (!messageFile.isEmpty())
            QFile::remove(messageFile);
        deleteFiled(key, QString(), QString());
        return;
    }
    if (entry && entry->state == ReceiveJournal::State::Kept && m_sameDatabases) {
        if (!messageFile.isEmpty())
            QFile::remove(messageFile);
        continueAfterMessage();
        return;
    }

    const std::optional<FormPostMatch> match = m_matcher->match(text);
    if (!match) {
        // A post the user expected to be filed: the summary says which fields it lacked.
        if (std::optional<NearMiss> miss = m_matcher->nearestMiss();
            miss && (!m_nearestMiss || miss->missing.size() < m_nearestMiss->missing.size()))
            m_nearestMiss = std::move(miss);
        ordinaryMail(key, messageFile);
        return;
    }
    if (messageFile.isEmpty()) {
        messageFile = saveMessageFile();
        if (messageFile.isEmpty()) {
            // Not saved: nothing is noted, so the next check reads it again.
            continueAfterMessage();
            return;
        }
    }
    if (entry && entry->state == ReceiveJournal::State::Filing && finishEarlierFiling(key, *match, messageFile))
        return;
    filePost(key, *match, messageFile);
}

bool ReceiveSession::finishEarlierFiling(const QByteArray &key, const FormPostMatch &match, const QString &messageFile)
{
    const ReceiveJournal::Entry entry = *m_journal->find(key);
    const QString earlierFile = JoinPath(m_settings.mailTempFolder(), QFile::decodeName(entry.tempName));
    const QString definition = JoinPath(m_settings.databasesFolder(), QFile::decodeName(entry.definitionName));
    // The earlier check appended the record, then wrote the header into its mail file, then
    // moved that file to the logs; where it was cut shows which of these happened.
    if (!QFileInfo::exists(earlierFile)) { // record and log were written
        QFile::remove(messageFile);
        deleteFiled(key, QString(), definition);
        return true;
    }
    if (hasLogHeader(earlierFile)) { // record written, log not moved yet
        QFile::remove(messageFile);
        if (hasOtherName(earlierFile)) { // cut between the log's link and the removal of this name
            QFile::remove(earlierFile);
            deleteFiled(key, QString(), definition);
            return true;
        }
        const Result<QString> log = m_logNames->moveIn(earlierFile);
        if (!log) {
            m_status.SetProgressText(log.message());
            continueAfterMessage();
            return true;
        }
        deleteFiled(key, log.value(), definition);
        return true;
    }
    QFile::remove(earlierFile);
    if (!hasRecordAfter(definition, entry.recordsBefore, match.values))
        return false; // cut before the record: file it now
    // The record is there but the header is not: this copy of the mail becomes the log.
    const FormPostCandidate &candidate = m_matcher->candidate(match.candidate);
    const Status header = WriteLogHeader(messageFile, newLogHeader(candidate, int(match.values.size()), m_clock));
    const Result<QString> log = header ? m_logNames->moveIn(messageFile) : Result<QString>(header);
    if (!log) {
        m_status.SetProgressText(log.message());
        QFile::remove(messageFile);
        continueAfterMessage();
        return true;
    }
    deleteFiled(key, log.value(), definition);
    return true;
}

void ReceiveSession::filePost(const QByteArray &key, const FormPostMatch &match, const QString &messageFile)
{
    const FormPostCandidate &candidate = m_matcher->candidate(match.candidate);
    const QString recordFile = RecordFilePath(candidate.definitionPath);
    if (!key.isEmpty()) {
        // Noted before the append, so a check cut anywhere after it can tell whether the
        // record was written.
        const ReceiveJournal::Entry filing{ReceiveJournal::State::Filing, QFile::encodeName(FileNameOfPath(messageFile)),
                                           QFile::encodeName(FileNameOfPath(candidate.definitionPath)),
                                           RecordCount(recordFile, int(match.values.size()))};
        const Status noted = m_journal->noteFiling(key, filing);
        if (!noted) { // no filing that could not be recognised later
            m_status.SetProgressText(noted.message());
            QFile::remove(messageFile);
            continueAfterMessage();
            return;
        }
    }
    const Result<FiledFormPost> filed = FileFormPost(*m_matcher, match, m_cache, messageFile, m_clock);
    if (!filed) {
        // A post whose record could not be written stays on the server for the next check.
        // While the journal still notes it as being filed, its mail file stays too: without it
        // the next check would take the post for filed and delete it from the server.
        m_status.SetProgressText(filed.message());
        if (key.isEmpty() || m_journal->forget(key))
            QFile::remove(messageFile);
        continueAfterMessage();
        return;
    }
    const FiledFormPost &post = filed.value();
    m_valuesCut += int(post.cuts.size());
    m_lastDatabase = post.databaseName;
    m_lastColumns = QByteArray::number(post.recordedFields);
    m_lastRecordNo = QByteArray::number(post.recordNumber);
    ++m_postsFiled;
    Q_EMIT LastFormChanged(m_lastDatabase, m_lastColumns, m_lastRecordNo);
    const Result<QString> log = m_logNames->moveIn(messageFile);
    if (!log) {
        // The mail file keeps its header; the next check moves it to the logs and deletes the
        // message then.
        m_status.SetProgressText(log.message());
        continueAfterMessage();
        return;
    }
    deleteFiled(key, log.value(), post.definitionPath);
}

void ReceiveSession::deleteFiled(const QByteArray &key, const QString &logPath, const QString &definitionPath)
{
    // Only a post whose record, log and journal entry are on disk may leave the server. POP3
    // deletes at QUIT alone (RFC 1939), so the DELE goes now and the flush to disk waits for the
    // goodbye, once for all the posts of the check: a check cut before it deletes nothing.
    if (!logPath.isEmpty())
        m_unsyncedLogs << logPath;
    if (!definitionPath.isEmpty())
        m_unsyncedRecordFiles.insert(RecordFilePath(definitionPath));
    const Status noted = key.isEmpty() ? Status::success() : m_journal->noteFiled(key);
    if (!noted) {
        m_status.SetProgressText(noted.message());
        continueAfterMessage();
        return;
    }
    // A long check flushes now and then as well, so that a power cut late in it costs little.
    constexpr int postsPerFlush = 256;
    if (++m_unsyncedPosts >= postsPerFlush)
        makeFilingsDurable();
    m_inFlight = true;
    ++m_deletions;
    m_component.MailDelete();
}

void ReceiveSession::makeFilingsDurable()
{
    if (m_unsyncedPosts == 0)
        return;
    // Records, logs and the moves of the mail files; the journal's "filed" lines are written
    // only after that, so they never reach the disk first. A few posts: each file and the two
    // folders. Many: each file system at once, which costs one flush however many posts, though
    // it also waits for whatever else is being written there.
    constexpr int fewLogs = 8;
    bool ok = true;
    if (m_unsyncedLogs.size() <= fewLogs) {
        for (const QString &record : std::as_const(m_unsyncedRecordFiles))
            ok = SyncToDisk(record) && ok;
        for (const QString &log : std::as_const(m_unsyncedLogs))
            ok = SyncToDisk(log) && ok;
        ok = SyncFolder(m_settings.mailTempFolder()) && ok;
    } else {
        QStringList paths(m_unsyncedRecordFiles.cbegin(), m_unsyncedRecordFiles.cend());
        paths << m_settings.formPostsFolder() << m_settings.mailTempFolder();
        ok = SyncFileSystems(paths);
    }
    Status flushed = ok ? Status::success() : Status::failure(QStringLiteral("The form posts filed could not be flushed to disk."));
    if (flushed && m_journal)
        flushed = m_journal->commit();
    if (!flushed) {
        // The posts filed may not be on disk: the server keeps every message this check deleted
        // (an RSET before QUIT), and the next check finishes those filings from the journal.
        m_component.setUndoDeletionsAtDisconnect(true);
        m_status.SetProgressText(flushed.message());
    }
    m_unsyncedRecordFiles.clear();
    m_unsyncedLogs.clear();
    m_unsyncedPosts = 0;
}

void ReceiveSession::ordinaryMail(const QByteArray &key, const QString &messageFile)
{
    if (!messageFile.isEmpty())
        QFile::remove(messageFile);
    if (!key.isEmpty())
        (void)m_journal->noteKept(key); // without it the mail is only read again next time
    const QString program = storedPathToLocal(m_settings.LaunchProgramPath);
    if (m_settings.LaunchProgramOnMail && !program.isEmpty() && QFileInfo(program).isFile()) {
        QString error;
        if (!m_launch(program, &error)) {
            m_status.SetProgressText(error);
            // The scheduler pass at the end of the check writes the progress panel again, so the
            // last status line repeats the failure.
            m_launchFailure = QStringLiteral("%1 could not be started: %2").arg(program, error);
        }
    }
    continueAfterMessage();
}

void ReceiveSession::continueAfterMessage()
{
    if (m_state != ReceiveState::Stopped)
        readyStep();
}

void ReceiveSession::endOfCheck()
{
    // A whole pass without UIDLs has seen every Message-ID the server holds.
    if (m_uids.isEmpty() && m_journal) {
        const Status written = m_journal->reconcile(&m_seenKeys, m_stamp);
        if (!written)
            m_status.SetProgressText(written.message());
    }
    m_completed = true;
    const QString disconnected = QStringLiteral("Disconnected from POP Server.");
    setStatusLine(m_launchFailure.isEmpty() ? disconnected : disconnected + QLatin1Char(' ') + m_launchFailure);
    setOverallBar(100);
    m_cache.clear();
    m_scheduler.TestAllEvents();
    Q_EMIT FormPostsChanged();
    startUnloadTimer();
}

void ReceiveSession::onMailError(int number, const QString &text)
{
    Q_UNUSED(number);
    if (m_unloaded)
        return;
    m_inFlight = false;
    if (std::exchange(m_connecting, false)) {
        connectFailed(number);
        return;
    }
    Q_EMIT ErrorReported(QStringLiteral("There was an error with the POP Server. ") + text);
    m_status.SetStatusText(QStringLiteral("There was an error with the POP Server. ") + text);
    if (m_state == ReceiveState::Stopped && m_quitSent) {
        unloadAfterStop(); // the goodbye itself failed
        return;
    }
    Stop();
}

void ReceiveSession::Stop()
{
    if (m_unloaded || m_state == ReceiveState::Stopped)
        return;
    m_state = ReceiveState::Stopped;
    Q_EMIT FormPostsChanged();
    // Deletions take effect only when the server sees QUIT, and aborting a transfer drops the
    // connection without it: the posts filed so far would come back as new records at the next
    // check. So the operation under way is let finish (the time-out bounds it), then QUIT.
    if (!m_inFlight && !m_inStep)
        disconnectAfterStop();
}

void ReceiveSession::disconnectAfterStop()
{
    m_quitSent = true;
    m_inFlight = true;
    makeFilingsDurable();
    m_component.MailDisconnect();
}

void ReceiveSession::unloadAfterStop()
{
    m_cache.clear();
    Q_EMIT FormPostsChanged();
    startUnloadTimer();
}

void ReceiveSession::onMailProgress(qint64 done, qint64 total)
{
    if (total != 0)
        setMessageBar(int(double(done) / double(total) * 100.0));
}

void ReceiveSession::startUnloadTimer()
{
    m_unloadTimer.start();
}

} // namespace ostrivane::transport
