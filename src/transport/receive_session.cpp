#include "transport/receive_session.h"

#include "events/scheduler.h"
#include "foundation/clock.h"
#include "foundation/durable_io.h"
#include "foundation/settings.h"
#include "foundation/status_sink.h"
#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"
#include "intake/form_post_parser.h"
#include "store/definition_file.h"
#include "store/record_file.h"
#include "transport/mail_component.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cmath>

namespace ostrivane {

namespace {

const QString Ellipsis = QStringLiteral(". . .");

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
                               AppendCache &cache, Scheduler &scheduler, const Clock &clock, StatusSink &status,
                               QObject *parent)
    : QObject(parent), m_component(component), m_settings(settings), m_connection(connection), m_cache(cache),
      m_scheduler(scheduler), m_clock(clock), m_status(status), m_launch(&LaunchProgramDetached)
{
    m_unloadTimer.setSingleShot(true);
    m_unloadTimer.setInterval(60);
    connect(&m_unloadTimer, &QTimer::timeout, this, [this] {
        m_unloaded = true;
        Q_EMIT Unloaded();
    });
    connect(&m_component, &MailComponent::MailDone, this, &ReceiveSession::onMailDone);
    connect(&m_component, &MailComponent::MailError, this, &ReceiveSession::onMailError);
    connect(&m_component, &MailComponent::MailProgress, this, &ReceiveSession::onMailProgress);
}

void ReceiveSession::setStatusLine(const QString &text)
{
    m_statusLine = text;
    Q_EMIT StatusLineChanged(text);
}

void ReceiveSession::Open()
{
    m_inStep = true;
    m_status.SetStatusText(QString());
    m_messageText.clear();
    m_messageBar = 0;
    m_overallBar = 0;
    m_cache.clear();
    ConfigurePop3Server(m_component.server(), m_settings, m_connection);

    setStatusLine(QStringLiteral("Connecting to POP3 Server") + Ellipsis);
    if (m_state == ReceiveState::Stopped) { // stopped before connecting: nothing to say goodbye to
        m_inStep = false;
        unloadAfterStop();
        return;
    }
    m_component.setMessageIdentifier(0);
    const int error = m_component.MailConnect();
    m_inStep = false;
    if (error != 0) {
        onMailError(error, QStringLiteral("Error %1: Probably not connected to the Internet.").arg(error));
        return;
    }
    m_state = ReceiveState::Ready;
    m_inFlight = true;
}

void ReceiveSession::onMailDone()
{
    if (m_unloaded)
        return;
    m_inFlight = false;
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
    const int count = m_component.messageCount();
    const int current = m_component.messageIdentifier();
    if (count != 0 && current != count) {
        const int m = current + 1;
        m_component.setMessageIdentifier(m);
        setStatusLine(QStringLiteral("Downloading Message") + Ellipsis);
        // A Stop handled while the status line was shown wins: no further download starts.
        if (m_state == ReceiveState::Stopped)
            return;
        m_messageText = QStringLiteral("%1 of %2").arg(m).arg(count);
        // Halves go to the even neighbour, as the bar's rounding did.
        m_overallBar = int(std::nearbyint(double(m - 1) / count * 100.0));
        m_component.MailRetrieve();
        m_inFlight = true;
        m_state = ReceiveState::Fetching;
        return;
    }
    setStatusLine(QStringLiteral("Disconnecting") + Ellipsis);
    if (m_state != ReceiveState::Idle) {
        m_state = ReceiveState::Idle;
        m_inFlight = true;
        m_component.MailDisconnect();
    }
}

void ReceiveSession::fetchingStep()
{
    const QString folder = m_settings.mailTempFolder();
    m_component.setMessageFile(folder + NextFreeNumberedName(folder, QStringLiteral(".msg")));
    m_state = ReceiveState::Saved;
    setStatusLine(QStringLiteral("Writing Message") + Ellipsis);
    (void)m_component.MailSaveToFile(); // a failed save leaves no file: the mail reads as no form post
    savedStep();
}

void ReceiveSession::savedStep()
{
    m_state = ReceiveState::Ready;
    setStatusLine(QStringLiteral("Processing Message") + Ellipsis);
    const QString messageFile = m_component.messageFile();
    const QByteArray text = ReadWholeTextFile(messageFile);

    const Result<std::optional<FiledFormPost>> parsed = ParseFormPost(m_settings, m_cache, text, messageFile, m_clock);
    // A post whose record could not be written is treated as ordinary mail: it stays on the server.
    const bool filed = parsed.ok() && parsed.value().has_value();
    if (filed) {
        const FiledFormPost &post = *parsed.value();
        m_lastDatabase = post.databaseName;
        m_lastColumns = QByteArray::number(post.recordedFields);
        m_lastRecordNo = QByteArray::number(post.recordNumber);
        const QString postsFolder = m_settings.formPostsFolder();
        const QString logPath = postsFolder + NextFreeNumberedName(postsFolder, QStringLiteral(".msg"));
        const Status moved = MoveFileTo(messageFile, logPath);
        // Only a post whose record and log are on disk may leave the server.
        const bool durable = SyncToDisk(RecordFilePath(post.definitionPath))
                          && SyncToDisk(moved ? logPath : messageFile);
        if (durable) {
            m_component.MailDelete();
            m_inFlight = true;
            return;
        }
        m_status.SetProgressText(QStringLiteral("The form post could not be saved to disk; it stays on the server."));
        if (m_state != ReceiveState::Stopped)
            readyStep();
        return;
    }

    QFile::remove(messageFile);
    const QString program = storedPathToLocal(m_settings.LaunchProgramPath);
    if (m_settings.LaunchProgramOnMail && !program.isEmpty() && QFileInfo(program).isFile()) {
        QString error;
        if (!m_launch(program, &error))
            m_status.SetProgressText(error);
    }
    if (m_state != ReceiveState::Stopped)
        readyStep();
}

void ReceiveSession::endOfCheck()
{
    setStatusLine(QStringLiteral("Disconnected from POP Server."));
    m_overallBar = 100;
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
        m_messageBar = int(double(done) / double(total) * 100.0);
}

void ReceiveSession::startUnloadTimer()
{
    m_unloadTimer.start();
}

} // namespace ostrivane
