#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// Which fields a form post may leave out. A browser sends nothing for a check box left unticked
// or a radio group left unchosen, so such a field cannot be needed to recognise a post.

namespace ostrivane::intake {

/// The names of the form's check boxes and radio buttons (as written in the document), leaving
/// out any name that another element (a text box, a list, a hidden value) carries as well.
QList<QByteArray> OptionalFieldNames(QByteArrayView formDocument);
/// The same for the form beside a definition (".htm"); none when there is no form.
QList<QByteArray> OptionalFieldsOfDatabase(const QString &definitionPath);

} // namespace ostrivane::intake
