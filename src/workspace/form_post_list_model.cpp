/*
 * Keeps the rows of one list of form-post logs in a folder in step with that folder. list() reads
 * the folder afresh and resets the model. follow() reads it again, at once or on a worker thread,
 * and applyLook() turns the difference into row removals, insertions and changes, matched by file
 * name and inode. Both go through lookAt(), which opens only logs not already held in m_known
 * under the same name and inode. fillUnnoted() then hands logs lacking a sender and first value to
 * a worker, whose results come back on the model's thread through applyFilled() and are kept in
 * m_found.
 */
#include "workspace/form_post_list_model.h"

#include "foundation/clock.h"
#include "foundation/settings.h"
#include "foundation/text_codec.h"
#include "foundation/text_helpers.h"
#include "intake/form_post_parser.h"

#include <QDate>
#include <QFile>
#include <QLocale>
#include <QThread>

#include <algorithm>
#include <array>

#include <dirent.h>
#include <sys/stat.h>

namespace ostrivane::workspace {

using namespace foundation;
using namespace intake;

namespace {

// Column titles in Column order; m_sortKeys holds one key vector per entry.
constexpr std::array<const char *, 6> Headings = {"Form Database", "No. of Fields", "Time Received", "Date",
                                                  "From", "First Value"};

// The header value each of the first four columns shows.
constexpr std::array<LogKey, 4> HeaderColumns = {LogKey::Database, LogKey::DatabaseFields, LogKey::TimeReceived,
                                                 LogKey::DateReceived};

// Today as a look at the folder on any thread sees it: the text taken on the model's thread.
class TodayClock : public Clock
{
public:
    // Answers only the short date text taken on the model's thread, so lookAt() can decide each
    // log's list on a worker without touching the model's Clock; now() gives an invalid QDateTime.
    explicit TodayClock(QByteArray today) : m_today(std::move(today)) {}
    QDateTime now() const override { return {}; }
    QByteArray shortDateText() const override { return m_today; }
    QByteArray shortDateText(const QDate &) const override { return m_today; }

private:
    QByteArray m_today;
};

// An empty word never matches, so a locale with no AM or PM text adds no false hit in
// TimeOfDayKey().
bool containsIgnoringCase(const QByteArray &text, const QString &word)
{
    return !word.isEmpty() && QString::fromUtf8(text).contains(word, Qt::CaseInsensitive);
}

} // namespace

// Reads up to three digit runs as hour, minute and second, and lets an AM or PM marker, in the
// system locale's words or in English, shift the hour: "9:05 PM" gives parts 9 and 5, hour 21 and
// 21*3600+5*60 = 75900; "12:30 AM" gives hour 0 and 1800.
qint64 TimeOfDayKey(const QByteArray &timeText)
{
    std::array<int, 3> parts = {-1, -1, -1};
    int count = 0;
    int value = -1;
    // The appended space is a non-digit, so the last digit run is stored like the others.
    for (const char c : timeText + ' ') {
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value) * 10 + (c - '0');
            // A run this long is not a clock field; stopping here also keeps the int from
            // overflowing.
            if (value > 100000)
                return -1;
        } else if (value >= 0) {
            // Digit runs after the third are ignored.
            if (count < 3)
                parts[size_t(count++)] = value;
            value = -1;
        }
    }
    // Hour and minute are required; a missing second counts as 0 below.
    if (count < 2)
        return -1;
    int hour = parts[0];
    const QLocale locale = QLocale::system();
    const bool pm = containsIgnoringCase(timeText, locale.pmText()) || containsIgnoringCase(timeText, QStringLiteral("PM"));
    const bool am = containsIgnoringCase(timeText, locale.amText()) || containsIgnoringCase(timeText, QStringLiteral("AM"));
    // A text holding both markers is taken as PM: 12 stays 12.
    if (pm && hour < 12)
        hour += 12;
    else if (am && !pm && hour == 12)
        hour = 0;
    return qint64(hour) * 3600 + qint64(parts[1]) * 60 + qMax(0, parts[2]);
}

// Tries the locale's short format, then ISO, then d/M/yyyy, and returns the Julian day so dates
// compare as numbers. The century shift applies only when the short format lacks yyyy, so a
// four-digit year before 1950 stays as written.
qint64 DayKey(const QByteArray &dateText)
{
    const QString text = QString::fromUtf8(dateText).trimmed();
    const QLocale locale = QLocale::system();
    QDate date = locale.toDate(text, QLocale::ShortFormat);
    // A two-digit year reads as 19yy: the logs were written this century or late in the last.
    if (date.isValid() && date.year() < 1950 && !locale.dateFormat(QLocale::ShortFormat).contains(QStringLiteral("yyyy")))
        date = date.addYears(100);
    if (!date.isValid())
        date = QDate::fromString(text, Qt::ISODate);
    if (!date.isValid())
        date = QDate::fromString(text, QStringLiteral("d/M/yyyy"));
    return date.isValid() ? date.toJulianDay() : -1;
}

