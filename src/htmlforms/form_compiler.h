#pragma once

#include "htmlforms/field_list.h"

#include "foundation/result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Compiles a database's field list into the HTML submission form kept beside its definition
// (the FormDocument), and wraps a compiled form into a web page.

namespace ostrivane::foundation {
struct Settings;
} // namespace ostrivane::foundation

namespace ostrivane::htmlforms {

/// The settings the compiler reads: where posts go and how they arrive.
struct FormTarget
{
    int parserMethod = 0;      // ParserMethod: 0 Auto, 1 mailto, 2 FormMail, 3 variant, 4 Geocities
    QByteArray senderAddress;  // SenderAddress
    QByteArray pop3Account;    // Pop3Account
};
/// The compiler's settings taken from the settings record.
FormTarget FormTargetOf(const foundation::Settings &settings);

/// "<form method="POST" action="mailto:ADDRESS" name="TITLE">".
QByteArray DefaultFormTagText(const QByteArray &senderAddress, const QByteArray &title);
/// Give the list the default form tag for the title when its tag is empty.
void DefaultFormTag(FieldList &list, const QByteArray &senderAddress, const QByteArray &title);
/// A one-line text input 20 characters wide, as long as a record keeps a value, named name.
QByteArray DefaultFieldHtml(const QByteArray &name);
/// A one-line e-mail input 20 characters wide taking a whole address (254), named name.
QByteArray DefaultEmailFieldHtml(const QByteArray &name);
/// The HTML a new field of the data type starts with: the e-mail input for e-mail addresses,
/// the text input otherwise.
QByteArray DefaultFieldHtmlFor(const QByteArray &name, int dataType);

/// The value of an attribute of a tag, matched as a whole attribute name without case (quoted
/// with " or ', or unquoted); empty, with *present false, when the tag has no such attribute.
QByteArray FormTagAttribute(QByteArrayView tag, QByteArrayView name, bool *present = nullptr);
/// Whether the tag is the default form tag (as DefaultFormTagText writes it, for any address
/// and title).
bool IsDefaultFormTag(const QByteArray &formTag);
/// A document's form tag with the default action when it has none (or an empty one):
/// action="mailto:ADDRESS", and method="POST" when it names no method; other attributes
/// (enctype, name) stay as written. A tag with an action of its own is returned unchanged.
QByteArray FormTagWithDefaultAction(const QByteArray &formTag, const QByteArray &senderAddress);

/// The form tag with its mailto action rewritten for the parser method, followed by the
/// method's hidden inputs (each after a CR LF). Only an action the program made follows the
/// settings: the default form tag's, or a mailto action to the sender address itself. A
/// document's own action (another mailbox, a script) is the user's and stays as written, as
/// does a tag without a quoted mailto action.
QByteArray RewriteFormTag(const QByteArray &formTag, const FormTarget &target);
/// The FormDocument's text: every line ended by CR LF.
QByteArray CompileFormText(const FieldList &list, const FormTarget &target);
/// Write the FormDocument to path through a temporary file.
foundation::Status CompileFormDocument(const QString &path, const FieldList &list, const FormTarget &target);

/// The web page's title: the first name attribute of the compiled text, else "Submission Form".
QByteArray WebPageTitle(const QByteArray &compiledText);
/// The compiled form wrapped into a web page titled title; no line break after the last line.
QByteArray WebPageText(const QByteArray &compiledText, const QByteArray &title);

} // namespace ostrivane::htmlforms
