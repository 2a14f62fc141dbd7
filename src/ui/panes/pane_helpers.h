#pragma once

#include <QIcon>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStyle>

#include <functional>

class QAbstractItemModel;
class QAction;
class QToolBar;
class QTableView;
class QWidget;

namespace ostrivane::workspace {
class Workspace;
}

namespace ostrivane::ui {

/// An icon of the desktop theme, or the style's own when the theme has none.
QIcon PaneIcon(const char *themeName, QStyle::StandardPixmap fallback);
/// A list as the panes show one: whole rows selected, several at a time, never sorted or edited
/// in place, columns wide enough for their headings.
QTableView *MakePaneList(QAbstractItemModel *model, const QString &name);
/// Show one icon before the first cell of every row (a record, an event, a form post), drawn by
/// the list so the core's model stays free of pictures and rows keep their numbers. Call it after
/// the columns are sized: the first one grows by the icon.
void ShowRowIcon(QTableView *list, const QIcon &icon);
/// A pane's toolbar button, named so menus and tests find it again; choosing it clears the status
/// line first, so what a command says is its own.
QAction *AddPaneCommand(QToolBar *toolbar, workspace::Workspace &workspace, const char *name, const QString &tip,
                        const QIcon &icon, std::function<void()> run);
/// The button of that name on a pane's toolbar.
QAction *PaneCommand(const QToolBar *toolbar, const char *name);
/// Keep a menu entry enabled exactly while the toolbar button it stands for is, so a command
/// that has nothing to act on is greyed out in the menu as on the toolbar.
void FollowEnabled(QAction *entry, const QAction *button);
/// Whether any row of the list is selected (asked of the view's selection model, so it holds
/// whatever model the list shows).
bool HasSelection(const QTableView *list);
/// The selected rows of a list, in row order.
QList<int> SelectedRows(const QTableView *list);
/// Select exactly these rows.
void SelectRows(QTableView *list, const QList<int> &rows);
/// Run a command when one of these keys is pressed in the list (the list's own handling of the
/// key is skipped).
void OnListKeys(QTableView *list, const QList<int> &keys, std::function<void()> command);
/// A message box with the program's title unless another is given; returns the button chosen.
QMessageBox::StandardButton Ask(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton);
/// The program's title, for message boxes without one of their own.
QString ProgramTitle();

} // namespace ostrivane::ui
