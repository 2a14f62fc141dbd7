#pragma once

#include <QMainWindow>

namespace ostrivane::workspace {
class Workspace;
}

namespace ostrivane::ui {

/// The program's frame: main toolbar, the two views, menus, status bar and the mail-check timer.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(workspace::Workspace &workspace, QWidget *parent = nullptr);

private:
    workspace::Workspace &m_workspace;
};

} // namespace ostrivane::ui
