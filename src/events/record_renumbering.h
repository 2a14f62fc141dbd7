#pragma once

#include "foundation/result.h"
#include "store/record_edits.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Record numbers are positions in the record file, and events name records by number: their To
// list, their sent-to list (EMailList) and their sent journal. A save of the database view that
// removes or reorders records renumbers those lists of every event of that database in the same
// step. The step is made safe against a kill by a journal in the data folder: the new record file
// is written aside, the journal (the new list values of each event) is written, the record file is
// renamed into place, the events are rewritten, the journal is removed. Opening the data folder
// finishes a journal whose record file went into place and drops one whose did not. A structure
// save, which sets every record aside, empties those lists the same way.

namespace ostrivane::foundation {
struct Settings;
} // namespace ostrivane::foundation

namespace ostrivane::events {

/// Status code of a save refused because a send run holds the data folder's send lock.
inline constexpr int SendRunInProgress = 42;
/// The message of that refusal.
[[nodiscard]] QString SendRunInProgressText();

/// A list renumbered: each number n becomes newNumbers[n - 1]; numbers of removed records (0 there)
/// and numbers beyond the list drop out.
[[nodiscard]] QByteArray RenumberRecordList(const QByteArray &list, const QList<qint64> &newNumbers);

/// What a save did.
struct RecordEditsSaved
{
    store::RecordTable table;
    store::RecordFileState state;
    /// Bare file names of the events whose record lists were renumbered.
    QStringList renumberedEvents;
    /// When records were removed or reordered: bare file names of every event of the database
    /// (their queued jobs name records by the old numbers).
    QStringList staleJobEvents;
};

/// Save the view's edits (see RecordEditSave) and, when records moved, renumber the events of
/// that database, holding the send lock of programFolder (refused with SendRunInProgress when a
/// send run has it) and the events lock.
[[nodiscard]] foundation::Result<RecordEditsSaved> SaveRecordEdits(const foundation::Settings &settings,
                                                                   const QString &programFolder,
                                                                   const QString &definitionPath,
                                                                   const store::RecordTable &table,
                                                                   const QList<qint64> &origins,
                                                                   const store::RecordFileState &state,
                                                                   store::AppendCache *cache = nullptr);

/// What a structure save did.
struct StructureSaved
{
    QString definitionPath;
    /// Bare file names of the events whose record lists were emptied.
    QStringList clearedEvents;
    /// Bare file names of every event of the database (their queued jobs name old records).
    QStringList staleJobEvents;
};

/// A structure save (saveStructure: a store::SaveStructure of definitionPath, which sets the
/// records aside and starts the database afresh at record 1) with the record lists of every
/// event of that database emptied in the same step, as a renumbering that removes every record:
/// the sent-to list emptied, the sent journal removed, a To list of chosen records left choosing
/// nobody. Holds the send lock as SaveRecordEdits does (refused with SendRunInProgress while a
/// send run has it); a database that does not exist yet is saved without it.
[[nodiscard]] foundation::Result<StructureSaved>
SaveStructureSettingRecordsAside(const foundation::Settings &settings, const QString &programFolder,
                                 const QString &definitionPath,
                                 const std::function<foundation::Result<QString>()> &saveStructure);

/// The steps of a renumbering save, in order (a structure save has the last two: its records are
/// "in place" once set aside).
enum class RenumberingStep { RecordsWrittenAside, JournalWritten, RecordsInPlace };
/// Called after each step of a renumbering save; tests end the process there to check that every
/// cut leaves the records and the events agreeing. None by default.
void SetRenumberingStepHook(std::function<void(RenumberingStep)> hook);

/// The renumbering journal of a data folder.
[[nodiscard]] QString RenumberingJournalPath(const QString &programFolder);

/// Finish (the record file is in place) or drop (it is not) a renumbering a kill interrupted,
/// then remove what killed saves left in the databases folder. Does nothing while another
/// program holds the send lock. The message names what failed.
[[nodiscard]] foundation::Status RecoverRenumbering(const QString &programFolder, const QString &databasesFolder);

} // namespace ostrivane::events
