#pragma once

#include "foundation/result.h"

#include "htmlforms/field_list.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

// Reads the fields of the first form of an HTML document. A text scanner with positional rules:
// elements are found by fixed strings, attributes by the rules of attribute_rules.h.

namespace ostrivane::htmlforms {

/// What the reader reports while it works (a window shows it; tests record it).
class FormImportProgress
{
public:
    virtual ~FormImportProgress() = default;
    /// The status line ("Searching HTML Document for Form. . ." ...).
    virtual void statusChanged(const QString &text) { Q_UNUSED(text); }
    /// The progress bar (0 to 100) and its label ("25%").
    virtual void percentChanged(int percent, const QString &label) { Q_UNUSED(percent); Q_UNUSED(label); }
};

/// Import: the list is refilled from the form. Refresh: rows whose name matches an element
/// (without case) take its HTML; nothing is added or removed.
enum class ImportMode { Import, Refresh };

/// The reader's answer for a document that holds no form.
QString NoFormMessage();

/// The reader's answer for a form whose elements overlap so much that reading it would not end
/// in reasonable time (the rows are left as they were).
QString FormTooLargeMessage();

/// Why ImportFormFields read nothing (the Status code; the message is the text above).
enum class FormImportError : int { NoForm = 1, TooLarge = 2 };

/// Read the document's first form (formIndex: the one after formIndex others) into the list;
/// success when done (also for a missing document), else FormImportError::NoForm with
/// NoFormMessage() or FormImportError::TooLarge with FormTooLargeMessage(). The list's form tag
/// is set (empty when nothing was read).
foundation::Status ImportFormFields(const QString &documentPath, FieldList &list, ImportMode mode,
                         FormImportProgress *progress = nullptr, int formIndex = 0);

/// A form of a document as a chooser lists it.
struct DocumentForm
{
    QByteArray formTag;  // its opening tag
    QByteArray name;     // the tag's name attribute (may be empty)
    int fieldCount = 0;  // rows reading it gives
};
/// The forms of a document in order, at most maxForms of them (a search box often comes
/// before the form a page is about); empty for a missing document or one without a form.
std::vector<DocumentForm> ListDocumentForms(const QString &documentPath, int maxForms = 50);

/// The document's title: the text of its first <title> element with white space collapsed and
/// the common character references decoded, as stored bytes (UTF-8); empty when the document
/// is missing or has no title. Only the document's first megabyte is looked at.
QByteArray DocumentTitle(const QString &documentPath);

/// The first element "<tag" ... "</tag>" of a file (the one after nth others), read line by
/// line and joined without the line ends; empty when no line holds "<tag" (tag and closing
/// found without case).
QByteArray ExtractElementTextFromFile(const QString &path, QByteArrayView tag, int nth = 0);
/// The first element of a text: through its closing tag, else up to (not including) the first
/// '>' after its start, else to the end; empty when there is no "<tag".
QByteArray ExtractElementText(QByteArrayView text, QByteArrayView tag);

/// The text without TAB, LF and CR (deleted, not replaced by spaces).
QByteArray StripLayoutCharacters(QByteArrayView text);
/// Runs of spaces collapsed to one, then spaces after '>' and after '<' removed.
QByteArray NormaliseElementText(QByteArrayView text);

/// A radio group: its tags run together, and the index in the scanned text of its last '>'.
struct RadioGroup
{
    QByteArray text;      // empty when the first input has no name or type
    qsizetype lastClose = -1;
};
/// The group of radio inputs starting at the text's beginning: the following inputs with the
/// same name and type, up to the first element that carries another name.
RadioGroup CollectRadioGroup(QByteArrayView text);

} // namespace ostrivane::htmlforms