FormPostListModel::FormPostListModel(QObject *parent)
    : FileListModel({Headings.begin(), Headings.end()}, parent)
{
}

// The background look is joined before the shared flag is set; the flag makes a worker still
// running skip handing its results back.
FormPostListModel::~FormPostListModel()
{
    if (m_follower) {
        m_follower->wait();
        delete m_follower;
    }
    if (m_cancel)
        m_cancel->store(true);
    // A worker still listed has not yet reached its finished handler, so it is joined and deleted
    // here.
    for (QThread *worker : std::as_const(m_workers)) {
        worker->wait();
        delete worker;
    }
}

// Starts the list over: the model is reset, cached day numbers and sort keys are dropped and, with
// settings, every row without noted details is queued for a worker.
void FormPostListModel::list(const QString &formPostsFolder, FormPostList which, const Clock &clock,
                             const Settings *settings)
{
    if (m_cancel)
        m_cancel->store(true); // its rows are gone
    ++m_generation; // and a look under way is of the list before
    if (formPostsFolder != m_folder)
        m_known.clear();
    m_folder = formPostsFolder;
    m_clock = &clock;
    m_settings = settings;
    // m_known is moved into lookAt() rather than copied; it comes back through look.known.
    Look look = lookAt(formPostsFolder, which, clock.shortDateText(), std::exchange(m_known, {}));
    beginResetModel();
    m_list = which;
    m_unread = std::move(look.unread);
    m_days.clear();
    for (std::vector<QVariant> &keys : m_sortKeys)
        keys.clear();
    m_rows = std::move(look.rows);
    m_inodes = std::move(look.inodes);
    m_known = std::move(look.known);
    endResetModel();
    if (settings)
        fillUnnoted(*settings);
}

// Static and working only on its arguments, so follow() can run it on a worker thread.
FormPostListModel::Look FormPostListModel::lookAt(const QString &folder, FormPostList which, const QByteArray &today,
                                                  KnownLogs known)
{
    // The names and inodes come from one read of the folder; only a log not seen before under
    // its name and inode is opened (a check files posts one by one into 20,000 logs).
    std::vector<std::pair<QString, quint64>> names;
    const QByteArray native = QFile::encodeName(folder);
    if (DIR *dir = ::opendir(native.constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            const QString name = QFile::decodeName(entry->d_name);
            if (!name.endsWith(QLatin1String(".msg"), Qt::CaseInsensitive))
                continue;
            // When readdir gives no type or a link, stat() follows the name and keeps it only if
            // it is a regular file.
            if (entry->d_type != DT_REG) {
                struct stat st{};
                if (::stat(QFile::encodeName(JoinPath(folder, name)).constData(), &st) != 0 || !S_ISREG(st.st_mode))
                    continue;
            }
            names.emplace_back(name, quint64(entry->d_ino));
        }
        ::closedir(dir);
    }
    // Sorting by name orders the rows by file name, which applyLook()'s search and merge rely on;
    // since every path shares the folder prefix, rowOfPath()'s search by path holds too.
    std::sort(names.begin(), names.end());
    const TodayClock clock(today);
    Look look;
    for (const auto &[name, inode] : names) {
        const QString path = JoinPath(folder, name);
        KnownLog log;
        // A log renamed over another gets a new inode and so is read again.
        if (const auto seen = known.constFind(name); seen != known.cend() && seen->inode == inode) {
            log = *seen;
        } else {
            log.inode = inode;
            if (const Status size = CheckFormPostLogSize(path); !size) {
                log.unread = size.message();
            } else if (std::optional<LogSummary> summary = ReadLogSummary(path)) {
                log.summary = std::move(summary);
            } else {
                QFile file(path);
                log.unread = file.open(QIODevice::ReadOnly)
                    ? QStringLiteral("The form-post log %1 has no complete header (Database, "
                                     "DatabaseFields, TimeReceived, DateReceived, MessageState).")
                          .arg(path)
                    : QStringLiteral("The form-post log %1 could not be read: %2.").arg(path, file.errorString());
            }
        }
        if (!log.summary) {
            look.unread.append(log.unread); // read again next time: it may be readable then
            continue;
        }
        // Logs of other lists still go into known, so a later look with a different today text
        // sorts them again without opening them.
        if (ListOfLog(log.summary->header, clock) == which) {
            look.rows.push_back({path, name, log.summary->header, log.summary->filing});
            look.inodes.push_back(inode);
        }
        look.known.insert(name, std::move(log));
    }
    return look;
}

