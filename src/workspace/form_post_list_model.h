#pragma once

#include "intake/form_post_log.h"

#include "workspace/file_list_model.h"

#include <QHash>
#include <QStringList>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

// The form-post logs of one list ("Today's", "Old", "Deleted") with their columns: the header's
// four, then the sender and the first value the filing noted. Each row stays tied to its log
// file; sorting is left to a proxy over SortRole, which gives dates, times and numbers as numbers.

class QThread;

namespace ostrivane::foundation {
class Clock;
struct Settings;
}

namespace ostrivane::workspace {

class FormPostListModel : public FileListModel
{
    Q_OBJECT
public:
    enum Column { DatabaseColumn, FieldsColumn, TimeColumn, DateColumn, FromColumn, FirstValueColumn };
    /// A key to sort a column by: a number for "No. of Fields", seconds for the time, the date
    /// with its time for "Date" (-1 when a text does not read), the shown text otherwise.
    static constexpr int SortRole = Qt::UserRole + 1;

    explicit FormPostListModel(QObject *parent = nullptr);
    ~FormPostListModel() override;

    /// List the logs of the folder that belong to the list. With settings, the sender and first
    /// value of logs filed before filings were noted are read from their mails on a worker thread
    /// and filled in when ready (detailsFilled()); until then they show the mail's From.
    void list(const QString &formPostsFolder, intake::FormPostList which, const foundation::Clock &clock,
              const foundation::Settings *settings = nullptr);
    /// The folder changed (a check filed posts, a log was marked or removed): the logs added,
    /// removed or replaced since the last look become rows inserted, removed or changed, never a
    /// reset, so a sorted view and its selection stay as they are. Only logs new by name and
    /// inode are read. InBackground reads the folder on a worker thread and changes the rows on
    /// this one when it is done (followed()); Now before returning. Nothing before a list().
    enum class Reading { Now, InBackground };
    void follow(Reading reading);
    intake::FormPostList shownList() const { return m_list; }
    /// Why each file of the folder that could not be read was left out (it names the file), as
    /// found by the last list().
    const QStringList &unreadFiles() const { return m_unread; }

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    /// The rows of older logs got their sender and first value.
    void detailsFilled();
    /// follow() has brought the rows up to the folder.
    void followed();

public:
    /// What a look at the folder read of one log, kept while the file is the same one: logs are
    /// only ever rewritten through a rename, which gives them a new inode.
    struct KnownLog
    {
        quint64 inode = 0;
        std::optional<intake::LogSummary> summary; // none: unread, for the reason below
        QString unread;
    };
    using KnownLogs = QHash<QString, KnownLog>; // by file name
    /// A look at the folder: the rows of one list and the reasons of the unread logs.
    struct Look
    {
        std::vector<intake::FormPostRow> rows;
        std::vector<quint64> inodes;
        QStringList unread;
        KnownLogs known;
    };

private:
    static Look lookAt(const QString &folder, intake::FormPostList which, const QByteArray &today, KnownLogs known);
    void applyLook(Look look);
    void fillUnnoted(const foundation::Settings &settings, int first = 0, int last = -1);
    void applyFilled(const QStringList &paths, const std::vector<std::optional<intake::LogFiling>> &filings);
    int rowOfPath(const QString &path) const;
    int fileCount() const override { return int(m_rows.size()); }
    QString filePath(int row) const override { return m_rows[size_t(row)].path; }
    QByteArray storedCell(int row, int column) const override;
    qint64 dateKey(const intake::FormPostRow &row) const;
    QVariant sortKey(const intake::FormPostRow &row, int column) const;

    std::vector<intake::FormPostRow> m_rows;
    std::vector<quint64> m_inodes; // of each row's log
    KnownLogs m_known;
    QString m_folder;
    const foundation::Clock *m_clock = nullptr;
    const foundation::Settings *m_settings = nullptr;
    QThread *m_follower = nullptr; // the look of follow(InBackground) under way
    bool m_followAgain = false;
    intake::FormPostList m_list = intake::FormPostList::Todays;
    QStringList m_unread;
    mutable QHash<QByteArray, qint64> m_days; // date text to day number: few distinct dates, costly to read
    // Each column's keys, made for every row when it is first sorted: a sort of 20,000 rows asks
    // for each key many times.
    mutable std::array<std::vector<QVariant>, 6> m_sortKeys;
    quint64 m_generation = 0;                // which list() a worker's result belongs to
    std::shared_ptr<std::atomic_bool> m_cancel; // the running worker's
    QList<QThread *> m_workers;
    // What the workers found, by log: a mail never changes under its log's header, so a list
    // made again (a check files posts one by one) reads only the logs it has not seen.
    QHash<QString, std::optional<intake::LogFiling>> m_found;
};

/// Seconds since midnight of a stored time text ("09:05", "9:05 AM", "21:05:07"); -1 when it
/// holds no hour and minute.
qint64 TimeOfDayKey(const QByteArray &timeText);
/// The day number of a stored date text in the locale's short format (two-digit years read as
/// this century's or the last's), ISO or d/M/yyyy; -1 when it reads as none.
qint64 DayKey(const QByteArray &dateText);

} // namespace ostrivane::workspace
