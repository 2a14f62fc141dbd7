#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// How attribute values are cut out of element text. The form reader's rules follow HTML's
// attribute syntax, since hand-written forms use all of it: a value is quoted by '"' or '\'',
// or runs unquoted to white space or '>'; spaces may stand around '='; a '>' inside a quoted
// value does not end its tag; comments are passed over. The field editor keeps its own rule.

namespace ostrivane::htmlforms {

/// The value of the first attribute of that name (without case) in the text's start tags, in
/// document order; empty when there is none.
QByteArray GetAttributeValue(QByteArrayView text, QByteArrayView attribute);
/// The field name of an element: the name attribute of its first tag, without surrounding
/// spaces; empty when that tag has none.
QByteArray GetNameValue(QByteArrayView elementText);
/// Index of the '>' that ends the tag whose '<' is at lt (a '>' in a quoted value does not);
/// -1 when the tag has no end.
qsizetype TagEnd(QByteArrayView text, qsizetype lt);
/// The text without its comments: "<!--" to the next "-->", or to the end when unclosed.
QByteArray RemoveComments(QByteArrayView text);
/// Index of needle (without case) at or after from and outside comments; -1 when none.
qsizetype IndexOutsideComments(QByteArrayView text, QByteArrayView needle, qsizetype from = 0);
/// The field editor's rule: needs a space before the name, allows spaces around '=', honours a
/// quote ('"' or '\'') only at the start of the value.
QByteArray GetSpacedAttribute(QByteArrayView text, QByteArrayView attribute);
/// The text of the n-th (from 1) "<option" of a select; empty when there is none.
QByteArray OptionText(QByteArrayView text, int n);
/// OptionText for n = 1, 2, ... up to the first empty one, in one pass.
QList<QByteArray> OptionTexts(QByteArrayView text);
/// The text without TAB, LF, CR, space and no-break space (160) at either end.
QByteArray TrimWhitespace(QByteArrayView text);

} // namespace ostrivane::htmlforms