void FormPostListModel::follow(Reading reading)
{
    if (m_folder.isEmpty() || !m_clock)
        return;
    if (reading == Reading::Now) {
        // Reads on the caller's thread with a copy of m_known and applies the result before
        // returning.
        applyLook(lookAt(m_folder, m_list, m_clock->shortDateText(), m_known));
        return;
    }
    if (m_follower) {
        m_followAgain = true; // the look under way may have missed this change
        return;
    }
    // A list() made before the result arrives bumps m_generation, so the stale result is dropped.
    const quint64 generation = m_generation;
    // Folder, list, today text and known logs are captured as copies, so the worker never reads
    // the model's members.
    m_follower = QThread::create([this, folder = m_folder, which = m_list, today = m_clock->shortDateText(),
                                  known = m_known, generation] {
        auto look = std::make_shared<Look>(lookAt(folder, which, today, known));
        // Handed back by value to the model's thread; the destructor waits for this thread.
        QMetaObject::invokeMethod(
            this,
            [this, look, generation] {
                // The worker has already queued this call and is ending; joining before delete
                // keeps a running QThread from being destroyed.
                m_follower->wait();
                delete std::exchange(m_follower, nullptr);
                if (generation == m_generation)
                    applyLook(std::move(*look));
                // A change seen while this look ran starts one more look, so the rows end up
                // matching the folder.
                if (std::exchange(m_followAgain, false))
                    follow(Reading::InBackground);
            },
            Qt::QueuedConnection);
    });
    m_follower->start(QThread::LowPriority);
}

void FormPostListModel::applyLook(Look look)
{
    m_unread = std::move(look.unread);
    m_known = std::move(look.known);
    std::vector<FormPostRow> &now = look.rows;
    // The sort keys made so far follow the rows; a proxy sorting 20,000 rows asks for them.
    std::array<bool, 6> keysKept{};
    // A column's keys are patched only if they were complete for the old rows; the others are
    // cleared at the end and rebuilt by data() on demand.
    for (size_t c = 0; c < m_sortKeys.size(); ++c)
        keysKept[c] = !m_sortKeys[c].empty() && m_sortKeys[c].size() == m_rows.size();
    const auto byName = [](const FormPostRow &a, const FormPostRow &b) { return a.fileName < b.fileName; };

    // Rows whose log is gone from the list, last first, a run of adjacent rows at a time.
    std::vector<int> gone;
    for (size_t r = 0; r < m_rows.size(); ++r)
        if (!std::binary_search(now.begin(), now.end(), m_rows[r], byName))
            gone.push_back(int(r));
    // Removing from the back keeps lower indices valid: for gone = 2, 3, 7, row 7 goes first, then
    // rows 2 to 3 in one beginRemoveRows().
    while (!gone.empty()) {
        const int last = gone.back();
        int first = last;
        gone.pop_back();
        while (!gone.empty() && gone.back() == first - 1) {
            first = gone.back();
            gone.pop_back();
        }
        beginRemoveRows({}, first, last);
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
        m_inodes.erase(m_inodes.begin() + first, m_inodes.begin() + last + 1);
        for (size_t c = 0; c < m_sortKeys.size(); ++c)
            if (keysKept[c])
                m_sortKeys[c].erase(m_sortKeys[c].begin() + first, m_sortKeys[c].begin() + last + 1);
        endRemoveRows();
    }

    // The new logs, a run of adjacent rows at a time; a log replaced under its name changes its row.
    int firstNew = -1;
    int lastNew = -1;
    size_t row = 0;
    // After the removals each old row's name is in now, so the walk meets only matches or names to
    // insert before the current old row.
    for (size_t k = 0; k < now.size();) {
        if (row < m_rows.size() && m_rows[row].fileName == now[k].fileName) {
            if (m_inodes[row] != look.inodes[k]) {
                m_rows[row] = std::move(now[k]);
                m_inodes[row] = look.inodes[k];
                for (size_t c = 0; c < m_sortKeys.size(); ++c)
                    if (keysKept[c])
                        m_sortKeys[c][row] = sortKey(m_rows[row], int(c));
                Q_EMIT dataChanged(index(int(row), 0), index(int(row), columnCount() - 1));
                // A replaced log joins the range handed to fillUnnoted().
                firstNew = firstNew < 0 ? int(row) : std::min(firstNew, int(row));
                lastNew = std::max(lastNew, int(row));
            }
            ++row;
            ++k;
            continue;
        }
        // Gathers the new names sorting before the current old row, or all that remain past its
        // end: with old a, c and new a, b, b2, c, at row 1 the run is b and b2, inserted as rows 1
        // and 2.
        size_t end = k + 1;
        while (end < now.size() && (row >= m_rows.size() || now[end].fileName < m_rows[row].fileName))
            ++end;
        const int count = int(end - k);
        beginInsertRows({}, int(row), int(row) + count - 1);
        m_rows.insert(m_rows.begin() + qsizetype(row), std::make_move_iterator(now.begin() + qsizetype(k)),
                      std::make_move_iterator(now.begin() + qsizetype(end)));
        m_inodes.insert(m_inodes.begin() + qsizetype(row), look.inodes.begin() + qsizetype(k), look.inodes.begin() + qsizetype(end));
        for (size_t c = 0; c < m_sortKeys.size(); ++c) {
            if (!keysKept[c])
                continue;
            std::vector<QVariant> keys;
            for (int i = 0; i < count; ++i)
                keys.push_back(sortKey(m_rows[row + size_t(i)], int(c)));
            m_sortKeys[c].insert(m_sortKeys[c].begin() + qsizetype(row), keys.begin(), keys.end());
        }
        endInsertRows();
        firstNew = firstNew < 0 ? int(row) : std::min(firstNew, int(row));
        lastNew = std::max(lastNew, int(row) + count - 1);
        row += size_t(count);
        k = end;
    }
    for (size_t c = 0; c < m_sortKeys.size(); ++c)
        if (!keysKept[c])
            m_sortKeys[c].clear();
    // The range may span unchanged rows; fillUnnoted() skips those already noted or already in
    // m_found.
    if (m_settings && firstNew >= 0)
        fillUnnoted(*m_settings, firstNew, lastNew);
    Q_EMIT followed();
}

