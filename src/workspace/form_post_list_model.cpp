#include "workspace/form_post_list_model.h"

#include "foundation/settings.h"
#include "foundation/text_codec.h"
#include "intake/form_post_parser.h"

#include <QDate>
#include <QLocale>
#include <QThread>

#include <array>

namespace ostrivane::workspace {

using namespace foundation;
using namespace intake;

namespace {

constexpr std::array<const char *, 6> Headings = {"Form Database", "No. of Fields", "Time Received", "Date",
                                                  "From", "First Value"};

// The header value each of the first four columns shows.
constexpr std::array<LogKey, 4> HeaderColumns = {LogKey::Database, LogKey::DatabaseFields, LogKey::TimeReceived,
                                                 LogKey::DateReceived};

bool containsIgnoringCase(const QByteArray &text, const QString &word)
{
    return !word.isEmpty() && QString::fromUtf8(text).contains(word, Qt::CaseInsensitive);
}

} // namespace

qint64 TimeOfDayKey(const QByteArray &timeText)
{
    std::array<int, 3> parts = {-1, -1, -1};
    int count = 0;
    int value = -1;
    for (const char c : timeText + ' ') {
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value) * 10 + (c - '0');
            if (value > 100000)
                return -1;
        } else if (value >= 0) {
            if (count < 3)
                parts[size_t(count++)] = value;
            value = -1;
        }
    }
    if (count < 2)
        return -1;
    int hour = parts[0];
    const QLocale locale = QLocale::system();
    const bool pm = containsIgnoringCase(timeText, locale.pmText()) || containsIgnoringCase(timeText, QStringLiteral("PM"));
    const bool am = containsIgnoringCase(timeText, locale.amText()) || containsIgnoringCase(timeText, QStringLiteral("AM"));
    if (pm && hour < 12)
        hour += 12;
    else if (am && !pm && hour == 12)
        hour = 0;
    return qint64(hour) * 3600 + qint64(parts[1]) * 60 + qMax(0, parts[2]);
}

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

FormPostListModel::~FormPostListModel()
{
    if (m_cancel)
        m_cancel->store(true);
    for (QThread *worker : std::as_const(m_workers)) {
        worker->wait();
        delete worker;
    }
}

void FormPostListModel::list(const QString &formPostsFolder, FormPostList which, const Clock &clock,
                             const Settings *settings)
{
    if (m_cancel)
        m_cancel->store(true); // its rows are gone
    ++m_generation;
    beginResetModel();
    m_list = which;
    m_unread.clear();
    m_days.clear();
    for (std::vector<QVariant> &keys : m_sortKeys)
        keys.clear();
    m_rows = ListFormPosts(formPostsFolder, which, clock, &m_unread);
    endResetModel();
    if (settings)
        fillUnnoted(*settings);
}

void FormPostListModel::fillUnnoted(const Settings &settings)
{
    // Listing reads only the top of each log; reading whole mails of thousands of older logs
    // again is left to a worker, so the list shows at once.
    std::vector<int> rows;
    std::vector<UnnotedLog> logs;
    bool known = false;
    for (size_t r = 0; r < m_rows.size(); ++r) {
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
        rows.push_back(int(r));
        logs.push_back({row.path, row.header[LogKey::Database]});
    }
    m_sortKeys[FromColumn].clear();
    m_sortKeys[FirstValueColumn].clear();
    if (known)
        Q_EMIT dataChanged(index(0, FromColumn), index(rowCount() - 1, FirstValueColumn));
    if (logs.empty())
        return;
    auto cancel = std::make_shared<std::atomic_bool>(false);
    m_cancel = cancel;
    const quint64 generation = m_generation;
    QThread *worker = QThread::create([this, settings, logs = std::move(logs), rows = std::move(rows), cancel, generation] {
        std::vector<std::optional<LogFiling>> filings = FilingsOfUnnotedLogs(settings, logs, cancel.get());
        if (cancel->load())
            return;
        QStringList paths;
        for (const UnnotedLog &log : logs)
            paths << log.path;
        // Handed back by value to the model's thread; the destructor waits for this worker.
        QMetaObject::invokeMethod(
            this,
            [this, generation, rows, paths, filings = std::move(filings)] {
                for (qsizetype k = 0; k < paths.size() && size_t(k) < filings.size(); ++k)
                    m_found.insert(paths[k], filings[size_t(k)]);
                applyFilled(generation, rows, filings);
            },
            Qt::QueuedConnection);
    });
    m_workers.append(worker);
    connect(worker, &QThread::finished, this, [this, worker] {
        m_workers.removeOne(worker);
        worker->deleteLater();
    });
    worker->start(QThread::LowPriority);
}

void FormPostListModel::applyFilled(quint64 generation, const std::vector<int> &rows,
                                    const std::vector<std::optional<LogFiling>> &filings)
{
    if (generation != m_generation || m_rows.empty())
        return;
    for (size_t k = 0; k < rows.size() && k < filings.size(); ++k) {
        if (!filings[k] || size_t(rows[k]) >= m_rows.size())
            continue;
        LogFiling &filing = m_rows[size_t(rows[k])].filing;
        if (!filings[k]->sender.isEmpty())
            filing.sender = filings[k]->sender;
        filing.firstValue = filings[k]->firstValue;
    }
    m_sortKeys[FromColumn].clear();
    m_sortKeys[FirstValueColumn].clear();
    Q_EMIT dataChanged(index(0, FromColumn), index(rowCount() - 1, FirstValueColumn));
    Q_EMIT detailsFilled();
}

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

qint64 FormPostListModel::dateKey(const FormPostRow &row) const
{
    const QByteArray &text = row.header[LogKey::DateReceived];
    auto known = m_days.constFind(text);
    if (known == m_days.cend())
        known = m_days.insert(text, DayKey(text));
    if (*known < 0)
        return -1;
    return *known * 86400 + qMax<qint64>(0, TimeOfDayKey(row.header[LogKey::TimeReceived]));
}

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
