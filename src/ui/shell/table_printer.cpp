/*
 * Renders a model as a rich-text document and prints it. BuildTableDocument fills a QTextDocument
 * with a bold title and, when the model has columns, a bordered table whose first row holds the
 * horizontal headings. PrintTable builds a local document and hands it to the printer.
 */
#include "ui/shell/table_printer.h"

#include <QAbstractItemModel>
#include <QPrinter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QTextTableFormat>

namespace ostrivane::ui {

void BuildTableDocument(QTextDocument &document, const QAbstractItemModel &model, const QString &title)
{
    // Clearing first lets a caller reuse one document; without it, the old content would remain
    // ahead of the new.
    document.clear();
    QTextCursor cursor(&document);
    QTextCharFormat heading;
    heading.setFontWeight(QFont::Bold);
    heading.setFontPointSize(14);
    cursor.insertText(title, heading); // plain text: titles and cells come from files and mail
    cursor.insertBlock();
    const int columns = model.columnCount();
    // With no columns, the document holds only the title.
    if (columns == 0)
        return;
    QTextTableFormat format;
    // Qt repeats header rows at the top of each page when a table breaks across pages.
    format.setHeaderRowCount(1);
    format.setCellPadding(3);
    format.setCellSpacing(0);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    // One extra row holds the headings: a model of 3 rows gives a 4-row table, with model row r in
    // table row r+1.
    QTextTable *table = cursor.insertTable(model.rowCount() + 1, columns, format);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    for (int column = 0; column < columns; ++column)
        table->cellAt(0, column).firstCursorPosition().insertText(
            model.headerData(column, Qt::Horizontal).toString(), bold);
    for (int row = 0; row < model.rowCount(); ++row)
        for (int column = 0; column < columns; ++column)
            table->cellAt(row + 1, column).firstCursorPosition().insertText(
                model.data(model.index(row, column)).toString());
}

void PrintTable(QPrinter &printer, const QAbstractItemModel &model, const QString &title)
{
    QTextDocument document;
    BuildTableDocument(document, model, title);
    document.print(&printer);
}

} // namespace ostrivane::ui