// Binary search over m_rows, which stays sorted by path; -1 when the log is not listed.
int FormPostListModel::rowOfPath(const QString &path) const
{
    const auto found = std::lower_bound(m_rows.begin(), m_rows.end(), path,
                                        [](const FormPostRow &row, const QString &p) { return row.path < p; });
    return found != m_rows.end() && found->path == path ? int(found - m_rows.begin()) : -1;
}

// The default last of -1, or one past the rows, means up to the last row. Rows with a record
// number or first value, or marked as holding no record, are skipped. Logs a worker already read
// are filled from m_found; an empty stored result means nothing was found, so the log is not asked
// for again.
void FormPostListModel::fillUnnoted(const Settings &settings, int first, int last)
{
    // Listing reads only the top of each log; reading whole mails of thousands of older logs
    // again is left to a worker, so the list shows at once.
    if (last < 0 || last >= rowCount())
        last = rowCount() - 1;
    std::vector<UnnotedLog> logs;
    bool known = false;
    for (size_t r = size_t(first); int(r) <= last; ++r) {
        FormPostRow &row = m_rows[r];
        if (row.filing.recordNumber != 0 || !row.filing.firstValue.isEmpty()
            || row.header[LogKey::Database] == NoRecordMarker())
            continue;
        if (const auto found = m_found.constFind(row.path); found != m_found.cend()) {
            if (*found) {
                if (!(*found)->sender.isEmpty())
                    row.filing.sender = (*found)->sender;
                row.filing.firstValue = (*found)->firstValue;
                known = true;
            }
            continue;
        }
        logs.push_back({row.path, row.header[LogKey::Database]});
    }
    // Filled values change the From and First Value keys, so those caches are dropped and rebuilt
    // on the next sort.
    if (known) {
        m_sortKeys[FromColumn].clear();
        m_sortKeys[FirstValueColumn].clear();
        Q_EMIT dataChanged(index(first, FromColumn), index(last, FirstValueColumn));
    }
    if (logs.empty())
        return;
    // Each worker gets its own flag; list() sets the one held in m_cancel.
    auto cancel = std::make_shared<std::atomic_bool>(false);
    m_cancel = cancel;
    QThread *worker = QThread::create([this, settings, logs = std::move(logs), cancel] {
        std::vector<std::optional<LogFiling>> filings = FilingsOfUnnotedLogs(settings, logs, cancel.get());
        if (cancel->load())
            return;
        QStringList paths;
        for (const UnnotedLog &log : logs)
            paths << log.path;
        // Handed back by value to the model's thread; the destructor waits for this worker.
        QMetaObject::invokeMethod(
            this,
            [this, paths, filings = std::move(filings)] {
                // Results are kept by path even for rows since gone, so a later fillUnnoted() does
                // not read the same mails again.
                for (qsizetype k = 0; k < paths.size() && size_t(k) < filings.size(); ++k)
                    m_found.insert(paths[k], filings[size_t(k)]);
                applyFilled(paths, filings);
            },
            Qt::QueuedConnection);
    });
    m_workers.append(worker);
    // Runs on the model's thread; deleteLater() defers destroying the QThread until control is
    // back in the event loop.
    connect(worker, &QThread::finished, this, [this, worker] {
        m_workers.removeOne(worker);
        worker->deleteLater();
    });
    worker->start(QThread::LowPriority);
}

