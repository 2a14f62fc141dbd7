#pragma once

#include "foundation/vocabulary.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The events pane's commands as rules: which action the delete logic takes in which list and
// after which answer, applying an action to event files, and the texts of the information dialog.

namespace ostrivane::events {

struct MessageEvent;

/// What a toolbar button sets before the delete logic runs.
enum class DeleteMarker { None, NextDeactivate, Unconditional };
/// What a command does to every selected event.
enum class EventAction { Nothing, Activate, Deactivate, MarkDeleted, Erase };
/// The question the delete logic asks before it acts, if any.
enum class DeleteQuestion {
    None,
    DeactivateInstead, // Yes: deactivate, No: mark deleted, Cancel: nothing
    EraseForGood,      // Yes: erase the files, No: nothing
};
enum class Answer { Yes, No, Cancel };

/// The question asked in this list with this marker.
[[nodiscard]] DeleteQuestion EventDeleteQuestion(foundation::EventStatusIndex list, DeleteMarker marker);
/// The action taken in this list with this marker, given the answer to its question (ignored
/// when there is none).
[[nodiscard]] EventAction EventDeleteAction(foundation::EventStatusIndex list, DeleteMarker marker,
                                            Answer answer = Answer::Yes);
/// Carry out the action on each event file (statuses set, or the files removed). Returns a line
/// for each file that could not be changed.
[[nodiscard]] QStringList ApplyEventAction(const QStringList &paths, EventAction action);
/// Empty the sent-to lists; a line for each file that could not be changed.
[[nodiscard]] QStringList ClearSentLists(const QStringList &paths);

/// The questions of the events pane and their title.
[[nodiscard]] QString DeleteEventTitle();
[[nodiscard]] QString DeactivateInsteadQuestion();
[[nodiscard]] QString EraseEventsQuestion();
[[nodiscard]] QString ClearSentListQuestion();
[[nodiscard]] QString RetestEventsQuestion();

/// Which of the pane's buttons serve the list shown: Activate is of no use among active events,
/// Deactivate among inactive ones.
[[nodiscard]] bool ActivateAvailable(foundation::EventStatusIndex list);
[[nodiscard]] bool DeactivateAvailable(foundation::EventStatusIndex list);

/// The label texts of the information dialog.
struct EventInformation
{
    QString to;
    QString cc;
    QString subject;
    QString attachments;
    QString message;
    QString encoding;
    QString priority;
    QString database;
    QString sendMode;
    QString sentTo;
    QString testEvent;
    QString status;
    QString history;
};
/// "Everyone on Database" or "n recipient(s)", "3 (normal)", "file.ddb (Title)", "No History."...
[[nodiscard]] EventInformation EventInformationTexts(const MessageEvent &event);

} // namespace ostrivane::events
