#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// How attribute values are cut out of element text. These are positional text rules, not an
// HTML parser: forms written by the program and read back must give the same results, so the
// odd results of odd input are kept. Where a rule would take a negative number of characters
// the value is empty.

namespace ostrivane {

/// The form reader's rule: the value after the first '=' following the attribute name, which
/// is found anywhere in the text without case.
QByteArray GetAttributeValue(QByteArrayView text, QByteArrayView attribute);
/// The field name of an element: what follows " name=" up to a quote, space or '>'.
QByteArray GetNameValue(QByteArrayView elementText);
/// The field editor's rule: needs a space before the name, allows spaces around '=', honours a
/// quote only at the start of the value.
QByteArray GetSpacedAttribute(QByteArrayView text, QByteArrayView attribute);
/// The text of the n-th (from 1) "<option" of a select; empty when there is none.
QByteArray OptionText(QByteArrayView text, int n);
/// OptionText for n = 1, 2, ... up to the first empty one, in one pass.
QList<QByteArray> OptionTexts(QByteArrayView text);
/// The text without TAB, LF, CR, space and no-break space (160) at either end.
QByteArray TrimWhitespace(QByteArrayView text);

} // namespace ostrivane
