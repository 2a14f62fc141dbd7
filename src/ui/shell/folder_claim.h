#pragma once

#include "foundation/folder_lock.h"

#include <QObject>
#include <QString>

class QLocalServer;

// One desktop program per data folder: two would each hold the settings, the views and the
// timers of the same files. The first takes a lock file (holding its pid) and listens on a local
// socket named after the folder; a second start asks it to come to the front and ends. The
// command line takes neither and keeps working beside the program.

namespace ostrivane::ui {

class FolderClaim : public QObject
{
    Q_OBJECT
public:
    enum class Outcome {
        Ours,           // this program holds the folder now
        OtherAnswered,  // another program holds it and was asked to come to the front
        OtherSilent,    // another process holds it and does not answer
    };

    explicit FolderClaim(const QString &programFolder, QObject *parent = nullptr);
    ~FolderClaim() override;

    /// Take the folder, or ask the program holding it to come to the front.
    Outcome claim();
    /// The process that holds the folder (after OtherAnswered or OtherSilent), 0 when unknown.
    qint64 holderPid() const { return m_holderPid; }
    /// The local socket's name: the same for every spelling of the folder's path.
    static QString serverName(const QString &programFolder);

Q_SIGNALS:
    /// A second start on this folder asked this program to come to the front.
    void raiseRequested();

private:
    void answer();

    QString m_programFolder;
    foundation::FolderLock m_lock;
    QLocalServer *m_server = nullptr;
    qint64 m_holderPid = 0;
};

} // namespace ostrivane::ui
