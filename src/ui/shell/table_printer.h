#pragma once

#include <QString>

class QAbstractItemModel;
class QPrinter;
class QTextDocument;

namespace ostrivane::ui {

/// The list as a document: the title, then a table of the model's headings and rows (every cell
/// as plain text).
void BuildTableDocument(QTextDocument &document, const QAbstractItemModel &model, const QString &title);
/// Print the list on the printer the user chose.
void PrintTable(QPrinter &printer, const QAbstractItemModel &model, const QString &title);

} // namespace ostrivane::ui
