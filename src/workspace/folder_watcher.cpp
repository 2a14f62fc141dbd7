#include "workspace/folder_watcher.h"

#include "foundation/connection_settings.h"
#include "foundation/settings.h"
#include "foundation/text_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSet>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace ostrivane::workspace {

namespace {

// Long enough to take a burst of writes (a check filing posts) in one look, short enough that a
// view follows another program's write well within a second.
constexpr int PauseMs = 250;

qint64 nanoseconds(const timespec &t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The clock the kernel stamps files with: a change stamped before this moment was on disk when
// an announcement made now was heard.
qint64 fileClockNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return nanoseconds(now);
}

QString cleanFolder(const QString &folder)
{
    return folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).absolutePath());
}

// An entry read from the folder alone: its times are looked up only when it changed.
constexpr qint64 UnknownTime = -1;

qint64 changeTime(const QString &path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? nanoseconds(st.st_ctim) : fileClockNow();
}

int kindIndex(FolderWatcher::Kind kind)
{
    return int(kind);
}

} // namespace

FolderWatcher::FolderWatcher(QObject *parent) : QObject(parent), m_watcher(new QFileSystemWatcher(this))
{
    m_pause.setSingleShot(true);
    m_pause.setInterval(PauseMs);
    connect(&m_pause, &QTimer::timeout, this, &FolderWatcher::look);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &FolderWatcher::touch);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this](const QString &path) {
        touch(path.left(path.lastIndexOf(QLatin1Char('/'))));
    });
}

FolderWatcher::~FolderWatcher() = default;

void FolderWatcher::watch(const Folders &folders)
{
    m_pause.stop();
    if (const QStringList paths = m_watcher->files() + m_watcher->directories(); !paths.isEmpty())
        m_watcher->removePaths(paths);
    m_watched.clear();
    m_folders = folders;
    const std::pair<QString, std::vector<Kind>> wantedFolders[] = {
        {folders.databases, {Kind::Databases, Kind::Records}},
        {folders.events, {Kind::Events}},
        {folders.formPosts, {Kind::FormPosts}},
        {folders.program, {Kind::Settings}},
    };
    for (const auto &[folder, kinds] : wantedFolders) {
        const QString path = cleanFolder(folder);
        if (path.isEmpty())
            continue;
        auto same = std::find_if(m_watched.begin(), m_watched.end(), [&](const Watched &w) { return w.path == path; });
        if (same == m_watched.end()) {
            m_watched.push_back({path, kinds, {}, 0, false});
        } else {
            same->kinds.insert(same->kinds.end(), kinds.begin(), kinds.end());
        }
    }
    for (Watched &folder : m_watched) {
        folder.snapshot = scan(folder);
        if (QFileInfo(folder.path).isDir())
            m_watcher->addPath(folder.path);
        watchRecordFiles(folder, {}, folder.snapshot);
    }
}

void FolderWatcher::announced(Kind kind, const QString &definitionPath)
{
    if (kind == Kind::FormPosts) {
        // A check announces each post it logs, and the folder may hold 20,000 logs: rather than
        // look at it each time, a change stamped before this moment counts as announced.
        m_announcedAt[size_t(kindIndex(kind))] = fileClockNow();
        return;
    }
    // The other folders are small: what they show of this kind now is taken as known at once,
    // so the announcement and the watcher never report the same change twice.
    const std::vector<Kind> only = {kind};
    // The records of one database: another database's file may be written by another process.
    const QString recordFile = kind == Kind::Records && !definitionPath.isEmpty()
        ? QFileInfo(foundation::ChangeExtension(definitionPath, QStringLiteral("dbe"))).fileName()
        : QString();
    const auto announcedName = [&](const QString &name) {
        return wanted(only, name) && (recordFile.isEmpty() || name == recordFile);
    };
    for (Watched &folder : m_watched) {
        if (std::find(folder.kinds.begin(), folder.kinds.end(), kind) == folder.kinds.end())
            continue;
        const Snapshot now = scan(folder);
        Snapshot known = folder.snapshot;
        for (auto it = folder.snapshot.cbegin(); it != folder.snapshot.cend(); ++it)
            if (announcedName(it.key()) && !now.contains(it.key()))
                known.remove(it.key());
        for (auto it = now.cbegin(); it != now.cend(); ++it)
            if (announcedName(it.key()))
                known.insert(it.key(), it.value());
        watchRecordFiles(folder, std::exchange(folder.snapshot, known), known);
    }
}

bool FolderWatcher::wanted(const std::vector<Kind> &kinds, const QString &name)
{
    const auto endsWith = [&name](const char *suffix) { return name.endsWith(QLatin1String(suffix), Qt::CaseInsensitive); };
    for (Kind kind : kinds) {
        switch (kind) {
        case Kind::Databases:
            if (endsWith(".ddb"))
                return true;
            break;
        case Kind::Records:
            if (endsWith(".dbe"))
                return true;
            break;
        case Kind::Events:
            if (endsWith(".evt"))
                return true;
            break;
        case Kind::FormPosts:
            if (endsWith(".msg"))
                return true;
            break;
        case Kind::Settings:
            // Both files live in the program folder; their names do not depend on it.
            if (name == QFileInfo(foundation::SettingsFilePath(QStringLiteral("/"))).fileName()
                || name == QFileInfo(foundation::ConnectionSettingsFilePath(QStringLiteral("/"))).fileName())
                return true;
            break;
        }
    }
    return false;
}

