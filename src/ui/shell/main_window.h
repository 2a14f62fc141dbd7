#pragma once

#include <QMainWindow>

namespace ostrivane {
class Workspace;
}

namespace ostrivane::ui {

/// The program's frame: main toolbar, the two views, menus, status bar and the mail-check timer.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(Workspace &workspace, QWidget *parent = nullptr);

private:
    Workspace &m_workspace;
};

} // namespace ostrivane::ui