void FormPostListModel::applyFilled(const QStringList &paths, const std::vector<std::optional<LogFiling>> &filings)
{
    // By log, not by row: rows may have come and gone since the worker started.
    int first = -1;
    int last = -1;
    for (qsizetype k = 0; k < paths.size() && size_t(k) < filings.size(); ++k) {
        // A log with no result, or no longer listed, is skipped; rowOfPath() finds the row it has
        // now.
        const int row = filings[size_t(k)] ? rowOfPath(paths[k]) : -1;
        if (row < 0)
            continue;
        LogFiling &filing = m_rows[size_t(row)].filing;
        // An empty sender keeps the one the row already has.
        if (!filings[size_t(k)]->sender.isEmpty())
            filing.sender = filings[size_t(k)]->sender;
        filing.firstValue = filings[size_t(k)]->firstValue;
        first = first < 0 ? row : std::min(first, row);
        last = std::max(last, row);
    }
    if (first >= 0) {
        m_sortKeys[FromColumn].clear();
        m_sortKeys[FirstValueColumn].clear();
        Q_EMIT dataChanged(index(first, FromColumn), index(last, FirstValueColumn));
    }
    // Emitted once for each worker's results, even when no listed row changed.
    Q_EMIT detailsFilled();
}

// The two filing columns are handled first, so HeaderColumns is indexed only by columns 0 to 3.
QByteArray FormPostListModel::storedCell(int row, int column) const
{
    const FormPostRow &log = m_rows[size_t(row)];
    switch (column) {
    case FromColumn:
        return log.filing.sender;
    case FirstValueColumn:
        return log.filing.firstValue;
    default:
        return log.header[HeaderColumns[size_t(column)]];
    }
}

// Day number in seconds plus the time of day, so rows of one day order by time: day 2460000 at
// "9:05 PM" gives 2460000*86400+75900. An unreadable time counts as midnight; an unreadable date
// gives -1.
qint64 FormPostListModel::dateKey(const FormPostRow &row) const
{
    const QByteArray &text = row.header[LogKey::DateReceived];
    auto known = m_days.constFind(text);
    // m_days caches each distinct date text, including one that reads as -1.
    if (known == m_days.cend())
        known = m_days.insert(text, DayKey(text));
    if (*known < 0)
        return -1;
    return *known * 86400 + qMax<qint64>(0, TimeOfDayKey(row.header[LogKey::TimeReceived]));
}

// Numeric columns give a qint64, so a proxy compares them as numbers, with unreadable values at -1
// sorting together; text columns give the decoded stored text.
QVariant FormPostListModel::sortKey(const FormPostRow &row, int column) const
{
    switch (column) {
    case FieldsColumn: {
        bool ok = false;
        const qint64 fields = row.header[LogKey::DatabaseFields].trimmed().toLongLong(&ok);
        return ok ? fields : qint64(-1);
    }
    case TimeColumn:
        return TimeOfDayKey(row.header[LogKey::TimeReceived]);
    case DateColumn:
        return dateKey(row);
    case FromColumn:
        return decodeStoredText(row.filing.sender);
    case FirstValueColumn:
        return decodeStoredText(row.filing.firstValue);
    default:
        return decodeStoredText(row.header[LogKey::Database]);
    }
}

// A column's keys are built for every row on its first SortRole request, and again whenever their
// count differs from the rows, since applyLook() may have cleared them.
QVariant FormPostListModel::data(const QModelIndex &index, int role) const
{
    if (role != SortRole)
        return FileListModel::data(index, role);
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    std::vector<QVariant> &keys = m_sortKeys[size_t(index.column())];
    if (keys.size() != m_rows.size()) {
        keys.clear();
        keys.reserve(m_rows.size());
        for (const FormPostRow &row : m_rows)
            keys.push_back(sortKey(row, index.column()));
    }
    return keys[size_t(index.row())];
}

} // namespace ostrivane::workspace
