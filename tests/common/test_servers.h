#pragma once

// Real mail servers for tests, started and stopped through the project's scripts in
// scripts/testservers: Dovecot for POP3, the keeping aiosmtpd server for SMTP. Each lives in its
// own temporary folder on free ports of 127.0.0.1 and is stopped when its object goes.

#include "foundation/settings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrivane::testing {

inline QString serverScript(const char *name)
{
    return QStringLiteral(OSTRIVANE_SOURCE_DIR "/scripts/testservers/") + QLatin1String(name);
}

inline quint16 readPort(const QString &dir, const QByteArray &key)
{
    QFile file(dir + QStringLiteral("/ports.env"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(key + '='))
            return quint16(line.mid(key.size() + 1).trimmed().toUInt());
    return 0;
}

/// A port nothing listens on.
inline quint16 unusedPort()
{
    QProcess p;
    p.start(serverScript("free_ports.py"), {QStringLiteral("1")});
    p.waitForFinished();
    return quint16(p.readAllStandardOutput().trimmed().toUInt());
}

// A server that takes the connection and never says a word.
class SilentServer
{
public:
    SilentServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), length) == 0 && ::listen(m_fd, 4) == 0
            && ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            port = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(m_fd); }
    quint16 port = 0;

private:
    int m_fd = -1;
};

class Pop3Server
{
public:
    Pop3Server()
    {
        m_started = QProcess::execute(serverScript("pop3_start.sh"), {m_dir.path()}) == 0;
        port = readPort(m_dir.path(), "POP3_PORT");
        tlsPort = readPort(m_dir.path(), "POP3S_PORT");
    }
    ~Pop3Server() { QProcess::execute(serverScript("pop3_stop.sh"), {m_dir.path()}); }

    bool started() const { return m_started && port && tlsPort; }
    QByteArray caFile() const { return QFile::encodeName(m_dir.path() + QStringLiteral("/cert.pem")); }

    /// Put a message into the mailbox (delivered in name order).
    void addMail(const QByteArray &bytes)
    {
        const QString path = m_dir.path() + QStringLiteral("/maildir/new/%1.%2.test").arg(++m_serial, 6, 10, QLatin1Char('0')).arg(::getpid());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        file.close();
        // Dovecot reads the mailbox as the account's user.
        (void)::chown(QFile::encodeName(path).constData(), 65534, 65534);
    }
    /// The messages now in the mailbox (new and seen).
    QList<QByteArray> mails() const
    {
        QList<QByteArray> out;
        for (const char *sub : {"/maildir/new", "/maildir/cur"}) {
            QDir dir(m_dir.path() + QLatin1String(sub));
            for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
                QFile file(dir.filePath(name));
                if (file.open(QIODevice::ReadOnly))
                    out << file.readAll();
            }
        }
        return out;
    }
    void clear()
    {
        for (const char *sub : {"/maildir/new", "/maildir/cur"}) {
            QDir dir(m_dir.path() + QLatin1String(sub));
            for (const QString &name : dir.entryList(QDir::Files))
                dir.remove(name);
        }
    }

    quint16 port = 0;
    quint16 tlsPort = 0;

private:
    QTemporaryDir m_dir;
    bool m_started = false;
    int m_serial = 0;
};

struct ReceivedMail
{
    QByteArray data;
    QByteArray ehlo; // the name the client gave in EHLO/HELO
    QByteArray mailFrom;
    QList<QByteArray> recipients;
};

class SmtpServer
{
public:
    /// mode: plain, starttls or tls; a user makes AUTH required.
    explicit SmtpServer(const QString &mode, const QString &user = {}, const QString &password = {})
    {
        QStringList args{m_dir.path(), mode};
        if (!user.isEmpty())
            args << user << password;
        m_started = QProcess::execute(serverScript("smtp_start.sh"), args) == 0;
        port = readPort(m_dir.path(), "SMTP_PORT");
    }
    ~SmtpServer() { QProcess::execute(serverScript("smtp_stop.sh"), {m_dir.path()}); }

    bool started() const { return m_started && port; }
    QByteArray caFile() const { return QFile::encodeName(m_dir.path() + QStringLiteral("/cert.pem")); }

    QList<ReceivedMail> received() const
    {
        QList<ReceivedMail> out;
        QDir dir(m_dir.path() + QStringLiteral("/mail"));
        for (const QString &name : dir.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name)) {
            ReceivedMail mail;
            QFile data(dir.filePath(name));
            if (data.open(QIODevice::ReadOnly))
                mail.data = data.readAll();
            QFile env(dir.filePath(name.chopped(4) + QStringLiteral(".env")));
            if (env.open(QIODevice::ReadOnly)) {
                for (const QByteArray &line : env.readAll().split('\n')) {
                    if (line.startsWith("EHLO:"))
                        mail.ehlo = line.mid(5);
                    else if (line.startsWith("MAIL FROM:"))
                        mail.mailFrom = line.mid(10);
                    else if (line.startsWith("RCPT TO:"))
                        mail.recipients << line.mid(8);
                }
            }
            out << mail;
        }
        return out;
    }
    void clear()
    {
        QDir dir(m_dir.path() + QStringLiteral("/mail"));
        for (const QString &name : dir.entryList(QDir::Files))
            dir.remove(name);
    }

    quint16 port = 0;

private:
    QTemporaryDir m_dir;
    bool m_started = false;
};

/// Point the settings at a test POP3 server (account "test", password "secret").
inline void UsePop3Server(foundation::Settings &settings, const Pop3Server &server, qint16 timeoutSeconds)
{
    settings.Pop3Host = "127.0.0.1";
    settings.Pop3Port = server.port;
    settings.Pop3Account = "test";
    settings.Pop3Password = "secret";
    settings.Pop3Timeout = timeoutSeconds;
}

/// Point the settings at a test SMTP server.
inline void UseSmtpServer(foundation::Settings &settings, const SmtpServer &server, qint16 timeoutSeconds)
{
    settings.SmtpHost = "127.0.0.1";
    settings.SmtpPort = server.port;
    settings.SmtpTimeout = timeoutSeconds;
}

/// The servers every test of the real-server binary shares (started in its main).
extern Pop3Server *g_pop3;
extern SmtpServer *g_smtpPlain;
extern SmtpServer *g_smtpStartTls; // AUTH required: user "shop", password "pw-9d2"
extern SmtpServer *g_smtpTls;      // AUTH required, implicit TLS

} // namespace ostrivane::testing