FolderWatcher::Snapshot FolderWatcher::scan(Watched &folder) const
{
    Snapshot snapshot;
    const QByteArray native = QFile::encodeName(folder.path);
    const int dirFd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        folder.folderChanged = fileClockNow(); // a folder gone: whatever it held is gone now
        return snapshot;
    }
    struct stat own{};
    if (::fstat(dirFd, &own) == 0)
        folder.folderChanged = nanoseconds(own.st_ctim);
    // Event files and form-post logs are only ever replaced through a rename, which gives them a
    // new inode, and the folder's entry names it: 20,000 logs cost a directory read, no stat.
    const bool namesSuffice = std::all_of(folder.kinds.begin(), folder.kinds.end(),
                                          [](Kind kind) { return kind == Kind::Events || kind == Kind::FormPosts; });
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return snapshot;
    }
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        if (!wanted(folder.kinds, name))
            continue;
        if (namesSuffice && entry->d_type == DT_REG) {
            snapshot.insert(name, {0, 0, UnknownTime, quint64(entry->d_ino)});
            continue;
        }
        struct stat st{};
        if (::fstatat(dirFd, entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode))
            continue;
        snapshot.insert(name, {qint64(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim), quint64(st.st_ino)});
    }
    ::closedir(dir);
    return snapshot;
}

void FolderWatcher::touch(const QString &path)
{
    for (Watched &folder : m_watched)
        if (folder.path == path)
            folder.touched = true;
    if (!m_pause.isActive())
        m_pause.start(); // not restarted by later writes: a long burst is still looked at in time
}

void FolderWatcher::look()
{
    for (Watched &folder : m_watched) {
        if (!std::exchange(folder.touched, false))
            continue;
        const Snapshot now = scan(folder);
        const Snapshot before = std::exchange(folder.snapshot, now);
        watchRecordFiles(folder, before, now);
        compare(folder, before);
    }
}

void FolderWatcher::compare(Watched &folder, const Snapshot &before)
{
    const Snapshot &now = folder.snapshot;
    // Each name that changed, with the moment the kernel stamped the change.
    QHash<QString, qint64> changes;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        const auto old = before.constFind(it.key());
        if (old == before.cend() || !(*old == it.value()))
            changes.insert(it.key(), it.value().changed != UnknownTime ? it.value().changed
                                                                       : changeTime(folder.path + QLatin1Char('/') + it.key()));
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!now.contains(it.key()))
            changes.insert(it.key(), folder.folderChanged);
    if (changes.isEmpty())
        return;

    for (Kind kind : folder.kinds) {
        const qint64 announcedAt = m_announcedAt[size_t(kindIndex(kind))];
        const std::vector<Kind> only = {kind};
        QStringList names;
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            // A change stamped before this program announced one of its kind was seen by then.
            if (wanted(only, it.key()) && !(announcedAt > 0 && it.value() < announcedAt))
                names.append(it.key());
        if (names.isEmpty())
            continue;
        switch (kind) {
        case Kind::Databases:
            Q_EMIT databasesChanged();
            break;
        case Kind::Records: {
            names.sort();
            for (const QString &name : std::as_const(names))
                Q_EMIT recordsChanged(foundation::JoinPath(m_folders.databases, foundation::ChangeExtension(name, QStringLiteral("ddb"))));
            break;
        }
        case Kind::Events:
            Q_EMIT eventsChanged();
            break;
        case Kind::FormPosts:
            Q_EMIT formPostsChanged();
            break;
        case Kind::Settings:
            Q_EMIT settingsFilesChanged();
            break;
        }
    }
}

void FolderWatcher::watchRecordFiles(const Watched &folder, const Snapshot &before, const Snapshot &now)
{
    // Records are appended in place, which a folder's watch does not see: each record file is
    // watched itself, again after it was replaced (the old watch stays on the old file).
    if (std::find(folder.kinds.begin(), folder.kinds.end(), Kind::Records) == folder.kinds.end())
        return;
    const std::vector<Kind> records = {Kind::Records};
    const QStringList watchedFiles = m_watcher->files();
    const QSet<QString> watched(watchedFiles.begin(), watchedFiles.end());
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const QString path = folder.path + QLatin1Char('/') + it.key();
        const auto current = now.constFind(it.key());
        if (wanted(records, it.key()) && watched.contains(path)
            && (current == now.cend() || current->inode != it.value().inode))
            m_watcher->removePath(path);
    }
    const QStringList stillWatched = m_watcher->files();
    const QSet<QString> kept(stillWatched.begin(), stillWatched.end());
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        const QString path = folder.path + QLatin1Char('/') + it.key();
        if (wanted(records, it.key()) && !kept.contains(path))
            m_watcher->addPath(path);
    }
}

} // namespace ostrivane::workspace
