#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <vector>

class QFileSystemWatcher;

// Notices what other processes (ostrivane-cli from cron, a second program) write into the data
// folders, so the views follow the files. The kernel tells which folder or file was touched; a
// short pause gathers a burst of writes into one look, and that look compares a list of names
// with their size, times and inode (one stat each, no file is read) with the one taken before.

namespace ostrivane::workspace {

class FolderWatcher : public QObject
{
    Q_OBJECT
public:
    /// What a change is about; each has its folder and its file names.
    enum class Kind { Databases, Records, Events, FormPosts, Settings };

    struct Folders
    {
        QString databases;
        QString events;
        QString formPosts;
        QString program; // the settings and connection files
    };

    explicit FolderWatcher(QObject *parent = nullptr);
    ~FolderWatcher() override;

    /// Watch these folders from now on; what they hold now is no change.
    void watch(const Folders &folders);
    const Folders &folders() const { return m_folders; }
    /// A writer of this program has announced a change of this kind (records: of the database
    /// of that definition, or of any when empty): what the folder shows of it now is not
    /// announced again (a later write is).
    void announced(Kind kind, const QString &definitionPath = {});

Q_SIGNALS:
    void databasesChanged();
    void recordsChanged(const QString &definitionPath);
    void eventsChanged();
    void formPostsChanged();
    void settingsFilesChanged();

private:
    struct Entry
    {
        qint64 size = 0;
        qint64 modified = 0; // ns
        qint64 changed = 0;  // ns, status change: also set by a rename
        quint64 inode = 0;
        bool operator==(const Entry &other) const
        {
            return size == other.size && modified == other.modified && changed == other.changed && inode == other.inode;
        }
    };
    using Snapshot = QHash<QString, Entry>;
    struct Watched
    {
        QString path;
        std::vector<Kind> kinds; // one folder may serve several kinds
        Snapshot snapshot;
        qint64 folderChanged = 0;
        bool touched = false;
    };

    static bool wanted(const std::vector<Kind> &kinds, const QString &name);
    Snapshot scan(Watched &folder) const;
    void touch(const QString &path);
    void look();
    void compare(Watched &folder, const Snapshot &before);
    void watchRecordFiles(const Watched &folder, const Snapshot &before, const Snapshot &now);

    Folders m_folders;
    QFileSystemWatcher *m_watcher = nullptr;
    std::vector<Watched> m_watched;
    QTimer m_pause;
    std::array<qint64, 5> m_announcedAt = {};
};

} // namespace ostrivane::workspace
