#include "ui/shell/folder_claim.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <unistd.h>

namespace ostrivane::ui {

using namespace foundation;

namespace {

const QByteArray RaiseRequest = QByteArrayLiteral("raise\n");
const QByteArray RaisedReply = QByteArrayLiteral("raised ");

// A program that has just taken the lock may not listen yet: a second start waits this long
// for it before it calls the first one silent.
constexpr int AnswerWaitMs = 5000;

QString lockFilePath(const QString &programFolder)
{
    return QDir(programFolder).filePath(DesktopLockName());
}

qint64 pidInLockFile(const QString &programFolder)
{
    QFile file(lockFilePath(programFolder));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.read(32).trimmed().toLongLong();
}

} // namespace

FolderClaim::FolderClaim(const QString &programFolder, QObject *parent)
    : QObject(parent), m_programFolder(programFolder)
{
}

FolderClaim::~FolderClaim() = default;

QString FolderClaim::serverName(const QString &programFolder)
{
    QString canonical = QFileInfo(programFolder).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = QDir::cleanPath(QDir(programFolder).absolutePath());
    // The socket lives in the shared temporary folder: the user's id keeps users apart, the hash
    // keeps the name short whatever the path.
    const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(canonical), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("ostrivane-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash.left(24)));
}

FolderClaim::Outcome FolderClaim::claim()
{
    QDir().mkpath(m_programFolder);
    const QString name = serverName(m_programFolder);
    Result<FolderLock> lock = FolderLock::acquire(m_programFolder, DesktopLockName(), LockWait::No);
    if (lock) {
        m_lock = std::move(lock).value();
        QFile pid(lockFilePath(m_programFolder));
        if (pid.open(QIODevice::WriteOnly | QIODevice::Truncate))
            pid.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n');
        pid.close();
        // A socket left by a program that was killed would refuse the name.
        QLocalServer::removeServer(name);
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &FolderClaim::answer);
        m_server->listen(name); // without it the program still runs; a second start then says who holds the folder
        return Outcome::Ours;
    }
    if (lock.status().code() != FolderLock::Busy)
        return Outcome::Ours; // a lock file that cannot be made is no reason not to run

    const QDeadlineTimer deadline(AnswerWaitMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(int(deadline.remainingTime()))) {
            socket.write(RaiseRequest);
            socket.flush();
            QByteArray reply;
            while (!reply.endsWith('\n') && socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                reply += socket.readAll();
            if (reply.startsWith(RaisedReply)) {
                m_holderPid = reply.mid(RaisedReply.size()).trimmed().toLongLong();
                return Outcome::OtherAnswered;
            }
            break;
        }
        QThread::msleep(50);
    }
    m_holderPid = pidInLockFile(m_programFolder);
    return Outcome::OtherSilent;
}

void FolderClaim::answer()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            if (socket->readLine() == RaiseRequest) {
                Q_EMIT raiseRequested();
                socket->write(RaisedReply + QByteArray::number(QCoreApplication::applicationPid()) + '\n');
            }
            socket->disconnectFromServer();
        });
    }
}

} // namespace ostrivane::ui
